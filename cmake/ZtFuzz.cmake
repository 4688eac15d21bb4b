# zt_libfuzzer(<name> SOURCES <file>... [LIBS <target>...] [INCLUDE <dir>...])
#
# The libFuzzer program of a fuzz harness (clang with -DZT_FUZZ=ON, the fuzz preset): its sources
# built with fuzzer coverage, ASan and UBSan, the sanitizer defaults all fuzz programs share
# (platform/testkit/src/fuzz_options.cpp) and the harnesses' scratch folder (testkit/fuzz_scratch.h).
# In other builds it adds nothing; there each harness runs as a replay of its corpus under ctest.
option(ZT_FUZZ "Build libFuzzer programs of the readers of outside input (clang only)" OFF)
if(ZT_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  set(ZT_LIBFUZZER ON)
else()
  set(ZT_LIBFUZZER OFF)
endif()

function(zt_libfuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDE" ${ARGN})
  if(NOT ZT_LIBFUZZER)
    return()
  endif()
  add_executable(${name} ${F_SOURCES} $<TARGET_OBJECTS:zt_fuzz_options>)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/testkit/include)
  if(F_LIBS)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
  if(F_INCLUDE)
    target_include_directories(${name} PRIVATE ${F_INCLUDE})
  endif()
endfunction()
