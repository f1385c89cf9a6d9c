# add_transcript_test(NAME <name> PROGRAM <target-or-path> INPUT <file> EXPECTED <file>
#                     [ARGS <args>...] [WORKDIR <dir>] [FILES <folder>])
#
# Runs PROGRAM with standard input from INPUT and compares its standard output
# with EXPECTED.  In the expected file, a text between {{ and }} is a regular
# expression (ECMAScript) that stands for the varying part of a line, e.g.
# "Node {{[0-9]+}}".  Everything else must match exactly.  The program runs in
# WORKDIR (emptied first); FILES names a folder whose files are copied there
# first (include files, siminit.com).
function(add_transcript_test)
  cmake_parse_arguments(T "" "NAME;PROGRAM;INPUT;EXPECTED;WORKDIR;FILES" "ARGS" ${ARGN})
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
  add_test(NAME ${T_NAME}
           COMMAND transcript_runner
                   --input ${T_INPUT} --expected ${T_EXPECTED}
                   --workdir ${T_WORKDIR} ${files} -- ${prog} ${T_ARGS})
endfunction()
