# Fails when a source file includes a header of a folder above its own. The folders stack from
# platform/ (the stand-in layers, which include nothing else of ours) through instruments/,
# transfer/ (the device workers and the pattern-copy model), live/ (the Live bridge) and engine/
# up to ui/; a file may include its own folder and the folders below it. tools/ (the headless
# host) stands apart and includes only itself. Tests, benchmarks and fuzz targets sit above all.
#
# Usage: cmake [-DROOT=<source tree>] -P scripts/CheckLayering.cmake
# Prints one line per include that points upward, "<file>:<line>: includes <header> (<folder>/
# may include <folders>)", and exits with an error when there is any.
cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED ROOT)
  get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(layers platform instruments transfer live engine ui)
set(below "")
foreach(layer IN LISTS layers)
  list(APPEND below ${layer})
  set(allowed_${layer} ${below})
endforeach()
set(allowed_tools tools)

set(violations 0)
foreach(folder IN LISTS layers ITEMS tools)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # Only includes of ours name a folder in quotes; system and framework headers use <...>.
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([^\"/]+)/[^\"]*)\"")
        set(header "${CMAKE_MATCH_1}")
        set(target "${CMAKE_MATCH_2}")
        if(NOT target IN_LIST allowed_${folder})
          list(JOIN allowed_${folder} ", " may)
          message(NOTICE "${source}:${number}: includes ${header} (${folder}/ may include ${may})")
          math(EXPR violations "${violations} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point upward or out of their layer")
endif()
message(STATUS "No include points upward")
