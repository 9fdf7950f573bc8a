#!/usr/bin/env bash
# Takes the README's two pictures on a private X server (Xvfb with openbox):
# the main window (docs/screenshot.png) and the window with its source picker
# open (docs/screenshot-picker.png). The program runs with Japanese as the
# user's language, as on a Japanese desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
bash scripts/deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target luminaka
program=$repo/build/release/shell/luminaka

source scripts/x_session.sh
pid=
samples=
stop() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  [[ -n $samples ]] && rm -rf "$samples"
  x_session_stop
}
trap stop EXIT

# A folder with a few files, so that the picker has something to list.
samples=$(mktemp -d)
mkdir "$samples/サンプル"
cd "$samples/サンプル"
head -c 1048576 /dev/urandom >"計測用データ.bin"
head -c 4096 /dev/urandom >"写真 0001.jpg"
echo "メモ" >"メモ.txt"
cd "$repo"

# Crops the screen to the smallest box around the given outer geometries.
shoot() {
  local out=$1 left=100000 top=100000 right=0 bottom=0 x y w h
  shift
  for geometry in "$@"; do
    read -r x y w h <<<"$geometry"
    ((x < left)) && left=$x
    ((y < top)) && top=$y
    ((x + w > right)) && right=$((x + w))
    ((y + h > bottom)) && bottom=$((y + h))
  done
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out"
  echo "screenshot: $out"
}

x_session_start 1280x1024
mkdir -p docs
(cd "$samples/サンプル" && LANGUAGE=ja QT_QPA_PLATFORM=xcb exec "$program") &
pid=$!
id=$(x_wait_window 'ルミナカ' 20)
window=$(x_wait_outer_size "$id" 362 261)
sleep 0.5
shoot docs/screenshot.png "$window"

# The picker stands in the upper third of the screen: the window moves down
# and aside so that both show.
xdotool windowmove --sync "$id" 24 700
window=$(x_outer_geometry "$id")
# SpeedButton1 stands at 320,16 in the client area and is 23x22.
xdotool mousemove --window "$id" 331 27 click 1
for ((tries = 0; tries < 100; tries++)); do
  picker=$(xdotool getactivewindow 2>/dev/null || true)
  [[ -n $picker && $picker != "$id" ]] && break
  sleep 0.1
done
[[ -n $picker && $picker != "$id" ]] || {
  echo "screenshot: the picker did not open" >&2
  exit 1
}
sleep 1.5  # the dialog lists the folder in the background
shoot docs/screenshot-picker.png "$window" "$(x_outer_geometry "$picker")"

xdotool key --window "$picker" Escape
sleep 0.3
wmctrl -i -c "$id"
wait "$pid"
pid=
