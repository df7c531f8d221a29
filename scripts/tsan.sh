#!/usr/bin/env bash
# Builds the library and the concurrency test under ThreadSanitizer and runs the test:
# independent documents loaded and saved from many threads, which must draw no report.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_TSAN=ON \
  -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_CONVERTER_ALLOCATOR=OFF
cmake --build "$dir" -j "$jobs" --target vyrk_threads_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}" \
  VYRK_THREAD_ROUNDS="${VYRK_THREAD_ROUNDS:-2000}" "$dir/tests/vyrk_threads_tests"
