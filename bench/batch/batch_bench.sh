#!/usr/bin/env bash
# Many small documents: one vyrkconvert process per file against one batch (-d), the
# batch's scaling from -j1 to -j8 (each run pinned to as many CPUs as it has workers),
# its peak memory, and per-file sync against one sync at the end. All ratios come from
# one run of this script on one tree of generated documents.
#
#   bench/batch/batch_bench.sh [vyrkconvert] [files] [per-process sample]
#
# Defaults: build/tools/vyrkconvert/vyrkconvert, 100000 files of 1 to 4 KB, and the
# first 5000 of them for one process per file (a loop of 100000 processes takes minutes
# and measures the same cost per file). The tree goes to $VYRK_BENCH_DIR (default
# /tmp/vyrk-batch-bench), which is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
conv=$(realpath "${1:-build/tools/vyrkconvert/vyrkconvert}")
files=${2:-100000}
sample=${3:-5000}
work=${VYRK_BENCH_DIR:-/tmp/vyrk-batch-bench}
rm -rf "$work"
mkdir -p "$work/in"
trap 'rm -rf "$work"' EXIT

# Documents of 1 to 4 KB in four formats, in 100 folders: a save game's player record,
# a little different in each.
awk -v n="$files" -v dir="$work/in" 'BEGIN {
  srand(33)
  for (i = 0; i < n; i++) {
    sub_dir = dir "/d" (i % 100)
    if (i < 100) system("mkdir -p " sub_dir)
    items = 22 + int(rand() * 66)   # 1 to 4 KB
    kind = i % 4
    if (kind == 0) {
      f = sub_dir "/save" i ".parens"
      printf "(vyrk::parens)\nplayer%d=(game::Player (level %d) (name \"p%d\")\n", i, i % 90, i > f
      for (k = 0; k < items; k++) printf "\titem%d=(game::Item (kind sword%d) (weight %d.%d))\n", k, k, k, i % 10 > f
      print ")" > f
    } else if (kind == 1) {
      f = sub_dir "/save" i ".funtxt"
      printf "#SerialTree 1\nplayer%d class=game::Player\n{\n\tlevel %d\n\tname p%d\n", i, i % 90, i > f
      for (k = 0; k < items; k++) printf "\titem%d class=game::Item\n\t{\n\t\tkind sword%d\n\t\tweight %d.%d\n\t}\n", k, k, k, i % 10 > f
      print "}" > f
    } else if (kind == 2) {
      f = sub_dir "/save" i ".funxml"
      printf "<!DOCTYPE SerialTree>\n<player%d class=\"game::Player\">\n\t<level>%d</level>\n", i, i % 90 > f
      for (k = 0; k < items; k++) printf "\t<item%d class=\"game::Item\">\n\t\t<kind>sword%d</kind>\n\t\t<weight>%d.%d</weight>\n\t</item%d>\n", k, k, k, i % 10, k > f
      printf "</player%d>\n", i > f
    } else {
      f = sub_dir "/save" i ".cfg"
      printf "#vyrk::io::wesnoth_serializer\n[player%d=game::Player]\nlevel=%d\n", i, i % 90 > f
      for (k = 0; k < items; k++) printf "[item%d=game::Item]\nkind=sword%d\nweight=%d.%d\n[/item%d]\n", k, k, k, i % 10, k > f
      printf "[/player%d]\n", i > f
    }
    close(f)
  }
}'
bytes=$(du -sb "$work/in" | cut -f1)
echo "tree: $files files, $((bytes / files)) bytes on average, $(nproc) CPUs usable"

# run LABEL CPUS COMMAND...: wall seconds and peak memory of one run, pinned to CPUs 0..CPUS-1.
run() {
  local label=$1 cpus=$2
  shift 2
  rm -rf "$work/out"
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" taskset -c "0-$((cpus - 1))" "$@" 2>"$work/status" >/dev/null
  t1=$(date +%s.%N)
  secs=$(echo "$t1 - $t0" | bc -l)
  rss=$(tail -1 "$work/rss")
  printf '%-44s %8.2f s %10.0f files/s %8s KB peak\n' "$label" "$secs" "$(echo "$files_now / $secs" | bc -l)" "$rss"
}

# One process per file on the sample, every output synced, as a shell loop would do it.
(cd "$work/in" && find . -type f | sort | sed -n "1,${sample}p") >"$work/sample.list"
per_process() {
  mkdir -p "$work/out"
  while IFS= read -r f; do
    mkdir -p "$work/out/$(dirname "$f")"
    "$conv" -f "$work/in/$f" -s compact -o "$work/out/${f%.*}.compact"
  done <"$work/sample.list"
}
files_now=$sample
run "one process per file ($sample files, -o each)" 1 bash -c "$(declare -f per_process); conv='$conv' work='$work'; per_process"
pp=$secs
run "batch -d -j1 ($sample files, per-file sync)" 1 bash -c "cd '$work/in' && '$conv' -s compact -d '$work/out' -j 1 --files-from - < '$work/sample.list'"
b1=$secs
echo "  batch -j1 against one process per file: $(echo "$pp / $b1" | bc -l | xargs printf '%.1f')x"

files_now=$files
for j in 1 2 4 8; do
  run "batch -r -j$j --sync=end ($files files)" "$j" "$conv" -s compact -d "$work/out" -r "$work/in" -j "$j" --sync=end
  eval "s$j=$secs"
done
echo "  scaling -j1 to -j8: $(echo "$s1 / $s8" | bc -l | xargs printf '%.2f')x (-j2 $(echo "$s1 / $s2" | bc -l | xargs printf '%.2f')x, -j4 $(echo "$s1 / $s4" | bc -l | xargs printf '%.2f')x)"
run "batch -r -j8, every file synced ($files files)" 8 "$conv" -s compact -d "$work/out" -r "$work/in" -j 8
echo "  --sync=end against per-file sync at -j8: $(echo "$secs / $s8" | bc -l | xargs printf '%.2f')x"
grep -q $'^summary\tfiles='"$files"$'\tconverted='"$files" "$work/status" || { echo "the batch did not convert every file"; tail -3 "$work/status"; exit 1; }
