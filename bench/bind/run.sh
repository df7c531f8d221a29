#!/usr/bin/env bash
# Runs vyrk_bench_bind: the 200,001-object game save, saved and loaded by binding in
# compact and funtxt and by nlohmann/json's type macros, ROUNDS times each (default 5),
# the three taking turns within a round, every run pinned to one CPU (default the last
# this process may use). Prints the median time and peak RSS of every operation and
# binding's ratios to nlohmann's.
#
#   bash bench/bind/run.sh [BUILD_DIR] [ROUNDS] [CPU]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-5}
cpu=${3:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
bin=$build/bench/vyrk_bench_bind
[ -x "$bin" ] || { echo "no $bin: configure with nlohmann-json3-dev installed" >&2; exit 2; }
work=$(mktemp -d /tmp/vyrk-bench-bind.XXXXXX)
trap 'rm -rf "$work"' EXIT
ways=(nlohmann compact funtxt)
for ((r = 0; r < rounds; ++r)); do
  for op in save load; do
    for way in "${ways[@]}"; do
      taskset -c "$cpu" "$bin" "$op" "$way" "$work/world.$way" >>"$work/$op.$way"
    done
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-6s %-9s %9s %12s %10s %10s\n' op way seconds peak_rss_kb time/nl rss/nl
for op in save load; do
  nl_t=$(cut -d' ' -f1 "$work/$op.nlohmann" | median)
  nl_m=$(cut -d' ' -f2 "$work/$op.nlohmann" | median)
  for way in "${ways[@]}"; do
    t=$(cut -d' ' -f1 "$work/$op.$way" | median)
    m=$(cut -d' ' -f2 "$work/$op.$way" | median)
    printf '%-6s %-9s %9s %12s %10.3f %10.3f\n' "$op" "$way" "$t" "$m" \
      "$(awk -v a="$t" -v b="$nl_t" 'BEGIN { print a / b }')" \
      "$(awk -v a="$m" -v b="$nl_m" 'BEGIN { print a / b }')"
  done
done
echo "file sizes: $(cd "$work" && stat -c '%n %s' world.* | tr '\n' ' ')"
