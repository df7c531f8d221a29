#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck: every test program, and every
# program the tests start from the build tree (vyrkconvert, helper children), with
# leak checking. Any memory error or definite or possible leak fails the test it
# happens in. Builds its own tree (VYRK_VALGRIND_BUILD_DIR, default build-valgrind).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VYRK_VALGRIND_BUILD_DIR:-build-valgrind}
jobs=$(nproc 2>/dev/null || echo 2)
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

# The tests' own system tools (sh, rm, mkdir) are not ours to check.
memcheck="valgrind;--tool=memcheck;--error-exitcode=1;--leak-check=full"
memcheck="$memcheck;--errors-for-leak-kinds=definite,possible;--show-leak-kinds=definite,possible"
memcheck="$memcheck;--trace-children=yes;--trace-children-skip=/bin/*,/usr/bin/*,/sbin/*,/usr/sbin/*"
memcheck="$memcheck;--num-callers=40;--quiet"

# CMAKE_CROSSCOMPILING_EMULATOR prefixes every test command (and the test
# discovery) with memcheck.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_SANITIZE=OFF -DVYRK_CONVERTER_ALLOCATOR=OFF \
  -DVYRK_BUILD_BENCHMARKS=OFF "-DCMAKE_CROSSCOMPILING_EMULATOR=$memcheck"
cmake --build "$dir" -j "$jobs"
# Children of the tests run under memcheck too and need longer time limits.
export VYRK_TEST_TIMEOUT_SCALE=${VYRK_TEST_TIMEOUT_SCALE:-20}
start=$(date +%s)
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 3600 "$@" || status=$?
echo "valgrind run: $(( $(date +%s) - start )) s, ctest exit status $status"
exit "$status"
