#!/usr/bin/env bash
# Runs luminaka on a real X server with a window manager and a private session bus, with a copy
# made slow on purpose, and does to it during the copy what an impatient user does short of
# stopping it: clicks the copy and picture buttons, turns the wheel, presses keys, covers it with
# another window. Afterwards exactly one copy has been made, the window is still open and shows
# it; during the copy the window repainted, answered the window manager's ping, showed the busy
# cursor and sent its progress to the task bar, once for each whole percent, and no thread but
# the main one could be interrupted by a termination signal. A copy of three tenths of a second
# before it sends the task bar nothing. (Stopping: x11_stop_test.sh.)
# Usage: dbus-run-session -- x11_copy_test.sh PATH-TO-LUMINAKA PATH-TO-SLOW-SENDFILE PATH-TO-X-PROBE
#        DESKTOP-ENTRY-ID
set -uo pipefail
program=$1
slow_sendfile=$2
probe=$3
entry=application://$4.desktop
source "$(dirname "$0")/script_checks.sh"

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-copy.XXXXXX")
monitor=
on_exit '[[ -n $monitor ]] && kill "$monitor" 2>/dev/null; rm -rf "$folder"'

[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || {
  echo "run this under dbus-run-session" >&2
  exit 1
}
x_session_start 1024x768 || exit 1
export QT_QPA_PLATFORM=xcb

# Sendfile calls of one MiB, each a tenth of a second late: a copy of 3 MiB takes 0.3 s.
head -c $((3 << 20)) /dev/urandom >"$folder/source.bin"
dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" \
  >"$folder/bus.log" 2>&1 &
monitor=$!

cd "$folder" || exit 1
start_window env LD_PRELOAD="$slow_sendfile" SLOW_SENDFILE_MS=100 "$program" || exit 1
sleep 0.5
type_paths source.bin copy.bin

# Over the window's background, below the close button's left end.
xdotool mousemove --window "$id" 330 230
sleep 0.3
idle_cursor=$("$probe" cursor)

# A copy of three tenths of a second, over once the cursor is idle again: the task bar hears
# nothing of it.
xdotool mousemove --window "$id" 101 204 click 1 mousemove --window "$id" 330 230
for ((tries = 0; tries < 100; tries++)); do
  cmp -s source.bin copy.bin && [[ $("$probe" cursor) == "$idle_cursor" ]] && break
  sleep 0.1
done
cmp -s source.bin copy.bin || fail "the short copy did not end with the copy made"
# The copy of 6 s.
rm copy.bin
head -c $((60 << 20)) /dev/urandom >source.bin
long_started=$(date +%s.%N)
before=$("$probe" pixels "$id")

# コピー開始 spans 64..138 x 192..216 of the client area, 閉じる(C) 208..282.
xdotool mousemove --window "$id" 101 204 click 1
for ((tries = 0; tries < 50; tries++)); do
  [[ -e copy.bin ]] && break
  sleep 0.1
done
[[ -e copy.bin ]] || fail "the copy did not start"
inode=$(stat -c %i copy.bin 2>/dev/null)
xdotool mousemove --window "$id" 330 230
sleep 0.3

busy_cursor=$("$probe" cursor)
[[ $busy_cursor != "$idle_cursor" ]] || fail "the cursor did not change during the copy"
"$probe" ping "$id" 1000 || fail "the window did not answer _NET_WM_PING during the copy"
# The copy's worker keeps the termination signals off itself; Qt's threads, its session bus's
# among them, block none, so that nothing they start inherits them blocked.
check_signal_masks "during the copy"

# The strip below the buttons shows the copy's progress, which moves on meanwhile.
strip=0,218,1000,100
during=$("$probe" pixels "$id" "$strip")
"$probe" cover "$id" 500
repainted=
for ((tries = 0; tries < 20; tries++)); do
  [[ $("$probe" pixels "$id" "$strip") == "$during" ]] && repainted=yes && break
  sleep 0.1
done
[[ -n $repainted ]] || fail "the window was not repainted after being covered during the copy"

# Everything but Esc and a close request: コピー開始, both picture buttons, the wheel, keys.
xdotool mousemove --window "$id" 101 204 click 1
xdotool mousemove --window "$id" 331 27 click 1
xdotool mousemove --window "$id" 331 59 click 1
xdotool mousemove --window "$id" 140 90 click --repeat 3 4
xdotool key --clearmodifiers Return space x Tab alt+x
xdotool mousemove --window "$id" 330 230
still_copying=no
[[ $(stat -c %s copy.bin) -lt $((60 << 20)) ]] && still_copying=yes
[[ $still_copying == yes ]] || fail "the copy ended before the input was given; the test proves nothing"

for ((tries = 0; tries < 300; tries++)); do
  [[ $("$probe" cursor) == "$idle_cursor" ]] && break
  sleep 0.1
done
[[ $("$probe" cursor) == "$idle_cursor" ]] || fail "the cursor was not restored after the copy"
# Anything queued during the copy would act now.
sleep 1.5

if ! kill -0 "$pid" 2>/dev/null; then
  fail "the program ended during or after the copy"
  pid=
elif ! xdotool search --onlyvisible --name '^ルミナカ$' >/dev/null 2>&1; then
  fail "the window closed during or after the copy"
fi
[[ $(stat -c %i copy.bin 2>/dev/null) == "$inode" ]] || fail "a second copy was made"
cmp -s source.bin copy.bin || fail "the copy differs from the source"
[[ $("$probe" pixels "$id") != "$before" ]] || fail "the window shows no result"

# Every update names the desktop entry; progress shows from half a second on in whole percents,
# each once, and is hidden at the end, at most ten updates a second in between.
updates=$(awk '
  /member=Update/ {
    if (uri != "") print uri, progress, visible, at
    uri = ""; progress = ""; visible = ""; at = $2; sub(/time=/, "", at); next
  }
  /string "application:/ { gsub(/"/, "", $2); uri = $2 }
  /variant +double/ { progress = $3 }
  /variant +boolean/ { visible = $3 }
  END { if (uri != "") print uri, progress, visible, at }
' "$folder/bus.log")
awk -v t="$long_started" '$4 < t { bad = 1 } END { exit bad }' <<<"$updates" ||
  fail "the task bar was told of the copy of three tenths of a second"
updates=$(awk -v t="$long_started" '$4 >= t' <<<"$updates")
first=$(head -n 1 <<<"$updates")
last=$(tail -n 1 <<<"$updates")
count=$(grep -c . <<<"$updates")
[[ $first == "$entry "*" true "* ]] ||
  fail "the first task-bar update is '$first', expected the progress shown"
[[ $last == "$entry "*" false "* ]] ||
  fail "the last task-bar update is '$last', expected the progress hidden"
grep -qvF "$entry " <<<"$updates" && fail "an update names another entry"
awk '{ if ($2 < last || $2 > 1) bad = 1; last = $2 } END { exit bad }' <<<"$updates" ||
  fail "the task-bar progress goes back or beyond 1"
awk '$3 == "true" { percent = $2 * 100; if (percent - int(percent + 0.5) > 1e-6 ||
  int(percent + 0.5) - percent > 1e-6 || seen[int(percent + 0.5)]++) bad = 1 }
  END { exit bad }' <<<"$updates" || fail "a task-bar update is not a new whole percent"
awk '$2 > 0 && $2 < 1 { part = 1 } END { exit !part }' <<<"$updates" ||
  fail "no task-bar update shows the copy under way"
# The updates while the copy runs, against the time they span.
awk '$3 == "true" { if (n++ == 0) start = $4; end = $4 }
  END { exit !(n >= 2 && (n - 1) <= 10 * (end - start) + 1) }' <<<"$updates" ||
  fail "more than ten task-bar updates a second"

wmctrl -i -c "$id"
program_end || fail "closed after the copy, the program's exit code is $status, expected 0"

((failures == 0)) || printf 'task-bar updates:\n%s\n' "$updates" >&2
finish "x11 copy: input during the copy discarded, one copy shown, repainted, pinged, busy cursor, $count task-bar updates"
