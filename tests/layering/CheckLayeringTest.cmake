# Runs the layering check on a small tree that holds allowed includes (down and sideways within a
# folder, system headers, bare names; between rooms: down the rooms of engine/ and transfer/, a
# view to the timing types, the look and the seams, a window to any engine room and to the views,
# the master window to the windows it hosts, the lane editor to help) and includes that break a
# rule: four that point upward or out of their layer, and twelve that reach a room their own may
# not include (a room above, a sibling room, a view to an engine header outside the timing types,
# a window to another window, the look to the views), and three of engine/ that reach a header
# including the file's own header back (a store's run object defined through the store, and two
# of the upward ones). It compares what it reports with those, counts included, so an allowed
# include that is reported fails the test too.
# Usage: cmake -DCHECK=<scripts/CheckLayering.cmake> -DTREE=<tree> -P CheckLayeringTest.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${TREE} -P "${CHECK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(report "${output}${errors}")

if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with upward includes:\n${report}")
endif()

set(expected
  "engine/Lane.h:3: includes ui/View.h (engine/ may include platform, instruments, transfer, live, engine)"
  "platform/Clock.h:2: includes instruments/Profile.h (platform/ may include platform)"
  "tools/Host.cpp:2: includes engine/Lane.h (tools/ may include tools)"
  "transfer/Copy.h:4: includes live/Bridge.h (transfer/ may include platform, instruments, transfer)"
  "4 include(s) point upward or out of their layer"
  # A room includes one above it.
  "engine/timing/Beat.h:3: includes engine/lane/Part.h (room engine/timing/ may include engine/timing of engine/)"
  "engine/lane/Part.cpp:3: includes engine/Master.h (room engine/lane/ may include engine/lane, engine/timing of engine/)"
  "transfer/bsp/Project.h:2: includes transfer/copy/Model.h (room transfer/bsp/ may include transfer/bsp of transfer/)"
  "transfer/copy/Model.h:4: includes transfer/Worker.h (room transfer/copy/ may include transfer/copy, transfer/rytm, transfer/bsp of transfer/)"
  "ui/look/Colours.h:3: includes ui/views/Grid.h (room ui/look/ may include ui/look, ui/seams of ui/)"
  "ui/views/Grid.h:8: includes ui/lane/Editor.h (room ui/views/ may include ui/views, ui/seams, ui/look of ui/)"
  # Two device rooms side by side.
  "transfer/rytm/Pattern.h:2: includes transfer/bsp/Project.h (room transfer/rytm/ may include transfer/rytm of transfer/)"
  # A view includes an engine header other than the timing types.
  "ui/views/Grid.h:6: includes engine/Lane.h (room ui/views/ may include engine/timing of engine/)"
  "ui/views/Grid.h:7: includes engine/lane/Part.h (room ui/views/ may include engine/timing of engine/)"
  # A window includes another window; only the master window hosts the others, and the lane
  # editor hosts help.
  "ui/help/Topic.h:3: includes ui/lane/Editor.h (room ui/help/ may include ui/help, ui/seams, ui/look, ui/views of ui/)"
  "ui/lane/Editor.h:6: includes ui/copy/Dialog.h (room ui/lane/ may include ui/lane, ui/seams, ui/look, ui/views, ui/help of ui/)"
  "ui/lane/Editor.h:8: includes ui/master/Window.h (room ui/lane/ may include ui/lane, ui/seams, ui/look, ui/views, ui/help of ui/)"
  "12 include(s) reach a room their own may not include"
  # A source of engine/ includes a header that includes the source's own header back.
  "engine/lane/Run.cpp:2: includes engine/lane/Store.h, which includes engine/lane/Run.h back"
  "engine/lane/Part.cpp:1: includes engine/timing/Beat.h, which includes engine/lane/Part.h back"
  "engine/lane/Part.cpp:3: includes engine/Master.h, which includes engine/lane/Part.h back"
  "3 include(s) reach a header that includes the file back")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check did not report \"${line}\":\n${report}")
  endif()
endforeach()
