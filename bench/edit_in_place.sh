#!/usr/bin/env bash
# The cost of one edit in place against a plain read and write of the same document:
#   bash bench/edit_in_place.sh [FORMAT] [MB] [ROUNDS]     (default: wesnoth 100 3)
# Writes a generated document of MB megabytes in FORMAT, then times, pinned to one CPU
# (the last this process may use, or $CPU), each ROUNDS times:
#   plain:  vyrkconvert -f F -s FORMAT -o F
#   edit:   vyrkconvert -f F --set @bench_key=1 -i      (on a fresh copy each time)
# and prints the best wall time and peak memory of each and their ratio. Uses the
# Release build in build-bench/ (made when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${1:-wesnoth}
mb=${2:-100}
rounds=${3:-3}
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYRK_BUILD_TESTS=OFF \
  -DVYRK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" -j "${VYRK_JOBS:-6}" --target vyrkconvert vyrk_gen_bench_doc >/dev/null
conv=$BUILD/tools/vyrkconvert/vyrkconvert
work=$BUILD/edit-bench
mkdir -p "$work"
doc=$work/doc.$fmt
[ -s "$doc" ] || "$BUILD/bench/vyrk_gen_bench_doc" "$fmt" "$mb" >"$doc"
cpu=${CPU:-$(taskset -pc $$ | sed 's/.*[,: -]//')}

# best_of COMMAND...: the best wall seconds and the peak KB of ROUNDS runs.
best_of() {
  local best="" rss=0 t m
  for _ in $(seq "$rounds"); do
    cp "$doc" "$work/run.$fmt"
    /usr/bin/time -o "$work/time" -f "%e %M" taskset -c "$cpu" "$@" >/dev/null 2>&1
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$rss" ] && rss=$m
  done
  echo "$best $rss"
}
read -r plain plain_kb < <(best_of "$conv" -f "$work/run.$fmt" -s "$fmt" -o "$work/run.$fmt")
read -r edit edit_kb < <(best_of "$conv" -f "$work/run.$fmt" --set @bench_key=1 -i)
size=$(stat -c %s "$doc")
printf '%s, %s bytes, CPU %s, best of %s\n' "$fmt" "$size" "$cpu" "$rounds"
printf '  plain read and write: %6.2f s  %8d KB\n' "$plain" "$plain_kb"
printf '  --set ... -i:         %6.2f s  %8d KB\n' "$edit" "$edit_kb"
awk "BEGIN{printf \"  ratio: %.2f (time), %.2f (memory)\n\", $edit / $plain, $edit_kb / $plain_kb}"
