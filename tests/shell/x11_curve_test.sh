#!/usr/bin/env bash
# The rate curve as a user opens it, with luminaka on a real X server with a window manager and
# a session bus of its own, its copies made slow on purpose (a MiB a tenth of a second late). After
# a copy of three seconds Ctrl+G opens the curve's window, and so does the speed box's context
# menu; a screen reader reads its summary, whose average is the speed box's figure; the picture
# and the points are saved through the window's dialogs and read back. A copy of ten seconds that
# ends while the window is minimised offers the curve in its notification, whose action, clicked
# by the test's own notification server, opens it.
# Usage: x11_curve_test.sh PATH-TO-LUMINAKA PATH-TO-SLOW-SENDFILE
set -uo pipefail
if [[ -z ${CURVE_TEST_INSIDE:-} ]]; then
  exec env CURVE_TEST_INSIDE=1 dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
here=$(dirname "$0")
program=$1
slow_sendfile=$2
source "$here/script_checks.sh"

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-curve.XXXXXX")
on_exit 'rm -rf "$folder"'
log=$folder/notifications.jsonl
notification_server_start "$log" other || fail "the notification server did not start"
wait_for() { /usr/bin/python3 "$here/../../scripts/atspi_wait.py" luminaka "$@"; }
mib=30
head -c $((mib << 20)) /dev/urandom >"$folder/source.bin"

x_session_start 1024x768 || exit 1
x_accessibility_on || exit 1
cd "$folder" || exit 1
LD_PRELOAD=$slow_sendfile SLOW_SENDFILE_MS=100 QT_QPA_PLATFORM=xcb "$program" &
pid=$!
id=$(x_wait_window 'ルミナカ' 20) || {
  fail "no window titled ルミナカ appeared"
  exit 1
}
x_wait_outer_size "$id" 362 261 >/dev/null
xdotool windowactivate --sync "$id" >/dev/null 2>&1
xdotool type --delay 10 source.bin
xdotool key Tab
xdotool type --delay 10 copy.bin
xdotool mousemove --window "$id" 101 204 click 1 mousemove --window "$id" 330 230
speed=$(wait_for 20 "コピー開始" "サイズ (バイト)=$((mib << 20))" "転送速度 (MegByte/sec)=[0-9.]+") ||
  fail "the copy did not end with its figures shown: $speed"
speed=$(sed -n 's/^転送速度 (MegByte\/sec)\t//p' <<<"$speed")

# Reads the curve window's summary through AT-SPI, the description of the label so named, and
# checks its average against the box.
read_summary() {
  local how=$1 summary average
  summary=$(PYTHONPATH="$here/../../scripts" /usr/bin/python3 - <<'PY'
import sys
import pyatspi
from accessible import application, objects, wait_for
def description():
    found = application("luminaka")
    for node in objects(found) if found is not None else ():
        if node.name == "速さの曲線の概要" and node.getRole() == pyatspi.ROLE_LABEL \
                and node.description.startswith("平均 "):
            return node.description
    return None
summary = wait_for(description, 10)
print(summary or "")
sys.exit(summary is None)
PY
) || {
    fail "$how: no summary of the curve through AT-SPI"
    return
  }
  [[ $summary =~ ^平均\ ([0-9.]+)\ MB/秒、最も速い区間\ [0-9.]+\ MB/秒\ \(.*\)、最も遅い区間 ]] ||
    fail "$how: the summary reads '$summary'"
  average=${BASH_REMATCH[1]}
  awk -v a="$average" -v b="$speed" 'BEGIN { exit !(a > 0 && (a - b) / b < 0.01 && (b - a) / b < 0.01) }' ||
    fail "$how: the summary's average $average is not the box's $speed"
}

xdotool windowactivate --sync "$id" >/dev/null 2>&1
xdotool key ctrl+g
curve=$(x_wait_window '速さの曲線 — ルミナカ' 10) || fail "Ctrl+G opened no curve window"
read_summary "Ctrl+G"
[[ -n $curve ]] && wmctrl -i -c "$curve"
for ((tries = 0; tries < 50; tries++)); do
  xdotool search --onlyvisible --name '^速さの曲線 — ルミナカ$' >/dev/null 2>&1 || break
  sleep 0.1
done

# The speed box's context menu, its item chosen by its letter.
xdotool windowactivate --sync "$id" >/dev/null 2>&1
xdotool mousemove --window "$id" 120 138 click 3
for ((tries = 0; tries < 50; tries++)); do
  xdotool search --onlyvisible --class luminaka 2>/dev/null | grep -qvx "$id" && break
  sleep 0.1
done
xdotool key g
curve=$(x_wait_window '速さの曲線 — ルミナカ' 10) || fail "the context menu opened no curve window"
read_summary "the context menu"

# Each save offers its own name in the folder the program started in; Return takes it.
save() {
  local keys=$1 file=$2 tries
  xdotool windowactivate --sync "$curve" >/dev/null 2>&1
  xdotool key "$keys"
  for ((tries = 0; tries < 50; tries++)); do
    [[ $(xdotool getactivewindow getwindowname 2>/dev/null) != '速さの曲線 — ルミナカ' ]] && break
    sleep 0.1
  done
  xdotool key Return
  for ((tries = 0; tries < 50; tries++)); do
    [[ -s $file ]] && return 0
    sleep 0.1
  done
  fail "$keys saved nothing in $file"
}
if [[ -n $curve ]]; then
  save alt+p "$folder/速さの曲線.png"
  save alt+s "$folder/速さの曲線.csv"
fi
/usr/bin/python3 - "$folder/速さの曲線.png" <<'PY' || fail "the saved picture is no PNG of the curve"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
assert width >= 360 and height >= 180, (width, height)
PY
csv=$folder/速さの曲線.csv
[[ $(head -n 1 "$csv" 2>/dev/null) == seconds,bytes,MB/s ]] || fail "the points' header is '$(head -n 1 "$csv")'"
IFS=, read -r seconds bytes _ <<<"$(tail -n 1 "$csv" 2>/dev/null)"
[[ $bytes == $((mib << 20)) ]] || fail "the last point holds $bytes bytes, not the copy's $((mib << 20))"
awk -v s="$seconds" 'BEGIN { exit !(s >= 2.5 && s <= 10) }' || fail "the last point is at $seconds s"
# A MiB a tenth of a second: about 10 MB/s between the points.
fastest=$(tail -n +3 "$csv" | cut -d, -f3 | sort -g | tail -n 1)
awk -v r="$fastest" 'BEGIN { exit !(r > 5 && r < 20) }' || fail "the fastest point's rate is $fastest MB/s"

# A long copy while minimised: its notification's other action is the curve's.
[[ -n $curve ]] && wmctrl -i -c "$curve"
for ((tries = 0; tries < 50; tries++)); do
  xdotool search --onlyvisible --name '^速さの曲線 — ルミナカ$' >/dev/null 2>&1 || break
  sleep 0.1
done
mib=110
head -c $((mib << 20)) /dev/urandom >"$folder/source.bin"
xdotool windowactivate --sync "$id" >/dev/null 2>&1
xdotool mousemove --window "$id" 101 204 click 1 mousemove --window "$id" 330 230
for ((tries = 0; tries < 50; tries++)); do
  [[ $(xdotool getwindowname "$id") == *%* ]] && break
  sleep 0.1
done
xdotool windowminimize --sync "$id"
for ((tries = 0; tries < 300; tries++)); do
  [[ -s $log ]] && break
  sleep 0.1
done
actions=$(head -n 1 "$log" 2>/dev/null | /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.stdin.read())["actions"])')
[[ $actions == "['default', 'ウィンドウを表示', 'other', '速さの曲線を表示']" ]] ||
  fail "the notification of a completed copy offers $actions"
curve=$(x_wait_window '速さの曲線 — ルミナカ' 10) || fail "the notification's action opened no curve window"
speed=$(wait_for 20 "サイズ (バイト)=$((mib << 20))" "転送速度 (MegByte/sec)=[0-9.]+") ||
  fail "the long copy did not end with its figures shown: $speed"
speed=$(sed -n 's/^転送速度 (MegByte\/sec)\t//p' <<<"$speed")
read_summary "the notification"

wmctrl -i -c "$id"
program_end || fail "closed with its curve window open, the program's exit code is $status, expected 0"
finish "x11 curve: opened with Ctrl+G, from the speed box's menu and from the notification, its summary read through AT-SPI at the box's figure, the picture and the points saved through its dialogs and read back"
