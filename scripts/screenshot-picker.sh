#!/usr/bin/env bash
# Takes the README's four pictures, the first and the third of which the AppStream metadata shows
# too, on a private X server (Xvfb with openbox) with a session bus of its own:
#   docs/screenshot.png         the main window after a real copy, its result boxes showing the
#                               size, the copy time and both throughput figures;
#   docs/screenshot-picker.png  that window with its source picker open;
#   docs/screenshot-copying.png that window during a copy onto a USB stick (as root: a loop
#                               device marked removable in a mount namespace of the script's own
#                               and throttled to 10 MiB/s), showing how far it is;
#   docs/screenshot-curve.png   the rate curve of a copy onto that stick whose rate falls from
#                               20 to 4 MiB/s after about 64 MiB, as a full cache makes it fall
#                               (as root, too).
# The program runs with Japanese as the user's language, as on a Japanese desktop. The script
# types a source and a destination into the path boxes, presses コピー開始 and reads the result
# boxes through AT-SPI, as a screen reader does. A copy done in less than a tenth of a second
# shows とっても速い instead of the throughput: it is made again with a file twice as large, and
# no picture is saved that shows no figures. The first picture carries its caption (the PNG's
# Description), which packaging.screenshots holds against the AppStream metadata's; so does the
# third, taken once the progress bar below the buttons shows the rate and the time left.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
if [[ -z ${SCREENSHOT_BUS:-} ]]; then
  bash scripts/deps.sh
  namespace=()
  [[ $(id -u) == 0 ]] && namespace=(unshare -m --propagation private)
  exec env SCREENSHOT_BUS=1 "${namespace[@]}" dbus-run-session -- bash "$0" "$@"
fi
caption="The window after a copy, showing the size of the file, the copy time and the throughput"
copying_caption="The window during a copy onto a USB stick, showing its progress, rate and time left"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target luminaka
program=$repo/build/release/shell/luminaka

source scripts/x_session.sh
pid=
samples=
loop=
rules=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
stop() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  if [[ -n $loop ]]; then
    echo "$(cat "/sys/block/${loop#/dev/}/dev") 0" >"$rules"
    umount -l "$stick"
    losetup -d "$loop"
  fi
  [[ -n $samples ]] && rm -rf "$samples"
  x_session_stop
}
trap stop EXIT

# What the window shows, read through AT-SPI: waits up to SECONDS for each NAME[=PATTERN].
read_window() {
  /usr/bin/python3 scripts/atspi_wait.py luminaka "$@"
}
source_box=コピー元 destination_box=コピー先
size_box='サイズ (バイト)' time_box='コピー時間 (時間:分:秒.ミリセカンド)'
bytes_box='転送速度 (MegByte/sec)' bits_box='転送速度 (MegBit/sec)'
figure='[0-9]+([.,][0-9]+)?'

# A folder with a few files, so that the picker has something to list; the file to copy is made
# below, as large as the copy takes.
samples=$(mktemp -d)
folder=$samples/サンプル
mkdir "$folder"
head -c 4096 /dev/urandom >"$folder/写真 0001.jpg"
echo "メモ" >"$folder/メモ.txt"
source_name=計測用データ.bin destination_name=計測用データのコピー.bin
stick_name=USBメモリ
stick=$folder/$stick_name

# Crops the screen to the smallest box around the given outer geometries, into OUT.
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
}
# The screen once two grabs in a row are the same: what the window was told to show is drawn.
wait_drawn() {
  local before after tries
  before=$(import -window root rgb:- | md5sum)
  for ((tries = 0; tries < 50; tries++)); do
    sleep 0.1
    after=$(import -window root rgb:- | md5sum)
    [[ $after == "$before" ]] && return 0
    before=$after
  done
  echo "screenshot: the screen kept changing" >&2
  return 1
}

# xdotool types a character the keyboard map lacks by mapping a spare key to it on the spot, and
# the program may read that key before it learns the key's new meaning, losing the character. So
# each character of the given names outside ASCII gets a spare key of its own before the program
# starts.
map_keys() {
  local spare keysym index=0
  mapfile -t spare < <(xmodmap -pke | awk 'NF == 3 && $2 > 8 { print $2 }')
  for keysym in $(/usr/bin/python3 -c 'import sys
print(" ".join("U%04X" % ord(c) for c in sorted(set("".join(sys.argv[1:]))) if ord(c) > 127))' "$@"); do
    if ((index == ${#spare[@]})); then
      echo "screenshot: the keyboard map has too few spare keys for the names" >&2
      return 1
    fi
    xmodmap -e "keycode ${spare[index]} = $keysym $keysym"
    index=$((index + 1))
  done
}
# Types TEXT into the box NAME at X,Y of the window's client area in place of what it holds.
type_into() {
  local x=$1 y=$2 box=$3 text=$4
  xdotool mousemove --window "$id" "$x" "$y" click 1 key ctrl+a
  xdotool type --delay 20 "$text"
  read_window 5 "$box=$text" >/dev/null || {
    echo "screenshot: the box $box does not show the name typed, $text:" >&2
    read_window 0 "$box" >&2
    return 1
  }
}

x_session_start 1280x1024
map_keys "$source_name" "$destination_name" "$stick_name/"
x_accessibility_on
mkdir -p docs
shots=$(mktemp -d "$samples/shots.XXXXXX")

size=$((1 << 30))
for ((attempt = 1; ; attempt++)); do
  rm -f "$folder/$source_name" "$folder/$destination_name"
  head -c "$size" /dev/urandom >"$folder/$source_name"
  (cd "$folder" && LANGUAGE=ja QT_QPA_PLATFORM=xcb exec "$program") &
  pid=$!
  id=$(x_wait_window 'ルミナカ' 20)
  window=$(x_wait_outer_size "$id" 362 261)
  read -r centre_x centre_y _ <<<"$window"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  read_window 20 "$source_box=コピー元のファイルを指定してください。" >/dev/null
  type_into 190 27 "$source_box" "$source_name"
  type_into 190 59 "$destination_box" "$destination_name"
  # コピー開始 spans 64..138 x 192..216 of the client area. The pointer then leaves the window,
  # so that no button is drawn as under it.
  xdotool mousemove --window "$id" 101 204 click 1 mousemove 1270 1010
  results=$(read_window 120 "$size_box=$size" "$time_box=[0-9]{2}\D[0-9]{2}\D[0-9]{2}\D[0-9]{2,3}" \
    "$bytes_box=$figure|とっても速い" "$bits_box=$figure|とっても速い") || {
    echo "screenshot: the window did not show the copy's results:" >&2
    echo "$results" >&2
    exit 1
  }
  cmp -s "$folder/$source_name" "$folder/$destination_name" || {
    echo "screenshot: the copy differs from the source" >&2
    exit 1
  }
  if ! grep -q とっても速い <<<"$results"; then
    break
  fi
  echo "screenshot: a copy of $size bytes took less than a tenth of a second; again with twice as many"
  wmctrl -i -c "$id"
  wait "$pid"
  pid=
  if ((attempt == 3)); then
    echo "screenshot: even $size bytes were copied too quickly to show figures" >&2
    exit 1
  fi
  size=$((size * 2))
done
echo "$results"
wait_drawn
shoot "$shots/screenshot.png" "$window"
# The caption goes into the picture; the time stamps ImageMagick would add do not.
convert "$shots/screenshot.png" -set Description "$caption" -define png:exclude-chunks=date,time \
  docs/screenshot.png
echo "screenshot: docs/screenshot.png"

# The picker stands in the upper third of the screen: the window moves down and aside so that
# both show.
xdotool windowmove --sync "$id" 24 700
window=$(x_outer_geometry "$id")
# SpeedButton1 stands at 320,16 in the client area and is 23x22.
xdotool mousemove --window "$id" 331 27 click 1 mousemove 1270 1010
picker=$(x_wait_window '開く' 20) || {
  echo "screenshot: the picker did not open" >&2
  exit 1
}
# The dialog lists the folder in the background: every file is there once it has listed it.
read_window 20 "写真 0001.jpg" "メモ.txt" "$source_name" "$destination_name" >/dev/null || {
  echo "screenshot: the picker did not list the folder" >&2
  exit 1
}
wait_drawn
shoot "$shots/screenshot-picker.png" "$window" "$(x_outer_geometry "$picker")"
convert "$shots/screenshot-picker.png" -define png:exclude-chunks=date,time docs/screenshot-picker.png
echo "screenshot: docs/screenshot-picker.png"

xdotool windowactivate --sync "$picker" key Escape

# The stick: ext4 on a loop device writing straight to its image, as a device's writes go,
# marked removable and throttled, mounted beside the files.
if [[ $(id -u) != 0 ]]; then
  echo "screenshot: no docs/screenshot-copying.png: the stick takes root" >&2
else
  truncate -s 256M "$samples/stick.img"
  mkfs.ext4 -q -F "$samples/stick.img"
  loop=$(losetup --find --show --direct-io=on "$samples/stick.img")
  echo 1 >"$samples/removable"
  mount --bind "$samples/removable" "/sys/block/${loop#/dev/}/removable"
  mkdir "$stick"
  mount "$loop" "$stick"
  echo "$(cat "/sys/block/${loop#/dev/}/dev") $((10 << 20))" >"$rules"
  xdotool windowmove --sync "$id" "$centre_x" "$centre_y"
  window=$(x_outer_geometry "$id")
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  type_into 190 59 "$destination_box" "$stick_name/$destination_name"
  # 200 MiB, 20 s at the stick's rate: the picture is taken a third of the way.
  head -c $((200 << 20)) /dev/urandom >"$folder/$source_name"
  xdotool mousemove --window "$id" 101 204 click 1 mousemove 1270 1010
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(xdotool getwindowname "$id") =~ ^(3[3-9]|[4-9][0-9])% ]] && break
    sleep 0.1
  done
  /usr/bin/python3 tests/shell/atspi_progress.py luminaka 20 >/dev/null &&
    [[ $(xdotool getwindowname "$id") == *%* ]] || {
    echo "screenshot: the window shows no progress during the copy onto the stick" >&2
    exit 1
  }
  shoot "$shots/screenshot-copying.png" "$window"
  convert "$shots/screenshot-copying.png" -set Description "$copying_caption" \
    -define png:exclude-chunks=date,time docs/screenshot-copying.png
  echo "screenshot: docs/screenshot-copying.png"
fi
# A close during the copy stops it and removes the partial copy.
wmctrl -i -c "$id"
wait "$pid"
pid=

# The curve of a copy onto the stick whose rate falls after 64 MiB, in a fresh window.
if [[ $(id -u) == 0 ]]; then
  fast=$((20 << 20)) slow=$((4 << 20))
  head -c $((96 << 20)) /dev/urandom >"$folder/$source_name"
  rm -f "$stick/$destination_name"
  echo "$(cat "/sys/block/${loop#/dev/}/dev") $fast" >"$rules"
  (cd "$folder" && LANGUAGE=ja QT_QPA_PLATFORM=xcb exec "$program") &
  pid=$!
  id=$(x_wait_window 'ルミナカ' 20)
  x_wait_outer_size "$id" 362 261 >/dev/null
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  read_window 20 "$source_box=コピー元のファイルを指定してください。" >/dev/null
  type_into 190 27 "$source_box" "$source_name"
  type_into 190 59 "$destination_box" "$stick_name/$destination_name"
  xdotool mousemove --window "$id" 101 204 click 1 mousemove 1270 1010
  # The stick's cache is full once 64 MiB reached it at its first rate.
  sleep 3.2
  echo "$(cat "/sys/block/${loop#/dev/}/dev") $slow" >"$rules"
  read_window 60 "$size_box=$((96 << 20))" "$bytes_box=$figure" >/dev/null || {
    echo "screenshot: the copy onto the slowing stick did not end with its figures" >&2
    exit 1
  }
  xdotool windowactivate --sync "$id" key ctrl+g
  curve=$(x_wait_window '速さの曲線 — ルミナカ' 20) || {
    echo "screenshot: Ctrl+G opened no rate curve" >&2
    exit 1
  }
  xdotool windowmove --sync "$curve" 40 40 mousemove 1270 1010
  wait_drawn
  shoot "$shots/screenshot-curve.png" "$(x_outer_geometry "$curve")"
  convert "$shots/screenshot-curve.png" -define png:exclude-chunks=date,time \
    docs/screenshot-curve.png
  echo "screenshot: docs/screenshot-curve.png"
  wmctrl -i -c "$id"
  wait "$pid"
  pid=
fi
