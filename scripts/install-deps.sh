#!/usr/bin/env bash
# Installs what building and testing libvyrk needs, from Debian's packages.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev flex libfl-dev
          libsimdjson-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config groff-base man-db
          valgrind strace clang-format jq nlohmann-json3-dev parallel doxygen)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
