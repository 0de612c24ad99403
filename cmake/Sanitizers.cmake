# Checked builds, each in a build directory of its own:
#   -DSHIVER_SANITIZE=ON  every target with AddressSanitizer and UndefinedBehaviorSanitizer;
#                         any report fails the program that makes it.
#   -DSHIVER_FUZZ=ON      also the libFuzzer targets of fuzz/ (needs clang; the
#                         library is built with the fuzzer's coverage and both sanitizers).
option(SHIVER_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SHIVER_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)

if(SHIVER_SANITIZE OR SHIVER_FUZZ)
  set(SHIVER_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SHIVER_SANITIZER_FLAGS})
  add_link_options(${SHIVER_SANITIZER_FLAGS})
endif()
if(SHIVER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SHIVER_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-19)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# One program per fuzz/*.cpp, named after the file.
function(shiver_add_fuzz_targets)
  if(NOT SHIVER_FUZZ)
    return()
  endif()
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source ${targets})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE shiver_whole)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(${name} PRIVATE SHIVER_EXAMPLES="${CMAKE_CURRENT_SOURCE_DIR}/examples")
  endforeach()
endfunction()
