#!/usr/bin/env bash
# Installs the build dependencies, builds and installs libvyrk and vyrkconvert (under
# VYRK_PREFIX, default /usr/local), builds the json plug-in against the installed
# package, as a third party's plug-in is built, and installs it into the package's
# plug-in directory; then converts a shipped example document to show that everything
# works, the json plug-in found by its name alone. VYRK_JOBS limits the build's
# parallel jobs (default: the build tool's own choice).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${VYRK_PREFIX:-/usr/local}
build=${VYRK_SETUP_BUILD_DIR:-build-install}
jobs=()
[ -n "${VYRK_JOBS:-}" ] && jobs=(-j "$VYRK_JOBS")
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DVYRK_BUILD_TESTS=OFF -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_BUILD_JSON_PLUGIN=OFF
cmake --build "$build" "${jobs[@]}"
cmake --install "$build"
cmake -S plugins/json -B "$build/json-plugin" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$build/json-plugin" "${jobs[@]}"
cmake --install "$build/json-plugin"
if [ "$(id -u)" -eq 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi
echo "--- examples/settings.compact converted to funtxt:"
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s funtxt
echo "--- and to json:"
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s json
