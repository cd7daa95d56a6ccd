# Which tests run threads of their own, for the label "threads" (tests/TestLabels.cmake, which the
# ThreadSanitizer pass selects) and for the test executable built from the threaded tests'
# sources alone (QUILLMARCH_THREADED_TESTS_ONLY, tests/CMakeLists.txt). A test is threaded when
# its suite name holds "Threads" (the naming rule) or it is listed in quillmarch_threaded, as a
# suite ("Suite") or as one test ("Suite.Test").

include("${CMAKE_CURRENT_LIST_DIR}/cmake/SelectTests.cmake")

# Threaded tests whose names do not say so.
set(quillmarch_threaded
  AllocationCounter.CountsOnlyTheCallingThread # a thread of its own against the counter
  AboutDialog                                  # beside the local web server's thread
  SupportReport.HoldsNoBridgeTokenAndNoHomeFolder # the Live bridge's thread beside the report
  MasterConstruction                        # every lane's worker and output threads start and end
  HeadlessHost                                 # the bundle in the host, with the plug-in's threads
  HeadlessHostBspGroup
  HeadlessHostDamagedState
  HeadlessHostRytmStore
  HeadlessHostGuiDesktop                       # the audio thread runs while the window is driven
  ConductedSong)

# quillmarch_is_threaded(suite plain out): out is true when the test "plain" ("Suite.Test") of the
# suite is threaded. With plain empty, when any test of the suite is.
function(quillmarch_is_threaded suite plain out)
  quillmarch_test_listed(quillmarch_threaded "${suite}" "${plain}" threaded)
  if(suite MATCHES "Threads")
    set(threaded TRUE)
  endif()
  set(${out} ${threaded} PARENT_SCOPE)
endfunction()
