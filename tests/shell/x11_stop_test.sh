#!/usr/bin/env bash
# Runs luminaka on a real X server with a window manager, with a copy made slow on purpose, and
# stops the copy every way a user, a desktop or the system can: each close request ends the
# program with exit code 0 within two seconds, Esc stops the copy and keeps the window for a
# next copy that works, the termination signals end it idle and during a copy, a copy inside one
# long kernel call stops too, and neither SIGKILL, nor the end of the X server, nor a source whose
# file system stopped answering leaves a partial copy. The source is never touched.
# Usage: x11_stop_test.sh PATH-TO-LUMINAKA PATH-TO-SLOW-SENDFILE
set -uo pipefail
program=$1
slow_sendfile=$2
source "$(dirname "$0")/script_checks.sh"

folder=$(mktemp -d "${TMPDIR:-/tmp}/luminaka-stop.XXXXXX")
fuse_daemon=
on_exit '[[ -n $fuse_daemon ]] && kill -CONT "$fuse_daemon" 2>/dev/null;
  mountpoint -q "$folder/fuse" && umount -l "$folder/fuse"; rm -rf "$folder"'
x_session_start 1024x768 || exit 1
export QT_QPA_PLATFORM=xcb

# 60 calls of one MiB each, a tenth of a second late: a copy of about 6 s.
head -c $((60 << 20)) /dev/urandom >"$folder/source.bin"
head -c $((2 << 20)) /dev/urandom >"$folder/small.bin"
checksum=$(sha256sum <"$folder/source.bin")
cd "$folder" || exit 1

# Starts the program with sendfile calls that wait the given milliseconds; sets pid and id. The
# rest are settings for env: by default SIGINT is restored, which bash ignores in the jobs a
# script starts in the background; from a terminal it comes at its default.
start() {
  local delay=$1
  shift
  start_window env --default-signal=INT "$@" LD_PRELOAD="$slow_sendfile" \
    SLOW_SENDFILE_MS="$delay" "$program" || {
    stop_program
    return 1
  }
}

# Types the paths over the two hints and presses コピー開始; true once the copy is under way.
start_copy() {
  local from=$1 to=$2 tries
  xdotool mousemove --window "$id" 150 26 click --repeat 3 1
  xdotool type --delay 10 "$from"
  xdotool mousemove --window "$id" 150 58 click --repeat 3 1
  xdotool type --delay 10 "$to"
  xdotool mousemove --window "$id" 101 204 click 1
  for ((tries = 0; tries < 50; tries++)); do
    [[ -e $to ]] && return 0
    sleep 0.1
  done
  fail "$way: the copy did not start"
  return 1
}

source_whole() {
  [[ $(sha256sum <source.bin) == "$checksum" ]] || fail "$way: the source changed"
}

# Every close request during the copy, and every termination signal.
for way in close-box alt-f4 close-button alt-c c SIGTERM SIGINT SIGHUP; do
  rm -f copy.bin
  start 100 || continue
  start_copy source.bin copy.bin || {
    stop_program
    continue
  }
  case $way in
    close-box) wmctrl -i -c "$id" ;;
    alt-f4) xdotool key --clearmodifiers alt+F4 ;;
    close-button) xdotool mousemove --window "$id" 245 204 click 1 ;;
    alt-c) xdotool key --clearmodifiers alt+c ;;
    # The window took the focus when コピー開始 was disabled: the letter alone is the close
    # button's there.
    c) xdotool key --clearmodifiers c ;;
    # Only the main thread may take the signal, which then stops the copy.
    SIG*)
      check_signal_masks "$way during the copy"
      kill -s "$way" "$pid"
      ;;
  esac
  # A close that stops the copy ends the program well within the 2 s given; one that fails to
  # stop it ends only after the 3 s grace, abandoning it.
  program_end 20 || fail "$way during the copy: exit code $status, expected 0 within 2 s"
  [[ -e copy.bin ]] && fail "$way during the copy: the partial copy was left behind"
  source_whole
done

# A second signal while the first is stopping the copy.
way=two-signals
rm -f copy.bin
if start 100 && start_copy source.bin copy.bin; then
  kill -TERM "$pid"
  kill -INT "$pid"
  program_end 20 || fail "$way: exit code $status, expected 0 within 2 s"
  [[ -e copy.bin ]] && fail "$way: the partial copy was left behind"
fi

# SIGKILL leaves the program no say, as a platform plugin's own exit does when the display
# goes: the watcher started with a long copy (here of a sparse 300 MiB) removes the partial copy.
way=SIGKILL
rm -f copy.bin
truncate -s 300M long.bin
if start 100 && start_copy long.bin copy.bin; then
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  pid=
  for ((tries = 0; tries < 50; tries++)); do
    [[ -e copy.bin ]] || break
    sleep 0.1
  done
  [[ -e copy.bin ]] && fail "$way: the partial copy was left behind"
  [[ $(stat -c %s long.bin) == $((300 << 20)) ]] || fail "$way: the source changed"
fi
rm -f long.bin

# The termination signals to the idle program.
for signal in SIGTERM SIGINT SIGHUP; do
  way="$signal while idle"
  start 0 || continue
  kill -s "$signal" "$pid"
  program_end 20 || fail "$way: exit code $status, expected 0"
done

# A signal the program was started with ignored stays ignored: nohup's SIGHUP, and the SIGINT of
# a job a script starts in the background. The program copies on after it, and SIGTERM ends it.
for signal in SIGHUP SIGINT; do
  way="$signal ignored at the start"
  rm -f small-copy.bin
  start 0 --ignore-signal="${signal#SIG}" || continue
  kill -s "$signal" "$pid"
  start_copy small.bin small-copy.bin || {
    stop_program
    continue
  }
  for ((tries = 0; tries < 50; tries++)); do
    cmp -s small.bin small-copy.bin && break
    sleep 0.1
  done
  cmp -s small.bin small-copy.bin || fail "$way: the program did not copy on after $signal"
  kill -TERM "$pid"
  program_end 20 || fail "$way: exit code $status after SIGTERM, expected 0"
done

# Without a session bus libdbus starts dbus-launch, which starts a dbus-daemon: what the program
# starts, however deep, begins without the termination signals blocked and ends on SIGTERM.
# They carry the program's environment, and this mark in it.
way="processes it starts"
mark="luminaka-stop-test-$$"
if ! command -v dbus-launch >/dev/null; then
  echo "SKIP: $way: dbus-launch is not installed (dbus-x11), so the program starts nothing"
elif start 0 -u DBUS_SESSION_BUS_ADDRESS LUMINAKA_TEST_MARK="$mark"; then
  started=
  for ((tries = 0; tries < 100; tries++)); do
    started=$(grep -lsx "LUMINAKA_TEST_MARK=$mark" --null-data /proc/[0-9]*/environ |
      cut -d/ -f3 | grep -vx "$pid")
    [[ -n $started ]] && break
    sleep 0.1
  done
  [[ -n $started ]] || fail "$way: no process was started; the check proves nothing"
  held=$(((1 << 0) | (1 << 1) | (1 << 14)))
  for child in $started; do
    blocked=$(awk '$1 == "SigBlk:" { print $2 }' /proc/"$child"/status 2>/dev/null) || continue
    (((16#$blocked & held) == 0)) ||
      fail "$way: $(cat /proc/"$child"/comm) has termination signals blocked (SigBlk $blocked)"
    kill -TERM "$child"
  done
  for child in $started; do
    for ((tries = 0; tries < 50; tries++)); do
      [[ -e /proc/$child && $(awk '$1 == "State:" { print $2 }' /proc/"$child"/status) != Z ]] ||
        break
      sleep 0.1
    done
    [[ -e /proc/$child && $(awk '$1 == "State:" { print $2 }' /proc/"$child"/status) != Z ]] &&
      fail "$way: $(cat /proc/"$child"/comm) outlived SIGTERM" && kill -KILL "$child"
  done
  stop_program
fi

# Esc stops the copy, says so in the error box, and leaves the window for a copy that works.
way=Esc
rm -f copy.bin small-copy.bin
if start 100 && start_copy source.bin copy.bin; then
  xdotool key --clearmodifiers Escape
  if box=$(x_wait_window 'Luminaka' 5); then
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key --clearmodifiers Return
  else
    fail "Esc: no error box said that the copy was stopped"
  fi
  [[ -e copy.bin ]] && fail "Esc: the partial copy was left behind"
  kill -0 "$pid" 2>/dev/null || fail "Esc: the program ended"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  start_copy small.bin small-copy.bin
  for ((tries = 0; tries < 50; tries++)); do
    cmp -s small.bin small-copy.bin && break
    sleep 0.1
  done
  cmp -s small.bin small-copy.bin || fail "Esc: the next copy did not work"
  wmctrl -i -c "$id"
  program_end || fail "Esc: closed afterwards, exit code $status"
  source_whole
fi

# Inside one long kernel call: a single sendfile of half a minute.
way=long-call
rm -f copy.bin
if start 30000 && start_copy source.bin copy.bin; then
  wmctrl -i -c "$id"
  program_end 20 || fail "$way: exit code $status, expected 0 within 2 s"
  [[ -e copy.bin ]] && fail "$way: the partial copy was left behind"
fi

# The X server ends during the copy.
way=x-server-ends
rm -f copy.bin
if start 100 && start_copy source.bin copy.bin; then
  kill "$X_SESSION_XVFB"
  program_end 50
  [[ $status == running ]] && fail "$way: the program did not end"
  [[ -e copy.bin ]] && fail "$way: the partial copy was left behind"
  source_whole
fi
x_session_stop
x_session_start 1024x768 || exit 1

# A source on a FUSE mount whose daemon stops answering during the copy: a close still ends
# the program within a few seconds and removes the partial copy, whether the copy waits on the
# daemon in a kernel call or the stop comes between two calls, with the source still open on it.
mkdir -p fuse-under fuse
cp source.bin fuse-under/source.bin
if ! command -v bindfs >/dev/null || ! bindfs -o direct_io "$folder/fuse-under" "$folder/fuse" 2>/dev/null; then
  echo "SKIP: stopped FUSE daemon: no FUSE mount (bindfs missing or mounting refused)"
else
  # Other tests may run bindfs at the same time: ours is the one over this folder.
  fuse_daemon=$(pgrep -n -f "bindfs -o direct_io $folder/fuse-under")
  for way in stopped-fuse-daemon-in-a-call stopped-fuse-daemon-between-calls; do
    rm -f copy.bin
    # Between calls, the copy sleeps for 5 s before each.
    [[ $way == *in-a-call ]] && delay=100 || delay=5000
    start "$delay" && start_copy fuse/source.bin copy.bin || {
      stop_program
      continue
    }
    kill -STOP "$fuse_daemon"
    if [[ $way == *in-a-call ]]; then
      # The copy's next call reaches the daemon and waits there.
      for ((tries = 0; tries < 50; tries++)); do
        grep -q request_wait_answer /proc/"$pid"/task/*/wchan 2>/dev/null && break
        sleep 0.1
      done
    fi
    wmctrl -i -c "$id"
    # A thread waiting on the daemon holds the process until the daemon answers; the window
    # and the partial copy are gone before that.
    for ((tries = 0; tries < 60; tries++)); do
      [[ ! -e copy.bin ]] && ! xdotool search --onlyvisible --name '^ルミナカ$' >/dev/null 2>&1 && break
      sleep 0.1
    done
    xdotool search --onlyvisible --name '^ルミナカ$' >/dev/null 2>&1 &&
      fail "$way: the window stayed for more than 6 s"
    [[ -e copy.bin ]] && fail "$way: the partial copy was left behind"
    kill -CONT "$fuse_daemon"
    program_end 50 || fail "$way: exit code $status, expected 0 once the daemon answered"
  done
  kill -CONT "$fuse_daemon"
  fuse_daemon=
  umount fuse
  cmp -s source.bin fuse-under/source.bin || fail "stopped FUSE daemon: the source changed"
fi

finish "x11 stop: closed 5 ways and by 3 signals during a copy, exit 0 within 2 s, no partial copy; Esc stops and the window copies again; idle signals exit 0, ignored ones stay ignored; what it starts has no signal blocked and ends on SIGTERM; a long call, the end of the X server and a stopped FUSE daemon (in a call, between calls) leave nothing"
