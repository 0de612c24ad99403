# Build time on small machines. Included at the end of the top-level list, once
# every target exists.
#   SHIVER_PRECOMPILED_HEADERS (ON): the heavy library headers (nlohmann-json,
#     fmt, GLM, GoogleTest) are parsed once per target instead of once per file.
#   The test programs' own code is compiled without optimisation and with line
#     tables only: what they test is the library, built as the build type says.
option(SHIVER_PRECOMPILED_HEADERS "Precompile the heavy library headers" ON)

set(SHIVER_COMMON_HEADERS <nlohmann/json.hpp> <fmt/format.h> <glm/glm.hpp> <glm/gtc/quaternion.hpp>
  <algorithm> <coroutine> <filesystem> <functional> <map> <memory> <optional> <string> <string_view>
  <unordered_map> <vector>)

if(SHIVER_PRECOMPILED_HEADERS)
  target_precompile_headers(shiver PRIVATE ${SHIVER_COMMON_HEADERS})
endif()

if(TARGET shiver_tests)
  if(SHIVER_PRECOMPILED_HEADERS)
    target_precompile_headers(shiver_tests PRIVATE ${SHIVER_COMMON_HEADERS} <gmock/gmock.h> <gtest/gtest.h>
      <fstream> <sstream>)
  endif()
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(shiver_tests PRIVATE -O0 -g1)
  endif()
endif()
