#!/usr/bin/env bash
# Runs luminaka on a real X server whose desktop asks for a scale through Xft.dpi, as desktops set
# it: at 144 and 192 dots per inch the framed window is 1.5 and 2 times 362x261, centred. The
# window manager's frame is drawn unscaled, so the client area can land a pixel off either way.
# Usage: x11_scale_test.sh PATH-TO-LUMINAKA
set -uo pipefail
program=$1
source "$(dirname "$0")/script_checks.sh"

x_session_start 1600x1200 || exit 1
export QT_QPA_PLATFORM=xcb

near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }

for dpi in 144 192; do
  echo "Xft.dpi: $dpi" | xrdb -merge
  "$program" &
  pid=$!
  if ! id=$(x_wait_window 'ルミナカ' 20); then
    fail "$dpi dpi: no window titled ルミナカ appeared"
  else
    width=$((362 * dpi / 96)) height=$((261 * dpi / 96))
    x_wait_outer_size "$id" "$width" "$height" >/dev/null
    read -r x y w h < <(x_outer_geometry "$id")
    near "$w" "$width" && near "$h" "$height" ||
      fail "$dpi dpi: the framed window is ${w}x${h}, expected about ${width}x${height}"
    near "$x" $(((1600 - width) / 2)) && near "$y" $(((1200 - height) / 2)) ||
      fail "$dpi dpi: the window stands at $x,$y, not at the desktop's centre"
    wmctrl -i -c "$id"
  fi
  program_end || fail "$dpi dpi: the program's exit code is $status, expected 0"
done

finish "x11 scale: at 144 and 192 dpi the window is 1.5 and 2 times its size, centred"
