# cmake -DPROGRAM=... -DWORKDIR=... [-DFILE=name -DFILE_BYTES=n -DFILE_BYTE=hex] -P check_run.cmake
#
# Runs PROGRAM in an emptied WORKDIR with standard input at end of file and
# fails unless it exits with status 0.  With FILE, also fails unless WORKDIR
# then holds that file with exactly FILE_BYTES bytes, each of value FILE_BYTE.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${PROGRAM}
                WORKING_DIRECTORY ${WORKDIR}
                INPUT_FILE /dev/null
                RESULT_VARIABLE rc
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}, expected 0\n${out}\n${err}")
endif()
if(DEFINED FILE)
  if(NOT EXISTS ${WORKDIR}/${FILE})
    message(FATAL_ERROR "no file ${FILE} written")
  endif()
  file(READ ${WORKDIR}/${FILE} content HEX)
  string(REPEAT "${FILE_BYTE}" ${FILE_BYTES} expected)
  if(NOT content STREQUAL expected)
    string(LENGTH "${content}" hexlen)
    math(EXPR bytes "${hexlen} / 2")
    message(FATAL_ERROR "${FILE}: ${bytes} bytes, expected ${FILE_BYTES} bytes of 0x${FILE_BYTE}")
  endif()
endif()
