#!/usr/bin/env bash
# Writes packaging/70-ovik-hidraw.rules from the board catalogue: builds the
# small generator in tools/udev_rule/ and runs it. Run it again whenever
# boards (or the receivers their drivers look for) are added; the app tests
# fail until the committed rule covers every board.
#
# Usage: scripts/gen_udev_rule.sh [build folder]   (default: build-test if it
# exists, else build)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-}"
if [ -z "$build" ]; then
  if [ -f build-test/CMakeCache.txt ]; then build=build-test; else build=build; fi
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVIK_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${JOBS:-4}" --target ovik_udev_rule

out=packaging/70-ovik-hidraw.rules
tmp="$(mktemp "$out.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
# The catalogue loads no device and shows no window, but Qt wants a platform.
QT_QPA_PLATFORM=offscreen "$build/tools/udev_rule/ovik_udev_rule" >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "wrote $out"
