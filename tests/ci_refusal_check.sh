#!/usr/bin/env bash
# Checks that the steps CI runs after the test command, the device lab and the Debian 13 run,
# fail under CI where they cannot run for want of root and say why, and skip, saying so, when run
# by hand. It runs a copy of each as nobody, who may not reach the checkout; each refuses before
# it builds, installs or boots anything.
# Usage: ci_refusal_check.sh SOURCE-ROOT
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/scripts"
cp "$1/scripts/lab.sh" "$1/scripts/trixie.sh" "$scratch/scripts/"
chmod -R a+rX "$scratch"
failures=0

as_nobody=()
if [[ $(id -u) -eq 0 ]]; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# expect STEP CI-VALUE STATUS TEXT: scripts/STEP.sh, run with CI set so (unset where empty), exits
# with the status and prints the text.
expect() {
  local step=$1 ci=$2 want=$3 text=$4 output status
  output=$(cd / && env -u CI ${ci:+CI=$ci} "${as_nobody[@]}" bash "$scratch/scripts/$step.sh" 2>&1)
  status=$?
  if [[ $status -ne $want || $output != *"$text"* ]]; then
    echo "FAIL: with CI='$ci' $step.sh exited $status and said: $output" >&2
    failures=$((failures + 1))
  fi
}

for step in lab trixie; do
  case $step in
    lab) reason="building the guest needs root" ;;
    trixie) reason="making and entering the Debian 13 root needs root" ;;
  esac
  expect "$step" true 1 "$step: FAIL: cannot run under CI: $reason"
  expect "$step" 1 1 "$step: FAIL: cannot run under CI"
  expect "$step" "" 0 "$step: skipped: $reason"
  expect "$step" false 0 "$step: skipped:"
done

((failures == 0)) || exit 1
echo "ci: the device lab and the Debian 13 run refuse under CI and skip by hand where they cannot run"
