#!/usr/bin/env bash
# The README's recipes for GNU parallel, run on a small generated tree with the built
# converter: a folder tree converted in slots of one batch each, and a line-form file
# split at line boundaries, converted in pieces and joined, which must give the bytes of
# one run. Usage: scripts/check-parallel.sh [path/to/vyrkconvert]
set -euo pipefail
cd "$(dirname "$0")/.."
conv=$(realpath "${1:-build/tools/vyrkconvert/vyrkconvert}")
command -v parallel >/dev/null || { echo "GNU parallel is missing (scripts/install-deps.sh)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/a/b" "$work/tree/c"
for i in $(seq 1 400); do
  case $((i % 3)) in
    0) d=tree/a ;;
    1) d=tree/a/b ;;
    *) d=tree/c ;;
  esac
  printf '(vyrk::parens)\ndoc%d=(Save (level %d) (name "p%d")\n\tinv=(Bag (gold %d))\n)\n' \
    "$i" "$i" "$i" $((i * 7)) >"$work/$d/save$i.parens"
done

echo "--- a folder tree, four slots, one batch of up to 100 files each"
(cd "$work/tree" && find . -type f -print |
  parallel --pipe -N 100 --jobs 4 "$conv" -s compact -d ../out -j 1 --keep-going --files-from - \
    2>"$work/status.txt")
"$conv" -s compact -d "$work/one" -r "$work/tree" 2>/dev/null
diff -r "$work/out" "$work/one"
[ "$(grep -c $'^converted\t' "$work/status.txt")" -eq 400 ]
[ "$(grep -c $'^summary\t' "$work/status.txt")" -eq 4 ]

echo "--- a line-form file: split at lines, converted in parallel, joined in order"
"$conv" --many -f - -s parens --lines < <(cat "$work"/tree/*/*.parens "$work"/tree/a/b/*.parens) \
  >"$work/all.lines"
[ "$(wc -l <"$work/all.lines")" -eq 400 ]
parallel --pipe --block 2k -k --jobs 4 "$conv" --many -f - -s funxml <"$work/all.lines" >"$work/joined.xml"
"$conv" --many -f - -s funxml <"$work/all.lines" >"$work/whole.xml"
cmp "$work/joined.xml" "$work/whole.xml"
echo "GNU parallel recipes: the same bytes as one run"
