# What the lists of tests in tests/ThreadedTests.cmake, tests/OptimisedTests.cmake and
# tests/TestLabels.cmake are read with: the suites a source defines, whether a list names a test,
# and which sources define a test a list names.

# quillmarch_suites_defined(out source): the suites whose tests the source defines, in order.
function(quillmarch_suites_defined out source)
  file(STRINGS "${source}" heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  set(suites)
  foreach(head IN LISTS heads)
    string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1" suite "${head}")
    list(APPEND suites "${suite}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# quillmarch_test_listed(list suite plain out): out is true when the test "plain" ("Suite.Test")
# of the suite is named in the list, as its suite or as itself. With plain empty, when any test of
# the suite is.
function(quillmarch_test_listed list suite plain out)
  set(listed FALSE)
  foreach(entry IN LISTS ${list})
    if(entry STREQUAL suite OR (plain AND entry STREQUAL plain) OR (NOT plain AND entry MATCHES "^${suite}\\."))
      set(listed TRUE)
    endif()
  endforeach()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# quillmarch_sources_defining(out predicate source...): the sources that define a test for which
# the function named predicate (called as predicate(suite "" out)) says true.
function(quillmarch_sources_defining out predicate)
  set(kept)
  foreach(source IN LISTS ARGN)
    quillmarch_suites_defined(suites "${source}")
    foreach(suite IN LISTS suites)
      cmake_language(CALL ${predicate} "${suite}" "" selected)
      if(selected)
        list(APPEND kept "${source}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
