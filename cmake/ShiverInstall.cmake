# Installing Shiver: the `shiver` tool with its man page, shell completion,
# guide and scene-file schema (component "tool"), and for other projects the
# library and its headers, a CMake package and pkg-config files (component
# "dev"); `cpack -G DEB` packs each as a Debian package of its own.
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
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS shiver_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# Every header, in the layout the sources include them by
# ("platform/core/engine.h", "tools/cli.h"), under include/shiver.
install(DIRECTORY src/ DESTINATION ${SHIVER_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(DIRECTORY tools/ DESTINATION ${SHIVER_INSTALL_INCLUDEDIR}/tools COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(EXPORT ShiverTargets NAMESPACE Shiver:: DESTINATION ${SHIVER_INSTALL_CMAKEDIR} COMPONENT dev)

# The installed archives carry no debug information when the install strips
# (`cmake --install --strip`, cpack): the symbols stay, so they still link.
foreach(archive shiver shiver_command_line)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${archive}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT dev)
endforeach()

# The schemas of scene files (every registered class), manifests and input
# timelines, from `shiver schema`.
set(SHIVER_SCHEMA_FILES)
foreach(kind scene manifest timeline)
  set(file ${CMAKE_BINARY_DIR}/${kind}.schema.json)
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -DSHIVER=$<TARGET_FILE:shiver_cli> -DKIND=${kind} -DOUTPUT=${file}
      -P ${CMAKE_CURRENT_LIST_DIR}/WriteSchema.cmake
    DEPENDS shiver_cli ${CMAKE_CURRENT_LIST_DIR}/WriteSchema.cmake
    COMMENT "Writing the ${kind} schema")
  list(APPEND SHIVER_SCHEMA_FILES ${file})
endforeach()
add_custom_target(shiver_schema ALL DEPENDS ${SHIVER_SCHEMA_FILES})
install(FILES ${SHIVER_SCHEMA_FILES} DESTINATION ${SHIVER_INSTALL_DATADIR} COMPONENT tool)
# The repository keeps copies in schemas/, which its example files name; a
# test compares them with the build's. This target rewrites them.
add_custom_target(update-schemas COMMAND ${CMAKE_COMMAND} -E copy ${SHIVER_SCHEMA_FILES} ${CMAKE_SOURCE_DIR}/schemas/
  DEPENDS shiver_schema COMMENT "Copying the schemas into schemas/")

# The man page and the bash completion, from the tool's own description of its
# options; the man page is compressed as Debian wants it.
set(SHIVER_MAN_PAGE ${CMAKE_BINARY_DIR}/shiver.1.gz)
set(SHIVER_COMPLETION ${CMAKE_BINARY_DIR}/shiver.bash-completion)
add_custom_command(OUTPUT ${SHIVER_MAN_PAGE} ${SHIVER_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DSHIVER=$<TARGET_FILE:shiver_cli> -DMAN_PAGE=${SHIVER_MAN_PAGE}
    -DCOMPLETION=${SHIVER_COMPLETION} -P ${CMAKE_CURRENT_LIST_DIR}/WriteHelpFiles.cmake
  DEPENDS shiver_cli ${CMAKE_CURRENT_LIST_DIR}/WriteHelpFiles.cmake
  COMMENT "Writing the man page and the bash completion of shiver")
add_custom_target(shiver_help_files ALL DEPENDS ${SHIVER_MAN_PAGE} ${SHIVER_COMPLETION})
install(FILES ${SHIVER_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${SHIVER_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME shiver COMPONENT tool)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ShiverConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ShiverConfig.cmake
  INSTALL_DESTINATION ${SHIVER_INSTALL_CMAKEDIR}
  PATH_VARS SHIVER_INSTALL_INCLUDEDIR SHIVER_INSTALL_DATADIR)
# 0.x releases promise nothing across minor versions.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ShiverConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ShiverConfig.cmake ${CMAKE_BINARY_DIR}/ShiverConfigVersion.cmake
  DESTINATION ${SHIVER_INSTALL_CMAKEDIR} COMPONENT dev)

# The pkg-config file finds the prefix from where it lies, so the tree can move.
file(RELATIVE_PATH SHIVER_PC_PREFIX_FROM_PCDIR /prefix/${SHIVER_INSTALL_PCDIR} /prefix)
string(REGEX REPLACE "/$" "" SHIVER_PC_PREFIX_FROM_PCDIR "${SHIVER_PC_PREFIX_FROM_PCDIR}")
foreach(module shiver shiver-cli)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${module}.pc.in ${CMAKE_BINARY_DIR}/${module}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${module}.pc DESTINATION ${SHIVER_INSTALL_PCDIR} COMPONENT dev)
endforeach()

# The documents: each package's copyright and changelog in its own doc folder
# (Debian's names and compression), the guides with the tool, the example of a
# user's own script with the library.
find_program(SHIVER_GZIP gzip REQUIRED)
set(SHIVER_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${SHIVER_CHANGELOG}
  COMMAND ${SHIVER_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${SHIVER_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(shiver_changelog ALL DEPENDS ${SHIVER_CHANGELOG})
set(SHIVER_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/libshiver-dev)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${SHIVER_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT tool)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${SHIVER_CHANGELOG} DESTINATION ${SHIVER_DEV_DOCDIR}
  COMPONENT dev)
install(FILES README.md docs/SCRIPTING.md docs/ARCHITECTURE.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
install(DIRECTORY examples/own_script DESTINATION ${SHIVER_DEV_DOCDIR}/examples COMPONENT dev)

# The API reference of the installed headers (docs/Doxyfile.in), where Doxygen
# is found: `api-docs`, part of every build, installed with the development
# package under its documentation folder. The warnings Doxygen has about what
# it reads are in api/warnings.log (cmake/check_deb.sh requires none).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(SHIVER_API_DOCS_DIR ${CMAKE_BINARY_DIR}/api)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/Doxyfile.in ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
  file(GLOB_RECURSE SHIVER_PUBLIC_HEADERS CONFIGURE_DEPENDS src/*.h tools/*.h)
  add_custom_command(OUTPUT ${SHIVER_API_DOCS_DIR}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SHIVER_API_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHIVER_API_DOCS_DIR}
    COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/Doxyfile
    DEPENDS ${SHIVER_PUBLIC_HEADERS} ${CMAKE_BINARY_DIR}/Doxyfile
    COMMENT "Writing the API reference with Doxygen")
  add_custom_target(api-docs ALL DEPENDS ${SHIVER_API_DOCS_DIR}/html/index.html)
  install(DIRECTORY ${SHIVER_API_DOCS_DIR}/html/ DESTINATION ${SHIVER_DEV_DOCDIR}/api COMPONENT dev)
else()
  message(STATUS "No API reference: Doxygen was not found")
endif()

# ---- Debian packages ---------------------------------------------------------
# `cpack -G DEB` in a tree configured with -DCMAKE_INSTALL_PREFIX=/usr (so that
# the libraries go to the multiarch folder) makes shiver_VERSION_ARCH.deb, the
# tool, and libshiver-dev_VERSION_ARCH.deb, the library for other projects.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages want -DCMAKE_INSTALL_PREFIX=/usr (this tree installs to ${CMAKE_INSTALL_PREFIX})")
endif()
set(CPACK_PACKAGE_NAME shiver)
set(CPACK_PACKAGE_VENDOR "Shiver")
# Each package's description begins with its summary line (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# would be put before both).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(SHIVER_PACKAGE_MAINTAINER "Shiver developers <maintainers@shiver.example.org>" CACHE STRING
  "Maintainer named in the Debian packages")
set(CPACK_PACKAGE_CONTACT "${SHIVER_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool dev)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME shiver)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "Headless runtime for the game logic of first-person mission games
Shiver plays levels given as scene data deterministically and far faster
than real time, from input timelines, and records everything observable in
a trace. `shiver play` plays them in a window. The package holds the
`shiver` tool, its man page and bash completion, the guides and the JSON
Schema of scene files.")
# The window's SDL libraries come from dpkg-shlibdeps; libepoxy opens OpenGL
# only when the window does, so nothing declares the GL libraries it loads.
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
# SQLite is loaded when a store file opens, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.20)")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "libgl1, libegl1, libgl1-mesa-dri")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libshiver-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Shiver runtime: static library and headers for games' own scripts
The static library of the Shiver runtime with its headers, a CMake package
(find_package(Shiver)) and pkg-config files, for a game's own script
classes and its own `shiver` tool; an example project is in the
documentation folder.")
# Building against the library needs the headers of everything its public
# headers include, and pkg-config, which the CMake package uses to find
# Bullet; the schema is the tool's.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "shiver (= ${PROJECT_VERSION}), libbullet-dev, libglm-dev, nlohmann-json3-dev (>= 3.10), libsqlite3-dev, libfmt-dev, librecast-dev, pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "cmake (>= 3.24), g++ (>= 4:12)")
include(CPack)
