#!/usr/bin/env bash
# Copies onto a stick so slow that hours are left, the longest texts the strip shows, and reads
# through AT-SPI where the progress bar and its rate and time left lie: within the window's
# client area, on X11 with a window manager's frame and on Wayland (weston, no X server) with
# Qt's own title bar, at 1 and 2 times the scale. The copy is typed and started through AT-SPI
# too, which works alike on both.
# Usage: strip_fit_test.sh PATH-TO-LUMINAKA
set -uo pipefail
here=$(dirname "$0")
source "$here/script_checks.sh"
in_own_mounts "the strip on a slow stick" "$0" "$@"
program=$1

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-strip.XXXXXX")
on_exit 'rm -rf "$folder"'
# 100 kB/s: a copy of 1.2 GB has three hours and more left.
plug_in_stick "$folder" 100000 || {
  echo "SKIP: the strip on a slow stick: $refusal"
  exit 0
}
truncate -s 1200M "$folder/source.bin"

x_session_start 1024x768 || exit 1
x_accessibility_on || exit 1
socket=luminaka-strip
weston_start "$socket" || exit 1

hours='[0-9.]+ MegByte/sec、残り [0-9]+ 時間 [0-9]+ 分'
for platform in xcb wayland; do
  for factor in 1 2; do
    way="$platform at $factor×"
    rm -f "$folder/stick/copy.bin"
    if [[ $platform == xcb ]]; then
      QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$factor "$program" &
    else
      (unset DISPLAY && QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket QT_SCALE_FACTOR=$factor \
        exec "$program") &
    fi
    pid=$!
    if strip=$(/usr/bin/python3 "$here/atspi_strip.py" luminaka "$folder/source.bin" \
      "$folder/stick/copy.bin" "$hours" 40); then
      echo "$way: $(tr '\n' ' ' <<<"$strip")"
    else
      fail "$way: the strip is not within the window: $(tr '\n' ' ' <<<"$strip")"
    fi
    # A termination signal stops the copy and ends the program.
    kill -TERM "$pid"
    program_end || fail "$way: SIGTERM during the copy gave exit code $status, expected 0"
    [[ ! -e $folder/stick/copy.bin ]] || fail "$way: the stopped copy was left"
  done
done

finish "strip: bar, rate and hours left within the client area on X11 and Wayland, at 1× and 2×"
