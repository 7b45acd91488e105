#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed program's
# --export-effects from there: the installed copy must find its resources
# (key maps, clips) in <prefix>/share/ovik/res. Programs outside the build
# tree never read the build tree's resources, so this cannot pass on the
# build tree's copy; to be sure, the export is also run once with the
# installed resources taken away, and must then not give the same files.
#
# The desktop side is checked too: the desktop entry and the AppStream
# metadata pass their validators, the entry's icon is found in the installed
# hicolor theme the way the desktop looks it up, the manual page formats
# without a warning, and the package's documents are in place.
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
app_id=org.ovik.Ovik
entry="$prefix/share/applications/$app_id.desktop"
[ -f "$entry" ] || fail "desktop entry $entry not installed"
grep -qF "Exec=\"$prefix/bin/ovik\" %u" "$entry" \
  || fail "desktop entry does not start the installed program"
grep -qxF "MimeType=x-scheme-handler/ovik;" "$entry" || fail "desktop entry does not open ovik:// links"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "AppStream metadata $metainfo not installed"
appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "appstreamcli refuses $metainfo"; }
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  || fail "the metadata does not name the desktop entry"

# Software centres offer the program for the devices the udev rule opens.
rule="$prefix/lib/udev/rules.d/70-ovik-hidraw.rules"
pairs=0
while read -r vendor product; do
  pairs=$((pairs + 1))
  vendor="${vendor^^}" product="${product^^}"
  if [ -n "$product" ]; then want="usb:v${vendor}p${product}d*"; else want="usb:v${vendor}p*"; fi
  grep -qF "<modalias>$want</modalias>" "$metainfo" || fail "the metadata does not name $want"
done < <(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-fA-F]*\)"\(.*ATTRS{idProduct}=="\([0-9a-fA-F]*\)"\)\{0,1\}.*/\1 \3/p' "$rule")
[ "$pairs" -gt 0 ] || fail "no device found in $rule"

# The icon as the desktop finds it: the entry's Icon= name, looked up in the
# folders the hicolor theme lists, each picture of the size its folder says.
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -n "$icon" ] || fail "desktop entry names no icon"
theme=/usr/share/icons/hicolor/index.theme
[ -f "$theme" ] || fail "$theme missing (package hicolor-icon-theme)"
dirs="$(sed -n 's/^Directories=//p' "$theme" | tr ',' ' ')"
found=0
for d in $dirs; do
  for ext in png svg; do
    f="$prefix/share/icons/hicolor/$d/$icon.$ext"
    [ -f "$f" ] || continue
    found=$((found + 1))
    if [ "$ext" = png ]; then
      # Width and height: big-endian words at bytes 16 and 20 of the PNG.
      size="${d%%/*}"
      w=$((16#$(od -An -tx1 -j16 -N4 "$f" | tr -d ' \n')))
      h=$((16#$(od -An -tx1 -j20 -N4 "$f" | tr -d ' \n')))
      [ "${w}x${h}" = "$size" ] || fail "$f is ${w}x${h}, not $size"
    fi
  done
done
[ "$found" -ge 9 ] || fail "icon $icon found in only $found of the theme's folders"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
# Nothing in the theme outside the folders it lists: such a picture is never found.
while IFS= read -r f; do
  rel="${f#"$prefix/share/icons/hicolor/"}"
  case " $dirs " in *" ${rel%/*} "*) ;; *) fail "icon $f is in a folder the theme does not list" ;; esac
done < <(find "$prefix/share/icons" -type f)

man="$prefix/share/man/man1/ovik.1.gz"
[ -f "$man" ] || fail "manual page not installed"
gzip -dc "$man" | grep -qF -- '\-\-export\-effects' || fail "the manual page lacks the switches"
# The page as lintian formats it (its groff-message check: man with groff's
# warnings on, in a bare environment, from the folder above man1), at
# lintian's width and at a terminal's: any warning (a line it cannot break, a
# request it does not know) fails, as it fails `make package`.
command -v man >/dev/null || fail "man is missing (package man-db)"
for width in 120 80; do
  (cd "$prefix/share/man" && env -i PATH="$PATH" LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH="$width" \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$man") >/dev/null 2>"$work/man.log" \
    || { cat "$work/man.log" >&2; fail "man cannot format $man"; }
  if [ -s "$work/man.log" ]; then
    cat "$work/man.log" >&2
    fail "man warns about $man at $width columns"
  fi
done
for f in copyright changelog.gz; do
  [ -f "$prefix/share/doc/ovik/$f" ] || fail "share/doc/ovik/$f not installed"
done
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$prefix/share/doc/ovik/copyright" || fail "the copyright file is not machine-readable"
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
