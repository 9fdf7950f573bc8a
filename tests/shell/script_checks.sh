# What the shell's script tests share: a count of failed checks, the program under test in $pid,
# and a private X session, all ended on every way out of the script. Source this file; it
# defines, besides the functions of scripts/x_session.sh:
#   fail MESSAGE...   report a failed check and count it; the script goes on
#   on_exit COMMAND   run COMMAND too when the script ends, before the X session ends
#   stop_program      end the program in $pid: SIGTERM, SIGKILL after 10 s
#   program_end       wait up to 10 s for the program in $pid to end; its exit code goes to
#                     $status ("running" if it had to be killed); true only for exit code 0
#   check_signal_masks WHEN
#                     fail unless the thread that runs the copy (busy-work) holds SIGTERM, SIGINT
#                     and SIGHUP blocked, so that none interrupts the copy, and no other thread
#                     does: any other may start a process, which would inherit them blocked
#   finish SUMMARY    exit 1 if a check failed, else print the summary
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_session.sh"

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
  local command
  for command in "${exit_commands[@]}"; do
    eval "$command"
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
  local tries
  for ((tries = 0; tries < 100; tries++)); do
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

finish() {
  ((failures == 0)) || exit 1
  echo "$1"
}
