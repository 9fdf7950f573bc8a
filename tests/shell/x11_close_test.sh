#!/usr/bin/env bash
# Runs luminaka on a real X server with a window manager: its window must have
# the outer size 362x261 at the centre of the desktop and a frame with system
# menu, minimise, maximise and close boxes that lets it be resized, and every
# way of closing it must end the program with exit code 0.
# Usage: x11_close_test.sh PATH-TO-LUMINAKA
set -uo pipefail
program=$1
source "$(dirname "$0")/../../scripts/x_session.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  x_session_stop
}
trap cleanup EXIT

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

wait_for_exit() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=
    return 1
  fi
  wait "$pid"
  local status=$?
  pid=
  return $status
}

for way in window-manager alt-f4 close-button; do
  "$program" &
  pid=$!
  if ! id=$(x_wait_window 'ルミナカ' 20); then
    fail "$way: no window titled ルミナカ appeared"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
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
      xdotool key --clearmodifiers alt+F4
      ;;
    close-button)
      # BitBtn2 spans 208..282 x 192..216 of the client area.
      xdotool mousemove --window "$id" 245 204 click 1
      ;;
  esac
  wait_for_exit
  status=$?
  [[ $status -eq 0 ]] || fail "$way: the program ended with exit code $status"
done

if ((failures)); then
  exit 1
fi
echo "x11: window 362x261 at 331,253 with a full frame; closed by the window manager, Alt+F4 and its button, exit 0"
