include(GoogleTest)
# One helper per kind of target. Every program and library lands in one application folder
# (QUORVEX_APP_DIR) with Resources/ and Modules/ beside it, the same layout as an installation,
# so tests run what users run. Everything in that folder finds its neighbours through $ORIGIN.
include(GNUInstallDirs)

set(QUORVEX_APP_DIR ${CMAKE_BINARY_DIR}/app)
set(QUORVEX_RESOURCES_DIR ${QUORVEX_APP_DIR}/Resources)
set(QUORVEX_INSTALL_DIR quorvex CACHE STRING "Application folder below the install prefix")
file(MAKE_DIRECTORY ${QUORVEX_RESOURCES_DIR} ${QUORVEX_APP_DIR}/Modules)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

function(_quorvex_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_BYTEARRAY QT_MESSAGELOGCONTEXT)
endfunction()

function(_quorvex_into_app_folder target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QUORVEX_APP_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEX_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target}
    RUNTIME DESTINATION ${QUORVEX_INSTALL_DIR}
    LIBRARY DESTINATION ${QUORVEX_INSTALL_DIR})
endfunction()

# quorvex_add_library(Name SOURCES ... [INCLUDES dirs...] [DEPENDS targets...] [PRIVATE_DEPENDS ...])
function(quorvex_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVATE_DEPENDS})
  _quorvex_common(${name})
  _quorvex_into_app_folder(${name})
endfunction()

# quorvex_add_program(Name SOURCES ... [DEPENDS targets...])
function(quorvex_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  _quorvex_common(${name})
  _quorvex_into_app_folder(${name})
endfunction()

# quorvex_add_resources(file...): copies files into Resources/ of the build and the installation.
function(quorvex_add_resources)
  foreach(f ${ARGN})
    get_filename_component(n ${f} NAME)
    configure_file(${f} ${QUORVEX_RESOURCES_DIR}/${n} COPYONLY)
    install(FILES ${f} DESTINATION ${QUORVEX_INSTALL_DIR}/Resources)
  endforeach()
endfunction()

# quorvex_add_binary_resources(Name QRC file): a binary Qt resource file Name.rcc beside the
# programs (build and installation), which a program registers at run time.
function(quorvex_add_binary_resources name qrc)
  qt5_add_binary_resources(${name}_rcc ${qrc} DESTINATION ${QUORVEX_APP_DIR}/${name}.rcc)
  install(FILES ${QUORVEX_APP_DIR}/${name}.rcc DESTINATION ${QUORVEX_INSTALL_DIR})
endfunction()

# quorvex_add_test(Name SOURCES ... [DEPENDS targets...] [ENVIRONMENT VAR=value...])
# One test program per library; every test runs in its own process with its own temporary
# XDG data folders (see tests/common/QuorvexTestMain.cpp) and the offscreen Qt platform.
function(quorvex_add_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;INCLUDES;DEPENDS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/QuorvexTestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} GTest::gtest GTest::gmock Qt5::Widgets Qt5::Test)
  target_compile_definitions(${name} PRIVATE
    QUORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEX_APP_DIR="${QUORVEX_APP_DIR}")
  _quorvex_common(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # SERIAL: the test measures what the screen shows at given moments and needs the processor to
  # itself; CTest runs it when no other test is running.
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
endfunction()

# quorvex_add_bench(Name SOURCES ... [DEPENDS targets...]): built with the project, never run by CI.
function(quorvex_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} benchmark::benchmark)
  _quorvex_common(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# quorvex_add_reader(Name SOURCES ... [INCLUDES dirs...] [DEPENDS targets...]): a data-interface
# library. Nestrel loads it at run time from the application folder by absolute path and reaches
# it only through its two extern "C" functions (DATAIF_EXPORT_READER), so everything else is
# hidden; nothing links against it.
set(QUORVEX_READER_EXPORTS ${CMAKE_BINARY_DIR}/quorvex_reader_exports.map)
file(WRITE ${QUORVEX_READER_EXPORTS}
  "{\n  global: orvCreateDataInterface; orvDestroyDataInterface;\n  local: *;\n};\n")
function(quorvex_add_reader name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE DataIFCommon ${A_DEPENDS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${QUORVEX_READER_EXPORTS})
  # The version script also hides the template code the C++ library headers would export.
  if(QUORVEX_FUZZ)
    # The sanitizer runtimes resolve their symbols in the program, not in the library.
    target_link_options(${name} PRIVATE -Wl,--version-script=${QUORVEX_READER_EXPORTS})
  else()
    target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--version-script=${QUORVEX_READER_EXPORTS})
  endif()
  _quorvex_common(${name})
  _quorvex_into_app_folder(${name})
endfunction()

# quorvex_add_viewer_module(Name SOURCES ... [INCLUDES dirs...] [DEPENDS targets...]): a viewer
# processing module. A plot's data object loads it from Modules/ under the library name that
# "DataObjectsConfig.xml" gives and reaches it only through create_viewermodule and
# destroy_viewermodule and the ViewerModuleBase interface; nothing links against it.
function(quorvex_add_viewer_module name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ViewerModuleBase ${A_DEPENDS})
  if(NOT QUORVEX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  _quorvex_common(${name})
  # The application folder with the libraries it needs is one level up.
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEX_APP_DIR}/Modules
    BUILD_RPATH "\$ORIGIN/.."
    INSTALL_RPATH "\$ORIGIN/.."
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${name} LIBRARY DESTINATION ${QUORVEX_INSTALL_DIR}/Modules)
endfunction()

# quorvex_add_fuzzer(Name SOURCES ... [DEPENDS targets...] [SEED_SCRIPT script.py])
# libFuzzer targets, built only in the separate clang build of scripts/fuzz.sh
# (QUORVEX_FUZZ=ON, where the whole build carries the sanitizer and coverage flags). The seed
# script is run as "python3 <script> <folder>" and writes a small starting corpus there.
set(QUORVEX_FUZZERS_LIST ${CMAKE_BINARY_DIR}/fuzzers.txt)
file(WRITE ${QUORVEX_FUZZERS_LIST} "")
if(QUORVEX_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(quorvex_add_fuzzer name)
  if(NOT QUORVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SEED_SCRIPT" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set(seed "")
  if(A_SEED_SCRIPT)
    get_filename_component(seed ${A_SEED_SCRIPT} ABSOLUTE)
  endif()
  file(APPEND ${QUORVEX_FUZZERS_LIST} "${name}|${CMAKE_BINARY_DIR}/fuzz/${name}|${seed}\n")
endfunction()

# quorvex_add_module(Name SOURCES ... [INCLUDES dirs...] [DEPENDS targets...] [NO_INSTALL]): a
# processing module (NO_INSTALL: a test module, built into the application folder only). The pipeline runner loads lib<Name>.so from the application folder's Modules/ by
# absolute path and reaches it only through its create and destroy exports; it finds the
# framework library one folder up.
function(quorvex_add_module name)
  cmake_parse_arguments(A "NO_INSTALL" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "lib" SUFFIX ".so")
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE Lirran ${A_DEPENDS})
  if(NOT QUORVEX_FUZZ)  # the sanitizer runtimes resolve their symbols in the program
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  _quorvex_common(${name})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEX_APP_DIR}/Modules
    BUILD_RPATH "\$ORIGIN/.."
    INSTALL_RPATH "\$ORIGIN/.."
    BUILD_WITH_INSTALL_RPATH ON)
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${QUORVEX_INSTALL_DIR}/Modules)
  endif()
endfunction()

# quorvex_add_enciphered_resource(<plain XML source> <file name>... [DESTINATION <build folder>]
#                                  [TARGET <target name>])
# Enciphers a plain algorithm file at build time with orv-cipher (the installation's general
# key) into each given file name: by default in Resources/ of the build and the installation,
# with DESTINATION into that build folder only (test fixtures). One custom target per call, part
# of the default build, named by TARGET when others must depend on it. The plain sources stay
# the ones kept in the tree; the enciphered files are never committed.
function(quorvex_add_enciphered_resource source)
  cmake_parse_arguments(A "" "DESTINATION;TARGET" "" ${ARGN})
  get_filename_component(src ${source} ABSOLUTE)
  if(A_DESTINATION)
    set(dir ${A_DESTINATION})
  else()
    set(dir ${QUORVEX_RESOURCES_DIR})
  endif()
  set(outputs "")
  foreach(name ${A_UNPARSED_ARGUMENTS})
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND $<TARGET_FILE:orv-cipher> encipher ${src} ${dir}/${name}
      DEPENDS orv-cipher ${src}
      COMMENT "Enciphering ${name}"
      VERBATIM)
    list(APPEND outputs ${dir}/${name})
    if(NOT A_DESTINATION)
      install(FILES ${dir}/${name} DESTINATION ${QUORVEX_INSTALL_DIR}/Resources)
    endif()
  endforeach()
  set(target ${A_TARGET})
  if(NOT target)
    string(MD5 hash "${dir};${A_UNPARSED_ARGUMENTS}")
    string(SUBSTRING ${hash} 0 12 hash)
    set(target enciphered_${hash})
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# quorvex_add_build_tool(Name SOURCES ... [DEPENDS targets...]): a program the build itself runs
# (it writes files of the application folder); built beside the build, never installed.
function(quorvex_add_build_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  _quorvex_common(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)
endfunction()

# quorvex_add_document(<HTML source> <PDF name> [TARGET <target name>]): lays out one of our own
# documents with quorvex-pdf at build time into the application folder (build and installation),
# where the programs open it by name. One custom target per call, part of the default build.
function(quorvex_add_document source name)
  cmake_parse_arguments(A "" "TARGET" "" ${ARGN})
  get_filename_component(src ${source} ABSOLUTE)
  add_custom_command(OUTPUT ${QUORVEX_APP_DIR}/${name}
    COMMAND $<TARGET_FILE:quorvex-pdf> ${src} ${QUORVEX_APP_DIR}/${name}
    DEPENDS quorvex-pdf ${src}
    COMMENT "Laying out ${name}"
    VERBATIM)
  install(FILES ${QUORVEX_APP_DIR}/${name} DESTINATION ${QUORVEX_INSTALL_DIR})
  set(target ${A_TARGET})
  if(NOT target)
    string(MAKE_C_IDENTIFIER "document_${name}" target)
  endif()
  add_custom_target(${target} ALL DEPENDS ${QUORVEX_APP_DIR}/${name})
endfunction()
