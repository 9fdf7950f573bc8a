#!/usr/bin/env bash
# Runs luminaka from a terminal without any display: --help and --version answer on standard
# output in the locale's language and exit 0; anything else says in one line on standard error
# that no display answers and exits 1, whatever the other arguments.
# Usage: terminal_run_test.sh PATH-TO-LUMINAKA VERSION
set -uo pipefail
program=$1 version=$2
source "$(dirname "$0")/script_checks.sh"
scratch=$(mktemp -d)
on_exit 'rm -rf "$scratch"'

# Runs the program with no display in the environment; the rest are VARIABLE=value then arguments.
run() {
  local settings=()
  while [[ $# -gt 0 && $1 == *=* ]]; do
    settings+=("$1")
    shift
  done
  (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL \
    -u LC_MESSAGES "${settings[@]}" "$program" "$@" >"$scratch/out" 2>"$scratch/err")
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

expect_answer() {
  local what=$1 start=$2
  shift 2
  run "$@"
  [[ $status -eq 0 ]] || fail "$what: exit code $status, expected 0"
  [[ $out == "$start"* ]] || fail "$what: standard output begins '${out%%$'\n'*}', expected '$start'"
  [[ -z $err ]] || fail "$what: wrote to standard error: $err"
}
expect_answer "--help, English" "Usage: luminaka [--help | --version | --explain PATH...]" LANG=en_US.UTF-8 --help
expect_answer "--help, Japanese" "使い方: luminaka [--help | --version | --explain パス...]" LANG=ja_JP.UTF-8 --help
expect_answer "--help, LC_MESSAGES" "使い方: luminaka" LANG=C LC_MESSAGES=ja_JP.UTF-8 --help
expect_answer "--version" "luminaka $version" LANG=ja_JP.UTF-8 --version
run LANG=C --version
[[ $out == "luminaka $version" ]] || fail "--version printed '$out'"

# --explain needs no display: each path, its walk indented below it, the decision last; a path
# that cannot be looked at gets one line on standard error and the status 1, the others their walk.
touch "$scratch/looked at"
expect_answer "--explain" "$scratch/looked at" LANG=C --explain "$scratch/looked at"
[[ $(sed -n '$p' "$scratch/out") == "  decision: "* ]] || fail "--explain ends without a decision: $out"
[[ $(sed -n 2p "$scratch/out") == "  mount "* ]] || fail "--explain does not begin at the mount: $out"
run LANG=C --explain "$scratch/missing" "$scratch/looked at"
[[ $status -eq 1 ]] || fail "--explain of a missing path: exit code $status, expected 1"
[[ $err == "luminaka: cannot look at $scratch/missing: No such file or directory" ]] ||
  fail "--explain of a missing path said '$err'"
[[ $out == "$scratch/looked at"$'\n'* ]] || fail "--explain skipped the path after a missing one: $out"
run LANG=ja_JP.UTF-8 --explain
[[ $status -eq 1 && $err == "luminaka: --explain にはパスが要ります" && -z $out ]] ||
  fail "--explain without a path: status $status, '$err'"

expect_no_display() {
  local what=$1 start=$2
  shift 2
  run "$@"
  [[ $status -eq 1 ]] || fail "$what: exit code $status, expected 1"
  [[ -z $out ]] || fail "$what: wrote to standard output: $out"
  [[ $(wc -l <"$scratch/err") -eq 1 && $err == "$start"* ]] ||
    fail "$what: standard error is '$err', expected one line beginning '$start'"
}
expect_no_display "no display" "luminaka: cannot open the window" LANG=en_US.UTF-8
expect_no_display "no display, Japanese" "luminaka: ウィンドウを開けません" LANG=ja_JP.UTF-8
expect_no_display "other arguments ignored" "luminaka: cannot open" LANG=C a.bin -h --bogus
expect_no_display "no X server on DISPLAY" "luminaka: cannot open" LANG=C DISPLAY=:65000
expect_no_display "no compositor on WAYLAND_DISPLAY" "luminaka: cannot open" LANG=C \
  XDG_RUNTIME_DIR="$scratch" WAYLAND_DISPLAY=no-such-socket
[[ -z $(find "$scratch" -name 'core*') ]] || fail "the program left a core dump"

# An answer that cannot be written is an error, not a silent success.
if [[ -w /dev/full ]]; then
  env -u DISPLAY "$program" --version >/dev/full 2>/dev/null
  [[ $? -eq 1 ]] || fail "--version into a full device did not exit 1"
fi

finish "terminal: --help and --version answer without a display; no display is one line and exit 1"
