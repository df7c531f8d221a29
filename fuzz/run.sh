#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them for SECONDS seconds (default 10),
# all at once, each seeded from fuzz/corpus/<target>/ with its dictionary from
# fuzz/dict/. Inputs recorded in fuzz/regressions/<target>/ are replayed first.
# Prints the executions and findings of every target and exits non-zero when any
# target found something (crash, sanitizer report, leak, timeout, out of memory).
#
#   bash fuzz/run.sh [SECONDS]
#
# Environment: VYRK_FUZZ_BUILD_DIR (default build-fuzz), VYRK_FUZZ_TARGETS (the
# targets to run, e.g. "read_compact load_stream"; default all), VYRK_FUZZ_ARGS (extra
# libFuzzer flags, e.g. "-fork=4"), VYRK_FUZZ_BUILD_JOBS (parallel build jobs; default
# all CPUs). The build tree is configured with clang and the
# fuzz targets' own sanitizer flags (fuzz/CMakeLists.txt instruments the library);
# the corpus each target grows is kept in the build tree between runs.
set -euo pipefail
seconds=${1:-10}
cd "$(dirname "$0")/.."
root=$PWD
build=${VYRK_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${VYRK_FUZZ_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}

mkdir -p "$build"
build_log="$build/fuzz-build.log"
if ! { CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_BUILD_FUZZERS=ON -DVYRK_SANITIZE=OFF \
         -DVYRK_BUILD_TESTS=OFF -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_WERROR=OFF &&
       cmake --build "$build" -j "$jobs" --target vyrk_fuzzers; } >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "fuzz/run.sh: building the fuzz targets failed (whole log: $build_log)" >&2
  exit 2
fi

export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

dict_for() {
  case "$1" in
    read_*) [ ! -f "$root/fuzz/dict/${1#read_}.dict" ] || echo "$root/fuzz/dict/${1#read_}.dict" ;;
    round_trip_*) [ ! -f "$root/fuzz/dict/${1#round_trip_}.dict" ] || echo "$root/fuzz/dict/${1#round_trip_}.dict" ;;
    stream_roads_*) [ ! -f "$root/fuzz/dict/${1#stream_roads_}.dict" ] || echo "$root/fuzz/dict/${1#stream_roads_}.dict" ;;
    edit_document_*) [ ! -f "$root/fuzz/dict/${1#edit_document_}.dict" ] || echo "$root/fuzz/dict/${1#edit_document_}.dict" ;;
    load_stream | load_reasons | bind_from_node) echo "$root/fuzz/dict/load.dict" ;;
    parse_args) echo "$root/fuzz/dict/args.dict" ;;
  esac
}

run_target() {
  local name=$1 bin=$2 out=$3
  local work="$build/fuzz-corpus/$name" findings="$out/findings"
  mkdir -p "$work" "$findings"
  rm -f "$findings"/*
  local seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  # A round-trip target starts from the documents its format's reader target has.
  [[ $name == round_trip_* ]] && [ -d "$root/fuzz/corpus/read_${name#round_trip_}" ] &&
    seeds+=("$root/fuzz/corpus/read_${name#round_trip_}")
  [[ $name == stream_roads_* ]] && [ -d "$root/fuzz/corpus/read_${name#stream_roads_}" ] &&
    seeds+=("$root/fuzz/corpus/read_${name#stream_roads_}")
  # So does a document-editing target (its inputs' last eight bytes seed the edits).
  [[ $name == edit_document_* ]] && [ -d "$root/fuzz/corpus/read_${name#edit_document_}" ] &&
    seeds+=("$root/fuzz/corpus/read_${name#edit_document_}")
  # Binding and the reasoned loader start from the loader's documents too.
  [[ $name == bind_from_node || $name == load_reasons ]] && seeds+=("$root/fuzz/corpus/load_stream")
  local regressions=("$root/fuzz/regressions/$name"/*)
  if [ -e "${regressions[0]}" ]; then
    "$bin" -artifact_prefix="$findings/" "${regressions[@]}" >"$out/regressions.log" 2>&1 ||
      echo 1 >"$out/regressions.failed"
  fi
  local dict
  dict=$(dict_for "$name")
  # shellcheck disable=SC2086
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" ${dict:+-dict="$dict"} ${VYRK_FUZZ_ARGS:-} \
    "$work" "${seeds[@]}" >"$out/fuzz.log" 2>&1 || true
}

logs="$build/fuzz-logs"
rm -rf "$logs"
targets=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  name=${name#fuzz_}
  if [ -n "${VYRK_FUZZ_TARGETS:-}" ] && [[ " $VYRK_FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  targets+=("$name")
  mkdir -p "$logs/$name"
  run_target "$name" "$bin" "$logs/$name" &
done
wait

status=0
printf '%-16s %12s  %s\n' target executions findings
for name in "${targets[@]}"; do
  out="$logs/$name"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log" | tail -1)
  found=$(find "$out/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  note=""
  if [ -e "$out/regressions.failed" ]; then
    note=" (a recorded regression fails again: $out/regressions.log)"
    status=1
  fi
  if [ "$found" -gt 0 ]; then
    note="$note (see $out/fuzz.log and $out/findings/)"
    status=1
  fi
  printf '%-16s %12s  %s%s\n' "$name" "${execs:-?}" "$found" "$note"
done
if [ "$status" -ne 0 ]; then
  echo "fuzzing found problems" >&2
  for name in "${targets[@]}"; do
    grep -h -m3 -E 'ERROR|runtime error|reader: |load_node: |parse_args: |round trip: |bind: |write_trees: |config_io: |write_file: |stream roads' \
      "$logs/$name/fuzz.log" "$logs/$name/regressions.log" 2>/dev/null | sed "s/^/$name: /" >&2 || true
  done
fi
exit "$status"
