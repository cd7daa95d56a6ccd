# The framework the tree builds against: Debian's JUCE 7.0.5 (the default), or JUCE 8.0.12 from a
# release archive or an unpacked tree that the configure names:
#
#   -DQUILLMARCH_JUCE8_ARCHIVE=<path to juce-8.0.12.tar.gz>   (the framework's public release)
#   -DQUILLMARCH_JUCE8_SOURCE_DIR=<path to an unpacked 8.0.12 tree>
#
# The chosen 8.0.12 is configured with the framework's own CMake, built and installed into the build
# tree (juce-8.0.12/: src/ the unpacked archive, build/, install/) once: a stamp names what was
# installed from, and a later configure with the same archive or tree and compiler finds the
# installation as it is. Nothing is fetched. Either way the package is found by its version, and
# JUCE_MODULES_DIR, which every module path below derives from, comes from the found package.
#
# After it: QUILLMARCH_JUCE_VERSION (7.0.5 or 8.0.12), QUILLMARCH_JUCE_VST3_SDK_DIR (the VST3
# interfaces the framework bundles, whose module moved in 8).

set(QUILLMARCH_JUCE8_ARCHIVE "" CACHE FILEPATH
  "A JUCE 8.0.12 release archive (juce-8.0.12.tar.gz) to build against instead of Debian's JUCE 7.0.5")
set(QUILLMARCH_JUCE8_SOURCE_DIR "" CACHE PATH
  "An unpacked JUCE 8.0.12 tree to build against instead of Debian's JUCE 7.0.5")

# quillmarch_install_juce8(source stamp_text root): configures, builds and installs the framework
# tree at source into root/install, unless root/install.stamp already holds stamp_text.
function(quillmarch_install_juce8 source stamp_text root)
  set(stamp "${root}/install.stamp")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" installed)
    if(installed STREQUAL stamp_text AND EXISTS "${root}/install/lib/cmake/JUCE-8.0.12/JUCEConfig.cmake")
      return()
    endif()
  endif()
  file(REMOVE "${stamp}")
  file(REMOVE_RECURSE "${root}/build" "${root}/install")
  message(STATUS "Building JUCE 8.0.12 from ${source} into ${root}/install")
  # The framework's configure compiles its helper tool (juceaide) through the compiler cache; its
  # paths are hashed relative to the framework's folder, so another build tree takes it from the
  # cache. Its launcher must be one program: the framework passes it on as a single argument.
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher "-DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM}")
    set(ENV{CCACHE_BASEDIR} "${root}")
    set(ENV{CCACHE_NOHASHDIR} 1)
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${root}/build" -G "${CMAKE_GENERATOR}"
      "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}" "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
      "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DCMAKE_INSTALL_PREFIX=${root}/install"
      -DCMAKE_BUILD_TYPE=Release ${launcher}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # As many jobs as CMAKE_BUILD_PARALLEL_LEVEL in the environment gives (scripts/setup.sh sets it).
  if(NOT failed)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build"
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT failed)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${root}/build"
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  unset(ENV{CCACHE_BASEDIR})
  unset(ENV{CCACHE_NOHASHDIR})
  if(failed)
    message(FATAL_ERROR "JUCE 8.0.12 from ${source} did not build and install:\n${output}")
  endif()
  file(WRITE "${stamp}" "${stamp_text}")
endfunction()

if(QUILLMARCH_JUCE8_ARCHIVE AND QUILLMARCH_JUCE8_SOURCE_DIR)
  message(FATAL_ERROR "QUILLMARCH_JUCE8_ARCHIVE and QUILLMARCH_JUCE8_SOURCE_DIR both name a JUCE 8.0.12; set one.")
endif()

set(quillmarch_juce8_root "${CMAKE_BINARY_DIR}/juce-8.0.12")
if(QUILLMARCH_JUCE8_ARCHIVE OR QUILLMARCH_JUCE8_SOURCE_DIR)
  set(quillmarch_compiler "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}")
  if(QUILLMARCH_JUCE8_ARCHIVE)
    get_filename_component(archive "${QUILLMARCH_JUCE8_ARCHIVE}" ABSOLUTE)
    if(NOT EXISTS "${archive}" OR IS_DIRECTORY "${archive}")
      message(FATAL_ERROR "QUILLMARCH_JUCE8_ARCHIVE names ${archive}, which is no file.")
    endif()
    file(SHA256 "${archive}" archive_hash)
    set(source "${quillmarch_juce8_root}/src")
    set(stamp_text "archive ${archive_hash}\ncompiler ${quillmarch_compiler}\n")
    set(unpacked_stamp "${quillmarch_juce8_root}/unpacked.stamp")
    set(unpacked "")
    if(EXISTS "${unpacked_stamp}")
      file(READ "${unpacked_stamp}" unpacked)
    endif()
    if(NOT unpacked STREQUAL archive_hash)
      file(REMOVE_RECURSE "${source}")
      file(REMOVE "${quillmarch_juce8_root}/install.stamp")
      file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${source}")
      file(WRITE "${unpacked_stamp}" "${archive_hash}")
    endif()
    # An archive whose files sit in one top folder (as a download of the release's source has
    # them) holds its tree there.
    if(NOT EXISTS "${source}/CMakeLists.txt")
      file(GLOB inner LIST_DIRECTORIES true "${source}/*/modules/juce_core/juce_core.h")
      list(LENGTH inner found)
      if(found EQUAL 1)
        string(REGEX REPLACE "/modules/juce_core/juce_core\\.h$" "" source "${inner}")
      endif()
    endif()
  else()
    get_filename_component(source "${QUILLMARCH_JUCE8_SOURCE_DIR}" ABSOLUTE)
    set(stamp_text "tree ${source}\ncompiler ${quillmarch_compiler}\n")
  endif()
  if(NOT EXISTS "${source}/CMakeLists.txt" OR NOT EXISTS "${source}/modules/juce_core/juce_core.h")
    message(FATAL_ERROR "${source} holds no JUCE tree (its CMakeLists.txt and modules/).")
  endif()
  quillmarch_install_juce8("${source}" "${stamp_text}" "${quillmarch_juce8_root}")
  set(JUCE_DIR "${quillmarch_juce8_root}/install/lib/cmake/JUCE-8.0.12" CACHE PATH "The JUCE package found" FORCE)
  find_package(JUCE 8.0.12 EXACT CONFIG REQUIRED)
  # The framework's headers sit in this build tree, and a precompiled header names them by their
  # absolute paths, so one made in another tree cannot serve this one: a definition naming the tree
  # keeps the compiler cache's entries of each tree apart.
  add_compile_definitions("QUILLMARCH_FRAMEWORK_TREE=${quillmarch_juce8_root}")
else()
  # A build tree that built against 8.0.12 before goes back to Debian's package.
  if(JUCE_DIR MATCHES "/juce-8\\.0\\.12/")
    unset(JUCE_DIR CACHE)
  endif()
  find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()
set(QUILLMARCH_JUCE_VERSION "${JUCE_VERSION}")
message(STATUS "Building against JUCE ${QUILLMARCH_JUCE_VERSION} (modules in ${JUCE_MODULES_DIR})")

# The VST3 interfaces that the framework bundles: JUCE 8 moved the hosting code into
# juce_audio_processors_headless.
if(QUILLMARCH_JUCE_VERSION VERSION_GREATER_EQUAL 8)
  set(QUILLMARCH_JUCE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors_headless/format_types/VST3_SDK")
else()
  set(QUILLMARCH_JUCE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
endif()
