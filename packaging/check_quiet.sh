#!/usr/bin/env bash
# Runs a validator and fails when it fails or when it says anything beyond that all is well: a
# hint or a pedantic remark counts as much as an error.
#
# Usage: check_quiet.sh ACCEPTED-LINE-PATTERN COMMAND [ARGUMENT...]
set -uo pipefail
accepted=$1
shift
output=$("$@" 2>&1)
status=$?
echo "$output"
if ((status != 0)); then
  echo "FAIL: $1 exited with $status" >&2
  exit 1
fi
remarks=$(grep -Ev "$accepted" <<<"$output" | grep -v '^[[:space:]]*$' || true)
if [[ -n $remarks ]]; then
  echo "FAIL: $1 has remarks" >&2
  exit 1
fi
