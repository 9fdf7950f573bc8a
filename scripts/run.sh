#!/usr/bin/env bash
# Builds luminaka and starts it, after installing what that takes (scripts/deps.sh run).
# On a machine without a display it starts a private X server (Xvfb with openbox),
# saves a screenshot of the screen to build/screenshot.png and keeps running until the
# program ends or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

# The tests' build (scripts/test.sh) is used where there is one; otherwise the program is built
# on its own in build/run, without the tests and benchmarks and the packages they take.
if [[ -f build/release/CMakeCache.txt ]]; then
  build=build/release options=()
else
  build=build/run options=(-DLUMINAKA_TESTS=OFF -DLUMINAKA_BENCH=OFF)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target luminaka
program=$build/shell/luminaka

if [[ -n ${DISPLAY:-} ]]; then
  exec "$program"
fi

source scripts/x_session.sh
screenshot=build/screenshot.png
pid=
stop() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  x_session_stop
}
trap stop EXIT
trap 'exit 130' INT TERM

x_session_start 1024x768
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
id=$(x_wait_window 'ルミナカ' 20) || {
  echo "run: the window did not appear" >&2
  exit 1
}
x_wait_outer_size "$id" 362 261 >/dev/null || true
import -window root "$screenshot"
echo "run: no display was set, so luminaka runs on the private X display $DISPLAY."
echo "run: screenshot saved to $(pwd)/$screenshot"
echo "run: press Ctrl+C to end it."
status=0
wait "$pid" || status=$?
pid=
exit "$status"
