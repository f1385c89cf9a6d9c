# Runs msc2svg on INPUT and checks its exit status (STATUS), its standard
# error (regular expression STDERR) and, unless the input could not be
# opened, that the picture was written as an SVG document.  The test named
# stdin_stdout feeds the input on standard input and takes the picture from
# standard output.
if(OUTPUT MATCHES "stdin_stdout")
  execute_process(COMMAND ${PROGRAM} - - INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}
                  ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
else()
  file(REMOVE ${OUTPUT})
  execute_process(COMMAND ${PROGRAM} ${INPUT} ${OUTPUT}
                  ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
endif()
if(NOT rc STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}; standard error:\n${err}")
endif()
string(STRIP "${err}" err)
if(NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "standard error does not match '${STDERR}':\n${err}")
endif()
if(NOT STATUS STREQUAL "2")
  file(READ ${OUTPUT} svg)
  if(NOT svg MATCHES "^<\\?xml[^\n]*\n<svg " OR NOT svg MATCHES "</svg>\n$")
    message(FATAL_ERROR "no SVG picture written to ${OUTPUT}")
  endif()
endif()
