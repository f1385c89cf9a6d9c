# Runs sdlsim at trace 6 on one Auth_param signal and compares the octets of
# the last "digest_array := " line with the MD5 of the identity computed by
# md5sum.
#   cmake -DSDLSIM=<path> -DMD5SUM=<path> -DWORKDIR=<dir> -P digest_md5.cmake
set(identity "carol@example.net")
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/identity.txt "${identity}")
file(WRITE ${WORKDIR}/md5.in
  "Next-Transition\nSet-Trace 6\n"
  "Output-To Auth_param '${identity}' 'r' 'p' 'REGISTER' 'example.net' 'n' digest_request\n"
  "Go\nQuit\ny\n")
execute_process(COMMAND ${SDLSIM} INPUT_FILE ${WORKDIR}/md5.in OUTPUT_VARIABLE trace
                WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sdlsim ended with ${status}")
endif()
string(REGEX MATCHALL "ASSIGN  digest_array := \\(:[^:]*:\\)" assigns "${trace}")
list(LENGTH assigns count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two digest_array assignments, found ${count}:\n${trace}")
endif()
list(GET assigns 1 last)
string(REGEX REPLACE "^ASSIGN  digest_array := \\(: (.*) :\\)$" "\\1" octets "${last}")
string(REPLACE ", " "" traced "${octets}")
string(TOLOWER "${traced}" traced)

execute_process(COMMAND ${MD5SUM} ${WORKDIR}/identity.txt OUTPUT_VARIABLE sum RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "md5sum failed")
endif()
string(REGEX MATCH "^[0-9a-f]+" expected "${sum}")
if(NOT traced STREQUAL expected)
  message(FATAL_ERROR "traced digest ${traced} differs from md5sum ${expected}")
endif()
message(STATUS "digest_array ${traced} equals md5sum")
