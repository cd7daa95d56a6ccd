# Runs the layering check on a small tree that holds allowed includes (down and sideways within a
# folder, system headers, bare names) and four that point upward or out of their layer, and
# compares what it reports with those four.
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
  "4 include(s) point upward or out of their layer")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check did not report \"${line}\":\n${report}")
  endif()
endforeach()
