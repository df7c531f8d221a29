#!/usr/bin/env bash
# Checks the build as users meet it beyond the default road: the version written in
# VERSION is the one every text mentions, and a tree configured without the converter
# (VYRK_BUILD_TOOLS=OFF) builds with the Makefiles generator, tests included, and
# passes the tests that do not need the converter. The package side (consumers,
# subproject, exports) is scripts/check-package.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
version=$(tr -d '[:space:]' < VERSION)

echo "--- VERSION ($version) and its mentions agree"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "VERSION is not x.y.z: '$version'" >&2; exit 1; }
# Every x.y.z in the README, the man page, the headers, the sources and the tests is
# this version (the example documents' own data is not ours to version).
mapfile -t files < <(git ls-files -- README.md doc/vyrkconvert.1 include src tools tests cmake \
  CMakeLists.txt)
others=$(grep -HnoE '(^|[^0-9.])[0-9]+\.[0-9]+\.[0-9]+([^0-9.]|$)' "${files[@]}" |
  sed -E 's/:[^0-9]*([0-9]+\.[0-9]+\.[0-9]+)[^0-9]*$/: \1/' | grep -vF ": $version" || true)
if [ -n "$others" ]; then
  echo "versions other than VERSION's $version:" >&2
  echo "$others" >&2
  exit 1
fi
grep -qF "\"libvyrk $version\"" doc/vyrkconvert.1 ||
  { echo "doc/vyrkconvert.1: .TH does not name libvyrk $version" >&2; exit 1; }
grep -qF "(version $version)" README.md ||
  { echo "README.md does not give the library's version $version" >&2; exit 1; }
grep -rqF "\"$version\\n\"" tests/cli ||
  { echo "tests/cli does not pin the converter's version text $version" >&2; exit 1; }

echo "--- without the converter (VYRK_BUILD_TOOLS=OFF), with Unix Makefiles"
dir=build-notools
cmake -S . -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRK_BUILD_TOOLS=OFF \
  -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_WERROR="${VYRK_WERROR:-OFF}" \
  -DVYRK_PEDANTIC="${VYRK_PEDANTIC:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
if [ -e "$dir/tools/vyrkconvert/vyrkconvert" ]; then
  echo "vyrkconvert was built with VYRK_BUILD_TOOLS=OFF" >&2; exit 1
fi
for program in vyrk_cli_tests vyrk_hostile_tests; do
  if [ -e "$dir/tests/$program" ]; then
    echo "$program, which runs the converter, was built without it" >&2; exit 1
  fi
done
if ctest --test-dir "$dir" -N | grep -E 'Completion\.Bash|FormatPluginConverter\.'; then
  echo "tests that run the converter are listed without it (above)" >&2; exit 1
fi
ctest --test-dir "$dir" -j "$jobs" --output-on-failure | tail -n 3

echo "build checks passed"
