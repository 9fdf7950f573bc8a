# What the shell's script tests share: a count of failed checks, the program under test in $pid,
# and a private X session, all ended on every way out of the script. Source this file; it
# defines, besides the functions of scripts/x_session.sh:
#   fail MESSAGE...   report a failed check and count it; the script goes on
#   on_exit COMMAND   run COMMAND too when the script ends, before the X session ends and before
#                     the commands given earlier
#   stop_program      end the program in $pid: SIGTERM, SIGKILL after 10 s
#   program_end [TENTHS]
#                     wait up to TENTHS tenths of a second (10 s unless given) for the program
#                     in $pid to end; its exit code goes to $status ("running" if it had to be
#                     killed); true only for exit code 0
#   check_signal_masks WHEN
#                     fail unless the thread that runs the copy (busy-work) holds SIGTERM, SIGINT
#                     and SIGHUP blocked, so that none interrupts the copy, and no other thread
#                     does: any other may start a process, which would inherit them blocked
#   start_window COMMAND...
#                     start COMMAND (the program, with env settings before it if need be) in
#                     the background, its pid in $pid; wait for its window, framed at its usual
#                     size, its id in $id and its outer geometry in $placed, and activate it;
#                     false, with a failed check, where no window appeared
#   type_paths SOURCE DESTINATION
#                     type the two paths into the focused source box and the destination box
#   plug_in_stick FOLDER BYTES-PER-SECOND
#                     an ext4 stick of 128 MiB at FOLDER/stick: a loop device writing straight
#                     to the disk under its image, marked removable and its writes throttled;
#                     needs root and a mount namespace of the script's own; false where the
#                     machine refuses, with the reason in $refusal; undone when the script ends
#   in_own_mounts WHAT SCRIPT ARGUMENT...
#                     unless this already runs so, run SCRIPT again as root in a mount namespace
#                     of its own under a session bus of its own, and end with its exit code; as
#                     another user, say that WHAT was skipped and end with exit code 0
#   weston_start SOCKET [SHELL]
#                     start weston, headless, with SHELL (its desktop shell unless given) and
#                     no X server, at SOCKET
#                     in the X session's runtime folder, its pid in $weston; ended with the script
#   press_until SECONDS CONDITION KEY...
#                     press the keys, again each second, until the command CONDITION succeeds,
#                     for SECONDS at most; false where it never did
#   atspi_wait ARGUMENT...
#                     scripts/atspi_wait.py on the running luminaka: SECONDS CONDITION...
#   finish SUMMARY    exit 1 if a check failed, else print the summary
script_checks_folder=$(dirname "${BASH_SOURCE[0]}")
source "$script_checks_folder/../../scripts/x_session.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

pid=
exit_commands=()
on_exit() {
  exit_commands+=("$1")
}
end_script() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  local index
  # The last first: what was set up later may stand on what was set up before it.
  for ((index = ${#exit_commands[@]} - 1; index >= 0; index--)); do
    eval "${exit_commands[index]}"
  done
  x_session_stop
}
trap end_script EXIT

stop_program() {
  local tries
  kill "$pid" 2>/dev/null
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

program_end() {
  local tenths=${1:-100} tries
  for ((tries = 0; tries < tenths; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    stop_program
    status=running
    return 1
  fi
  wait "$pid"
  status=$?
  pid=
  ((status == 0))
}

check_signal_masks() {
  local when=$1 task blocked name copying=0
  # Bit n-1 of the mask stands for signal n: SIGHUP 1, SIGINT 2, SIGTERM 15.
  local held=$(((1 << 0) | (1 << 1) | (1 << 14)))
  for task in /proc/"$pid"/task/*; do
    # A thread that ended meanwhile has nothing to show.
    blocked=$(awk '$1 == "SigBlk:" { print $2 }' "$task/status" 2>/dev/null) || continue
    [[ -n $blocked ]] || continue
    name=$(cat "$task/comm" 2>/dev/null)
    if [[ $name == busy-work ]]; then
      copying=$((copying + 1))
      (((16#$blocked & held) == held)) ||
        fail "$when: the copying thread can be interrupted by termination signals (SigBlk $blocked)"
    elif (((16#$blocked & held) != 0)); then
      fail "$when: thread $name blocks termination signals (SigBlk $blocked); what it starts would too"
    fi
  done
  ((copying == 1)) || fail "$when: $copying copying threads, expected 1; the check proves nothing"
}

start_window() {
  "$@" &
  pid=$!
  id=$(x_wait_window 'ルミナカ' 20) || {
    fail "${way:+$way: }no window titled ルミナカ appeared"
    return 1
  }
  placed=$(x_wait_outer_size "$id" 362 261)
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
}

# The source box has the focus with its hint selected, so typing replaces it; Tab goes on to
# the destination box, and its hint is selected too.
type_paths() {
  xdotool type --delay 10 "$1"
  xdotool key Tab
  xdotool type --delay 10 "$2"
}

stick_loop=
stick_rules=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
plug_in_stick() {
  local folder=$1 rate=$2
  on_exit '[[ -n $stick_loop ]] && { echo "$(cat /sys/block/${stick_loop#/dev/}/dev) 0" >"$stick_rules";
    umount -l "'"$folder"'/stick"; losetup -d "$stick_loop"; }'
  refusal="the stick's image could not be made"
  truncate -s 128M "$folder/stick.img"
  mkfs.ext4 -q -F "$folder/stick.img" || return 1
  stick_loop=$(losetup --find --show --direct-io=on "$folder/stick.img") || {
    refusal="no loop device"
    stick_loop=
    return 1
  }
  refusal="the stick could not be marked removable and mounted"
  echo 1 >"$folder/removable"
  mount --bind "$folder/removable" "/sys/block/${stick_loop#/dev/}/removable" || return 1
  mkdir "$folder/stick"
  mount "$stick_loop" "$folder/stick" || return 1
  refusal="no block throttle at $stick_rules"
  echo "$(cat "/sys/block/${stick_loop#/dev/}/dev") $rate" >"$stick_rules" 2>/dev/null || return 1
  refusal=
}

in_own_mounts() {
  local what=$1
  shift
  [[ -n ${SCRIPT_IN_OWN_MOUNTS:-} ]] && return 0
  if [[ $(id -u) != 0 ]]; then
    echo "SKIP: $what: loop devices, mounts and the block throttle need root"
    exit 0
  fi
  # A chroot whose root is no mount point refuses to make the namespace's mounts private.
  local refusal
  if ! refusal=$(unshare -m --propagation private true 2>&1); then
    echo "SKIP: $what: the machine refuses a mount namespace of the script's own: $refusal"
    exit 0
  fi
  exec env SCRIPT_IN_OWN_MOUNTS=1 unshare -m --propagation private \
    dbus-run-session -- bash "$@" 2> >(grep -v 'fd limit' >&2)
}

weston=
weston_start() {
  local socket=$1 tries
  on_exit '[[ -n $weston ]] && kill "$weston" 2>/dev/null && wait "$weston" 2>/dev/null'
  weston --backend=headless-backend.so --shell="${2:-desktop-shell.so}" --socket="$socket" \
    --idle-time=0 >"$X_SESSION_DIR/weston.log" 2>&1 &
  weston=$!
  for ((tries = 0; tries < 100; tries++)); do
    [[ -S $XDG_RUNTIME_DIR/$socket ]] && return 0
    sleep 0.1
  done
  cat "$X_SESSION_DIR/weston.log" >&2
  fail "weston did not start"
  return 1
}

# Starts the test's own notification server (notification_server.py LOG [ARGUMENTS]) on the
# session bus and waits until it owns its name; sets server to its process id.
notification_server_start() {
  local tries
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/notification_server.py" "$@" &
  server=$!
  on_exit '[[ -n $server ]] && kill "$server" 2>/dev/null'
  for ((tries = 0; tries < 100; tries++)); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
      grep -q 'boolean true' && return 0
    sleep 0.1
  done
  return 1
}

# A window just shown may miss the keys pressed at once: on a busy machine the window manager and
# the program can take a moment to make it the one that receives them, and nothing tells when.
press_until() {
  local seconds=$1 condition=$2 tries
  shift 2
  for ((tries = 0; tries < seconds * 10; tries++)); do
    ((tries % 10 == 0)) && xdotool key --clearmodifiers "$@"
    sleep 0.1
    eval "$condition" && return 0
  done
  return 1
}

atspi_wait() {
  /usr/bin/python3 "$script_checks_folder/../../scripts/atspi_wait.py" luminaka "$@"
}

finish() {
  ((failures == 0)) || exit 1
  echo "$1"
}
