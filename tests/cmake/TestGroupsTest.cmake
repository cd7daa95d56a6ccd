# tests/cmake/ListTests.cmake and tests/TestLabels.cmake on a small listing of tests, as the build
# writes it and CTest reads it: every listed test runs in
# exactly one group, a suite's tests share a group unless their kinds set them apart, a suite of
# fresh processes runs each test alone, and each group carries its tests' labels, its environment
# and its scheduling. The listing uses suites that the real lists name, so the lists are the
# project's own.
# Usage: cmake -DTESTS=<tests folder> -DWORK=<scratch folder> -P TestGroupsTest.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK}")

# A tests folder of its own: the real lists, and sources that put each suite in a folder, some in
# a room below their top folder as the tree has them.
foreach(file TestLabels.cmake ThreadedTests.cmake OptimisedTests.cmake cmake/SelectTests.cmake)
  configure_file("${TESTS}/${file}" "${WORK}/tests/${file}" COPYONLY)
endforeach()
file(WRITE "${WORK}/tests/engine/lane/EngineTest.cpp" "TEST(DirectMidiOutputThreads, A)\nTEST(RuntimeProfile, A)\n")
file(WRITE "${WORK}/tests/ui/master/UiTest.cpp"
  "TEST(HoverHints, A)\nTEST_P(MasterScreenDesktop, A)\nTEST_P(MenuScreenTruthDesktop, A)\n")
file(WRITE "${WORK}/tests/platform/PlatformTest.cpp" "TEST(XmlWriter, A)\n")

# Two executables' listings. The first is written by tests/cmake/ListTests.cmake from what a test
# executable prints for --gtest_list_tests, parameterised tests' values included; the second has a
# prefix.
file(WRITE "${WORK}/first.sh" "#!/bin/sh
[ \"$1\" = --gtest_list_tests ] || exit 9
cat <<'LISTING'
DirectMidiOutputThreads.
  EndingASlowAuditionWakesTheThread
  ARouteChangeWaitsForTheThread
  SleepsWhileIdleAndWakesForTheHeadOnTime
  AudioThreadCallsNeitherAllocateNorLock
  ClosingThePortEndsTheThread
RuntimeProfile.
  PublishesEachPartOnceWithItsRuntimeData
  OneIdentityHoldsOneDocument
HoverHints.
  TheThirtyHertzTimerShowsTheTipAfterHalfASecond
  PollsOnlyWhileThePointerIsOverTheWatchedTree
  TheTipFollowsTheHoveredControl
  ATipNeedsAHoveredControl
LowerEditor/MasterScreenDesktop.
  ShowsTheEditor/0  # GetParam() = 4-byte object <00-00 00-00>
  ShowsTheEditor/1  # GetParam() = 4-byte object <01-00 00-00>
WindowManager/MenuScreenTruthDesktop.
  RepaintsTheMenu/NoWindowManager  # GetParam() = false
  RepaintsTheMenu/Openbox  # GetParam() = true
LISTING
")
file(CHMOD "${WORK}/first.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DEXECUTABLE=${WORK}/first.sh" "-DOUTPUT=${WORK}/first.txt"
  -DTIMEOUT=30 -P "${TESTS}/cmake/ListTests.cmake" RESULT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "The listing could not be read:\n${errors}")
endif()
# An executable that cannot list its tests fails the build step and leaves no list behind.
file(WRITE "${WORK}/broken.sh" "#!/bin/sh\necho 'DirectMidiOutputThreads.'\nexit 3\n")
file(CHMOD "${WORK}/broken.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK}/broken.txt" "Stale.Test\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DEXECUTABLE=${WORK}/broken.sh" "-DOUTPUT=${WORK}/broken.txt"
  -DTIMEOUT=30 -P "${TESTS}/cmake/ListTests.cmake" RESULT_VARIABLE listed OUTPUT_QUIET ERROR_QUIET)
if(listed EQUAL 0 OR EXISTS "${WORK}/broken.txt")
  message(FATAL_ERROR "A test executable that failed to list its tests was taken as listed")
endif()
file(WRITE "${WORK}/second.txt" "XmlWriter.WritesTheFrameworksBytesForAwkwardTrees\nXmlWriter.EscapesText\n")

# CTest's commands, recorded: each test's command line and its properties.
function(add_test name)
  set_property(GLOBAL APPEND PROPERTY recorded_tests "${name}")
  list(JOIN ARGN " " command)
  set_property(GLOBAL PROPERTY "command ${name}" "${command}")
endfunction()
function(set_tests_properties name keyword)
  cmake_parse_arguments(PARSE_ARGV 2 property "" "TIMEOUT;WORKING_DIRECTORY;COST;RUN_SERIAL"
    "LABELS;ENVIRONMENT")
  foreach(key LABELS TIMEOUT ENVIRONMENT COST)
    # A list given as one argument comes with its separators escaped.
    string(REPLACE "\\;" ";" value "${property_${key}}")
    set_property(GLOBAL PROPERTY "${key} ${name}" "${value}")
  endforeach()
  set(serial FALSE)
  if(property_RUN_SERIAL)
    set(serial TRUE)
  endif()
  set_property(GLOBAL PROPERTY "RUN_SERIAL ${name}" ${serial})
endfunction()

set(QUILLMARCH_TEST_SOURCE_DIR "${WORK}/tests")
set(QUILLMARCH_TEST_WORKING_DIR "${WORK}")
set(QUILLMARCH_TEST_EXECUTABLES "/bin/first;${WORK}/first.txt;-;/bin/second;${WORK}/second.txt;scalar.;/bin/unbuilt;${WORK}/none.txt;-")
# The real lists name tests this listing lacks, as a build of selected sources does.
set(QUILLMARCH_SELECTED_TESTS_ONLY TRUE)
include("${WORK}/tests/TestLabels.cmake")

# expect_group(name command labels serial environment): a group of that name runs that command
# with those labels (comma-separated), alone or not, with that environment ("" for none).
set(expected_names "")
function(expect_group name command labels serial environment)
  set_property(GLOBAL APPEND PROPERTY expected_names "${name}")
  get_property(tests GLOBAL PROPERTY recorded_tests)
  if(NOT name IN_LIST tests)
    set_property(GLOBAL APPEND_STRING PROPERTY failures "  no group ${name}\n")
    return()
  endif()
  get_property(actual_command GLOBAL PROPERTY "command ${name}")
  get_property(actual_labels GLOBAL PROPERTY "LABELS ${name}")
  string(REPLACE ";" "," actual_labels "${actual_labels}")
  get_property(actual_serial GLOBAL PROPERTY "RUN_SERIAL ${name}")
  get_property(actual_environment GLOBAL PROPERTY "ENVIRONMENT ${name}")
  foreach(what command labels serial environment)
    if(NOT "${actual_${what}}" STREQUAL "${${what}}")
      set_property(GLOBAL APPEND_STRING PROPERTY failures
        "  the ${what} of ${name}: \"${actual_${what}}\", expected \"${${what}}\"\n")
    endif()
  endforeach()
endfunction()

set(own_display QUILLMARCH_OWN_DISPLAY=1)
expect_group(DirectMidiOutputThreads
  "/bin/first --gtest_filter=DirectMidiOutputThreads.ARouteChangeWaitsForTheThread:DirectMidiOutputThreads.ClosingThePortEndsTheThread"
  "engine,threads" FALSE "")
expect_group("DirectMidiOutputThreads[timing,optimised]"
  "/bin/first --gtest_filter=DirectMidiOutputThreads.EndingASlowAuditionWakesTheThread:DirectMidiOutputThreads.SleepsWhileIdleAndWakesForTheHeadOnTime"
  "engine,threads,timing,optimised" TRUE "")
expect_group(DirectMidiOutputThreads.AudioThreadCallsNeitherAllocateNorLock
  "/bin/first --gtest_filter=DirectMidiOutputThreads.AudioThreadCallsNeitherAllocateNorLock"
  "engine,threads,optimised" FALSE "")
expect_group(RuntimeProfile.PublishesEachPartOnceWithItsRuntimeData
  "/bin/first --gtest_filter=RuntimeProfile.PublishesEachPartOnceWithItsRuntimeData" "engine" FALSE "")
expect_group(RuntimeProfile.OneIdentityHoldsOneDocument
  "/bin/first --gtest_filter=RuntimeProfile.OneIdentityHoldsOneDocument" "engine" FALSE "")
expect_group("HoverHints[display]"
  "/bin/first --gtest_filter=HoverHints.TheThirtyHertzTimerShowsTheTipAfterHalfASecond:HoverHints.PollsOnlyWhileThePointerIsOverTheWatchedTree"
  "ui,display" FALSE ${own_display})
expect_group(HoverHints
  "/bin/first --gtest_filter=HoverHints.TheTipFollowsTheHoveredControl:HoverHints.ATipNeedsAHoveredControl"
  "ui" FALSE "")
expect_group(LowerEditor/MasterScreenDesktop
  "/bin/first --gtest_filter=LowerEditor/MasterScreenDesktop.ShowsTheEditor/0:LowerEditor/MasterScreenDesktop.ShowsTheEditor/1"
  "ui,display" FALSE ${own_display})
# A screen-truth suite's server offers no shared memory.
expect_group(WindowManager/MenuScreenTruthDesktop
  "/bin/first --gtest_filter=WindowManager/MenuScreenTruthDesktop.RepaintsTheMenu/NoWindowManager:WindowManager/MenuScreenTruthDesktop.RepaintsTheMenu/Openbox"
  "ui,display" FALSE QUILLMARCH_OWN_DISPLAY=no-shared-memory)
expect_group(scalar.XmlWriter
  "/bin/second --gtest_filter=XmlWriter.WritesTheFrameworksBytesForAwkwardTrees:XmlWriter.EscapesText"
  "platform,slow,scalar" FALSE "")
# An executable not built yet stands as a test that cannot run.
expect_group(unbuilt_NOT_BUILT unbuilt_NOT_BUILT "" "" "")

get_property(failures GLOBAL PROPERTY failures)
get_property(tests GLOBAL PROPERTY recorded_tests)
get_property(expected_names GLOBAL PROPERTY expected_names)
foreach(name IN LISTS tests)
  if(NOT name IN_LIST expected_names)
    string(APPEND failures "  an unexpected group ${name}\n")
  endif()
endforeach()

# Scheduling before any timed run: the slow test's group first, then the display groups by their
# number of tests; a group's time limit grows with its tests.
get_property(slow_cost GLOBAL PROPERTY "COST scalar.XmlWriter")
get_property(display_cost GLOBAL PROPERTY "COST HoverHints[display]")
get_property(plain_cost GLOBAL PROPERTY "COST HoverHints")
if(NOT (slow_cost GREATER display_cost AND display_cost GREATER plain_cost))
  string(APPEND failures "  costs ${slow_cost}, ${display_cost}, ${plain_cost} are not in the order slow, display, plain\n")
endif()
get_property(one GLOBAL PROPERTY "TIMEOUT RuntimeProfile.OneIdentityHoldsOneDocument")
get_property(two GLOBAL PROPERTY "TIMEOUT HoverHints")
if(NOT two GREATER one)
  string(APPEND failures "  a group of two tests has the time limit of one (${two} s)\n")
endif()

if(failures)
  message(FATAL_ERROR "The groups of tests differ from what was expected:\n${failures}")
endif()
message(STATUS "The groups of tests are as expected")
