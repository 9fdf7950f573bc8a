#!/usr/bin/env bash
# Copies onto a USB stick as a user would, with luminaka on a real X server with a window manager
# and a session bus of its own: a loop device marked removable (in a mount namespace of the
# test's own) and throttled to 10 MiB/s. A copy of a tenth of a second shows nothing but its
# results and the line below the buttons. The same copy again, now of four seconds, shows, not
# before half a second, a bar below the buttons and its percent in the title; a screen reader
# reads the bar's role, its rising value and the rate and time left as its description.
# Afterwards the title is ルミナカ and the window's pixels, the result boxes aside, are those the
# short copy left.
# Usage: x11_progress_test.sh PATH-TO-LUMINAKA PATH-TO-X-PROBE
set -uo pipefail
here=$(dirname "$0")
source "$here/script_checks.sh"
in_own_mounts "progress onto a stick" "$0" "$@"
program=$1
probe=$2

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-progress.XXXXXX")
on_exit 'rm -rf "$folder"'
plug_in_stick "$folder" $((10 << 20)) || {
  echo "SKIP: progress onto a stick: $refusal"
  exit 0
}
head -c $((1 << 20)) /dev/urandom >"$folder/source.bin"

x_session_start 1024x768 || exit 1
x_accessibility_on || exit 1
cd "$folder" || exit 1
start_window env QT_QPA_PLATFORM=xcb "$program" || exit 1

# The strip below the buttons, and everything but the result boxes.
above_strip=0,0,1000,218
result_boxes=70,78,142,96
title() { xdotool getwindowname "$id"; }

# Presses コピー開始, the pointer then kept away from the buttons.
copy() {
  clicked=$(date +%s.%N)
  xdotool mousemove --window "$id" 101 204 click 1 mousemove --window "$id" 330 230
}

# Waits for the copy to end: the copy button is enabled again and the size box shows the size.
copied() {
  atspi_wait 20 "コピー開始" "サイズ (バイト)=$1" >/dev/null ||
    fail "$2: the copy did not end with its size shown"
}

type_paths source.bin stick/copy.bin
xdotool mousemove --window "$id" 330 230
sleep 0.2
strip_before=$("$probe" pixels "$id" "$above_strip")

# A copy of a tenth of a second: the title stays as it is throughout, and the strip shows nothing
# but, once the copy is done, the line that says what both ends were.
copy
shown=
strips=()
for ((tries = 0; tries < 20; tries++)); do
  [[ $(title) != ルミナカ ]] && shown="the title $(title)"
  strips+=("$("$probe" pixels "$id" "$above_strip")")
  sleep 0.05
done
copied $((1 << 20)) "the short copy"
strip_after=$("$probe" pixels "$id" "$above_strip")
[[ $strip_after != "$strip_before" ]] || fail "after the short copy the strip shows no line"
for strip in "${strips[@]}"; do
  [[ $strip == "$strip_before" || $strip == "$strip_after" ]] || shown="the strip"
done
[[ -n $shown ]] && fail "a copy of a tenth of a second showed $shown"
cmp -s source.bin stick/copy.bin || fail "the short copy differs from its source"
after_short=$("$probe" pixels "$id" "$result_boxes")

# The same copy of four seconds.
head -c $((40 << 20)) /dev/urandom >source.bin
copy
for ((tries = 0; tries < 50; tries++)); do
  [[ $(title) == *%* ]] && break
  sleep 0.05
done
shown_at=$(date +%s.%N)
[[ $(title) =~ ^[0-9]+%\ —\ ルミナカ$ ]] || fail "the title during the copy is '$(title)'"
awk -v a="$clicked" -v b="$shown_at" 'BEGIN { exit !(b - a >= 0.5) }' ||
  fail "the progress showed within half a second of the click"
[[ $("$probe" pixels "$id" "$above_strip") != "$strip_before" ]] ||
  fail "the strip below the buttons shows nothing during the copy"
first=$(/usr/bin/python3 "$here/atspi_progress.py" luminaka 5) ||
  fail "no progress bar with a description through AT-SPI: $first"
IFS=$'\t' read -r role name value description <<<"$first"
[[ $role == "progress bar" && $name == コピーの進み具合 ]] ||
  fail "the progress bar reads as '$role' named '$name'"
[[ $description =~ ^[0-9]+(\.[0-9]+)?\ MegByte/sec、残り\ [0-9]+\ 秒$ ]] ||
  fail "the progress bar's description is '$description'"
# About 10 MB/s is what the throttle lets through.
awk -v d="${description%% *}" 'BEGIN { exit !(d >= 5 && d <= 15) }' ||
  fail "the rate shown, '$description', is not that of the stick"
sleep 1
# The title's percent, read right before and right after the bar's, holds it between them.
before=$(title)
second=$(/usr/bin/python3 "$here/atspi_progress.py" luminaka 5)
after=$(title)
IFS=$'\t' read -r _ _ later _ <<<"$second"
awk -v a="$value" -v b="$later" 'BEGIN { exit !(a < b && b <= 100) }' ||
  fail "the progress bar's value does not rise: $value, then $later"
awk -v a="${before%%%*}" -v b="$later" -v c="${after%%%*}" 'BEGIN { exit !(a <= b && b <= c) }' ||
  fail "the titles '$before' and '$after' do not hold the bar's $later %"

copied $((40 << 20)) "the long copy"
cmp -s source.bin stick/copy.bin || fail "the long copy differs from its source"
/usr/bin/python3 "$here/atspi_progress.py" luminaka 5 --gone >/dev/null ||
  fail "a progress bar is still there after the copy"
[[ $(title) == ルミナカ ]] || fail "the title after the copy is '$(title)'"
[[ $("$probe" pixels "$id" "$result_boxes") == "$after_short" ]] ||
  fail "after the copy the window, the result boxes aside, differs from one that showed no progress"

wmctrl -i -c "$id"
program_end || fail "closed after the copies, the program's exit code is $status, expected 0"
finish "x11 progress: nothing but the line below the buttons for a short copy; bar, rate and percent title from half a second into a copy onto the stick, read through AT-SPI; the window as before afterwards"
