# Compiler flags and build-time settings of our targets, included after JUCE's package.
#
# - quillmarch_config_flags stands in for the framework's recommended configuration flags: the
#   plug-in, the engine and the host are optimised in Release (-O3) and unoptimised in Debug; code
#   that only tests run (targets with the property QUILLMARCH_TEST_CODE) is compiled without
#   optimisation in every configuration, since it runs briefly and is compiled often.
# - QUILLMARCH_DEBUG_INFO is the debug-information flag of Debug builds: the sanitizer builds of
#   the test command take -g1 (line tables, enough for every sanitizer report) to compile and link
#   faster than with full debug information.
# - QUILLMARCH_PRECOMPILED_HEADERS compiles the framework's headers and the standard headers once
#   per target (quillmarch_precompile); the framework's own module sources keep their includes.

set(QUILLMARCH_DEBUG_INFO "-g" CACHE STRING "Debug information of Debug builds: -g, -g1 or -g0")
option(QUILLMARCH_PRECOMPILED_HEADERS "Precompile the framework's and the standard headers per target" ON)
set(QUILLMARCH_UNITY_BATCH 8 CACHE STRING "Sources of ours compiled together per unity file; 0 compiles each alone")

add_library(quillmarch_config_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(quillmarch_is_test_code "$<BOOL:$<TARGET_PROPERTY:QUILLMARCH_TEST_CODE>>")
  target_compile_options(quillmarch_config_flags INTERFACE
    $<$<CONFIG:Debug>:${QUILLMARCH_DEBUG_INFO} -O0>
    $<$<CONFIG:Release>:$<IF:${quillmarch_is_test_code},-O0,-O3>>)
  # Under AddressSanitizer the tests' own code keeps its memory checks but leaves out the undefined
  # behaviour checks and the instrumented globals: their records made most of the test
  # executable's data, which every test process touched at start and the leak check scanned at
  # exit. The plug-in's code keeps every check.
  if(QUILLMARCH_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quillmarch_config_flags INTERFACE
      $<${quillmarch_is_test_code}:-fno-sanitize=undefined --param=asan-globals=0>)
  endif()
endif()

# Marks targets whose code only tests run (see quillmarch_config_flags).
function(quillmarch_test_code)
  set_property(TARGET ${ARGN} PROPERTY QUILLMARCH_TEST_CODE TRUE)
endfunction()

set(QUILLMARCH_PRECOMPILED_FRAMEWORK_HEADERS
  <juce_audio_processors/juce_audio_processors.h>
  <juce_audio_devices/juce_audio_devices.h>
  <juce_cryptography/juce_cryptography.h>
  <juce_gui_extra/juce_gui_extra.h>)
set(QUILLMARCH_PRECOMPILED_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <utility> <vector>)

# The framework's module sources are compiled once, in quillmarch_framework (CMakeLists.txt), and
# the plug-in client's in each plug-in's own targets; they define the module's configuration before
# including its header, so they take no precompiled header.
file(GLOB quillmarch_framework_module_sources
  ${JUCE_MODULES_DIR}/juce_*/juce_*.cpp ${JUCE_MODULES_DIR}/juce_*/juce_*.mm)
# They compile without showing warnings (-w): what the compiler finds in the framework's code
# (GCC 12's -Wdangling-pointer in juce_ListenerList.h, dozens of times) is not ours to mend and
# would hide our own warnings. Our sources keep -Wall -Wextra -Werror.
set_source_files_properties(${quillmarch_framework_module_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
  SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS -w)

# quillmarch_quiet_framework(target...): the same for the plug-in client of the plug-ins that
# other folders define (a source's properties belong to the folder that sets them).
function(quillmarch_quiet_framework)
  set_source_files_properties(${quillmarch_framework_module_sources} TARGET_DIRECTORY ${ARGN}
    PROPERTIES COMPILE_OPTIONS -w)
endfunction()

# quillmarch_precompile(target [header...]): the framework's and standard headers, and the headers
# given, precompiled for the target's own sources.
function(quillmarch_precompile target)
  if(QUILLMARCH_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QUILLMARCH_PRECOMPILED_FRAMEWORK_HEADERS}
      ${QUILLMARCH_PRECOMPILED_STANDARD_HEADERS} ${ARGN})
  endif()
endfunction()

# quillmarch_unity(target...): the targets' own sources compiled QUILLMARCH_UNITY_BATCH at a time,
# each batch in one unity file; the framework's module sources, and sources with options or
# definitions of their own, stay alone. A batch loads the precompiled header once and emits each
# inline function it shares once instead of once per source.
function(quillmarch_unity)
  if(NOT QUILLMARCH_UNITY_BATCH GREATER 0)
    return()
  endif()
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${QUILLMARCH_UNITY_BATCH})
  # In a unity file every source is an included one, and GCC then warns of each test fixture in an
  # unnamed namespace that a test derives from; a test's local name that an earlier test of the
  # batch declares at namespace scope shadows nothing in the test's own source. Linked last, so
  # that these come after the framework's warning flags. Our product code keeps both warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(NOT TARGET quillmarch_unity_test_flags)
      add_library(quillmarch_unity_test_flags INTERFACE)
      target_compile_options(quillmarch_unity_test_flags INTERFACE -Wno-subobject-linkage -Wno-shadow)
    endif()
    foreach(target IN LISTS ARGN)
      get_target_property(test_code ${target} QUILLMARCH_TEST_CODE)
      if(test_code)
        target_link_libraries(${target} PRIVATE quillmarch_unity_test_flags)
      endif()
    endforeach()
  endif()
endfunction()
