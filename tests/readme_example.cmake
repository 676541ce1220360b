# Runs the host program of the README and fails unless the README shows its source
# exactly as it is built and its output exactly as it prints it.
file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(FIND "${readme}" "```c\n${source}```" position)
if(position EQUAL -1)
  message(FATAL_ERROR "README.md does not show ${SOURCE} as it stands")
endif()

execute_process(COMMAND "${HOST}" RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} ended with ${status}:\n${output}")
endif()
# The README shows the output as a block indented by four blanks.
string(REGEX REPLACE "([^\n]+)" "    \\1" indented "${output}")
string(FIND "${readme}" "It prints:\n\n${indented}" position)
if(position EQUAL -1)
  message(FATAL_ERROR "README.md does not show the output of ${HOST}:\n${output}")
endif()
