# Installing Shiver for other projects: the library and its headers, the
# `shiver` tool, the scene-file schema, a CMake package and a pkg-config file;
# `cpack -G DEB` packs the same for Debian.
include(CMakePackageConfigHelpers)

set(SHIVER_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/shiver)
set(SHIVER_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/shiver)
set(SHIVER_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Shiver)
set(SHIVER_INSTALL_PCDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Users link Shiver::shiver, the whole-archive link of the library
# (Shiver::shiver_static is the plain archive), and Shiver::cli for the
# command line of their own tool.
set_target_properties(shiver PROPERTIES EXPORT_NAME shiver_static)
set_target_properties(shiver_whole PROPERTIES EXPORT_NAME shiver)
set_target_properties(shiver_command_line PROPERTIES EXPORT_NAME cli OUTPUT_NAME shiver_cli)
add_library(Shiver::shiver ALIAS shiver_whole)
add_library(Shiver::cli ALIAS shiver_command_line)

install(TARGETS shiver shiver_whole shiver_command_line EXPORT ShiverTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS shiver_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every header, in the layout the sources include them by
# ("platform/core/engine.h", "tools/cli.h"), under include/shiver.
install(DIRECTORY src/ DESTINATION ${SHIVER_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY tools/ DESTINATION ${SHIVER_INSTALL_INCLUDEDIR}/tools FILES_MATCHING PATTERN "*.h")
install(EXPORT ShiverTargets NAMESPACE Shiver:: DESTINATION ${SHIVER_INSTALL_CMAKEDIR})

# The installed archives carry no debug information when the install strips
# (`cmake --install --strip`, cpack): the symbols stay, so they still link.
foreach(archive shiver shiver_command_line)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${archive}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# The schema of scene files for every registered class, from `shiver schema`.
set(SHIVER_SCHEMA_FILE ${CMAKE_BINARY_DIR}/scene.schema.json)
add_custom_command(OUTPUT ${SHIVER_SCHEMA_FILE}
  COMMAND ${CMAKE_COMMAND} -DSHIVER=$<TARGET_FILE:shiver_cli> -DOUTPUT=${SHIVER_SCHEMA_FILE}
    -P ${CMAKE_CURRENT_LIST_DIR}/WriteSchema.cmake
  DEPENDS shiver_cli ${CMAKE_CURRENT_LIST_DIR}/WriteSchema.cmake
  COMMENT "Writing the scene-file schema")
add_custom_target(shiver_schema ALL DEPENDS ${SHIVER_SCHEMA_FILE})
install(FILES ${SHIVER_SCHEMA_FILE} DESTINATION ${SHIVER_INSTALL_DATADIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ShiverConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ShiverConfig.cmake
  INSTALL_DESTINATION ${SHIVER_INSTALL_CMAKEDIR}
  PATH_VARS SHIVER_INSTALL_INCLUDEDIR SHIVER_INSTALL_DATADIR)
# 0.x releases promise nothing across minor versions.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ShiverConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ShiverConfig.cmake ${CMAKE_BINARY_DIR}/ShiverConfigVersion.cmake
  DESTINATION ${SHIVER_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from where it lies, so the tree can move.
file(RELATIVE_PATH SHIVER_PC_PREFIX_FROM_PCDIR /prefix/${SHIVER_INSTALL_PCDIR} /prefix)
string(REGEX REPLACE "/$" "" SHIVER_PC_PREFIX_FROM_PCDIR "${SHIVER_PC_PREFIX_FROM_PCDIR}")
foreach(module shiver shiver-cli)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${module}.pc.in ${CMAKE_BINARY_DIR}/${module}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${module}.pc DESTINATION ${SHIVER_INSTALL_PCDIR})
endforeach()

# The example of a user's own script, to copy from.
install(DIRECTORY examples/own_script DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- Debian package ----------------------------------------------------------
set(CPACK_PACKAGE_NAME shiver)
set(CPACK_PACKAGE_VENDOR "Shiver")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Headless runtime for the game logic of first-person mission games")
set(CPACK_PACKAGE_DESCRIPTION "Shiver plays levels given as scene data deterministically and far faster than \
real time, from input timelines, and records everything observable in a trace. The package holds the `shiver` \
tool, the static library with its headers, a CMake package (find_package(Shiver)), a pkg-config file \
and the JSON Schema of scene files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(SHIVER_PACKAGE_CONTACT "Shiver developers <shiver@localhost>" CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${SHIVER_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The tool's shared libraries come from dpkg-shlibdeps; building against the
# library needs the headers of everything its public headers include, and
# pkg-config, which the CMake package uses to find Bullet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libbullet-dev, libglm-dev, nlohmann-json3-dev (>= 3.10), libsqlite3-dev, libfmt-dev, librecast-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake (>= 3.24), g++ (>= 4:12)")
include(CPack)
