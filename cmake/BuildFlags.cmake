# Compiler flags and build-time settings of our targets, included after JUCE's package.
#
# - quillmarch_config_flags stands in for the framework's recommended configuration flags: the
#   plug-in, the engine and the host are optimised in Release (-O3; -O1 under ThreadSanitizer) and
#   unoptimised in Debug; code that only tests run (targets with the property QUILLMARCH_TEST_CODE)
#   is compiled without optimisation in every configuration, since it runs briefly and is compiled
#   often.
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
  # ThreadSanitizer's builds optimise with -O1, as the sanitizer's guidance has it: its checks cost
  # far more than the optimisations above -O1 save, and the framework compiles in less time.
  set(quillmarch_optimisation -O3)
  if(QUILLMARCH_SANITIZER STREQUAL "thread")
    set(quillmarch_optimisation -O1)
  endif()
  target_compile_options(quillmarch_config_flags INTERFACE
    $<$<CONFIG:Debug>:${QUILLMARCH_DEBUG_INFO} -O0>
    $<$<CONFIG:Release>:$<IF:${quillmarch_is_test_code},-O0,${quillmarch_optimisation}>>)
  # Under AddressSanitizer the tests' own code keeps its memory checks but leaves out the undefined
  # behaviour checks and the instrumented globals: their records made most of the test
  # executable's data, which every test process touched at start and the leak check scanned at
  # exit. The plug-in's code keeps every check.
  if(QUILLMARCH_SANITIZER STREQUAL "address")
    target_compile_options(quillmarch_config_flags INTERFACE
      "$<${quillmarch_is_test_code}:-fno-sanitize=undefined;${QUILLMARCH_ASAN_UNREGISTERED_GLOBALS}>")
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
#
# With clang, a header precompiled in one clone of the tree may come from the compiler cache in
# another, where the files it was made from lie in another folder: the precompiled header carries
# no time stamps and holds the text of every file it was made from, and its users do not check
# those files again (the build's own dependencies rebuild it whenever one of them changes).
function(quillmarch_precompile target)
  if(QUILLMARCH_PRECOMPILED_HEADERS)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp"
        "SHELL:-Xclang -fmodules-embed-all-files" "SHELL:-Xclang -fno-validate-pch")
    endif()
    target_precompile_headers(${target} PRIVATE ${QUILLMARCH_PRECOMPILED_FRAMEWORK_HEADERS}
      ${QUILLMARCH_PRECOMPILED_STANDARD_HEADERS} ${ARGN})
  endif()
endfunction()

# quillmarch_unity(target...): the targets' own sources compiled QUILLMARCH_UNITY_BATCH at a time,
# each batch in one unity file; the framework's module sources, generated sources, and sources with
# options, definitions or include folders of their own, or SKIP_UNITY_BUILD_INCLUSION, stay alone.
# A batch loads the precompiled header once and emits each inline function it shares once instead
# of once per source.
#
# The unity files are written here rather than by CMake's UNITY_BUILD, whose files include each
# source by its absolute path: ours include it by its path relative to the unity file, so a clone
# of the tree in another folder writes the same unity files, and the compiler cache (which hashes
# the tree's paths relative to its base folder) serves its objects from an earlier clone's. The
# batches are formed at the end of the folder that defines the target, once every source property
# of that folder is set. A unity file is rewritten only when its text changes.
function(quillmarch_unity)
  if(NOT QUILLMARCH_UNITY_BATCH GREATER 0)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    # A deferred call reads its variables when it runs, so the target's name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quillmarch_unity_batches [[${target}]])")
  endforeach()
  # In a unity file every source is an included one, and GCC then warns of each test fixture in an
  # unnamed namespace that a test derives from; and with either compiler, a test's local name that
  # an earlier test of the batch declares at namespace scope shadows nothing in the test's own
  # source. Linked last, so that these come after the framework's warning flags. Our product code
  # keeps both warnings.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    if(NOT TARGET quillmarch_unity_test_flags)
      add_library(quillmarch_unity_test_flags INTERFACE)
      target_compile_options(quillmarch_unity_test_flags INTERFACE
        $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage> -Wno-shadow)
    endif()
    foreach(target IN LISTS ARGN)
      get_target_property(test_code ${target} QUILLMARCH_TEST_CODE)
      if(test_code)
        target_link_libraries(${target} PRIVATE quillmarch_unity_test_flags)
      endif()
    endforeach()
  endif()
endfunction()

# quillmarch_unity_batches(target): replaces the target's batchable sources by unity files of
# QUILLMARCH_UNITY_BATCH sources each, in the order the target lists them.
function(quillmarch_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(kept)
  set(batched)
  set(firsts)
  set(batch)
  set(batch_text)
  set(index 0)
  set(unity_files)
  foreach(source IN LISTS sources)
    set(alone FALSE)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.cpp$")
      set(alone TRUE)
    else()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      foreach(property SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY COMPILE_OPTIONS
          COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value "${path}" ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND kept "${source}")
      continue()
    endif()
    file(RELATIVE_PATH relative "${unity_dir}" "${path}")
    string(APPEND batch_text "#include \"${relative}\"\n")
    if(NOT batch)
      list(APPEND firsts "${path}")
    endif()
    list(APPEND batch "${path}")
    list(APPEND batched "${path}")
    list(LENGTH batch size)
    if(size EQUAL QUILLMARCH_UNITY_BATCH)
      quillmarch_write_unity_file("${unity_dir}/unity_${index}.cpp" "${batch_text}")
      list(APPEND unity_files "${unity_dir}/unity_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(batch)
      set(batch_text)
    endif()
  endforeach()
  if(batch)
    quillmarch_write_unity_file("${unity_dir}/unity_${index}.cpp" "${batch_text}")
    list(APPEND unity_files "${unity_dir}/unity_${index}.cpp")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unity_files})
  # The sources the batches took, and the first of each batch, which nothing in its batch precedes:
  # the each-alone check compiles the others once more on their own (cmake/EachAlone.cmake).
  set_property(TARGET ${target} PROPERTY QUILLMARCH_UNITY_SOURCES ${batched})
  set_property(TARGET ${target} PROPERTY QUILLMARCH_UNITY_FIRST_SOURCES ${firsts})
endfunction()

# quillmarch_write_unity_file(path text): writes the unity file when its text differs, so that an
# unchanged batch keeps its time stamp and its object.
function(quillmarch_write_unity_file path text)
  set(text "/* Sources of this batch, compiled as one (cmake/BuildFlags.cmake) */\n${text}")
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
