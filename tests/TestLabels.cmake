# CTest labels and scheduling of the discovered tests, in one place. CTest includes this file
# after the discovered tests (see tests/CMakeLists.txt), so a test file, a suite or an entry below
# takes effect at the next ctest run, without a new configure or build.
#
# Input: QUILLMARCH_TEST_SOURCE_DIR (the tests/ folder) and QUILLMARCH_TEST_LISTS (the names of the
# variables in which gtest_discover_tests lists each executable's tests), with
# QUILLMARCH_TEST_PREFIX_<list> for an executable whose tests carry a prefix (the scalar scanner
# pass's "scalar.").
#
# What each test gets:
# - its folder as a label: the folder of tests/ that holds the file defining its suite (engine,
#   instruments, platform, transfer, live, ui, tools, sim, support; a new folder is a new label);
# - "threads" when its suite name holds "Threads" (the naming rule) or it is listed in
#   quillmarch_threaded below: the ThreadSanitizer pass runs this label;
# - "timing" and RUN_SERIAL when listed in quillmarch_timing: tests that compare real time
#   against the machine's clock, which other tests running beside them would disturb;
# - "slow" when listed in quillmarch_slow (measured; see the list), started first;
# - the label "display" and an X server of its own (QUILLMARCH_OWN_DISPLAY=1 in its environment:
#   the test main starts an Xvfb for the process, see tests/support/PrivateXServer.h) when its
#   suite name ends in "Desktop" (the naming rule for window tests) or it is listed in
#   quillmarch_display: tests that use the X server's shared state (keyboard focus, the pointer,
#   the clipboard, real pop-up menus) run in parallel, each on its own server, where no other
#   test's window takes the focus or closes a menu. The other tests share the server the test
#   command starts.
# Entries are a suite ("Suite") or one test ("Suite.Test"); a parameterised test is named by its
# suite and test as written in the source.

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...); CTest reads this file with no policies set

# The threaded tests: quillmarch_threaded and quillmarch_is_threaded.
include("${QUILLMARCH_TEST_SOURCE_DIR}/ThreadedTests.cmake")

# Tests that bound how late real time lets something happen.
set(quillmarch_timing
  DirectMidiOutputThreads.EndingASlowAuditionWakesTheThread
  DirectMidiOutputThreads.SleepsWhileIdleAndWakesForTheHeadOnTime
  DirectMidiOutputThreads.FallingBehindAbandonsTheAudition
  LanePlaybackThreads.DirectRouteQueuesOnTheHardwarePortAtItsDueTime
  LanePlaybackThreads.SecondaryLanesPlayOnTheirOwnLanePortsAtTheirDueTimes
  LanePlaybackThreads.DelayedStartFollowsItsOpeningProgramWithTheGap
  LanePlaybackThreads.StartTooCloseToItsProgramIsBlockedUntilTheHostStops
  MasterLaneSetThreads.OperationsOnSeveralLanesShareOneDeadline
  RytmAuditionThreads.PlaysTheStoredPatternOnTheHardwarePortOnItsOwnClock
  ProcessLease.RefusesAtOnceWithoutWaitingForTheHolder
  # The plug-in's window driven through the X server as a user would: its menus and waits keep to
  # a person's pace, which a machine loaded by other tests does not keep.
  HeadlessHostGuiDesktop
  HeadlessHostGuiTypingDesktop
  MasterWindowHostDesktop)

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

# The folder of every suite, from the sources.
file(GLOB quillmarch_folders LIST_DIRECTORIES true RELATIVE "${QUILLMARCH_TEST_SOURCE_DIR}"
  "${QUILLMARCH_TEST_SOURCE_DIR}/*")
foreach(folder IN LISTS quillmarch_folders)
  if(NOT IS_DIRECTORY "${QUILLMARCH_TEST_SOURCE_DIR}/${folder}")
    continue()
  endif()
  file(GLOB_RECURSE sources "${QUILLMARCH_TEST_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    foreach(head IN LISTS heads)
      string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1" suite "${head}")
      list(APPEND quillmarch_folder_of_${suite} ${folder})
      list(REMOVE_DUPLICATES quillmarch_folder_of_${suite})
    endforeach()
  endforeach()
endforeach()

function(quillmarch_label_test name prefix)
  # "Prefix/Suite.Test/3" for a parameterised test, "Suite.Test" otherwise, after the prefix.
  string(LENGTH "${prefix}" prefixLength)
  string(SUBSTRING "${name}" ${prefixLength} -1 plain)
  string(REGEX REPLACE "^[A-Za-z0-9_]+/([A-Za-z0-9_]+\\.)" "\\1" plain "${plain}")
  string(REGEX REPLACE "/[^/]*$" "" plain "${plain}")
  string(REGEX REPLACE "\\..*$" "" suite "${plain}")

  foreach(entry IN ITEMS "${suite}" "${plain}")
    set_property(GLOBAL APPEND PROPERTY quillmarch_seen_entries "${entry}")
  endforeach()
  set(labels ${quillmarch_folder_of_${suite}})
  if(NOT labels)
    message(WARNING "No test folder defines the suite of ${name}")
  endif()
  set(properties)
  quillmarch_is_threaded("${suite}" "${plain}" threaded)
  if(threaded)
    list(APPEND labels threads)
  endif()
  if(suite IN_LIST quillmarch_timing OR plain IN_LIST quillmarch_timing)
    list(APPEND labels timing)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # CTest starts the costliest tests first; before it has timed a run (a fresh build tree), the
  # slow tests and the display tests, which drive real windows for seconds after starting a
  # server, are named costly so that they do not make the tail of the run.
  if(suite IN_LIST quillmarch_slow OR plain IN_LIST quillmarch_slow)
    list(APPEND labels slow)
    list(APPEND properties COST 1000)
  endif()
  if(suite MATCHES "Desktop$" OR suite IN_LIST quillmarch_display OR plain IN_LIST quillmarch_display)
    list(APPEND labels display)
    list(APPEND properties ENVIRONMENT QUILLMARCH_OWN_DISPLAY=1)
    if(NOT "COST" IN_LIST properties)
      list(APPEND properties COST 100)
    endif()
  endif()
  if(prefix)
    string(REGEX REPLACE "\\.$" "" pass "${prefix}")
    list(APPEND labels ${pass})
  endif()
  set_tests_properties("${name}" PROPERTIES LABELS "${labels}" ${properties})
endfunction()

foreach(list IN LISTS QUILLMARCH_TEST_LISTS)
  foreach(name IN LISTS ${list})
    quillmarch_label_test("${name}" "${QUILLMARCH_TEST_PREFIX_${list}}")
  endforeach()
endforeach()

# An entry that names no test is a slip (a renamed suite or test): say so. A test executable built
# from the threaded tests' sources alone lacks the other entries' tests.
if(NOT QUILLMARCH_THREADED_TESTS_ONLY)
  get_property(seen GLOBAL PROPERTY quillmarch_seen_entries)
  foreach(entry IN LISTS quillmarch_threaded quillmarch_timing quillmarch_slow quillmarch_display)
    if(NOT entry IN_LIST seen)
      message(WARNING "tests/TestLabels.cmake names ${entry}, which is no test")
    endif()
  endforeach()
endif()

cmake_policy(POP)
