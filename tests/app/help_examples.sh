#!/bin/bash
# Every example of the help manual works when typed.  A section of the
# help file ends with "Example:  <command line>", possibly followed by
# more command lines indented to the same column, typed in that order
# (a section whose command cannot act on the digest system has none).
# For every section of a command that the simulator has stand-alone, the
# lines are typed into a fresh sdlsim -noqdr on the digest system (in an
# empty working directory) and its output must hold no error message.  And
# "Help <command>" must show the section that names the command.
#   help_examples.sh <sdlsim> <directory of help_sct.hlp> <work directory>
set -u
sdlsim=$(realpath "$1")
helpdir=$(realpath "$2")
work=$(realpath -m "$3")
help=$helpdir/help_sct.hlp
rm -rf "$work"
mkdir -p "$work"
export QDRSCTHELP=$helpdir
unset QDRDIR

# What the monitor prints when a command, a name or a value is wrong, or
# the state does not allow what was asked.  (The digest system has no
# timers, so "The timer queue is empty" is List-Timer's normal answer.)
errors='was not found|ambiguous|[Ii]llegal|No symbol|not found|Error|not allowed|may not|[Nn]ot possible'
errors+='|[Cc]annot|[Cc]ould not|Sorry|Invalid|not active|too large|[Tt]oo many|[Mm]issing|No active'
errors+='|No name|not changed|not assigned|No scope|No process|No path|No possible|No signal|No transition'
errors+='|No breakpoint|No graphical|No MSC-Log|No spontaneous|No variable|should|input port is empty'
errors+='|ready queue is empty|Only one entry|Type help|Wrong|less than|only allowed|no longer exists'
errors+='|already active|not in valid|NOTE!|Default name'

run() {  # run <directory> <input file>: sdlsim's output
  (cd "$1" && timeout 60 "$sdlsim" -noqdr < "$2" 2>&1)
}

# Commands that need the tool router, as the overview marks them.
printf 'Help\n' > "$work/overview.in"
linkonly=$(run "$work" "$work/overview.in" | sed -n 's/^\([^ ]*\) *(needs the Vedevevare)$/\1/p')
if [ -z "$linkonly" ]; then
  echo "the overview marks no command as needing the router"
  exit 1
fi

# The sections: number, the command (first word of the synopsis line), the
# synopsis line and the example lines, one record per section.
awk -v out="$work" '
  function flush() {
    if (number != "") printf "%s\t%s\t%s\t%s\n", number, command, synopsis, examples > (out "/sections")
    number = ""; examples = ""; inExample = 0
  }
  /^#[0-9]+$/ { flush(); number = substr($0, 2); getline; synopsis = $0; command = $1; next }
  /^#/ { flush(); next }
  number != "" && /^Example:  / { examples = substr($0, 11); inExample = 1; next }
  number != "" && inExample && /^          [^ ]/ { examples = examples "\001" substr($0, 11); next }
  { inExample = 0 }
  END { flush() }
' "$help"

failed=0
checked=0
: > "$work/help.in"
while IFS=$'\t' read -r number command synopsis examples; do
  [ "$number" = 998 ] && continue
  printf 'Help %s\n' "$command" >> "$work/help.in"
  if grep -qxF -- "$command" <<< "$linkonly"; then continue; fi
  [ -z "$examples" ] && continue
  dir="$work/$number"
  mkdir -p "$dir"
  tr '\001' '\n' <<< "$examples" > "$work/$number.in"
  output=$(run "$dir" "$work/$number.in")
  printf "%s\n" "$output" > "$work/$number.out"
  status=$?
  checked=$((checked + 1))
  bad=$(grep -E -- "$errors" <<< "$output")
  # An example answers every question it raises: the input may end only
  # at the command prompt.
  if grep -q "End-Of-File found" <<< "$output" && ! grep -qx "Command : End-Of-File found, terminating ..." <<< "$output"; then
    bad+=$'\n'"left waiting for an answer: $(grep "End-Of-File found" <<< "$output")"
  fi
  if [ $status -ne 0 ] || [ -n "$bad" ]; then
    failed=1
    echo "Example of #$number $command fails (exit status $status):"
    sed 's/^/  typed:  /' "$work/$number.in"
    sed 's/^/  output: /' <<< "$bad"
  fi
done < "$work/sections"

# Help <command> shows the section of that command (of the commands that
# are there stand-alone).
helped=$(run "$work" "$work/help.in")
while IFS=$'\t' read -r number command synopsis examples; do
  [ "$number" = 998 ] && continue
  if grep -qxF -- "$command" <<< "$linkonly"; then continue; fi
  if ! grep -qxF -- "Command : $synopsis" <<< "$helped"; then
    failed=1
    echo "Help $command does not show section #$number ($synopsis)"
  fi
done < "$work/sections"

if [ $checked -lt 50 ]; then
  echo "only $checked examples were found"
  exit 1
fi
[ $failed -eq 0 ] && echo "all $checked examples of the manual run without an error"
exit $failed
