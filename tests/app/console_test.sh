#!/usr/bin/env bash
# The editing console, in a real terminal: sdlsim runs in a private tmux
# server; keys are typed with send-keys and the screen is read with
# capture-pane.  Every wait has a deadline; the server is killed at the end,
# also on failure.
#
#   console_test.sh CASE SDLSIM KIT_SDLSIM [ROUTER VDV]
#
# SDLSIM is the simulator, KIT_SDLSIM the simulator on test-kit models (its
# "ticker" has a timer that fires for ever); ROUTER and VDV, the message
# router and its scripted client, for the cases of a simulator connected as
# a tool.
set -uo pipefail

CASE=$1
SDLSIM=$2
KIT_SDLSIM=$3
ROUTER=${4:-}
VDV=${5:-}
ROUTER_PID=0

WORK=$(mktemp -d "${TMPDIR:-/tmp}/sdlsim-console.XXXXXX")
SOCKET="sdlsim-console-$CASE-$$"
TMUX_CMD=(tmux -L "$SOCKET" -f /dev/null)

# Kills the programs running in the panes of one session (of all sessions
# when none is named).  A program still running when its terminal goes
# would end on the hangup; the leak checker of a sanitizer build can then
# hang for good at the exit, spinning.  So programs are killed before their
# session or the server goes.
kill_programs() {
  local pane panes
  if [ $# -gt 0 ]; then
    panes=$("${TMUX_CMD[@]}" list-panes -s -t "$1" -F '#{pane_pid}' 2>/dev/null)
  else
    panes=$("${TMUX_CMD[@]}" list-panes -a -F '#{pane_pid}' 2>/dev/null)
  fi
  for pane in $panes; do
    pkill -KILL -P "$pane" >/dev/null 2>&1
  done
}

cleanup() {
  kill_programs
  "${TMUX_CMD[@]}" kill-server >/dev/null 2>&1
  ((ROUTER_PID > 0)) && kill -KILL "$ROUTER_PID" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($CASE): $*"
  echo "--- screen ---"
  screen
  exit 1
}

RUN=0  # the number of the session that runs the program
screen() { "${TMUX_CMD[@]}" capture-pane -t "run$RUN" -p -J -S -1000 2>/dev/null; }

# Starts a program in a new session of 100x40 characters, in the work
# directory, with HOME and the data directory there (the history file).
# The pane stays after the program ends, which prints a marker.  A session
# that only waits keeps the server up while programs are started again.
start() {
  if ((RUN == 0)); then
    "${TMUX_CMD[@]}" new-session -d -s keeper "sleep 600" || fail "tmux did not start"
  else
    kill_programs "run$RUN"
    "${TMUX_CMD[@]}" kill-session -t "run$RUN" >/dev/null 2>&1
  fi
  RUN=$((RUN + 1))
  "${TMUX_CMD[@]}" new-session -d -s "run$RUN" -x 100 -y 40 -c "$WORK" \
    "env HOME='$WORK' XDG_DATA_HOME='$WORK/data' TERM=xterm $*; echo '[program ended]'; sleep 600" ||
    fail "tmux did not start"
}

# Waits (at most 10 s) until the screen matches the extended regular
# expression.
wait_for() {
  local pattern=$1 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    screen | grep -Eq -- "$pattern" && return 0
    sleep 0.1
  done
  fail "no match for: $pattern"
}

# The number of lines of the screen that match.
count() { screen | grep -Ec -- "$1"; }

# Waits (at most 10 s) until that number is $2.
wait_count() {
  local deadline=$((SECONDS + 10))
  while (( $(count "$1") != $2 )); do
    ((SECONDS < deadline)) || fail "not $2 lines match: $1"
    sleep 0.1
  done
}

keys() { "${TMUX_CMD[@]}" send-keys -t "run$RUN" "$@"; }
text() { "${TMUX_CMD[@]}" send-keys -t "run$RUN" -l -- "$1"; }

# The process id of the program in the pane (env executes it).
program_pid() {
  local shell
  shell=$("${TMUX_CMD[@]}" display-message -t "run$RUN" -p '#{pane_pid}')
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    local child
    child=$(pgrep -P "$shell" -x "$(basename "$1")" | head -1)
    [ -n "$child" ] && { echo "$child"; return 0; }
    sleep 0.1
  done
  return 1
}

# CPU time (clock ticks) used by a process so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

PROMPT_EMPTY='^Command : *$'

# The router, on a port of its own choice with a new private runtime
# directory in the work directory (what the simulator and vdv find it by).
start_router() {
  VEDEVEVARE_DIR=$(mktemp -d "$WORK/router.XXXXXX") || fail "no runtime directory"
  export VEDEVEVARE_DIR
  unset POSTPID qdrpostpid POSTHOST POSTPORT POSTDEBUG
  "$ROUTER" -p 0 >"$WORK/router.out" 2>&1 &
  ROUTER_PID=$!
  disown "$ROUTER_PID"  # killed at the end without a word from the shell
  local deadline=$((SECONDS + 10))
  until grep -q '^vedevevare pid' "$WORK/router.out"; do
    ((SECONDS < deadline)) || fail "the router did not start: $(cat "$WORK/router.out")"
    sleep 0.1
  done
}

# vdv, bounded: its own waits end after 5 s.
vdv() { timeout 20 "$VDV" "$@"; }

# Starts the router and a connected simulator idle at its prompt in the
# pane; SIM is then its pid as a tool.
start_connected() {
  start_router
  start env VEDEVEVARE_DIR="$VEDEVEVARE_DIR" "$SDLSIM"
  wait_for '^Connected with the Vedevevare\.$'
  wait_for "$PROMPT_EMPTY"
  SIM=$(vdv tools | awk '$2 == 26000 { print $1 }')
  [ -n "$SIM" ] || fail "the router lists no simulator"
}

case "$CASE" in
  complete)
    # Command names and what a command asks next.
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Ou"; keys Tab
    wait_for '^Command : Output$'
    text "-T"; keys Tab
    wait_for '^Command : Output-To *$'
    keys Tab
    wait_for '^Command : Output-To Auth_param *$'
    # Several signals: listed below the line, which is drawn again.
    keys C-u; text "Output-Internal "; keys Tab
    wait_for 'Auth_param +Digest'
    wait_for '^Command : Output-Internal *$'
    # A command's own prompt completes from its "?" list.
    keys C-u; text "Output-None"; keys Enter
    wait_for '^Process name : *$'
    text "dig"; keys Tab
    wait_for '^Process name : digest_request *$'
    keys Enter
    wait_for 'Output-None'
    # A file name.
    echo "Now" > "$WORK/now_commands.com"
    keys C-u; text "Include-File now_c"; keys Tab
    wait_for '^Command : Include-File now_commands.com *$'
    keys Enter
    wait_for '^Now = 0.0000'
    ;;

  history)
    # Lines typed are recalled with Up, also after a restart; lines read
    # from a pipe are not added.
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Now"; keys Enter
    wait_for '^Now = 0.0000'
    text "Show-Versions"; keys Enter
    wait_for 'library, version'
    text "Exit"; keys Enter
    wait_for '\[program ended\]'
    history="$WORK/data/sdlsim/history"
    [ -f "$history" ] || fail "no history file at $history"
    before=$(cat "$history")
    printf 'Now\nSet-Trace 1\nExit\n' | env HOME="$WORK" XDG_DATA_HOME="$WORK/data" "$SDLSIM" -noqdr >/dev/null
    [ "$(cat "$history")" = "$before" ] || fail "input from a pipe went into the history"
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    keys Up
    wait_for '^Command : Exit *$'
    keys Up Up
    wait_for '^Command : Now *$'
    keys Enter
    wait_for '^Now = 0.0000'
    # Ctrl-R recalls the last line that holds the text before the cursor.
    text "Ver"; keys C-r
    wait_for '^Command : Show-Versions *$'
    # A history file that holds a line of 20,000 characters (as one written
    # before long lines were left out): that line is dropped at the start,
    # the others are recalled in their order.
    kill_programs "run$RUN"
    { echo '_HiStOrY_V2_'; echo 'Now'; head -c 20000 /dev/zero | tr '\0' 'a'; echo; echo 'Show-Versions'; } > "$history"
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    keys Up
    wait_for '^Command : Show-Versions *$'
    keys Up
    wait_for '^Command : Now *$'
    ;;

  ctrl_c_prompt)
    # Ctrl-C drops the line being typed; the program goes on.
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Exi"
    wait_for '^Command : Exi *$'
    keys C-c
    wait_for '^Command : Exi\^C'
    wait_for "$PROMPT_EMPTY"
    text "Now"; keys Enter
    wait_for '^Now = 0.0000'
    # At an empty line too.
    keys C-c
    wait_for '^Command : \^C'
    text "Now"; keys Enter
    deadline=$((SECONDS + 10))
    while (( $(count '^Now = 0.0000') < 2 )); do
      ((SECONDS < deadline)) || fail "the program did not go on"
      sleep 0.1
    done
    screen | grep -q '\[program ended\]' && fail "the program ended"
    ;;

  ctrl_c_run)
    # Ctrl-C stops a run that never ends by itself (a timer that is set
    # again in every transition).
    start "$KIT_SDLSIM" ticker -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Go-Forever"; keys Enter
    wait_for 'SET on timer Tick'
    sleep 0.5
    keys C-c
    wait_for '^Execution interrupted by user'
    wait_for "$PROMPT_EMPTY"
    text "Now"; keys Enter
    wait_for '^Now = [1-9][0-9]*\.0000'
    ;;

  proceed_idle)
    # Proceed-To-Timer with nothing that can happen waits without using the
    # processor; a typed line stops it and is the next command.
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Output-To Auth_param 'a' 'b' 'c' 'd' 'e' 'f' digest_request"; keys Enter
    wait_for '^Signal Auth_param was sent'
    text "Proceed-To-Timer"; keys Enter
    pid=$(program_pid "$SDLSIM") || fail "no program process"
    sleep 0.5
    first=$(cpu_ticks "$pid")
    sleep 2
    used=$(( $(cpu_ticks "$pid") - first ))
    # A busy wait uses about 200 ticks in 2 s.
    [ "$used" -le 10 ] || fail "the idle run used $used clock ticks in 2 s"
    text "Now"; keys Enter
    wait_for '^Execution interrupted by user'
    wait_for '^Command : Now *$'
    wait_for '^Now = 0.0000'
    ;;

  ctrl_c_include)
    # An include file that includes itself as its last line runs on until
    # Ctrl-C closes it; the console is read again.
    printf 'Now\nInclude-File loop.com\n' > "$WORK/loop.com"
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    text "Include-File loop.com"; keys Enter
    sleep 0.5
    keys C-c
    wait_for '^Include files closed by interrupt'
    wait_for "$PROMPT_EMPTY"
    text "Show-Versions"; keys Enter
    wait_for 'library, version'
    ;;

  sigterm_log)
    # SIGTERM and SIGHUP end the program through its normal exit: a log
    # being written by a run holds every line written before, whole.  Killed
    # at once, the program would lose the part of the log still buffered
    # (and cut it at a buffer's end, amid a line).
    for signal in TERM HUP; do
      rm -f "$WORK/run.log"
      start "$KIT_SDLSIM" ticker -noqdr
      wait_for "$PROMPT_EMPTY"
      text "Log-On run.log"; keys Enter
      wait_for "$PROMPT_EMPTY"
      text "Go-Forever"; keys Enter
      wait_for 'SET on timer Tick'
      sleep 0.5
      pid=$(program_pid "$KIT_SDLSIM") || fail "no program process"
      kill -s "$signal" "$pid"
      wait_for '\[program ended\]'
      size=$(stat -c %s "$WORK/run.log")
      ((size > 100000)) || fail "SIG$signal: the log holds only $size bytes"
      [ "$(tail -c 1 "$WORK/run.log" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "SIG$signal: the log ends amid a line: $(tail -c 80 "$WORK/run.log")"
      grep -q '^Command : Go-Forever' "$WORK/run.log" || fail "SIG$signal: the log lacks its first lines"
      tail -n 1 "$WORK/run.log" | grep -q '^\*' || fail "SIG$signal: the log's last line is no trace line"
    done
    ;;

  tool_run)
    # A tool's command runs at once while the console waits at the prompt,
    # which takes no processor time.
    start_connected
    pid=$(program_pid "$SDLSIM") || fail "no program process"
    first=$(cpu_ticks "$pid")
    sleep 2
    used=$(( $(cpu_ticks "$pid") - first ))
    [ "$used" -le 10 ] || fail "the idle prompt used $used clock ticks in 2 s"
    out=$(vdv run "$SIM" Now) || fail "vdv run failed: $out"
    [ "$out" = "Now = 0.0000" ] || fail "vdv run answered: $out"
    ;;

  tool_half_line)
    # A half-typed line survives a tool's command: the command runs and
    # prints, then the prompt and the line come back and are typed on.
    start_connected
    text "Output-N"
    wait_for '^Command : Output-N *$'
    out=$(vdv send "$SIM" 18101 "Set-Trace 1" wait 18201) || fail "vdv send failed: $out"
    wait_for '^Default trace set to 1$'
    out=$(vdv run "$SIM" Now) || fail "vdv run failed: $out"
    [ "$out" = "Now = 0.0000" ] || fail "vdv run answered: $out"
    wait_count '^Command : Output-N *$' 3
    text "one"; keys Enter
    wait_for '^Command : Output-None *$'
    wait_for '^Process name : *$'
    ;;

  tool_stop)
    # A stop request ends the simulator from its prompt, after the reply,
    # also right behind a command from a tool (which is run first: the
    # messages behind a command wait until it has been read).
    start_connected
    text "No"
    out=$(vdv send "$SIM" 18101 "Now" wait 18201) || fail "vdv send failed: $out"
    out=$(vdv send "$SIM" 3101 1 wait 3201) || fail "vdv send failed: $out"
    [ "$out" = "3201 $SIM 1 " ] || fail "3101 answered: $out"
    wait_for '^Now = 0\.0000'
    wait_for '\[program ended\]'
    ;;

  tool_lost)
    # The router's end is told at once, also right behind a command from a
    # tool; the prompt comes back, with the line typed, which goes on
    # stand-alone.
    for typed in "" "No"; do
      start_connected
      [ -n "$typed" ] && text "$typed"
      wait_for "^Command : $typed *\$"
      out=$(vdv send "$SIM" 18101 "Now" wait 18201) || fail "vdv send failed: $out"
      wait_for '^Now = 0\.0000'
      kill -KILL "$ROUTER_PID"
      ROUTER_PID=0
      wait_for '^Lost contact with the Vedevevare\. Running stand-alone\.$'
      wait_count "^Command : $typed *\$" 3
      if [ -n "$typed" ]; then text "w"; else text "Now"; fi
      keys Enter
      wait_for '^Command : Now *$'
      wait_count '^Now = 0\.0000' 2
    done
    ;;

  tool_readme)
    # The README's session with the simulator as a tool, in a terminal.
    start_connected
    wait_for '^Welcome to the ZOD IVUVAVARE\. Simulating system digest_request\.$'
    vdv tools | grep -q " 98000\$" || fail "vdv is not listed as a tool"
    out=$(vdv send "$SIM" 18101 "Output-To Auth_param ('alice', 'realm', 'pw', 'REGISTER', 'example.com', 'n1') digest_request" wait 18201) ||
      fail "vdv send failed: $out"
    [ "$out" = "18201 $SIM 2 0" ] || fail "18101 answered: $out"
    wait_for '^Signal Auth_param was sent'
    out=$(vdv run "$SIM" Go) || fail "vdv run Go failed: $out"
    [ "$(printf '%s\n' "$out" | sed -n 2,3p)" = "$(printf '*** TRANSITION START\n*      PId    : digest_request:1')" ] ||
      fail "the trace of Go begins: $(printf '%s\n' "$out" | head -4)"
    printf '%s\n' "$out" | grep -q '^\*   OUTPUT of Digest to env:1' || fail "the trace of Go has no output of Digest"
    out=$(vdv run "$SIM" "[1 Auth_param") || fail "vdv run [1 failed: $out"
    [ "$(printf '%s\n' "$out" | head -6 | tr '\n' ' ')" = "1.(charstring) 2.(charstring) 3.(charstring) 4.(charstring) 5.(charstring) 6.(charstring) " ] ||
      fail "the parameter sorts: $out"
    out=$(vdv send "$SIM" 3101 1 wait 3201) || fail "vdv send 3101 failed: $out"
    wait_for '\[program ended\]'
    ;;

  paste)
    # A long pasted line, with a second paste at its start (the editor draws
    # the line again for each character typed amid it: the square of its
    # length), then a paste of junk: bytes of every value but the terminal's
    # own keys (Ctrl-C, Ctrl-D, Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q) and the line
    # ends, many of them no valid UTF-8.  Its first keys recall the last line
    # (Ctrl-P) and search the history (Ctrl-R) for a character it lacks;
    # the editor's own search of a line costs the square of its length at
    # each key, minutes for a line of 20,000 characters.  The program must use the processor
    # only a little after the paste, and Ctrl-C must drop the junk typed, so
    # that "Now" is the next command.
    start "$SDLSIM" -noqdr
    wait_for "$PROMPT_EMPTY"
    pid=$(program_pid "$SDLSIM") || fail "no program process"
    head -c 20000 /dev/zero | tr '\0' 'a' > "$WORK/long.txt"
    head -c 20000 /dev/zero | tr '\0' 'b' > "$WORK/start.txt"
    { printf '\020\022\304\321'
      LC_ALL=C awk 'BEGIN {
        srand(35)
        split("3 4 10 13 17 19 26 28", keys, " ")
        for (i in keys) skip[keys[i] + 0] = 1
        for (n = 0; n < 3000; ) {
          c = int(rand() * 255) + 1
          if (c in skip) continue
          printf "%c", c
          n++
        }
      }'
    } > "$WORK/junk.bin"
    "${TMUX_CMD[@]}" load-buffer -b long "$WORK/long.txt" || fail "tmux load-buffer"
    "${TMUX_CMD[@]}" paste-buffer -b long -t "run$RUN" || fail "tmux paste-buffer"
    keys C-a
    "${TMUX_CMD[@]}" load-buffer -b start "$WORK/start.txt" || fail "tmux load-buffer"
    "${TMUX_CMD[@]}" paste-buffer -b start -t "run$RUN" || fail "tmux paste-buffer"
    keys Enter
    # The line is kept at 10,000 characters, one more than the monitor reads.
    wait_for '^Input line too long'
    wait_for '^Command was not found: a'
    wait_for "$PROMPT_EMPTY"
    "${TMUX_CMD[@]}" load-buffer -b junk "$WORK/junk.bin" || fail "tmux load-buffer"
    "${TMUX_CMD[@]}" paste-buffer -b junk -t "run$RUN" || fail "tmux paste-buffer"
    sleep 2
    first=$(cpu_ticks "$pid")
    sleep 10
    used=$(( $(cpu_ticks "$pid") - first ))
    # Spinning uses about 1,000 ticks in 10 s.
    [ "$used" -le 300 ] || fail "the program used $used clock ticks in the 10 s after a paste"
    # Ctrl-C also throws away what the terminal holds, and on a loaded
    # machine it may be handled after "Now" was typed: so Ctrl-C and "Now"
    # are tried again, three times in all, before the case fails.
    answered=0
    for attempt in 1 2 3; do
      keys C-c
      sleep 0.5
      text "Now"; keys Enter
      deadline=$((SECONDS + 10))
      while ((SECONDS < deadline)); do
        if screen | grep -aq '^Now = 0\.0000'; then answered=1; break; fi
        sleep 0.1
      done
      ((answered)) && break
    done
    ((answered)) || fail "no answer to Now after Ctrl-C"
    history="$WORK/data/sdlsim/history"
    grep -q 'aaaaaaaaaa' "$history" && fail "the history keeps the long line"
    ;;

  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($CASE)"
