# CTest's tests, their labels and their scheduling, in one place. CTest includes this file each
# time it runs (see tests/CMakeLists.txt), so a test file, a suite or an entry below takes effect
# at the next ctest run, without a new configure or build.
#
# Input: QUILLMARCH_TEST_SOURCE_DIR (the tests/ folder), QUILLMARCH_TEST_WORKING_DIR (where the
# tests run) and QUILLMARCH_TEST_EXECUTABLES: for each test executable its file, the list of its
# tests that it writes after each link (tests/cmake/ListTests.cmake), and the prefix of its tests'
# names in CTest ("-" for none; the scalar scanner pass's "scalar.").
#
# CTest runs the tests in groups, each group one process: the tests of one suite of one kind
# (threaded, timing, optimised, display; below). A group carries the labels of its tests.
#
# What each test gets:
# - its top folder as a label: the folder directly under tests/ that holds, at any depth, the file
#   defining its suite (engine, instruments, platform, transfer, live, ui, tools, sim, support; a
#   test in tests/engine/timing is labelled engine; a new top folder is a new label, a new folder
#   below one is not);
# - "threads" when its suite name holds "Threads" (the naming rule) or it is listed in
#   quillmarch_threaded (tests/ThreadedTests.cmake): the ThreadSanitizer pass runs this label;
# - "timing" and RUN_SERIAL when listed in quillmarch_timing (tests/OptimisedTests.cmake): tests
#   that compare real time against the machine's clock, which other tests running beside them
#   would disturb;
# - "optimised" when listed there in quillmarch_timing or quillmarch_optimised: the tests whose
#   outcome the optimised build decides, which the Release pass runs;
# - "slow" when listed in quillmarch_slow (measured; see the list), started first;
# - the label "display" and an X server of its own (QUILLMARCH_OWN_DISPLAY=1 in its environment:
#   the test main starts an Xvfb for the process, see tests/support/PrivateXServer.h) when its
#   suite name ends in "Desktop" (the naming rule for window tests) or it is listed in
#   quillmarch_display: tests that use the X server's shared state (keyboard focus, the pointer,
#   the clipboard, real pop-up menus) run in parallel, each on its own server, where no other
#   test's window takes the focus or closes a menu. The other tests share the server the test
#   command starts. A display suite whose name ends in "ScreenTruthDesktop" (the naming rule for
#   tests of what the server shows, read back without moving the pointer) gets a server without the
#   MIT-SHM extension (QUILLMARCH_OWN_DISPLAY=no-shared-memory), as a remote display has: there no
#   paint's completion event wakes a window that left events unhandled, so the screen shows what it
#   did not repaint.
# Entries are a suite ("Suite") or one test ("Suite.Test"); a parameterised test is named by its
# suite and test as written in the source.

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...); CTest reads this file with no policies set

# The threaded tests: quillmarch_threaded and quillmarch_is_threaded.
include("${QUILLMARCH_TEST_SOURCE_DIR}/ThreadedTests.cmake")
# The timing-bound tests and the tests the Release pass runs: quillmarch_timing,
# quillmarch_optimised and quillmarch_is_optimised.
include("${QUILLMARCH_TEST_SOURCE_DIR}/OptimisedTests.cmake")

# Tests that took 20 s or more in one run of the AddressSanitizer build on a loaded machine.
set(quillmarch_slow
  TextFit.EveryTextOfTheMasterWindowFits
  MasterThreads.FullStateRestoreWhileEightLanesPlay
  XmlWriter.WritesTheFrameworksBytesForAwkwardTrees
  BspProjectReader.FieldErrorsNameTheKey
  BspProjectReader.RefusesWhatIsNotABeatStepProProject
  BspDraftImport.RefusesIncompletePatterns
  BspDraftMerge.EditsAgainstTheDeviceState
  BspDraftMerge.WholeProjectSnapshotAndScopedPrevious
  BspDraftState.StateRestoresTheDraft
  BspDraftSavedForm.RoundTripOfAWholeDraft
  BspLanes.ImportRefusalsChangeNothing
  BspLanes.AProjectImportFillsAllThreeRowsAndTheDraft
  BspLanes.SavedDraftAndTimingComeBackAndAreSavedTheSame
  BspLaneThreads.AWholeProjectReadWithoutTheDrumRowFailsAndKeepsTheDraft
  BspPatternWrites.UninterpretedBlocksAndAbsentSwing
  ClockInvariance.ArrangementClockEventsDoNotDependOnBlockSizes
  NativeBspThreads.AWriteFromAnMccProjectKeepsItsOtherMembersAndSendsStepStatesOfOneAs127
  NativeBspThreads.ProjectReadHoldsEverySettingAndBlockInOrder
  TransferToBsp.GridChoice
  HeadlessHost
  HeadlessHostBspGroup
  HeadlessHostDamagedState)

# Tests that use the display's shared state.
set(quillmarch_display
  ArrangerCommands.RenameFocusesTheNameFieldOfAShownArranger
  ArrangerKeys.KeysInTheBarAndNameFieldsAreTheFields
  BspPatternEditor.EveryControlCarriesItsAccessibleTitle
  BspPianoRollCommands.TheCallOutTransposesAndCloses
  ClipboardSeam.TheSystemClipboardReadsBackWhatWasCopied
  CuePropertiesStrip.ShowsTheCueOfALaneAndLeavesTypingAlone
  HoverHints.TheThirtyHertzTimerShowsTheTipAfterHalfASecond
  HoverHints.PollsOnlyWhileThePointerIsOverTheWatchedTree
  HoverHints.ARestingPointerWhereNoTipCanShowStopsThePollingUntilItMovesOrTheControlsMove
  LaneEditorFrame.EveryInteractiveControlHasItsAccessibleTitle
  MenuSeam.TheFrameworkPresenterDeliversADismissalOnlyToALiveWindow
  ViewAccessibility.EveryControlHasItsTitle
  # Windows of their own on the desktop (dialogs): mapping one takes the X server's focus, which
  # closes another process's open pop-up menu and moves its keyboard focus.
  AboutDialog
  MasterCommands
  MasterSelection.ClosingTheWindowWithEditorsShownLeavesNothingBehind
  MasterWindowCopyThreads                      # the copy window's boxes open real menus
  PatternCopyFlowsThreads
  PatternCopyPendingThreads
  SupportReportDialog)

# The top folder of every suite, from the sources: the folders below the top ones mirror the
# source's rooms and give no label of their own.
file(GLOB quillmarch_folders LIST_DIRECTORIES true RELATIVE "${QUILLMARCH_TEST_SOURCE_DIR}"
  "${QUILLMARCH_TEST_SOURCE_DIR}/*")
foreach(folder IN LISTS quillmarch_folders)
  if(NOT IS_DIRECTORY "${QUILLMARCH_TEST_SOURCE_DIR}/${folder}")
    continue()
  endif()
  file(GLOB_RECURSE sources "${QUILLMARCH_TEST_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    quillmarch_suites_defined(suites "${source}")
    foreach(suite IN LISTS suites)
      list(APPEND quillmarch_folder_of_${suite} ${folder})
      list(REMOVE_DUPLICATES quillmarch_folder_of_${suite})
    endforeach()
  endforeach()
endforeach()

# Tests whose suites may not share a process: each test of theirs runs in one of its own.
set(quillmarch_own_process
  RuntimeProfile) # each test registers profiles in the process-wide table of runtime profiles

# quillmarch_test_traits(name prefix): for the test "name" as listed (after the prefix), sets in the
# caller the suite and the test as written in the source (test_suite, test_plain), the labels
# (test_labels) and what makes a group of its own (test_kind: threads, timing, optimised,
# display).
macro(quillmarch_test_traits name prefix)
  # "Prefix/Suite.Test/3" for a parameterised test, "Suite.Test" otherwise, after the prefix.
  string(LENGTH "${prefix}" prefix_length)
  string(SUBSTRING "${name}" ${prefix_length} -1 test_plain)
  string(REGEX REPLACE "^[A-Za-z0-9_]+/([A-Za-z0-9_]+\\.)" "\\1" test_plain "${test_plain}")
  string(REGEX REPLACE "/[^/]*$" "" test_plain "${test_plain}")
  string(REGEX REPLACE "\\..*$" "" test_suite "${test_plain}")

  foreach(entry IN ITEMS "${test_suite}" "${test_plain}")
    set_property(GLOBAL APPEND PROPERTY quillmarch_seen_entries "${entry}")
  endforeach()
  set(test_labels ${quillmarch_folder_of_${test_suite}})
  if(NOT test_labels)
    message(WARNING "No test folder defines the suite of ${name}")
  endif()
  set(test_kind "")
  quillmarch_is_threaded("${test_suite}" "${test_plain}" threaded)
  if(threaded)
    list(APPEND test_labels threads)
    list(APPEND test_kind threads)
  endif()
  quillmarch_test_listed(quillmarch_timing "${test_suite}" "${test_plain}" test_in_list)
  if(test_in_list)
    list(APPEND test_labels timing)
    list(APPEND test_kind timing)
  endif()
  quillmarch_is_optimised("${test_suite}" "${test_plain}" optimised)
  if(optimised)
    list(APPEND test_labels optimised)
    list(APPEND test_kind optimised)
  endif()
  set(test_slow FALSE)
  quillmarch_test_listed(quillmarch_slow "${test_suite}" "${test_plain}" test_in_list)
  if(test_in_list)
    list(APPEND test_labels slow)
    set(test_slow TRUE)
  endif()
  quillmarch_test_listed(quillmarch_display "${test_suite}" "${test_plain}" test_in_list)
  if(test_in_list OR test_suite MATCHES "Desktop$")
    list(APPEND test_labels display)
    list(APPEND test_kind display)
    if(test_suite MATCHES "ScreenTruthDesktop$")
      list(APPEND test_kind no-shared-memory)
    endif()
  endif()
  if(prefix)
    string(REGEX REPLACE "\\.$" "" pass "${prefix}")
    list(APPEND test_labels ${pass})
  endif()
endmacro()

# quillmarch_add_test_group(executable group name): the CTest test "name", which runs the tests of
# the group (global properties quillmarch_group_<group>_tests, _labels, _kind, _cost) in one
# process of the executable.
function(quillmarch_add_test_group executable group name)
  get_property(tests GLOBAL PROPERTY quillmarch_group_${group}_tests)
  get_property(labels GLOBAL PROPERTY quillmarch_group_${group}_labels)
  get_property(kind GLOBAL PROPERTY quillmarch_group_${group}_kind)
  get_property(cost GLOBAL PROPERTY quillmarch_group_${group}_cost)
  list(REMOVE_DUPLICATES labels)
  list(LENGTH tests count)
  list(JOIN tests ":" filter)
  add_test("${name}" "${executable}" "--gtest_filter=${filter}")
  # A group may take as long as its tests each might, up to half an hour.
  math(EXPR timeout "300 * ${count}")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  set(properties TIMEOUT ${timeout} WORKING_DIRECTORY "${QUILLMARCH_TEST_WORKING_DIR}")
  if("timing" IN_LIST kind)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if("no-shared-memory" IN_LIST kind)
    list(APPEND properties ENVIRONMENT QUILLMARCH_OWN_DISPLAY=no-shared-memory)
  elseif("display" IN_LIST kind)
    list(APPEND properties ENVIRONMENT QUILLMARCH_OWN_DISPLAY=1)
  endif()
  # CTest starts the costliest tests first; before it has timed a run (a fresh build tree), a
  # group counts 1000 for each slow test, 100 for each display test, which drives real windows for
  # seconds after starting a server, and 10 for any other, so that the long groups do not make the
  # tail of the run.
  list(APPEND properties COST ${cost})
  set_tests_properties("${name}" PROPERTIES LABELS "${labels}" ${properties})
endfunction()

# The groups: the tests of one suite, in one executable, of one kind (threads, timing, optimised,
# display) run in one process; a suite of quillmarch_own_process runs each test alone. A suite whose tests
# fall in one group is named as the suite. Otherwise a group of one test is named as the test, and
# a larger one as the suite with the kinds that set it apart from the suite's other groups
# ("Suite[timing]"; none for the suite's main group).
while(QUILLMARCH_TEST_EXECUTABLES)
  list(POP_FRONT QUILLMARCH_TEST_EXECUTABLES executable list_file prefix)
  if(prefix STREQUAL "-")
    set(prefix "")
  endif()
  if(NOT EXISTS "${list_file}")
    get_filename_component(target "${executable}" NAME)
    add_test("${target}_NOT_BUILT" "${target}_NOT_BUILT")
    continue()
  endif()
  file(STRINGS "${list_file}" names)
  set(groups "")
  foreach(listed IN LISTS names)
    quillmarch_test_traits("${prefix}${listed}" "${prefix}")
    list(JOIN test_kind "," kind_key)
    string(REGEX REPLACE "\\.[^.]*$" "" suite_as_listed "${listed}")
    if(test_suite IN_LIST quillmarch_own_process)
      set(key "${listed}")
    else()
      set(key "${suite_as_listed}|${kind_key}")
    endif()
    string(MD5 group "${executable}|${key}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set_property(GLOBAL PROPERTY quillmarch_group_${group}_kind "${test_kind}")
      set_property(GLOBAL PROPERTY quillmarch_group_${group}_cost 0)
      set(group_suite_${group} "${suite_as_listed}")
      set(group_listed_${group} "${listed}")
      set(group_kind_${group} "${kind_key}")
      list(APPEND suite_groups_${suite_as_listed} ${group})
    endif()
    set_property(GLOBAL APPEND PROPERTY quillmarch_group_${group}_tests "${listed}")
    set_property(GLOBAL APPEND PROPERTY quillmarch_group_${group}_labels ${test_labels})
    get_property(cost GLOBAL PROPERTY quillmarch_group_${group}_cost)
    if(test_slow)
      math(EXPR cost "${cost} + 1000")
    elseif("display" IN_LIST test_kind)
      math(EXPR cost "${cost} + 100")
    else()
      math(EXPR cost "${cost} + 10")
    endif()
    set_property(GLOBAL PROPERTY quillmarch_group_${group}_cost ${cost})
  endforeach()
  foreach(group IN LISTS groups)
    get_property(tests GLOBAL PROPERTY quillmarch_group_${group}_tests)
    list(LENGTH tests count)
    set(suite "${group_suite_${group}}")
    # The kinds of this group that not every group of its suite has.
    string(REPLACE "," ";" own_kinds "${group_kind_${group}}")
    foreach(other IN LISTS suite_groups_${suite})
      string(REPLACE "," ";" other_kinds "${group_kind_${other}}")
      foreach(kind IN LISTS own_kinds)
        if(NOT kind IN_LIST other_kinds)
          list(APPEND distinct_kinds ${kind})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES distinct_kinds)
    list(JOIN distinct_kinds "," suffix)
    unset(distinct_kinds)
    list(LENGTH suite_groups_${suite} suite_group_count)
    if(suite_group_count EQUAL 1 OR (count GREATER 1 AND suffix STREQUAL ""))
      set(name "${prefix}${suite}")
    elseif(count EQUAL 1)
      set(name "${prefix}${group_listed_${group}}")
    else()
      set(name "${prefix}${suite}[${suffix}]")
    endif()
    quillmarch_add_test_group("${executable}" ${group} "${name}")
  endforeach()
  foreach(group IN LISTS groups)
    unset(suite_groups_${group_suite_${group}})
  endforeach()
endwhile()

# An entry that names no test is a slip (a renamed suite or test): say so. A test executable built
# from the threaded or the optimised tests' sources alone lacks the other entries' tests.
if(NOT QUILLMARCH_SELECTED_TESTS_ONLY)
  get_property(seen GLOBAL PROPERTY quillmarch_seen_entries)
  foreach(entry IN LISTS quillmarch_threaded quillmarch_timing quillmarch_optimised quillmarch_slow
                         quillmarch_display)
    if(NOT entry IN_LIST seen)
      message(WARNING "tests/TestLabels.cmake names ${entry}, which is no test")
    endif()
  endforeach()
endif()

cmake_policy(POP)
