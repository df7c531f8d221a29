#!/usr/bin/env bash
# Builds the library and the concurrency test under ThreadSanitizer and runs the test:
# independent documents loaded and saved from many threads, which must draw no report.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VYRK_JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build-tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_TSAN=ON \
  -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_CONVERTER_ALLOCATOR=OFF
cmake --build "$dir" -j "$jobs" --target vyrk_threads_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}" \
  VYRK_THREAD_ROUNDS="${VYRK_THREAD_ROUNDS:-2000}" "$dir/tests/vyrk_threads_tests"
# A batch of the converter on eight workers: every worker reads and writes its own files.
cmake --build "$dir" -j "$jobs" --target vyrkconvert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub"
for i in $(seq 1 300); do
  printf '(vyrk::parens)\nroot%d=(Foo (a hello %d)\n\tkid=(Bar (b x))\n)\n' "$i" "$i" >"$work/in/f$i.parens"
  printf '51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n' >"$work/in/sub/c$i.txt"
done
TSAN_OPTIONS="halt_on_error=1:exitcode=66:${TSAN_OPTIONS:-}" \
  "$dir/tools/vyrkconvert/vyrkconvert" -s funtxt -d "$work/out" -r "$work/in" -j 8 --sync=end \
  2>"$work/err" || { cat "$work/err"; exit 1; }
grep -q $'^summary\tfiles=600\tconverted=600\t' "$work/err" || { cat "$work/err"; exit 1; }
echo "batch of 600 files on 8 workers: no report"
