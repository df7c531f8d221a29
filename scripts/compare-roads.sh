#!/usr/bin/env bash
# The readers' two roads give the same results: a build with the hand paths
# (VYRK_FAST_PATHS=ON, the default) and one with the grammars' rules alone (OFF) read the
# fuzz corpora, the regression documents, the examples and documents cut at every byte
# around the end of the reader's first buffer, and must agree byte for byte on the trees,
# the diagnostics with their places and the errors (vyrk_road_dump, every reader, plain,
# with a report and strict), and on the converter's output, standard error and exit code
# (every document as the converter detects its format, and forced to the reader of its
# file name's extension when it has one; plain, --warnings, --strict).
# VYRK_JOBS=N limits the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VYRK_JOBS:-$(nproc 2>/dev/null || echo 2)}
inputs=(fuzz/corpus fuzz/regressions examples)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for road in fast rules; do
  dir=build-roads-$road
  fast=ON
  [ "$road" = rules ] && fast=OFF
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_FAST_PATHS=$fast \
    -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_BUILD_JSON_PLUGIN=OFF \
    -DVYRK_WERROR="${VYRK_WERROR:-OFF}" -DVYRK_PEDANTIC="${VYRK_PEDANTIC:-OFF}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target vyrk_road_dump vyrkconvert >/dev/null
done

formats=" $(tr '\n' ' ' <build-roads-fast/formats.txt)"
mapfile -t files < <(find "${inputs[@]}" -type f | LC_ALL=C sort)
for road in fast rules; do
  dir=build-roads-$road
  "$dir/tests/vyrk_road_dump" --cuts "${inputs[@]}" >"$work/dump.$road"
  convert="$dir/tools/vyrkconvert/vyrkconvert"
  for f in "${files[@]}"; do
    readers=("")
    ext=${f##*.}
    [[ "$f" == *.* && "$formats" == *" $ext "* ]] && readers+=("$ext")
    for reader in "${readers[@]}"; do
      for mode in "" --warnings --strict; do
        args=(-f "$f" -s compact -o -)
        [ -n "$reader" ] && args+=(-S "$reader")
        [ -n "$mode" ] && args+=("$mode")
        status=0
        "$convert" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
        {
          echo "== $f ${reader:-detected} ${mode:-plain} exit $status"
          cat "$work/out"
          echo "-- stderr"
          cat "$work/err"
        } >>"$work/convert.$road"
      done
    done
  done
done

fault=0
for what in dump convert; do
  if ! cmp -s "$work/$what.fast" "$work/$what.rules"; then
    echo "compare-roads: the two roads differ ($what):"
    diff "$work/$what.fast" "$work/$what.rules" | head -40
    fault=1
  fi
done
reads=$(grep -c '^== ' "$work/dump.fast")
runs=$(grep -c '^== ' "$work/convert.fast")
if [ "$fault" -eq 0 ]; then
  echo "compare-roads: no difference in $reads reads and $runs converter runs"
fi
exit "$fault"
