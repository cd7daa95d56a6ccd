# The unity files of cmake/BuildFlags.cmake in two copies of a small tree, in folders of different
# names and depths: each copy writes the same unity files (the compiler cache then serves the
# second copy's objects from the first's), they name their sources by relative paths, the sources
# with properties of their own stay out of them, and each copy builds and links what it batched.
# Usage: cmake -DFLAGS=<cmake/BuildFlags.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>
#   -DCOMPILER=<c++> -P RelocatableUnityTest.cmake
file(REMOVE_RECURSE "${WORK}")

# One tree: five sources, batched two at a time; one keeps definitions of its own and one is
# marked to stay out of the unity files, and a source added after the call is still batched.
function(write_tree root)
  file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(UnityProbe LANGUAGES CXX)
set(QUILLMARCH_UNITY_BATCH 2 CACHE STRING \"\")
include([[${FLAGS}]])
add_executable(probe main.cpp src/a.cpp src/b.cpp src/own.cpp src/alone.cpp)
quillmarch_unity(probe)
target_sources(probe PRIVATE src/late.cpp)
set_source_files_properties(src/own.cpp PROPERTIES COMPILE_DEFINITIONS OWN_VALUE=7)
set_source_files_properties(src/alone.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
")
  file(WRITE "${root}/main.cpp" "int a(); int b(); int own(); int alone(); int late();
int main() { return a() + b() + own() + alone() + late() == 1 + 2 + 7 + 4 + 5 ? 0 : 1; }\n")
  set(names a b alone late)
  set(values 1 2 4 5)
  foreach(name value IN ZIP_LISTS names values)
    file(WRITE "${root}/src/${name}.cpp" "int ${name}() { return ${value}; }\n")
  endforeach()
  file(WRITE "${root}/src/own.cpp" "int own() { return OWN_VALUE; }\n")
endfunction()

set(roots "${WORK}/first" "${WORK}/second/deeper/folder")
set(texts)
foreach(root IN LISTS roots)
  write_tree("${root}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
      "-DCMAKE_CXX_COMPILER=${COMPILER}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Configuring ${root} failed:\n${output}${errors}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building ${root} failed:\n${output}${errors}")
  endif()
  execute_process(COMMAND "${root}/build/probe" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The probe of ${root} did not link each source once: it returned ${result}")
  endif()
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
# main, a / b, late: three sources in two unity files; own and alone are compiled alone.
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
