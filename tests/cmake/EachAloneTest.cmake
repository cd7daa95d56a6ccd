# The each-alone check of cmake/EachAlone.cmake on a small tree whose unity batch hides two faults:
# a source that uses a function of a header it does not include, and a header that uses one of
# another header it does not include, both compiled after a source that includes what they lack.
# The target itself builds; its check fails on the source and the header and on nothing else, and
# passes once both include what they use.
# Usage: cmake -DFLAGS=<cmake/BuildFlags.cmake> -DEACH=<cmake/EachAlone.cmake> -DWORK=<scratch folder>
#   -DGENERATOR=<generator> -DCOMPILER=<c++> -P EachAloneTest.cmake
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/tree")

# Two sources in one batch: a.cpp, the first, includes value.h and then twice.h, which uses
# value() without including value.h; b.cpp uses value() and includes nothing. The library also
# compiles a source that the build generates, which does not exist yet while the tree is
# configured.
file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(EachAloneProbe LANGUAGES CXX)
set(QUILLMARCH_UNITY_BATCH 2 CACHE STRING \"\")
set(QUILLMARCH_PRECOMPILED_HEADERS OFF CACHE BOOL \"\")
include([[${FLAGS}]])
include([[${EACH}]])
file(GENERATE OUTPUT \${PROJECT_BINARY_DIR}/generated.cpp CONTENT \"int generated() { return 3; }\\n\")
add_library(probe STATIC src/a.cpp src/b.cpp \${PROJECT_BINARY_DIR}/generated.cpp)
target_include_directories(probe PRIVATE \${PROJECT_SOURCE_DIR})
target_compile_options(probe PRIVATE -Wall -Werror)
quillmarch_unity(probe)
quillmarch_each_alone(probe HEADERS src)
")
file(WRITE "${root}/src/value.h" "#pragma once\ninline int value() { return 1; }\n")
file(WRITE "${root}/src/twice.h" "#pragma once\ninline int twice() { return 2 * value(); }\n")
file(WRITE "${root}/src/a.cpp" "// The first of its batch.\n#include \"src/value.h\"\n#include \"src/twice.h\"\nint a() { return twice(); }\n")
file(WRITE "${root}/src/b.cpp" "int b() { return value(); }\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${COMPILER}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Configuring the tree failed:\n${output}${errors}")
endif()

# Builds a target, going on past a failed compilation so that every fault is reported.
function(build target result_out report_out)
  set(keep_going)
  if(GENERATOR MATCHES "Ninja")
    set(keep_going -- -k 0)
  elseif(GENERATOR MATCHES "Makefiles")
    set(keep_going -- -k)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build" --target ${target} ${keep_going}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${result_out} "${result}" PARENT_SCOPE)
  set(${report_out} "${output}${errors}" PARENT_SCOPE)
endfunction()

build(probe result report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The batched library did not build; its batch should hide both faults:\n${report}")
endif()

build(quillmarch_each_alone result report)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a source and a header that do not include what they use:\n${report}")
endif()
foreach(fault IN ITEMS "src/b.cpp:1:" "src/twice.h:2:")
  string(FIND "${report}" "${fault}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check did not report ${fault}:\n${report}")
  endif()
endforeach()
foreach(sound IN ITEMS "src/a.cpp:" "src/value.h:")
  string(FIND "${report}" "${sound}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The check reported ${sound}, which includes what it uses:\n${report}")
  endif()
endforeach()

file(WRITE "${root}/src/twice.h" "#pragma once\n#include \"src/value.h\"\ninline int twice() { return 2 * value(); }\n")
file(WRITE "${root}/src/b.cpp" "#include \"src/value.h\"\nint b() { return value(); }\n")
build(quillmarch_each_alone result report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The check failed once the source and the header include what they use:\n${report}")
endif()
