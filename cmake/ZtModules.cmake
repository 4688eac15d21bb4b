# zt_module(<name> <SHARED|STATIC|PROGRAM> [INCLUDE <dir>...] [SOURCES <file>...] [USES <target>...])
#
# With no sources the module is an INTERFACE target that carries the folder's include path and
# its allowed links, so dependants can be written against it before it has code. The first source
# turns it into the real library or program; nothing else in CMake has to change.
# INCLUDE defaults to the folder's include/ directory when it exists, else the folder itself.
# Qt targets get AUTOMOC. Every shared library exports ZtGetModuleVersion, its version from the
# project's (see ZtModuleVersion.cpp.in).
# The version source every shared library compiles; each version number fits 16 bits.
foreach(_part MAJOR MINOR PATCH TWEAK)
  set(_v "${PROJECT_VERSION_${_part}}")
  if(_v STREQUAL "")
    set(_v 0)
  endif()
  if(_v GREATER 65535)
    message(FATAL_ERROR "zt_module: version part ${_part} (${_v}) does not fit 16 bits")
  endif()
  set(ZT_VERSION_${_part} ${_v})
endforeach()
# CMake's third and fourth parts are the program's build and patch numbers.
set(ZT_VERSION_BUILD ${ZT_VERSION_PATCH})
set(ZT_VERSION_PATCH ${ZT_VERSION_TWEAK})
set(ZT_MODULE_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/ZtModuleVersion.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZtModuleVersion.cpp.in ${ZT_MODULE_VERSION_SOURCE} @ONLY)

function(zt_module name kind)
  cmake_parse_arguments(M "" "" "INCLUDE;SOURCES;USES" ${ARGN})
  if(NOT M_INCLUDE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      set(M_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    else()
      set(M_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endif()
  set(_uses_qt OFF)
  foreach(u IN LISTS M_USES)
    if(u MATCHES "^Qt6::")
      set(_uses_qt ON)
    endif()
  endforeach()

  if(NOT M_SOURCES)
    if(kind STREQUAL "PROGRAM")
      return()
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${M_INCLUDE})
    target_link_libraries(${name} INTERFACE ${M_USES})
    return()
  endif()

  if(kind STREQUAL "PROGRAM")
    add_executable(${name} ${M_SOURCES})
  elseif(kind STREQUAL "SHARED")
    add_library(${name} SHARED ${M_SOURCES} ${ZT_MODULE_VERSION_SOURCE})
    set_property(GLOBAL APPEND PROPERTY ZT_SHARED_MODULES ${name})
  elseif(kind STREQUAL "STATIC")
    add_library(${name} STATIC ${M_SOURCES})
  elseif(kind STREQUAL "MODULE")
    add_library(${name} MODULE ${M_SOURCES} ${ZT_MODULE_VERSION_SOURCE})
    set_target_properties(${name} PROPERTIES PREFIX "lib")
    set_property(GLOBAL APPEND PROPERTY ZT_SHARED_MODULES ${name})
  else()
    message(FATAL_ERROR "zt_module: unknown kind ${kind}")
  endif()
  target_include_directories(${name} PUBLIC ${M_INCLUDE})
  target_link_libraries(${name} PUBLIC ${M_USES})
  if(_uses_qt)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# zt_glob_sources(<var> <pattern>...): the folder's sources; a new file is picked up on the next build.
function(zt_glob_sources var)
  file(GLOB _s CONFIGURE_DEPENDS ${ARGN})
  list(SORT _s)
  set(${var} ${_s} PARENT_SCOPE)
endfunction()

# zt_add_gtest(<name> SOURCES <file>... [USES <target>...] [QT_GUI|QT_WIDGETS] [PREFIX <p>] [LABEL <l>])
# Tests are discovered one by one and named "<prefix>.<Suite>.<Test>"; the prefix defaults to the
# part of <name> before the first underscore ("win_tests" -> "win."). Every test runs offscreen
# with its own registry store and runtime folder, so nothing touches the developer's settings.
# QT_GUI / QT_WIDGETS give the test a main that creates the matching Qt application first. LABEL
# gives every discovered case that ctest label (one word: the property list cannot hold a ';').
function(zt_add_gtest name)
  cmake_parse_arguments(T "QT_GUI;QT_WIDGETS" "PREFIX;LABEL" "SOURCES;USES" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(NOT T_PREFIX)
    string(REGEX REPLACE "_.*$" "" T_PREFIX ${name})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zt_testkit ${T_USES} GTest::gtest GTest::gmock Threads::Threads)
  if(T_QT_WIDGETS)
    target_link_libraries(${name} PRIVATE zt_testkit_main_widgets Qt6::Widgets)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  elseif(T_QT_GUI)
    target_link_libraries(${name} PRIVATE zt_testkit_main_gui Qt6::Gui)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE zt_testkit_main_plain)
  endif()
  set(_labels "")
  if(T_LABEL)
    set(_labels LABELS ${T_LABEL})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}."
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ZT_TEST_TIMEOUT} ${_labels})
endfunction()

# zt_use_reference_images(<test target>): the target's pictures live in its folder's "reference".
function(zt_use_reference_images target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE zt_testkit_image)
    target_compile_definitions(${target} PRIVATE ZT_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
  endif()
endfunction()

# Every test added with add_test gets the project's per-test time-out (a later
# set_tests_properties may give it another). add_test itself is wrapped because test properties
# can only be set from the directory that added the test. Discovered gtest cases get theirs from
# zt_add_gtest: properties passed through gtest_discover_tests are one flat list in which a ';'
# cannot be escaped, so they must hold none (a second environment entry once swallowed the
# TIMEOUT that followed it).
function(add_test)
  _add_test(${ARGV})
  if(ARGV0 STREQUAL "NAME")
    set_tests_properties(${ARGV1} PROPERTIES TIMEOUT ${ZT_TEST_TIMEOUT})
  endif()
endfunction()

# zt_add_benchmark(<name> SOURCES <file>... [USES <target>...])
# The list of benchmark programs goes to <build>/benchmarks.txt for `./zentrav.sh bench`.
function(zt_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;USES" ${ARGN})
  if(NOT benchmark_FOUND OR NOT B_SOURCES)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_USES} benchmark::benchmark Threads::Threads)
  # Beside the servers and the driver, which are found in the executable's own folder.
  set_property(GLOBAL APPEND PROPERTY ZT_BENCHMARKS ${name})
endfunction()
