#!/usr/bin/env bash
# Checks the files the Debian package puts on a system, unpacked into ROOT: exactly the expected
# files, nothing for fontconfig, the program the desktop entry starts, the icon it names in every
# size with no uneven pixels, and the manual pages in both languages.
#
# Usage: check_layout.sh ROOT ICON.xpm DESKTOP-ENTRY-ID
set -euo pipefail
root=$1 icon_source=$2 entry_id=$3
sizes=(16 22 24 32 48 64 128 256)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Anything beyond these, a library, a test program or a system-wide font setting installed by
# accident, would land on every user's system; anything missing leaves the desktop entry pointing
# nowhere.
expected=(
  usr/bin/luminaka
  usr/share/applications/$entry_id.desktop
  usr/share/doc/luminaka/changelog.gz
  usr/share/doc/luminaka/copyright
  usr/share/man/ja/man1/luminaka.1.gz
  usr/share/man/man1/luminaka.1.gz
  usr/share/metainfo/$entry_id.metainfo.xml
)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/luminaka.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) \
  <(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); then
  fail "the package ships other files than expected (< expected, > shipped)"
fi

desktop=$root/usr/share/applications/$entry_id.desktop
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ $program == luminaka ]] || fail "the desktop entry starts '$program'"
[[ -f $root/usr/bin/$program && -x $root/usr/bin/$program ]] ||
  fail "Exec=$program is no executable in usr/bin"
if readelf --dynamic "$root/usr/bin/$program" | grep -E 'RPATH|RUNPATH'; then
  fail "usr/bin/$program has a library search path of its own"
fi

colours() { convert "$1" -depth 8 -format %c histogram:info:- | grep -o '#[0-9A-Fa-f]*' | sort -u; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
picture=$scratch/picture.png
convert "$icon_source" "$picture"
read -r width height < <(identify -format '%w %h\n' "$picture")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ $icon == luminaka ]] || fail "the desktop entry names the icon '$icon'"
for size in "${sizes[@]}"; do
  name=usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  file=$root/$name
  [[ -f $file ]] || continue
  [[ $(identify -format '%wx%h' "$file") == "${size}x${size}" ]] ||
    fail "$name is $(identify -format '%wx%h' "$file") pixels"
  [[ $(identify -format '%[fx:p{0,0}.a+p{w-1,0}.a+p{0,h-1}.a+p{w-1,h-1}.a]' "$file") == 0 ]] ||
    fail "$name has opaque corners"
  # Smoothing would mix neighbouring colours into new ones.
  [[ -z $(comm -23 <(colours "$file") <(colours "$picture")) ]] ||
    fail "$name has colours the picture has not"
  # The picture at a whole multiple of its size, or halved, centred: every drawn pixel becomes a
  # square of the same whole number of pixels, or every other one is dropped.
  edge=$width
  if ((edge <= size)); then
    edge=$((edge * (size / edge)))
  else
    while ((edge > size)); do edge=$((edge / 2)); done
  fi
  convert "$picture" -sample "${edge}x${edge}" -background none -gravity center \
    -extent "${size}x${size}" "$scratch/even.png"
  compare -metric AE "$scratch/even.png" "$file" null: 2>/dev/null ||
    fail "$name is not the picture at ${edge}x${edge} pixels, centred"
done

for page in usr/share/man/man1/luminaka.1.gz usr/share/man/ja/man1/luminaka.1.gz; do
  [[ -f $root/$page ]] || continue
  # man's warnings, such as a line groff cannot break, are what lintian reports too.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
  zcat "$root/$page" | grep -q '^\.SH' || fail "$page is no manual page"
done
zcat "$root/usr/share/man/ja/man1/luminaka.1.gz" | grep -q '^\.SH 名前' ||
  fail "the Japanese manual page is not in Japanese"

((failures == 0))
