#!/usr/bin/env bash
# Checks the control fields of the Debian package in DIR: its name, version, section and
# maintainer, that it depends on everything the program needs to start and show its texts, and
# that it recommends the translations of the texts Qt puts in the file dialogs and Qt's Wayland
# platform; and that the manual pages unpacked in DIR/root name the same version in their
# footers.
#
# Usage: check_control.sh DIR VERSION
set -euo pipefail
deb=$(echo "$1"/luminaka_*.deb)
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg-deb --info "$deb"

expect() {
  local field=$1 pattern=$2 value
  value=$(dpkg-deb --field "$deb" "$field")
  [[ $value =~ $pattern ]] || fail "$field is '$value', expected to match $pattern"
}
expect Package '^luminaka$'
expect Version "^${version//./\\.}$"
expect Architecture "^$(dpkg --print-architecture)$"
expect Section '^utils$'
expect Maintainer '^[^<]+ <[^@>]+@[^>]+>$'
expect Description '^[^[:space:]].*'
expect Recommends '(^|, )qt6-translations-l10n($|[ ,])'
expect Recommends '(^|, )qt6-wayland($|[ ,])'

# The names alone, without version constraints: "libqt6core6 (>= 6.4.0)" counts as libqt6core6.
mapfile -t depends < <(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
# Qt's libraries by the names of the packages that hold them on this system, as each release calls
# them: libqt6core6 on Debian 12, libqt6core6t64 on Debian 13.
qt_packages=()
for library in libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6; do
  owner=$(dpkg-query --search "*/$library" 2>/dev/null | sed -n '1s/[:,].*//p') || true
  [[ -n $owner ]] || fail "no installed package holds $library"
  qt_packages+=("$owner")
done
for needed in "${qt_packages[@]}" qt6-qpa-plugins fonts-ipafont-gothic; do
  # A here-string, not a pipe: grep -q may quit before a writer finishes, and pipefail would count
  # the writer's broken pipe as a missing name.
  grep -qx "$needed" <<<"$(printf '%s\n' "${depends[@]}")" || fail "Depends lacks $needed"
done

for page in "$1"/root/usr/share/man/{,ja/}man1/luminaka.1.gz; do
  [[ -f $page ]] || {
    fail "${page#"$1"/root/} is missing"
    continue
  }
  heading=$(zcat "$page" | grep -m 1 '^\.TH ')
  [[ $heading == *" \"luminaka $version\" "* ]] ||
    fail "${page#"$1"/root/} gives another version than $version: $heading"
done

((failures == 0))
