# The check that each of our sources and headers compiles on its own, as the rule "include what you
# use" asks. A unity file (cmake/BuildFlags.cmake) compiles its sources one after another, so a
# source that uses a name without including its header compiles whenever an earlier source of its
# batch included it; a header that leans on what its includers happen to include before it compiles
# everywhere it is used today. Both stop a build that batches differently, or not at all.
#
# quillmarch_each_alone(target [HEADERS folder...]) gives the target a check target,
# <target>_each_alone, that compiles with the target's own flags and precompiled header:
# - each source of the target's unity files that follows another in its batch (the first of a
#   batch is compiled alone there already);
# - a one-line source including each header under the folders (relative to the project), unless a
#   source of the target that is compiled alone, in the build or in the check, includes it first.
# The compiler only reads and checks each file (-fsyntax-only, through cmake/SyntaxOnly.sh): no
# code is made, and a file is checked again only when it or a header it includes changes.
# `cmake --build <tree> --target quillmarch_each_alone` runs every check;
# -DQUILLMARCH_CHECK_EACH_ALONE=ON makes them part of the default build, as in the test command's
# first build.
#
# The precompiled framework and standard headers stand in front of every file, as they do in the
# build itself; without them (-DQUILLMARCH_PRECOMPILED_HEADERS=OFF) the check also finds a
# framework or standard header that a file does not include, at several seconds a file.

# The launcher that makes a compilation a syntax check (beside this file, in any tree that includes
# it).
set(QUILLMARCH_SYNTAX_ONLY_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/SyntaxOnly.sh")

option(QUILLMARCH_CHECK_EACH_ALONE "Compile each source and header on its own as part of the default build" OFF)

if(QUILLMARCH_CHECK_EACH_ALONE)
  add_custom_target(quillmarch_each_alone ALL)
else()
  add_custom_target(quillmarch_each_alone)
endif()

function(quillmarch_each_alone target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS")
  # Deferred behind the target's unity batches (quillmarch_unity), which name the sources they took,
  # and behind every setting the folder makes on the target.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL quillmarch_each_alone_target [[${target}]] [[${arg_HEADERS}]])")
endfunction()

# quillmarch_first_include(source var): the quoted include that the source begins with, after
# blank lines and line comments only, in var; empty when it begins otherwise.
function(quillmarch_first_include source var)
  file(READ "${source}" head LIMIT 8192)
  string(REGEX MATCH "^(([ \t]*|//[^\n]*)\n)*#include \"([^\"]+)\"" found "${head}")
  if(found)
    set(${var} "${CMAKE_MATCH_3}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(quillmarch_each_alone_target target header_folders)
  set(check "${target}_each_alone")
  set(check_dir "${CMAKE_CURRENT_BINARY_DIR}/${check}")
  get_target_property(source_dir ${target} SOURCE_DIR)

  # The target's own sources: those its unity files took and those it compiles alone. Only sources
  # of the tree count, not the unity files nor what the build generates (which need not exist
  # while the tree is configured).
  get_target_property(batched ${target} QUILLMARCH_UNITY_SOURCES)
  get_target_property(firsts ${target} QUILLMARCH_UNITY_FIRST_SOURCES)
  get_target_property(listed ${target} SOURCES)
  foreach(list_name batched firsts listed)
    if(NOT ${list_name})
      set(${list_name})
    endif()
  endforeach()
  set(own)
  foreach(source IN LISTS batched listed)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(generated "${path}" GENERATED)
    string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" in_tree)
    string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
    if(in_tree EQUAL 0 AND NOT in_build EQUAL 0 AND NOT generated AND EXISTS "${path}")
      list(APPEND own "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES own)

  set(sources ${batched})
  if(firsts)
    list(REMOVE_ITEM sources ${firsts})
  endif()
  # A source that two targets compile (the test executables share some) is checked once.
  get_property(checked GLOBAL PROPERTY QUILLMARCH_EACH_ALONE_SOURCES)
  if(checked AND sources)
    list(REMOVE_ITEM sources ${checked})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLMARCH_EACH_ALONE_SOURCES ${sources})

  # Each own source is compiled alone, here or in the build: the header it begins with is too.
  set(included_first)
  foreach(source IN LISTS own)
    quillmarch_first_include("${source}" first)
    if(first)
      list(APPEND included_first "${first}")
    endif()
  endforeach()

  set(patterns)
  foreach(folder IN LISTS header_folders)
    list(APPEND patterns "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  endforeach()
  set(headers)
  if(patterns)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${patterns})
    # The layering check's small tree is data of its test, not code of ours.
    list(FILTER headers EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/layering/tree/")
  endif()
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
    if(relative IN_LIST included_first)
      continue()
    endif()
    set(one_line "${check_dir}/${relative}.cpp")
    set(text "#include \"${relative}\"\n")
    set(old "")
    if(EXISTS "${one_line}")
      file(READ "${one_line}" old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE "${one_line}" "${text}")
    endif()
    list(APPEND sources "${one_line}")
  endforeach()
  if(NOT sources)
    return()
  endif()

  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
  # Everything the target's own sources compile with: its libraries' usage requirements, its own
  # definitions, options and include folders, and the properties that choose flags.
  foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES COMPILE_FEATURES
      CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN QUILLMARCH_TEST_CODE)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${check} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(precompiled ${target} PRECOMPILE_HEADERS)
  if(precompiled)
    target_precompile_headers(${check} REUSE_FROM ${target})
  endif()
  set_target_properties(${check} PROPERTIES
    CXX_COMPILER_LAUNCHER "/bin/sh;${QUILLMARCH_SYNTAX_ONLY_LAUNCHER}")
  add_dependencies(quillmarch_each_alone ${check})
endfunction()
