#!/usr/bin/env bash
# Checks the package as users get it: builds and installs with the default Makefiles
# generator into a temporary prefix, checks what the library exports and that every
# installed piece carries VERSION's version, builds the consumer example with C++20
# four ways (find_package on the install, pkg-config, the build tree without
# installing, add_subdirectory), includes libvyrk in a parent project that must keep
# its own library type, build type and install, builds the example plug-in and the json plug-in
# against the installed package, converts documents with them, reads the man page, and checks
# that a static build still registers every format; the game save example of bound types
# round-trips its polymorphic units through every format in the shared and the static
# build. VYRK_KEEP_WORK=1 keeps the scratch folder for a look after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
work=$(mktemp -d /tmp/vyrk-package.XXXXXX)
trap '[ -n "${VYRK_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc 2>/dev/null || echo 2)
version=$(tr -d '[:space:]' < VERSION)
# The consumer example's standard is C++20 here; it asserts that it got it.
cxx20=(-DCMAKE_CXX_STANDARD=20 -DCMAKE_CXX_FLAGS=-DVYRK_CONSUMER_CPLUSPLUS=202002L)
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

echo "--- install into $prefix (Unix Makefiles)"
cmake -S . -B "$work/build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DVYRK_BUILD_TESTS=OFF -DVYRK_BUILD_BENCHMARKS=OFF \
  -DVYRK_BUILD_JSON_PLUGIN=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" >/dev/null
test -f "$prefix/include/vyrk/vyrk.hpp"
if find "$prefix/include" -name 'FlexLexer.h' -o -name '*scanner*' -o -name '*.in' | grep -q .; then
  echo "generated scanner files, FlexLexer.h or templates were installed" >&2; exit 1
fi
registers_every_format "$prefix/bin/vyrkconvert" "$work/build/formats.txt"

echo "--- exported symbols"
# Hidden by default: only what the public headers mark with VYRK_API, with the
# standard library's instantiations that its own headers make visible. Before hidden
# visibility libvyrk.so exported 853 symbols, 345 of them flex's.
nm -D --defined-only "$work/build/src/libvyrk.so" | c++filt | cut -d' ' -f3- > "$work/symbols"
total=$(wc -l < "$work/symbols")
ours=$(grep -Evc '^((typeinfo|typeinfo name|vtable|VTT) for )?(void )?(std::|__gnu_cxx::)' \
  "$work/symbols" || true)
echo "libvyrk.so exports $total symbols, $ours of them libvyrk's own"
if grep -E 'FlexLexer::|data_node(alloc|realloc|free)\(|^yy' "$work/symbols"; then
  echo "flex's scanner internals are exported (above)" >&2; exit 1
fi
if grep -Ev '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(void |bool )?(std::|__gnu_cxx::|vyrk::|vyrklite::)' \
    "$work/symbols"; then
  echo "symbols outside namespaces vyrk and vyrklite are exported (above)" >&2; exit 1
fi
[ "$total" -lt 400 ] || { echo "libvyrk.so exports $total symbols: is visibility hidden?" >&2; exit 1; }

echo "--- every installed piece says $version"
[ "$("$prefix/bin/vyrkconvert" -V)" = "$version" ]
"$prefix/bin/vyrkconvert" -v -V | grep -qxF "Linked against vyrk version $version"
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion vyrk)" = "$version" ]
grep -qxF "#define VYRK_VERSION_STRING \"$version\"" "$prefix/include/vyrk/version.hpp"
test -f "$prefix/lib/libvyrk.so.$version"
grep -qF "set(PACKAGE_VERSION \"$version\")" "$prefix/lib/cmake/vyrk/vyrkConfigVersion.cmake"
grep -qF "\"libvyrk $version\"" "$prefix/share/man/man1/vyrkconvert.1"

echo "--- C++20 consumer with find_package"
cmake -S examples/consumer -B "$work/consumer-pkg" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  "${cxx20[@]}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$work/consumer-pkg" >/dev/null
"$work/consumer-pkg/consumer" | head -n 1 | grep -qx '#SerialTree 1'
grep -Eq -- '-std=(c|gnu)\+\+20' "$work/consumer-pkg/compile_commands.json"
if grep -Eq -- '-std=(c|gnu)\+\+17' "$work/consumer-pkg/compile_commands.json"; then
  echo "the CMake package forces -std=c++17 on a C++20 consumer" >&2; exit 1
fi

echo "--- game save of bound types with find_package"
cmake -S examples/game_save -B "$work/game-save" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/game-save" >/dev/null
mkdir -p "$work/game-save/out"
"$work/game-save/game_save" "$work/game-save/out" | tail -n 1 | grep -qx 'game_save: every format gave it back'

echo "--- C++20 consumer with pkg-config"
pc() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
pc --exists "vyrk >= ${version%.*}"
if pc --cflags vyrk | grep -q -- '-std='; then
  echo "vyrk.pc forces a C++ standard: $(pc --cflags vyrk)" >&2; exit 1
fi
g++ -std=c++20 -DVYRK_CONSUMER_CPLUSPLUS=202002L examples/consumer/main.cpp -o "$work/consumer-pc" \
  $(pc --cflags --libs vyrk) -Wl,-rpath,"$prefix/lib"
"$work/consumer-pc" | head -n 1 | grep -qx '#SerialTree 1'

echo "--- consumer without exception support (-fno-exceptions), pkg-config"
g++ -std=c++17 -fno-exceptions examples/no_exceptions/main.cpp -o "$work/no-exceptions" \
  $(pc --cflags --libs vyrk) -Wl,-rpath,"$prefix/lib"
"$work/no-exceptions" examples/settings.funtxt "$work/settings.compact" compact
head -n 1 "$work/settings.compact" | grep -qx '51191011'
if "$work/no-exceptions" "$work/missing" "$work/out" compact 2>"$work/why"; then
  echo "the consumer without exceptions loaded a missing file" >&2; exit 1
fi
grep -qxF "$work/missing: error: the file does not exist" "$work/why"

echo "--- C++20 consumer of the build tree, nothing installed"
cmake -S examples/consumer -B "$work/consumer-tree" -G Ninja -Dvyrk_DIR="$work/build" \
  "${cxx20[@]}" >/dev/null
cmake --build "$work/consumer-tree" >/dev/null
"$work/consumer-tree/consumer" | head -n 1 | grep -qx '#SerialTree 1'
ldd "$work/consumer-tree/consumer" | grep -qF "$work/build/src/libvyrk.so"

echo "--- C++20 consumer with add_subdirectory"
cmake -S examples/consumer -B "$work/consumer-sub" -G Ninja -DVYRK_SOURCE_DIR="$src" \
  "${cxx20[@]}" >/dev/null
cmake --build "$work/consumer-sub" -j "$jobs" >/dev/null
"$work/consumer-sub/consumer" | head -n 1 | grep -qx '#SerialTree 1'

echo "--- subproject (Unix Makefiles): the parent keeps its library type and build type"
# Neither BUILD_SHARED_LIBS nor a build type: both stay unset, so the parent's own
# library and libvyrk are static, and only the parent's program is installed.
cmake -S tests/subproject -B "$work/parent" -G "Unix Makefiles" -DVYRK_SOURCE_DIR="$src" \
  -DCMAKE_INSTALL_PREFIX="$work/parent-prefix" >/dev/null
cmake --build "$work/parent" -j "$jobs" >/dev/null
"$work/parent/parent_app" | head -n 1 | grep -qx '#SerialTree 1'
cmake --install "$work/parent" >/dev/null
installed=$(cd "$work/parent-prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
[ "$installed" = "./bin/parent_app " ] ||
  { echo "the parent's install holds more than its program: $installed" >&2; exit 1; }
# The parent's choices, whatever they are, stay its own (configuring checks them).
cmake -S tests/subproject -B "$work/parent-shared" -G Ninja -DVYRK_SOURCE_DIR="$src" \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null

echo "--- example plug-in built against the installed package"
cmake -S examples/plugin -B "$work/plugin" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/plugin" >/dev/null
dll="$work/plugin/flat_serializer.dll"
"$prefix/bin/vyrkconvert" -dl "$dll" -K | grep -q ' flat '
"$prefix/bin/vyrkconvert" -dl "$dll" -f examples/settings.compact -s flat -o "$work/settings.flat"
head -n 1 "$work/settings.flat" | grep -qx '#vyrk flat 1'
"$prefix/bin/vyrkconvert" -dl "$dll" -f "$work/settings.flat" -s compact -o "$work/back.compact"
cmp examples/settings.compact "$work/back.compact"

echo "--- json plug-in built against the installed package, found by its name"
if "$prefix/bin/vyrkconvert" -f examples/settings.compact -s json >/dev/null 2>&1; then
  echo "json worked before its plug-in was installed" >&2; exit 1
fi
cmake -S plugins/json -B "$work/json" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/json" >/dev/null
cmake --install "$work/json" >/dev/null
test -f "$prefix/lib/vyrk/plugins/json.dll"
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s json -o "$work/settings.json"
head -n 1 "$work/settings.json" | grep -qx '{'
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s json_compact | grep -q '^{"name":"settings",'
# The other forms are found by their names too (links to json.dll).
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s json_keyed | grep -q '^  "@name": "settings",$'
"$prefix/bin/vyrkconvert" -f examples/settings.compact -s json_bytes | cmp - "$work/settings.json"
# -s json loads the plug-in before the input is read, so its cookie is known by then.
"$prefix/bin/vyrkconvert" -f "$work/settings.json" -s json | cmp - "$work/settings.json"
"$prefix/bin/vyrkconvert" -dl json -f "$work/settings.json" -s compact -o "$work/back-json.compact"
cmp examples/settings.compact "$work/back-json.compact"

echo "--- man page"
MANPATH="$prefix/share/man" man vyrkconvert 2>/dev/null | grep 'vyrkconvert' >/dev/null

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
# Bound kinds of units come back through their base's registry in a static build too.
cmake -S examples/game_save -B "$work/game-save-static" -G Ninja -DCMAKE_PREFIX_PATH="$work/static-prefix" >/dev/null
cmake --build "$work/game-save-static" >/dev/null
mkdir -p "$work/game-save-static/out"
"$work/game-save-static/game_save" "$work/game-save-static/out" | tail -n 1 |
  grep -qx 'game_save: every format gave it back'

echo "package checks passed"
