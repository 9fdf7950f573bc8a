#!/usr/bin/env bash
# Runs luminaka on a real X server with a window manager, a private session bus and a
# notification server of the test's own, with its copies made slow on purpose. A copy of ten
# seconds or more that ends while the window is minimised gives exactly one notification, with
# the source's name and the throughput and the time the boxes show, each with its unit, the
# program's name, icon and desktop entry, and a default action that brings the window back to the
# front; a stop and an error give their messages. The server reads bodies as markup and the files
# are named with markup's tags and entities: they arrive escaped; a server put in its place that
# reads them as plain text gets them as they are. A source name of 250 characters comes after the
# figures, cut in the middle. A long copy in the active window gives none, nor does one that ends
# with the curve's window active, nor a short one. Without a notification server, and without a
# session bus, a long copy ends as it always did. Each part runs on its own, beside the others:
#   finished     the notification of a finished copy, none while active or for a short copy, and
#                the failure's
#   stopped      the stop's, then none once the server is gone; then, from a plain-text server
#                started in its place, none with the curve's window active, and the long name's
#   unreachable  no session bus
# Usage: x11_notify_test.sh PATH-TO-LUMINAKA PATH-TO-SLOW-SENDFILE DESKTOP-ENTRY-ID PART
set -uo pipefail
here=$(dirname "$0")
if [[ -z ${NOTIFY_TEST_BUS:-} ]]; then
  exec env NOTIFY_TEST_BUS=1 dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
program=$1
slow_sendfile=$2
entry_id=$3
part=$4
source "$here/script_checks.sh"

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-notify.XXXXXX")
on_exit 'rm -rf "$folder"'
x_session_start 1024x768 || exit 1
x_accessibility_on || exit 1
export QT_QPA_PLATFORM=xcb
cd "$folder" || exit 1
log=$folder/notifications

[[ $part == unreachable ]] || notification_server_start "$log" || fail "the notification server did not start"

# Each sendfile call moves one MiB a tenth of a second late: this many MiB take as many tenths.
# Each copy has a size of its own, so that its results tell it from the one before.
# The names as markup would read them: a link, an entity's start, a tag's.
source='<a href=x>s&t.bin'
copy='a&b<c>.bin'
# The longest name a notification shows is cut to its first and last 30 characters: both ends
# hold markup's characters, and the digits tell where it was cut.
[[ $part == stopped ]] && source="<b>&$(printf '%s' {1000..1058})00&<i>.bin"
long=110
short=30

start() {
  start_window env LD_PRELOAD="$slow_sendfile" SLOW_SENDFILE_MS=100 "$program" || exit 1
  type_paths "$source" "$copy"
}

# Activates the window and waits until the window manager has brought it back from the task bar
# to its place, which takes it a moment.
front() {
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  for ((tries = 0; tries < 50; tries++)); do
    [[ $(x_outer_geometry "$id") == "$placed" ]] && break
    sleep 0.1
  done
}

# Starts a copy of the MiB given, one more than the last long one for "long"; "minimised" puts
# the window away once it is under way.
copy() {
  local mib=$1
  [[ $mib == long ]] && long=$((long + 1)) && mib=$long
  head -c $((mib << 20)) /dev/urandom >"$source"
  rm -f "$copy"
  # A window just brought back from the task bar may miss the first click on a busy machine;
  # the button is clicked again until the copy is there (it takes no click while a copy runs).
  local attempt
  for attempt in 1 2 3; do
    front
    xdotool mousemove --window "$id" 101 204 click 1
    for ((tries = 0; tries < 50; tries++)); do
      [[ -e $copy ]] && break 2
      sleep 0.1
    done
  done
  [[ ${2:-} == minimised ]] && xdotool windowminimize --sync "$id"
}

# Waits until the copy has this many MiB, so it has run for as many tenths of a second.
copied_mib() {
  for ((tries = 0; tries < 300; tries++)); do
    (($(stat -c %s "$copy" 2>/dev/null || echo 0) >= $1 << 20)) && return 0
    sleep 0.1
  done
  fail "$way: the copy did not reach $1 MiB"
}

# Prints the text of the boxes so named, once the size box shows the source's size.
results() {
  atspi_wait 30 "サイズ (バイト)=$(stat -c %s "$source")" "$@" | cut -f 2 | tail -n +2
}

# Closes the error box that the stopped or failed copy opened.
dismiss_box() {
  local box
  box=$(x_wait_window 'Luminaka' 30) || {
    fail "$way: no error box"
    return
  }
  xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key --clearmodifiers Return
}

# Waits up to 10 s for the log to hold that many notifications.
await_notifications() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    [[ $(wc -l <"$log" 2>/dev/null || echo 0) -ge $1 ]] && return 0
    sleep 0.1
  done
  fail "$way: no notification came"
}

# The body of a finished copy's notification: the boxes' figures in three digits and in seconds,
# 00:00:11.61 being 11.061 s, and the source's name, escaped for a markup server.
done_body() {
  /usr/bin/python3 -c '
import html, sys
speed, time, name, markup = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4] == "markup"
hours, minutes, rest = time.split(":")
seconds, millis = rest.split(".")
total = int(hours) * 3600 + int(minutes) * 60 + int(seconds) + int(millis) / 1000
if len(name) > 60:
    name = name[:30] + "\u2026" + name[-30:]
print("%.*f MB/秒、%.3f 秒 — %s" % (2 if speed < 9.995 else 1 if speed < 99.95 else 0, speed,
                                   total, html.escape(name, quote=False) if markup else name))' "$@"
}

# Prints a field of the notification on the given line of the log.
notification() {
  sed -n "$1p" "$log" 2>/dev/null | /usr/bin/python3 -c \
    'import json, sys; line = sys.stdin.read(); print(json.loads(line)[sys.argv[1]] if line else "")' "$2"
}

case $part in
finished)
  start
  way="a long copy while minimised"
  copy long minimised
  # Each box is read in its turn, so each is waited for until it shows its figure.
  read -r -d '' speed time < <(results "転送速度 (MegByte/sec)=[0-9.]+" \
    "コピー時間 (時間:分:秒.ミリセカンド)=[0-9:.]+")
  await_notifications 1
  [[ $(notification 1 summary) == コピーが終わりました ]] ||
    fail "$way: the notification's summary is '$(notification 1 summary)'"
  body=$(done_body "$speed" "$time" "$source" markup)
  [[ $(notification 1 body) == "$body" ]] ||
    fail "$way: the notification says '$(notification 1 body)', the boxes $speed and $time"
  [[ $(notification 1 app_name) == ルミナカ && $(notification 1 app_icon) == luminaka ]] ||
    fail "$way: the notification comes from '$(notification 1 app_name)' with icon '$(notification 1 app_icon)'"
  [[ $(notification 1 desktop-entry) == "$entry_id" ]] ||
    fail "$way: the notification names the desktop entry '$(notification 1 desktop-entry)'"
  [[ $(notification 1 actions) == "['default', "* ]] ||
    fail "$way: the notification's actions are $(notification 1 actions)"
  # The server clicked it: the window is back in front.
  for ((tries = 0; tries < 50; tries++)); do
    [[ $(xdotool getactivewindow 2>/dev/null) == "$id" ]] && break
    sleep 0.1
  done
  [[ $(xdotool getactivewindow 2>/dev/null) == "$id" ]] ||
    fail "$way: the notification's default action did not bring the window to the front"

  # No notification here: the next one to come is the failure's.
  way="a long copy in the active window"
  copy long
  results >/dev/null
  way="a short copy while minimised"
  copy $short minimised
  results >/dev/null

  way="a long copy failed while minimised"
  copy long minimised
  copied_mib 100
  # A source that grows during the copy is not what was sized.
  head -c $((2 << 20)) /dev/urandom >>"$source"
  await_notifications 2
  [[ $(notification 2 summary) == コピーできませんでした ]] ||
    fail "$way: the second notification's summary is '$(notification 2 summary)'"
  [[ $(notification 2 body) == "ファイル &lt;a href=x&gt;s&amp;t.bin を a&amp;b&lt;c&gt;.bin にコピーできません (コピーしたバイト数がコピー元の大きさと違います)" ]] ||
    fail "$way: the notification says '$(notification 2 body)'"
  dismiss_box

  wmctrl -i -c "$id"
  program_end || fail "$way: closed afterwards, the program's exit code is $status"
  ;;
stopped)
  start
  way="a long copy stopped while minimised"
  copy long minimised
  copied_mib 105
  # Esc sent to the minimised window, which the stop takes from any window.
  xdotool key --window "$id" Escape
  await_notifications 1
  [[ $(notification 1 summary) == コピーを中止しました ]] ||
    fail "$way: the first notification's summary is '$(notification 1 summary)'"
  [[ $(notification 1 body) == "ファイル a&amp;b&lt;c&gt;.bin へのコピーを中止しました。作りかけのコピーは削除しました." ]] ||
    fail "$way: the notification says '$(notification 1 body)'"
  dismiss_box

  way="a long copy without a notification server"
  kill "$server"
  wait "$server" 2>/dev/null
  server=
  copy long minimised
  results >/dev/null || fail "$way: the copy did not end with its results"

  notification_server_start "$log" default plain || fail "the plain-text notification server did not start"
  # No notification here: the next one to come is the long name's.
  way="a long copy ending with the curve's window active"
  front
  xdotool key ctrl+g
  curve=$(x_wait_window '速さの曲線 — ルミナカ' 10) || fail "$way: Ctrl+G opened no curve window"
  copy long
  xdotool windowactivate --sync "$curve" >/dev/null 2>&1
  results >/dev/null
  # Closed, so that the window manager does not make it the active one once the main one is
  # minimised.
  wmctrl -i -c "$curve"

  way="a long copy of a long name, with a plain-text server"
  copy long minimised
  read -r -d '' speed time < <(results "転送速度 (MegByte/sec)=[0-9.]+" \
    "コピー時間 (時間:分:秒.ミリセカンド)=[0-9:.]+")
  await_notifications 2
  body=$(done_body "$speed" "$time" "$source" plain)
  [[ $(notification 2 body) == "$body" ]] ||
    fail "$way: the notification says '$(notification 2 body)', expected '$body'"
  wmctrl -i -c "$id"
  program_end || fail "$way: closed afterwards, the program's exit code is $status"
  [[ $(wc -l <"$log") == 2 ]] || fail "$(wc -l <"$log") notifications in all, expected 2"

  ;;
unreachable)
  way="a long copy without a session bus"
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus start
  copy long minimised
  copied_mib "$long"
  # A copy that had not ended would be stopped by the close and removed.
  for ((tries = 0; tries < 50; tries++)); do
    cmp -s "$source" "$copy" && break
    sleep 0.1
  done
  front
  wmctrl -i -c "$id"
  program_end || fail "$way: closed afterwards, the program's exit code is $status"
  cmp -s "$source" "$copy" || fail "$way: the copy was not kept"

  ;;
*)
  fail "no part of the test named '$part'"
  ;;
esac
finish "x11 notify, $part: one notification for a long copy minimised, with its figures and its name escaped for the server in place, a long one cut, and its action raises the window; none while a window of the program is active or for a short copy; a stop's and an error's; nothing without a server or a bus"
