# Writes the man page (compressed) and the bash completion that the `shiver`
# tool generates from its own options:
# cmake -DSHIVER=<tool> -DMAN_PAGE=<file.1.gz> -DCOMPLETION=<file> -P WriteHelpFiles.cmake
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${SHIVER}" --man-page OUTPUT_FILE "${MAN_PAGE}.roff" RESULT_VARIABLE man_result)
execute_process(COMMAND "${SHIVER}" --bash-completion OUTPUT_FILE "${COMPLETION}" RESULT_VARIABLE completion_result)
if(NOT man_result EQUAL 0 OR NOT completion_result EQUAL 0)
  file(REMOVE "${MAN_PAGE}.roff" "${COMPLETION}")
  message(FATAL_ERROR "${SHIVER} --man-page or --bash-completion failed")
endif()
execute_process(COMMAND "${GZIP}" -9nc "${MAN_PAGE}.roff" OUTPUT_FILE "${MAN_PAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${MAN_PAGE}.roff")
