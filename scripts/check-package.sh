#!/usr/bin/env bash
# Checks the package as users get it: installs into a temporary prefix, builds the
# consumer example three ways (find_package, pkg-config, add_subdirectory) and the
# example plug-in against the installed package, converts a document with it, reads
# the man page, and checks that a static build still registers every format.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
work=$(mktemp -d /tmp/vyrk-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc 2>/dev/null || echo 2)
# Every format of the build (one per folder under src/formats, listed in
# <build>/formats.txt) is registered: its alias is among the known serializers.
registers_every_format() {
  local known=" $("$1" -K)" fmt
  while read -r fmt; do
    case "$known" in
      *" $fmt "*) ;;
      *) echo "$1 -K does not list the format $fmt: $known" >&2; return 1 ;;
    esac
  done <"$2"
}

echo "--- install into $prefix"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DVYRK_BUILD_TESTS=OFF -DVYRK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" >/dev/null
test -f "$prefix/include/vyrk/vyrk.hpp"
if find "$prefix/include" -name 'FlexLexer.h' -o -name '*scanner*' | grep -q .; then
  echo "generated scanner files or FlexLexer.h were installed" >&2; exit 1
fi
registers_every_format "$prefix/bin/vyrkconvert" "$work/build/formats.txt"

echo "--- consumer with find_package"
cmake -S examples/consumer -B "$work/consumer-pkg" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-pkg" >/dev/null
"$work/consumer-pkg/consumer" | head -n 1 | grep -qx '#SerialTree 1'

echo "--- consumer with pkg-config"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists 'vyrk >= 1.2'
g++ examples/consumer/main.cpp -o "$work/consumer-pc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs vyrk) -Wl,-rpath,"$prefix/lib"
"$work/consumer-pc" | head -n 1 | grep -qx '#SerialTree 1'

echo "--- consumer with add_subdirectory"
cmake -S examples/consumer -B "$work/consumer-sub" -G Ninja -DVYRK_SOURCE_DIR="$src" >/dev/null
cmake --build "$work/consumer-sub" -j "$jobs" >/dev/null
"$work/consumer-sub/consumer" | head -n 1 | grep -qx '#SerialTree 1'

echo "--- example plug-in built against the installed package"
cmake -S examples/plugin -B "$work/plugin" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/plugin" >/dev/null
dll="$work/plugin/flat_serializer.dll"
"$prefix/bin/vyrkconvert" -dl "$dll" -K | grep -q ' flat '
"$prefix/bin/vyrkconvert" -dl "$dll" -f examples/settings.compact -s flat -o "$work/settings.flat"
head -n 1 "$work/settings.flat" | grep -qx '#vyrk flat 1'
"$prefix/bin/vyrkconvert" -dl "$dll" -f "$work/settings.flat" -s compact -o "$work/back.compact"
cmp examples/settings.compact "$work/back.compact"

echo "--- man page"
MANPATH="$prefix/share/man" man vyrkconvert 2>/dev/null | grep -q 'vyrkconvert'

echo "--- static build"
cmake -S . -B "$work/static" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX="$work/static-prefix" -DVYRK_BUILD_TESTS=OFF -DVYRK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/static" -j "$jobs" >/dev/null
registers_every_format "$work/static/tools/vyrkconvert/vyrkconvert" "$work/static/formats.txt"
cmake --install "$work/static" >/dev/null
cmake -S examples/consumer -B "$work/consumer-static" -G Ninja -DCMAKE_PREFIX_PATH="$work/static-prefix" >/dev/null
cmake --build "$work/consumer-static" >/dev/null
"$work/consumer-static/consumer" | head -n 1 | grep -qx '#SerialTree 1'
g++ examples/consumer/main.cpp -o "$work/consumer-static-pc" \
  $(PKG_CONFIG_PATH="$work/static-prefix/lib/pkgconfig" pkg-config --static --cflags --libs vyrk)
"$work/consumer-static-pc" | head -n 1 | grep -qx '#SerialTree 1'

echo "package checks passed"
