#!/usr/bin/env bash
# Runs luminaka in a session with a Wayland compositor (weston, headless) and an X server (Xvfb,
# standing in for XWayland): with both it opens its window on X11, where it can place it; with
# Wayland alone it opens it there; a platform the user chose is kept. Wayland's own trace of the
# connection (WAYLAND_DEBUG) shows what went to the compositor; it names an object name@id up to
# libwayland 1.22 (Debian 12) and name#id from 1.23 on (Debian 13).
# Usage: wayland_test.sh PATH-TO-LUMINAKA DESKTOP-ENTRY-ID
set -uo pipefail
program=$1 entry_id=$2
source "$(dirname "$0")/script_checks.sh"

x_session_start 1024x768 || exit 1
unset QT_QPA_PLATFORM
socket=luminaka-wayland
weston_start "$socket" kiosk-shell.so || exit 1
trace=$X_SESSION_DIR/wayland-trace

# Waits until the trace shows the window's title going to the compositor.
wait_for_wayland_window() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    grep -q 'xdg_toplevel[@#][0-9]*\.set_title("ルミナカ")' "$trace" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Both displays, in a session that calls itself Wayland: X11 it is.
XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=1 "$program" 2>"$trace" &
pid=$!
if id=$(x_wait_window 'ルミナカ' 20); then
  ! grep -q 'wl_display[@#]' "$trace" || fail "with both displays the program spoke to Wayland"
  wmctrl -i -c "$id"
  program_end || fail "with both displays the program's exit code is $status, expected 0"
else
  fail "with both displays no window appeared on X11"
  stop_program
fi

# Wayland alone: the window opens there, under the desktop entry's id, and a termination
# signal ends the session.
(unset DISPLAY && XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=1 \
  exec "$program" 2>"$trace") &
pid=$!
if wait_for_wayland_window; then
  grep -q "xdg_toplevel[@#][0-9]*\.set_app_id(\"$entry_id\")" "$trace" ||
    fail "on Wayland the window's app id is not $entry_id"
else
  fail "with Wayland alone the window did not open there"
fi
kill -TERM "$pid"
program_end || fail "on Wayland SIGTERM gave exit code $status, expected 0"

# Qt's Wayland teardown can wait without end when the window closes before the compositor
# configured it, which a signal as the program connects brings about now and then.
for ((run = 0; run < 8; run++)); do
  # The last run's trace would show the registry before this run's shell has even started the
  # program, and the signal would end that shell instead.
  rm -f "$trace"
  (unset DISPLAY && XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=1 \
    exec "$program" 2>"$trace") &
  pid=$!
  for ((tries = 0; tries < 1000; tries++)); do
    grep -q 'wl_display[@#]1\.get_registry' "$trace" 2>/dev/null && break
    sleep 0.01
  done
  kill -TERM "$pid"
  program_end || fail "on Wayland SIGTERM at the start gave exit code $status, expected 0"
done

# The user's choice of platform wins over ours.
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=1 "$program" 2>"$trace" &
pid=$!
wait_for_wayland_window || fail "QT_QPA_PLATFORM=wayland did not open the window on Wayland"
stop_program

finish "wayland: X11 first when both are there, Wayland alone works and ends on a signal, the user's platform is kept"
