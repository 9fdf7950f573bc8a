#!/usr/bin/env bash
# Reads luminaka's window through AT-SPI as a screen reader does, on a real X server with a
# session bus of its own: the role, name and description of every control, and which label names
# which box. Runs itself again inside dbus-run-session.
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
x_wait_window 'ルミナカ' 20 >/dev/null || {
  fail "no window titled ルミナカ appeared"
  exit 1
}
# The system's python, whatever python another tool put first on the path: pyatspi is Debian's.
diff -u "$here/atspi_expected.txt" <(/usr/bin/python3 "$here/atspi_tree.py" luminaka) ||
  fail "the accessible tree differs (- expected, + read through AT-SPI)"
finish "atspi: every control has its role, name and description; labels and boxes are related"
