# Fails when a source file includes a header of a folder above its own. The folders stack from
# platform/ (the stand-in layers, which include nothing else of ours) through instruments/,
# transfer/ (the device workers and the pattern-copy model), live/ (the Live bridge) and engine/
# up to ui/; a file may include its own folder and the folders below it. tools/ (the headless
# host) stands apart and includes only itself. Tests, benchmarks and fuzz targets sit above all.
#
# Inside engine/, transfer/ and ui/ the sub-folders are rooms, ordered by the table below: a file
# of a room may include its own room and the rooms of its folder that its row names; where a row
# names rooms of a lower folder (ui/views names engine/timing), it may include only those of that
# folder. A file directly in engine/, transfer/ or ui/ belongs to the room of that folder.
#
# Inside engine/ no file includes a header that includes the file's own header back.
#
# Usage: cmake [-DROOT=<source tree>] -P scripts/CheckLayering.cmake
# Prints one line per include that points upward, "<file>:<line>: includes <header> (<folder>/
# may include <folders>)", one per include that reaches a room its row does not name,
# "<file>:<line>: includes <header> (room <room>/ may include <rooms> of <folder>/)", one per
# include of engine/ that points back, "<file>:<line>: includes <header>, which includes <own
# header> back", and exits with an error when there is any.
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

# Room            | Rooms it may include besides its own
set(room_table
  "engine/timing  |"
  "engine/lane    | engine/timing"
  "engine         | engine/timing engine/lane"
  "transfer/rytm  |"
  "transfer/bsp   |"
  "transfer/copy  | transfer/rytm transfer/bsp"
  "transfer       | transfer/rytm transfer/bsp transfer/copy"
  "ui/seams       | engine/timing"
  "ui/look        | ui/seams engine/timing"
  "ui/views       | ui/seams ui/look engine/timing"
  "ui/copy        | ui/seams ui/look ui/views"
  "ui/help        | ui/seams ui/look ui/views"
  "ui/lane        | ui/seams ui/look ui/views ui/help"
  "ui/master      | ui/seams ui/look ui/views ui/copy ui/help ui/lane"
  "ui             | ui/seams ui/look ui/views ui/copy ui/help ui/lane ui/master")
set(rooms "")
foreach(row IN LISTS room_table)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 room)
  list(GET cells 1 names)
  string(STRIP "${room}" room)
  string(REGEX MATCHALL "[^ \t]+" names "${names}")
  list(APPEND rooms ${room})
  set(room_allows_${room} ${room} ${names})
endforeach()
# Longest first, so that a path finds its innermost room.
list(SORT rooms ORDER DESCENDING)

# The room of a path in the tree: the innermost room it lies in, or its top folder.
function(room_of path out)
  foreach(room IN LISTS rooms)
    string(LENGTH "${room}/" length)
    string(SUBSTRING "${path}" 0 ${length} start)
    if(start STREQUAL "${room}/")
      set(${out} "${room}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(REGEX REPLACE "/.*" "" top "${path}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# The rooms of folder <top> that <room> may include, or "" when it may include all of them.
function(rooms_allowed room top out)
  set(named "")
  foreach(name IN LISTS room_allows_${room})
    if(name STREQUAL top OR name MATCHES "^${top}/")
      list(APPEND named ${name})
    endif()
  endforeach()
  set(${out} "${named}" PARENT_SCOPE)
endfunction()

set(violations 0)
set(room_violations 0)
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
        list(APPEND includes_${source} "${header}")
        list(APPEND include_lines_${source} "${number}")
        if(NOT target IN_LIST allowed_${folder})
          list(JOIN allowed_${folder} ", " may)
          message(NOTICE "${source}:${number}: includes ${header} (${folder}/ may include ${may})")
          math(EXPR violations "${violations} + 1")
        else()
          room_of("${source}" room)
          room_of("${header}" target_room)
          rooms_allowed("${room}" "${target}" may)
          if(may AND NOT target_room IN_LIST may)
            list(JOIN may ", " may)
            message(NOTICE "${source}:${number}: includes ${header} (room ${room}/ may include ${may} of ${target}/)")
            math(EXPR room_violations "${room_violations} + 1")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Inside engine/ a file may not include a header that includes the file's own header back (a
# source's own header is the header beside it of the same name): what a header declares is
# defined on its own side of the includes, never by a file the header depends on.
set(back_violations 0)
file(GLOB_RECURSE engine_sources RELATIVE "${ROOT}" "${ROOT}/engine/*.h" "${ROOT}/engine/*.cpp")
list(SORT engine_sources)
foreach(source IN LISTS engine_sources)
  if(source MATCHES "\\.cpp$")
    string(REGEX REPLACE "\\.cpp$" ".h" own "${source}")
  else()
    set(own "${source}")
  endif()
  set(index 0)
  foreach(header IN LISTS includes_${source})
    list(GET include_lines_${source} ${index} number)
    math(EXPR index "${index} + 1")
    if(NOT header STREQUAL own AND own IN_LIST includes_${header})
      message(NOTICE "${source}:${number}: includes ${header}, which includes ${own} back")
      math(EXPR back_violations "${back_violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0 OR room_violations GREATER 0 OR back_violations GREATER 0)
  message(NOTICE "${violations} include(s) point upward or out of their layer")
  message(NOTICE "${room_violations} include(s) reach a room their own may not include")
  message(NOTICE "${back_violations} include(s) reach a header that includes the file back")
  message(FATAL_ERROR "The includes break the layering")
endif()
message(STATUS "No include points upward or into a room it may not include")
