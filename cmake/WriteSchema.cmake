# Writes a JSON Schema that the `shiver` tool generates from its registry:
#   cmake -DSHIVER=<tool> -DKIND=scene|manifest|timeline -DOUTPUT=<file> -P WriteSchema.cmake
set(flag)
if(NOT KIND STREQUAL "scene")
  set(flag "--${KIND}")
endif()
execute_process(COMMAND "${SHIVER}" schema ${flag} OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${SHIVER} schema ${flag} failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
