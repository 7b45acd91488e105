#!/usr/bin/env bash
# Draws the software-centre screenshot, the lights page as the program shows
# it, with the program's own --lights-snapshot switch, into
# packaging/screenshots/lights.png. Snapshot runs touch no device; the run
# gets a home of its own, so the user's settings and presets play no part.
#
# Usage: scripts/gen_screenshot.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" packaging/screenshots
chmod 700 "$work/run"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  "$build/ovik" --lights-snapshot "$work/lights.png" >"$work/log" 2>&1 \
  || { cat "$work/log" >&2; exit 1; }
[ -s "$work/lights.png" ] || { echo "no picture was drawn" >&2; exit 1; }
cp "$work/lights.png" packaging/screenshots/lights.png
