#!/usr/bin/env bash
# Checks the files the Debian package puts on a system, unpacked into ROOT: exactly the expected
# files, the program the desktop entry starts, the icon it names in every size with hard pixel
# edges, and the font alias switched on where fontconfig looks.
#
# Usage: check_layout.sh ROOT ICON.xpm FONT_ALIAS.conf
set -euo pipefail
root=$1 icon_source=$2 font_alias_source=$3
sizes=(16 22 24 32 48 64 128 256)
font_alias=35-luminaka-ms-pgothic.conf
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Anything beyond these, a library or a test program installed by accident, would land on every
# user's system; anything missing leaves the desktop entry pointing nowhere.
expected=(
  etc/fonts/conf.d/$font_alias
  usr/bin/luminaka
  usr/share/applications/luminaka.desktop
  usr/share/doc/luminaka/copyright
  usr/share/fontconfig/conf.avail/$font_alias
  usr/share/metainfo/io.github.luminaka.metainfo.xml
)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/luminaka.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) \
  <(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); then
  fail "the package ships other files than expected (< expected, > shipped)"
fi

desktop=$root/usr/share/applications/luminaka.desktop
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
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
  # At whole multiples of the drawn size each pixel must become a solid block of its colour.
  if ((size % width == 0 && size % height == 0)); then
    convert "$picture" -sample "${size}x${size}" "$scratch/blocks.png"
    compare -metric AE "$scratch/blocks.png" "$file" null: 2>/dev/null ||
      fail "$name is not the picture in blocks of $((size / width)) pixels"
  fi
done

link=$root/etc/fonts/conf.d/$font_alias
target=$(readlink "$link" || true)
[[ $target == /usr/share/fontconfig/conf.avail/$font_alias ]] ||
  fail "etc/fonts/conf.d/$font_alias links to '$target'"
cmp "$root$target" "$font_alias_source" ||
  fail "the packaged font alias differs from $font_alias_source"

((failures == 0))
