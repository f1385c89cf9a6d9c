# Round trip of Save-State and Restore-State on the digest_request system,
# over a table of moments of several runs.
#
# For every moment (the commands that lead to it):
#   run A: the commands, Save-State a.sta, then the continuation at trace 6;
#   run B: a fresh sdlsim: Restore-State a.sta, Save-State b.sta, then the
#          same continuation;
#   run C (moments between transitions): the commands, Save-State, then
#          Restore-State of that file in the same simulation, Save-State
#          c.sta, then the continuation.
# The saved files must be identical, and so must the traces of the
# continuations.
#   cmake -DSDLSIM=<path> -DWORKDIR=<dir> -P state_roundtrip.cmake
#
# In the tables a "|" separates command lines.

set(auth1 "Output-To Auth_param 'alice@example.com' 'example.org' 'secret' 'REGISTER' 'example.com' 'n1' digest_request")
set(auth2 "Output-To Auth_param 'bob' 'r' 'It''s' 'INVITE' 'b.org' 'n2' digest_request")
set(steps5 "Step-Symbol|Step-Symbol|Step-Symbol|Step-Symbol|Step-Symbol")

# name : commands : between transitions (restore in the same run too)
set(moments
  "start::1"
  "after_start:Next-Transition:1"
  "signal_waiting:Next-Transition|${auth1}:1"
  "two_signals_waiting:Next-Transition|${auth1}|${auth2}:1"
  "after_digest:Next-Transition|${auth1}|Next-Transition:1"
  "digest_and_one_more:Next-Transition|${auth1}|${auth2}|Next-Transition:1"
  "step_1:Next-Transition|${auth1}|Step-Symbol:0"
  "step_2:Next-Transition|${auth1}|Step-Symbol|Step-Symbol:0"
  "step_3:Next-Transition|${auth1}|Step-Symbol|Step-Symbol|Step-Symbol:0"
  "step_5:Next-Transition|${auth1}|${steps5}:0"
  "step_7:Next-Transition|${auth1}|${steps5}|Step-Symbol|Step-Symbol:0"
  "step_10:Next-Transition|${auth1}|${auth2}|${steps5}|${steps5}:0"
  "step_15:Next-Transition|${auth1}|${steps5}|${steps5}|${steps5}:0"
  "step_20:Next-Transition|${auth1}|${auth2}|${steps5}|${steps5}|${steps5}|${steps5}:0"
  "step_30:Next-Transition|${auth1}|${steps5}|${steps5}|${steps5}|${steps5}|${steps5}|${steps5}:0"
  "stopped_and_created:Next-Transition|Stop digest_request|Create digest_request null:1"
  "stopped_created_ran:Next-Transition|Stop digest_request|Create digest_request null|Next-Transition|${auth2}:1"
  "now_advanced:Next-Transition|Proceed-Until 7.5|${auth1}:1"
  "assigned:Next-Transition|Assign-Value (digest_request) realm 'x''y'|Assign-Value (digest_request) Sender env:1:1"
)
set(continuation "Go|${auth2}|Go|Now")

function(lines_of text out)
  string(REPLACE "|" "\n" text "${text}")
  if(NOT text STREQUAL "")
    set(text "${text}\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Runs sdlsim in the directory with the input; returns its output.
function(run_sdlsim dir input out)
  file(WRITE ${dir}/input.txt "${input}Quit\ny\n")
  execute_process(COMMAND ${SDLSIM} INPUT_FILE ${dir}/input.txt OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sdlsim in ${dir} ended with ${status}:\n${output}\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The part of a run's output from the trace setting on.
function(continued output out)
  string(FIND "${output}" "Default trace set to 6" at)
  if(at LESS 0)
    message(FATAL_ERROR "no continuation in:\n${output}")
  endif()
  string(SUBSTRING "${output}" ${at} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

function(same_file a b what)
  file(READ ${a} ta)
  file(READ ${b} tb)
  if(NOT ta STREQUAL tb)
    message(FATAL_ERROR "${what}: the state files differ\n--- ${a}\n${ta}\n--- ${b}\n${tb}")
  endif()
endfunction()

function(same_trace a b what)
  if(NOT a STREQUAL b)
    file(WRITE ${WORKDIR}/a.trace "${a}")
    file(WRITE ${WORKDIR}/b.trace "${b}")
    message(FATAL_ERROR "${what}: the continued traces differ\n--- original\n${a}\n--- restored\n${b}")
  endif()
endfunction()

lines_of("${continuation}" cont)
set(count 0)
foreach(moment IN LISTS moments)
  string(REGEX MATCH "^([^:]*):(.*):([01])$" matched "${moment}")
  set(name ${CMAKE_MATCH_1})
  lines_of("${CMAKE_MATCH_2}" prefix)
  set(between ${CMAKE_MATCH_3})
  set(dir ${WORKDIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/a ${dir}/b ${dir}/c)

  run_sdlsim(${dir}/a "${prefix}Save-State a.sta\nSet-Trace 6\n${cont}" out_a)
  if(NOT EXISTS ${dir}/a/a.sta)
    message(FATAL_ERROR "${name}: no state file written:\n${out_a}")
  endif()
  file(READ ${dir}/a/a.sta state)
  if(NOT state MATCHES "^! System digest_request\n" OR NOT state MATCHES "xSet RestoreDone\n$")
    message(FATAL_ERROR "${name}: state file without its first or last line:\n${state}")
  endif()
  continued("${out_a}" trace_a)

  file(COPY ${dir}/a/a.sta DESTINATION ${dir}/b)
  run_sdlsim(${dir}/b "Restore-State a.sta\nSave-State b.sta\nSet-Trace 6\n${cont}" out_b)
  same_file(${dir}/a/a.sta ${dir}/b/b.sta "${name} (restored in a new run)")
  continued("${out_b}" trace_b)
  same_trace("${trace_a}" "${trace_b}" "${name} (restored in a new run)")

  if(between)
    run_sdlsim(${dir}/c "${prefix}Save-State a.sta\nRestore-State a.sta\nSave-State c.sta\nSet-Trace 6\n${cont}" out_c)
    same_file(${dir}/c/a.sta ${dir}/c/c.sta "${name} (restored in the same run)")
    continued("${out_c}" trace_c)
    same_trace("${trace_a}" "${trace_c}" "${name} (restored in the same run)")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
message(STATUS "${count} moments saved, restored and continued alike")
