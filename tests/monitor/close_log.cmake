# Closing a log that cannot be written (/dev/full is a disk that is always
# full): the close reports its error and the program ends normally.  Using
# the closed file afterwards does not fail every time, so each case runs
# several times.
#   cmake -DSDLSIM=<path> -DWORKDIR=<dir> -P close_log.cmake
set(runs 12)
file(MAKE_DIRECTORY ${WORKDIR})

# case name; input; error line the close prints
set(cases
  "log-off|Log-On /dev/full\nNow\nLog-Off\nNow\n|Error closing Interaction Logfile"
  "quit|Log-On /dev/full\nNow\nQuit\ny\n|Error closing Interaction Logfile"
  "end-of-input|Log-On /dev/full\nNow\n|Error closing Interaction Logfile"
  "command-log-off|Command-Log-On /dev/full\nNow\nCommand-Log-Off\nNow\n|Error closing Command Logfile"
  "command-log-at-end|Command-Log-On /dev/full\nNow\n|Error closing Command Logfile"
  "both-at-end|Command-Log-On /dev/full\nLog-On /dev/full\nNow\n|Error closing Command Logfile")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 input)
  list(GET fields 2 error)
  string(REPLACE "\\n" "\n" input "${input}")
  file(WRITE ${WORKDIR}/${name}.in "${input}")
  foreach(run RANGE 1 ${runs})
    execute_process(COMMAND ${SDLSIM} -noqdr INPUT_FILE ${WORKDIR}/${name}.in
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                    WORKING_DIRECTORY ${WORKDIR} TIMEOUT 20)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}, run ${run}: sdlsim ended with ${status}\n${out}${err}")
    endif()
    string(REGEX MATCHALL "${error}\n" found "${out}")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${name}, run ${run}: \"${error}\" printed ${count} times\n${out}")
    endif()
  endforeach()
endforeach()
message(STATUS "every failing log close reported once, every run ended normally")
