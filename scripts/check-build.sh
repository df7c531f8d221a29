#!/usr/bin/env bash
# Checks the build as users meet it beyond the default road: the version written in
# VERSION is the one every text mentions, and a tree configured without the converter
# (VYRK_BUILD_TOOLS=OFF) builds with the Makefiles generator, tests included, and
# passes the tests that do not need the converter; and a built-in format built from its
# folder as a plug-in (VYRK_PLUGIN_FORMATS) leaves the library, is installed in the
# default plug-in directory and is found there by its name. The package side
# (consumers, subproject, exports) is scripts/check-package.sh.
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

# Such a build makes the library, the plug-in, the converter and the plug-in's tests
# (the rest of the suite names every format's handler, so it is left out).
fmt=simplexml
echo "--- $fmt as a plug-in (VYRK_PLUGIN_FORMATS=$fmt), installed and loaded by its name"
dir=build-plugin-format
cmake -S . -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVYRK_PLUGIN_FORMATS="$fmt" -DCMAKE_INSTALL_PREFIX="$PWD/$dir/prefix" \
  -DVYRK_BUILD_BENCHMARKS=OFF -DVYRK_BUILD_JSON_PLUGIN=OFF -DVYRK_WERROR="${VYRK_WERROR:-OFF}" \
  -DVYRK_PEDANTIC="${VYRK_PEDANTIC:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
cmake --install "$dir" >/dev/null
plugin="$dir/prefix/lib/vyrk/plugins/$fmt.dll"
test -f "$plugin" || { echo "$fmt.dll was not installed in the default plug-in directory" >&2; exit 1; }
if grep -qx "$fmt" "$dir/formats.txt"; then
  echo "$dir/formats.txt lists $fmt, which is a plug-in" >&2; exit 1
fi
for lib in "$dir/src/libvyrk.so" "$dir/prefix/lib/libvyrk.so"; do
  if nm -C "$lib" | grep -F "${fmt}_"; then
    echo "$lib still holds $fmt (above)" >&2; exit 1
  fi
done
nm -D -C --defined-only "$plugin" | grep -F "vyrk::io::${fmt}_serializer<vyrk::vyrk_node>::serialize" >/dev/null ||
  { echo "$plugin does not define the $fmt writer" >&2; exit 1; }
ctest --test-dir "$dir" --no-tests=error -j "$jobs" --output-on-failure | tail -n 3

echo "build checks passed"
