#!/usr/bin/env bash
# Builds the API reference, HTML of the public headers, into build-docs/html (open
# build-docs/html/index.html). Fails when doxygen warns: every public declaration has
# its one-line summary. The version header is the one the build would generate.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v doxygen >/dev/null || { echo "doxygen is missing: bash scripts/install-deps.sh" >&2; exit 1; }
out=build-docs
rm -rf "$out"
mkdir -p "$out/include/vyrk"
version=$(tr -d '[:space:]' < VERSION)
IFS=. read -r major minor patch <<<"$version"
sed "s/@PROJECT_VERSION@/$version/; s/@PROJECT_VERSION_MAJOR@/$major/; s/@PROJECT_VERSION_MINOR@/$minor/; s/@PROJECT_VERSION_PATCH@/$patch/" \
  include/vyrk/version.hpp.in > "$out/include/vyrk/version.hpp"
{
  cat doc/Doxyfile
  echo "OUTPUT_DIRECTORY = $out"
  echo "PROJECT_NUMBER = $version"
  echo "INPUT += $out/include/vyrk/version.hpp"
  echo "STRIP_FROM_PATH += $out/include"
  echo "WARN_LOGFILE = $out/warnings.txt"
} > "$out/Doxyfile"
doxygen "$out/Doxyfile"
if [ -s "$out/warnings.txt" ]; then
  cat "$out/warnings.txt" >&2
  echo "doxygen warned $(wc -l < "$out/warnings.txt") times (above)" >&2
  exit 1
fi
echo "API reference: $out/html/index.html"
