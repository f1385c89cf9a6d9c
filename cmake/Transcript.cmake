# add_transcript_test(NAME <name> PROGRAM <target-or-path> INPUT <file> EXPECTED <file>
#                     [ARGS <args>...] [WORKDIR <dir>] [FILES <folder>]
#                     [OUTPUTS <written> <expected> ...] [ENVIRONMENT <VAR=value>...])
#
# Runs PROGRAM with standard input from INPUT and compares its standard output
# with EXPECTED.  In the expected file, a text between {{ and }} is a regular
# expression (ECMAScript) that stands for the varying part of a line, e.g.
# "Node {{[0-9]+}}".  Everything else must match exactly.  The program runs in
# WORKDIR (emptied first); FILES names a folder whose files are copied there
# first (include files, siminit.com).  OUTPUTS pairs a file that the program
# writes in WORKDIR with the expected file it is compared with (same rules);
# ENVIRONMENT sets variables for the program.  A line of INPUT that begins
# with "# " names the step formed by the lines after it; the program does not
# see it, and on a mismatch the report names the step whose output first
# differs.
function(add_transcript_test)
  cmake_parse_arguments(T "" "NAME;PROGRAM;INPUT;EXPECTED;WORKDIR;FILES" "ARGS;OUTPUTS;ENVIRONMENT" ${ARGN})
  if(TARGET ${T_PROGRAM})
    set(prog $<TARGET_FILE:${T_PROGRAM}>)
  else()
    set(prog ${T_PROGRAM})
  endif()
  if(NOT T_WORKDIR)
    set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.wd)
  endif()
  set(files)
  if(T_FILES)
    set(files --files ${T_FILES})
  endif()
  set(outputs)
  while(T_OUTPUTS)
    list(POP_FRONT T_OUTPUTS written expected)
    list(APPEND outputs --output ${written} ${expected})
  endwhile()
  add_test(NAME ${T_NAME}
           COMMAND transcript_runner
                   --input ${T_INPUT} --expected ${T_EXPECTED}
                   --workdir ${T_WORKDIR} ${files} ${outputs} -- ${prog} ${T_ARGS})
  # The program finds no message router: a runtime directory of its own
  # and no router settings, whatever runs on the machine.
  set(env "VEDEVEVARE_DIR=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.vdv" "POSTPID=" "POSTPORT=" ${T_ENVIRONMENT})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
endfunction()
