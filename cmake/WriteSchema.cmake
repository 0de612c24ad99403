# Writes a JSON Schema that the `shiver` tool generates from its registry, of
# scene files or (KIND --manifest, --timeline) of manifests or timelines:
# cmake -DSHIVER=<tool> [-DKIND=--timeline] -DOUTPUT=<file> -P WriteSchema.cmake
execute_process(COMMAND "${SHIVER}" schema ${KIND} OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${SHIVER} schema failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
