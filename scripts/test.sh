#!/usr/bin/env bash
# Builds everything and runs the whole test suite. With VYRK_SANITIZE=ON in the
# environment it uses a separate AddressSanitizer + UndefinedBehaviorSanitizer tree;
# VYRK_JOBS=N limits the parallel jobs; VYRK_WERROR=ON turns warnings into errors and VYRK_PEDANTIC=ON adds the shadowing,
# conversion and cast warnings (CI sets both).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VYRK_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "${VYRK_SANITIZE:-OFF}" = "ON" ]; then
  dir=build-asan
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYRK_SANITIZE=ON -DVYRK_BUILD_BENCHMARKS=OFF \
    -DVYRK_WERROR="${VYRK_WERROR:-OFF}" -DVYRK_PEDANTIC="${VYRK_PEDANTIC:-OFF}"
else
  dir=build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_WERROR="${VYRK_WERROR:-OFF}" \
    -DVYRK_PEDANTIC="${VYRK_PEDANTIC:-OFF}"
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
