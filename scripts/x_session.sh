# A private X server, with or without a window manager, for running the
# program on a real X display where there is none. Source this file; it defines:
#   x_server_start [WIDTHxHEIGHT]   start Xvfb alone, export DISPLAY
#   x_session_start [WIDTHxHEIGHT]  start Xvfb and openbox, export DISPLAY
#   x_session_stop                  end what was started and remove the session's files
#   x_wait_window TITLE [SECONDS]   print the id of the visible window so titled
#   x_outer_geometry ID             print "X Y WIDTH HEIGHT" of the window with its frame
#   x_wait_outer_size ID W H        wait until the framed window has that size; print
#                                   its outer geometry either way
#   x_accessibility_on              on the session bus, switch accessibility on as a screen
#                                   reader does, with the accessibility bus in this session

x_server_start() {
  local size=${1:-1024x768}
  X_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-x.XXXXXX")
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp \
    3>"$X_SESSION_DIR/display" >"$X_SESSION_DIR/xvfb.log" 2>&1 &
  X_SESSION_XVFB=$!
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    [[ -s "$X_SESSION_DIR/display" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$X_SESSION_DIR/display" ]]; then
    echo "x-session: Xvfb did not start:" >&2
    cat "$X_SESSION_DIR/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$X_SESSION_DIR/display")"
  export XDG_RUNTIME_DIR="$X_SESSION_DIR/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

x_session_start() {
  local attempt tries
  # With many servers starting at once, now and then the window manager cannot open a display
  # just announced; a session of its own then starts again.
  for attempt in 1 2 3; do
    x_server_start "$@" || return 1
    openbox >"$X_SESSION_DIR/openbox.log" 2>&1 &
    X_SESSION_WM=$!
    # The window manager announces itself on the root window once it runs.
    for ((tries = 0; tries < 100; tries++)); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$X_SESSION_WM" 2>/dev/null || break
      sleep 0.1
    done
    echo "x-session: openbox did not start:" >&2
    cat "$X_SESSION_DIR/openbox.log" >&2
    x_session_stop
  done
  return 1
}

x_session_stop() {
  [[ -n ${X_SESSION_WM:-} ]] && kill "$X_SESSION_WM" 2>/dev/null && wait "$X_SESSION_WM" 2>/dev/null
  [[ -n ${X_SESSION_XVFB:-} ]] && kill "$X_SESSION_XVFB" 2>/dev/null && wait "$X_SESSION_XVFB" 2>/dev/null
  [[ -n ${X_SESSION_DIR:-} ]] && rm -rf "$X_SESSION_DIR"
  X_SESSION_WM= X_SESSION_XVFB= X_SESSION_DIR=
  return 0
}

x_wait_window() {
  local title=$1 seconds=${2:-10} id tries
  for ((tries = 0; tries < seconds * 10; tries++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

x_outer_geometry() {
  local id=$1 info extents left right top bottom
  info=$(xwininfo -id "$id") || return 1
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  local x y width height
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/.*Width: *//p' <<<"$info")
  height=$(sed -n 's/.*Height: *//p' <<<"$info")
  echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
}

# The window manager frames a window after mapping it, and a program may fit
# its client area to the frame after that, so the outer size settles a little
# after the window appears.
x_wait_outer_size() {
  local id=$1 width=$2 height=$3 tries geometry w h
  for ((tries = 0; tries < 50; tries++)); do
    geometry=$(x_outer_geometry "$id")
    read -r _ _ w h <<<"$geometry"
    if [[ $w == "$width" && $h == "$height" ]]; then
      echo "$geometry"
      return 0
    fi
    sleep 0.1
  done
  echo "$geometry"
  return 1
}

x_accessibility_on() {
  # The accessibility bus, which the session bus starts, keeps its socket in this session's
  # runtime folder: runs side by side would otherwise share one and remove one another's.
  dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR || return 1
  # A screen reader switches accessibility on for the session; Qt listens for this switch.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null
}
