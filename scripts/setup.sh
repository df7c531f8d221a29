#!/usr/bin/env bash
# Installs the build dependencies, builds libvyrk and vyrkconvert, and converts a
# shipped example document to show that everything works.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vyrkconvert
echo "--- examples/settings.compact converted to funtxt:"
build/tools/vyrkconvert/vyrkconvert -f examples/settings.compact -s funtxt
