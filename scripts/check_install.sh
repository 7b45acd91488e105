#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed program's
# --export-effects from there: the installed copy must find its resources
# (key maps, clips) in <prefix>/share/ovik/res. Programs outside the build
# tree never read the build tree's resources, so this cannot pass on the
# build tree's copy; to be sure, the export is also run once with the
# installed resources taken away, and must then not give the same files.
#
# Usage: scripts/check_install.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?build folder}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }

res="$prefix/share/ovik/res"
[ -d "$res" ] && [ ! -L "$res" ] || fail "$res is not a real folder"
[ -f "$res/k99_map.json" ] || fail "key maps missing from $res"
ls "$res"/gifs/*.gif >/dev/null 2>&1 || fail "GIF clips missing from $res/gifs"
[ -f "$prefix/lib/udev/rules.d/70-ovik-hidraw.rules" ] || fail "udev rule not installed"
grep -qF "Exec=\"$prefix/bin/ovik\" %u" "$prefix/share/applications/ovik.desktop" \
  || fail "desktop entry does not start the installed program"
if find "$prefix" -name 'test_*' -o -name 'bench_*' -o -name 'ovik_udev_rule' | grep -q .; then
  fail "tests, benchmarks or tools were installed"
fi

export QT_QPA_PLATFORM=offscreen
out="$work/out"
mkdir "$out"
"$prefix/bin/ovik" --export-effects "$out" >/dev/null || fail "--export-effects failed"
for f in effects.bin press.bin effects.json; do
  [ -s "$out/$f" ] || fail "--export-effects wrote no $f"
done

# Without its resources the installed copy must notice: no fallback to the
# build tree may give the same result.
mv "$res" "$work/res-away"
bare="$work/bare"
mkdir "$bare"
if "$prefix/bin/ovik" --export-effects "$bare" >/dev/null 2>&1 \
  && cmp -s "$out/effects.bin" "$bare/effects.bin" && cmp -s "$out/press.bin" "$bare/press.bin"; then
  fail "the installed copy gives the same export without its resources: it reads them elsewhere"
fi
echo "check_install: the installed copy runs from $prefix and finds its resources"
