# Writes the JSON Schema of scene files that the `shiver` tool generates from
# its registry: cmake -DSHIVER=<tool> -DOUTPUT=<file> -P WriteSchema.cmake
execute_process(COMMAND "${SHIVER}" schema OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${SHIVER} schema failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
