# Lists the tests of a test executable, one full name ("Suite.Test", "Prefix/Suite.Test/0") per
# line, for tests/TestLabels.cmake to group into CTest's tests. Run after each link of the
# executable, so the list is the executable's own.
# Usage: cmake -DEXECUTABLE=<test executable> -DOUTPUT=<list file> -DTIMEOUT=<seconds>
#   -P ListTests.cmake
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT ${TIMEOUT})
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${result}):\n${errors}${listing}")
endif()

# The listing names a suite on a line of its own ("Suite." or "Prefix/Suite/0."), then each of its
# tests indented by two blanks; a parameterised one is followed by a comment with its value.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^  ([^ ]+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "${EXECUTABLE} listed the test ${CMAKE_MATCH_1} before any suite")
    endif()
    string(APPEND names "${suite}${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${EXECUTABLE} listed a line that names no suite or test: ${line}")
  endif()
endforeach()

# Written only when it changes, so an unchanged list keeps its time stamp.
file(WRITE "${OUTPUT}.new" "${names}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
