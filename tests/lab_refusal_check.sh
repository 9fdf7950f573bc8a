#!/usr/bin/env bash
# Checks that the device lab, where it cannot run for want of root, fails under CI and says why,
# and skips, saying so, when run by hand. It runs a copy of the lab as nobody, who may not reach
# the checkout; the lab refuses before it builds, installs or boots anything.
# Usage: lab_refusal_check.sh SOURCE-ROOT
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/scripts"
cp "$1/scripts/lab.sh" "$scratch/scripts/"
chmod -R a+rX "$scratch"
lab=$scratch/scripts/lab.sh
failures=0

as_nobody=()
if [[ $(id -u) -eq 0 ]]; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# expect CI-VALUE STATUS TEXT: the lab, run with CI set so (unset where empty), exits with the
# status and prints the text.
expect() {
  local ci=$1 want=$2 text=$3 output status
  output=$(cd / && env -u CI ${ci:+CI=$ci} "${as_nobody[@]}" bash "$lab" 2>&1)
  status=$?
  if [[ $status -ne $want || $output != *"$text"* ]]; then
    echo "FAIL: with CI='$ci' the lab exited $status and said: $output" >&2
    failures=$((failures + 1))
  fi
}

expect true 1 "lab: FAIL: cannot run under CI: building the guest needs root"
expect 1 1 "lab: FAIL: cannot run under CI"
expect "" 0 "lab: skipped: building the guest needs root"
expect false 0 "lab: skipped:"

((failures == 0)) || exit 1
echo "lab: refuses under CI and skips by hand where it cannot run"
