#!/usr/bin/env bash
# Runs luminaka on a real X server with a window manager: its window must have
# the outer size 362x261 at the centre of the desktop and a frame with system
# menu, minimise, maximise and close boxes that lets it be resized, and every
# way of closing it must end the program with exit code 0.
# Usage: x11_close_test.sh PATH-TO-LUMINAKA
set -uo pipefail
program=$1
source "$(dirname "$0")/script_checks.sh"

x_session_start 1024x768 || exit 1
export QT_QPA_PLATFORM=xcb

# What the window asks of its frame (Motif hints) and what the window manager
# then allows.
check_frame() {
  local id=$1 hints decorations action
  hints=$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r _ _ decorations _ <<<"$hints"
  # MWM_DECOR_ALL, or border, resize handles, title, menu, minimise and maximise.
  if [[ -n $decorations ]] && ((decorations != 1 && (decorations & 0x7e) != 0x7e)); then
    fail "the frame lacks decorations: _MOTIF_WM_HINTS $hints"
  fi
  local allowed
  allowed=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
  for action in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT CLOSE RESIZE MOVE; do
    [[ $allowed == *"_NET_WM_ACTION_$action"* ]] || fail "the window manager does not allow $action: $allowed"
  done
}

for way in window-manager alt-f4 close-button; do
  "$program" &
  pid=$!
  if ! id=$(x_wait_window 'ルミナカ' 20); then
    fail "$way: no window titled ルミナカ appeared"
    stop_program
    continue
  fi
  # (1024 - 362) / 2 = 331 and (768 - 261) / 2 = 253.
  geometry=$(x_wait_outer_size "$id" 362 261)
  [[ $geometry == "331 253 362 261" ]] ||
    fail "$way: outer geometry is '$geometry', expected '331 253 362 261'"
  [[ $way == window-manager ]] && check_frame "$id"
  case $way in
    window-manager) wmctrl -i -c "$id" ;;
    alt-f4)
      xdotool windowactivate --sync "$id" >/dev/null 2>&1
      press_until 10 '! kill -0 "$pid" 2>/dev/null' alt+F4
      ;;
    close-button)
      # BitBtn2 spans 208..282 x 192..216 of the client area.
      xdotool mousemove --window "$id" 245 204 click 1
      ;;
  esac
  program_end || fail "$way: the program's exit code is $status, expected 0"
done

finish "x11: window 362x261 at 331,253 with a full frame; closed by the window manager, Alt+F4 and its button, exit 0"
