#!/usr/bin/env bash
# The whole-process benchmark in one command:
#   bash bench/suite/run.sh [MB...]        (default: 20 100 MB of compact)
# Installs what it needs from Debian's packages, builds in Release in build-bench/,
# writes the documents there, runs every case ROUNDS times (default 5) interleaved, on a
# settled machine and on a used one (a memory user before every run), prints the tables
# and writes results.md, suite.svg and suite-used.svg in build-bench/suite/.
# Extra options go to suite.py after the sizes' "--": `run.sh 20 100 -- --update-doc`
# also writes the committed results in doc/bench/; `run.sh 20 -- --convert X` measures
# another vyrkconvert X (a patched build) with this build's helpers; `--machine used`
# runs one mode only.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
need=()
for p in libpugixml-dev libboost-dev nlohmann-json3-dev libsimdjson-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYRK_BUILD_TESTS=OFF \
  -DVYRK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" --target vyrkconvert vyrk_suite_gen vyrk_suite_launch vyrk_suite_floor vyrk_suite_hello \
  vyrk_suite_peer vyrk_suite_memory_user vyrk_suite_json_peer vyrk_json_plugin

sizes=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sizes+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#sizes[@]} -gt 0 ] || sizes=(20 100)
exec python3 bench/suite/suite.py --build "$BUILD" --rounds "${ROUNDS:-5}" "$@" "${sizes[@]}"
