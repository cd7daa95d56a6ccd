# The tests whose outcome the optimised build decides, for the label "optimised"
# (tests/TestLabels.cmake), which the test command's Release pass runs after the AddressSanitizer
# pass has run every test, and for the test executables built from their sources alone
# (QUILLMARCH_OPTIMISED_TESTS_ONLY, tests/CMakeLists.txt): the allocation and lock counters, which
# the sanitizers' own allocator leaves out; the timing-bound tests, against the machine's clock in
# the build that ships; and the shipped bundle in the headless host. Entries are a suite ("Suite")
# or one test ("Suite.Test").

include("${CMAKE_CURRENT_LIST_DIR}/cmake/SelectTests.cmake")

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

# The counters, and the bundle in the host, beside the timing-bound tests above.
set(quillmarch_optimised
  AllocationCounter
  BspClockAudioThread
  ClockInvariance.ClocksNeitherAllocateNorLockOverAWholeStream
  DirectMidiOutputThreads.AudioThreadCallsNeitherAllocateNorLock
  InstrumentProfiles.AudioThreadQueriesNeitherAllocateNorLock
  ManagedTransportAudioThread
  MasterRealtime
  SoftwarePatternClockAudioThread
  WakeSignalThreads.NotifyNeitherLocksNorAllocates
  HeadlessHost
  HeadlessHostBspGroup
  HeadlessHostDamagedState
  HeadlessHostRytmStore)

# quillmarch_is_optimised(suite plain out): out is true when the test "plain" ("Suite.Test") of the
# suite is in quillmarch_optimised or quillmarch_timing. With plain empty, when any test of the
# suite is.
function(quillmarch_is_optimised suite plain out)
  quillmarch_test_listed(quillmarch_optimised "${suite}" "${plain}" optimised)
  quillmarch_test_listed(quillmarch_timing "${suite}" "${plain}" timing)
  if(timing)
    set(optimised TRUE)
  endif()
  set(${out} ${optimised} PARENT_SCOPE)
endfunction()
