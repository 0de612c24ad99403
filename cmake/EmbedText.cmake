# Text files compiled into the library: each becomes a `std::string_view` of
# namespace shiver in a source generated at build time, so the files stay
# plain files that editors and linters read.
#
#   shiver_embed_text(TARGET OUTPUT NAME FILE [NAME FILE ...])
#
# Run as a script (cmake -P) it writes OUTPUT from ENTRIES, "NAME=FILE|NAME=FILE...".

if(CMAKE_SCRIPT_MODE_FILE)
  set(source "// Generated at build time from the files named below; edit those, not this.\n")
  string(APPEND source "#include <string_view>\n\nnamespace shiver {\n")
  string(REPLACE "|" ";" ENTRIES "${ENTRIES}")
  foreach(entry IN LISTS ENTRIES)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR from "${split} + 1")
    string(SUBSTRING "${entry}" ${from} -1 file)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR bytes "${length} / 2")
    string(APPEND source "\n// ${file}\nextern const std::string_view ${name}{\n")
    # Every byte as an escape, 32 to a line; adjacent literals join.
    set(at 0)
    while(at LESS length)
      string(SUBSTRING "${hex}" ${at} 64 chunk)
      string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
      string(APPEND source "    \"${chunk}\"\n")
      math(EXPR at "${at} + 64")
    endwhile()
    string(APPEND source "    , ${bytes}};\n")
  endforeach()
  string(APPEND source "\n}  // namespace shiver\n")
  file(WRITE "${OUTPUT}.new" "${source}")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

function(shiver_embed_text target output)
  set(entries "")
  set(files "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name file)
    set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    list(APPEND entries "${name}=${file}")
    list(APPEND files "${file}")
  endwhile()
  list(JOIN entries "|" joined)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DENTRIES=${joined}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${files} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${files}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
