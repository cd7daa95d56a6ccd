# Every source of ours is named in a list of the build files, so that adding, moving or removing
# one is a visible change of the build; a check at the end of the configure step fails on any
# .cpp under the source folders that no list names, so that a forgotten file cannot drop out of
# the build unnoticed.

# quillmarch_sources(var file...): the files, relative to the current source folder, as absolute
# paths in var; each is recorded as listed. A named file that does not exist is an error.
function(quillmarch_sources var)
  set(files)
  foreach(file IN LISTS ARGN)
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists ${file}, which does not exist.")
    endif()
    list(APPEND files "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUILLMARCH_LISTED_SOURCES ${files})
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# quillmarch_check_listed(folder... [EXCLUDE folder...]): fails, naming each file, when a .cpp
# under the folders (relative to the project's folder) is in no list of quillmarch_sources. The
# folders are read again whenever a file is added to them or taken away, so a new file fails the
# next build until a list names it. The excluded folders hold sources that are data of a test.
function(quillmarch_check_listed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCLUDE")
  set(patterns)
  foreach(folder IN LISTS arg_UNPARSED_ARGUMENTS)
    list(APPEND patterns "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
  foreach(folder IN LISTS arg_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${folder}/")
  endforeach()
  get_property(listed GLOBAL PROPERTY QUILLMARCH_LISTED_SOURCES)
  set(unlisted)
  foreach(path IN LISTS found)
    if(NOT path IN_LIST listed)
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
      string(APPEND unlisted "\n  ${relative}")
    endif()
  endforeach()
  if(unlisted)
    message(FATAL_ERROR "These sources are in no source list of the build; add each to the list of "
      "the library or executable it belongs to (CMakeLists.txt, tools/CMakeLists.txt, "
      "tests/CMakeLists.txt, tests/TestDoubles.cmake, benchmarks/CMakeLists.txt, "
      "fuzz/CMakeLists.txt):${unlisted}")
  endif()
endfunction()
