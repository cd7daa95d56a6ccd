# The unity files of cmake/BuildFlags.cmake and the compiler cache of cmake/CompilerCache.cmake in
# two copies of a small tree, in folders of different names and depths: each copy writes the same
# unity files, they name their sources by relative paths, the sources with properties of their own
# stay out of them, and each copy builds and links what it batched. The second copy takes every
# object from the cache the first filled, and a source changed in it then compiles again.
# Usage: cmake -DFLAGS=<cmake/BuildFlags.cmake> -DCACHE=<cmake/CompilerCache.cmake>
#   -DWORK=<scratch folder> -DGENERATOR=<generator> -DCOMPILER=<c++> -P RelocatableUnityTest.cmake
file(REMOVE_RECURSE "${WORK}")
find_program(ccache ccache REQUIRED)
# A cache of the test's own, so the counts below are this tree's compilations alone.
set(ENV{CCACHE_DIR} "${WORK}/cache")

# One tree: six sources, batched two at a time; one keeps definitions of its own and one is
# marked to stay out of the unity files, and a source added after the call is still batched. The
# probe prints the sum of what the sources return.
function(write_tree root)
  file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(UnityProbe LANGUAGES CXX)
set(QUILLMARCH_UNITY_BATCH 2 CACHE STRING \"\")
include([[${CACHE}]])
include([[${FLAGS}]])
add_executable(probe main.cpp src/a.cpp src/b.cpp src/own.cpp src/alone.cpp)
quillmarch_unity(probe)
target_sources(probe PRIVATE src/late.cpp)
set_source_files_properties(src/own.cpp PROPERTIES COMPILE_DEFINITIONS OWN_VALUE=7)
set_source_files_properties(src/alone.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
")
  file(WRITE "${root}/main.cpp" "#include <cstdio>
int a(); int b(); int own(); int alone(); int late();
int main() { std::printf(\"%d\", a() + b() + own() + alone() + late()); }\n")
  set(names a b alone late)
  set(values 1 2 4 5)
  foreach(name value IN ZIP_LISTS names values)
    file(WRITE "${root}/src/${name}.cpp" "int ${name}() { return ${value}; }\n")
  endforeach()
  file(WRITE "${root}/src/own.cpp" "int own() { return OWN_VALUE; }\n")
endfunction()

# Sets <hits_out> and <misses_out> to the cache's counts of compilations served and missed.
function(read_cache_counts hits_out misses_out)
  execute_process(COMMAND "${ccache}" --print-stats OUTPUT_VARIABLE stats RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ccache --print-stats failed")
  endif()
  set(hits 0)
  foreach(counter IN ITEMS direct_cache_hit preprocessed_cache_hit cache_miss)
    string(REGEX MATCH "(^|\n)${counter}\t([0-9]+)" found "${stats}")
    if(NOT found)
      message(FATAL_ERROR "ccache --print-stats has no ${counter}:\n${stats}")
    endif()
    if(counter STREQUAL "cache_miss")
      set(${misses_out} ${CMAKE_MATCH_2} PARENT_SCOPE)
    else()
      math(EXPR hits "${hits} + ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${hits_out} ${hits} PARENT_SCOPE)
endfunction()

# Builds the copy at root and expects its probe to print expected_sum; sets <hits_out> and
# <misses_out> to the compilations of that build that the cache served and missed.
function(build_and_run root expected_sum hits_out misses_out)
  read_cache_counts(hits_before misses_before)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building ${root} failed:\n${output}${errors}")
  endif()
  read_cache_counts(hits_after misses_after)
  execute_process(COMMAND "${root}/build/probe" RESULT_VARIABLE result OUTPUT_VARIABLE sum)
  if(NOT result EQUAL 0 OR NOT sum STREQUAL "${expected_sum}")
    message(FATAL_ERROR "The probe of ${root} printed '${sum}' (exit ${result}), not "
      "${expected_sum}: a source was not linked once, or a changed source was not compiled again")
  endif()
  math(EXPR hits "${hits_after} - ${hits_before}")
  math(EXPR misses "${misses_after} - ${misses_before}")
  set(${hits_out} ${hits} PARENT_SCOPE)
  set(${misses_out} ${misses} PARENT_SCOPE)
endfunction()

set(roots "${WORK}/first" "${WORK}/second/deeper/folder")
set(texts)
set(hits)
set(misses)
foreach(root IN LISTS roots)
  write_tree("${root}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
      "-DCMAKE_CXX_COMPILER=${COMPILER}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Configuring ${root} failed:\n${output}${errors}")
  endif()
  # 1 + 2 + 7 + 4 + 5
  build_and_run("${root}" 19 build_hits build_misses)
  list(APPEND hits ${build_hits})
  list(APPEND misses ${build_misses})
  file(GLOB unity_files RELATIVE "${root}/build" "${root}/build/probe_unity/*")
  list(SORT unity_files)
  set(text "")
  foreach(file IN LISTS unity_files)
    file(READ "${root}/build/${file}" content)
    string(APPEND text "${file}:\n${content}")
  endforeach()
  list(APPEND texts "${text}")
endforeach()

list(GET texts 0 first)
list(GET texts 1 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "The two copies wrote different unity files:\n${first}\n---\n${second}")
endif()
if(first MATCHES "#include \"/")
  message(FATAL_ERROR "A unity file names a source by its absolute path:\n${first}")
endif()
# main and a, then b and late: four sources in two unity files; own and alone are compiled alone.
foreach(expected IN ITEMS "main.cpp\"\n#include \"../../src/a.cpp\"" "src/b.cpp\"" "src/late.cpp\"")
  string(FIND "${first}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The unity files do not hold ${expected}:\n${first}")
  endif()
endforeach()
foreach(unexpected IN ITEMS own.cpp alone.cpp)
  string(FIND "${first}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${unexpected} has properties of its own but is in a unity file:\n${first}")
  endif()
endforeach()

# Four compilations in each copy: the two unity files and the two sources compiled alone. The
# first copy's all miss the empty cache; the second copy's are all served from it.
list(GET hits 0 first_hits)
list(GET misses 0 first_misses)
list(GET hits 1 second_hits)
list(GET misses 1 second_misses)
if(NOT first_hits EQUAL 0 OR NOT first_misses EQUAL 4)
  message(FATAL_ERROR "The first copy's build had ${first_hits} hits and ${first_misses} misses in "
    "an empty cache; expected 4 misses (is the compiler cache the build's launcher?)")
endif()
if(NOT second_hits EQUAL 4 OR NOT second_misses EQUAL 0)
  message(FATAL_ERROR "The second copy's build had ${second_hits} hits and ${second_misses} "
    "misses; expected its 4 compilations served from the cache")
endif()

# A source changed in the second copy compiles again (its unity file misses), and only that one.
list(GET roots 1 second_root)
file(WRITE "${second_root}/src/b.cpp" "int b() { return 3; }\n")
build_and_run("${second_root}" 20 changed_hits changed_misses)
if(NOT changed_hits EQUAL 0 OR NOT changed_misses EQUAL 1)
  message(FATAL_ERROR "After b.cpp changed, the build had ${changed_hits} hits and "
    "${changed_misses} misses; expected one compilation, a miss")
endif()
