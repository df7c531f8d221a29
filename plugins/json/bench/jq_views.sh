#!/usr/bin/env bash
# How long jq takes to answer the same question of a game save in the json plug-in's
# two views, and how large each view is:
#   bash plugins/json/bench/jq_views.sh [BUILD_DIR] [UNITS]   (defaults: build 200000)
# The save (a world of units, each with a few properties and an inventory) is made
# here, read by the converter in the keyed view and written in both; every query is
# run ROUNDS times (default 5) and the fastest is shown.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
units=${2:-200000}
rounds=${ROUNDS:-5}
conv="$build/tools/vyrkconvert/vyrkconvert"
dll="$build/plugins/json/json.dll"
command -v jq >/dev/null || { echo "jq is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$conv" ] && [ -f "$dll" ] || { echo "build $build first (converter and json plug-in)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$units" > "$work/save.keyed.json" <<'PY'
import json, random, sys
random.seed(34)
n = int(sys.argv[1])
units = [{"@class": "game::Unit", "id": i, "kind": random.choice(["archer", "knight", "mage"]),
          "hp": random.randint(1, 100), "x": random.randint(0, 999), "y": random.randint(0, 999),
          "alive": random.random() < 0.9,
          "inventory": {"@class": "game::Bag",
                        "item": [{"@class": "game::Item", "name": "potion", "count": 2},
                                 {"@class": "game::Item", "name": "arrow", "count": 30}]}}
         for i in range(n)]
save = {"@name": "save", "@class": "game::Save", "turn": 118, "seed": 991,
        "window": {"@class": "ui::Window", "width": 1280, "height": 720},
        "world": {"@class": "game::World", "unit": units}}
json.dump(save, sys.stdout, indent=2)
print()
PY
"$conv" -dl "$dll" -f "$work/save.keyed.json" -s json_keyed -o "$work/save.keyed.json"
"$conv" -dl "$dll" -f "$work/save.keyed.json" -s json -o "$work/save.json"
"$conv" -dl "$dll" -f "$work/save.keyed.json" -s compact -o "$work/save.compact"

fastest() { # file filter
  local best=""
  for _ in $(seq "$rounds"); do
    local s e t
    s=$(date +%s%N)
    jq -c "$2" "$1" > "$work/answer"
    e=$(date +%s%N)
    t=$(( (e - s) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

node_q='[.children[] | select(.name == "world") | .children[] | select(.properties.kind == "mage") | .properties.hp] | add'
keyed_q='[.world.unit[] | select(.kind == "mage") | .hp] | add'
node_w='.children[] | select(.name == "window") | .properties.width'
keyed_w='.window.width'
printf '%-10s %10s %14s %16s %s\n' view MB "sum (ms)" "one value (ms)" answer
for view in json json_keyed; do
  f="$work/save.json"; q=$node_q; w=$node_w
  [ "$view" = json_keyed ] && { f="$work/save.keyed.json"; q=$keyed_q; w=$keyed_w; }
  mb=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1048576 }')
  tq=$(fastest "$f" "$q"); answer=$(cat "$work/answer")
  tw=$(fastest "$f" "$w")
  printf '%-10s %10s %14s %16s %s\n' "$view" "$mb" "$tq" "$tw" "$answer"
done
printf '%-10s %10s\n' compact "$(awk -v b="$(stat -c %s "$work/save.compact")" 'BEGIN { printf "%.1f", b / 1048576 }')"
