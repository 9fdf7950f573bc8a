#!/usr/bin/env bash
# Reads luminaka's window through AT-SPI as a screen reader does, on a real X server with a
# session bus of its own: the role, name and description of every control, and which label names
# which box; then, after the copy of a file made with truncate, the note below the buttons and
# what both ends of the copy were. Runs
# itself again inside dbus-run-session.
# Usage: atspi_test.sh PATH-TO-LUMINAKA
set -uo pipefail
here=$(dirname "$0")
if [[ -z ${ATSPI_TEST_BUS:-} ]]; then
  exec env ATSPI_TEST_BUS=1 dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
program=$1
source "$here/script_checks.sh"
x_session_start 1024x768 || exit 1
x_accessibility_on || exit 1

QT_QPA_PLATFORM=xcb "$program" &
pid=$!
id=$(x_wait_window 'ルミナカ' 20) || {
  fail "no window titled ルミナカ appeared"
  exit 1
}
# The system's python, whatever python another tool put first on the path: pyatspi is Debian's.
diff -u "$here/atspi_expected.txt" <(/usr/bin/python3 "$here/atspi_tree.py" luminaka) ||
  fail "the accessible tree differs (- expected, + read through AT-SPI)"

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-atspi.XXXXXX")
on_exit 'rm -rf "$folder"'
truncate -s 64M "$folder/sparse.bin"
note='コピー元の多くにデータがなく、デバイスの速さではありません'
x_wait_outer_size "$id" 362 261 >/dev/null
xdotool windowactivate --sync "$id" >/dev/null 2>&1
# The source box has the focus with its hint selected, so typing replaces it.
xdotool type --delay 10 "$folder/sparse.bin"
xdotool key Tab
xdotool type --delay 10 "$folder/copy.bin"
xdotool mousemove --window "$id" 101 204 click 1
atspi_wait 20 "転送速度についての注意" >/dev/null ||
  fail "no note appeared after the copy of a sparse file"
# Screen readers hear the note, then what both ends were: the temporary folder's internal disk.
/usr/bin/python3 "$here/atspi_tree.py" luminaka |
  grep -qxE "  label \| 転送速度についての注意 \| $note。コピー元は内蔵ディスク [^|]*。コピー先は内蔵ディスク [^|]* \|  \|" ||
  fail "the note does not read as a label named 転送速度についての注意 with the note and both ends as its description"
finish "atspi: every control has its role, name and description; labels and boxes are related; the note on the figures reads as one"
