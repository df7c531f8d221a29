#!/usr/bin/env bash
# Applies .clang-format to this project's own C++ sources and headers (the tracked
# .cpp and .hpp files; flex grammars and everything generated are left alone).
#
#   bash scripts/format.sh          rewrites the files in place
#   bash scripts/format.sh --check  only lists the files that are not formatted, and
#                                   exits non-zero when there are any
#
# Environment: CLANG_FORMAT (default clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "scripts/format.sh: $clang_format not found (Debian package clang-format)" >&2
  exit 2
fi
mode=${1:-}
case "$mode" in
  ""|--check) ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp')
if [ "$mode" = "--check" ]; then
  unformatted=0
  for f in "${files[@]}"; do
    if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      unformatted=1
    fi
  done
  exit "$unformatted"
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" --style=file -i
