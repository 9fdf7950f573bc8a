#!/usr/bin/env bash
# Tries the README's start command as CI can, without a display: scripts/run.sh until it has
# shown the window and saved its screenshot, then ends it with a termination signal, which it
# takes as Ctrl+C (a job in the background ignores Ctrl+C).
set -euo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
env -u DISPLAY bash scripts/run.sh >"$log" 2>&1 &
run=$!
until grep -q "screenshot saved" "$log"; do
  if ! kill -0 "$run" 2>/dev/null; then
    cat "$log"
    echo "run_check: the start command ended before it showed the window"
    exit 1
  fi
  sleep 0.2
done
kill -TERM "$run"
wait "$run" || true
echo "run_check: the start command built luminaka and showed its window"
