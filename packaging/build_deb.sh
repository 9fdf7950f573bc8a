#!/usr/bin/env bash
# Builds the Debian package from a finished build into DIR and unpacks it into DIR/root, laid out
# as dpkg would put it on a system, for the other packaging checks to look at.
#
# Usage: build_deb.sh CPACK CPackConfig.cmake DIR
set -euo pipefail
cpack=$1 config=$2 dir=$3

rm -rf "$dir"
mkdir -p "$dir"
if ! "$cpack" --config "$config" -G DEB -B "$dir" >"$dir/cpack.log" 2>&1; then
  cat "$dir/cpack.log"
  exit 1
fi
shopt -s nullglob
debs=("$dir"/luminaka_*.deb)
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one luminaka_*.deb in $dir, found ${#debs[@]}" >&2
  cat "$dir/cpack.log"
  exit 1
fi
dpkg -x "${debs[0]}" "$dir/root"
echo "built and unpacked ${debs[0]##*/}"
