# Test doubles that tests, benchmarks and fuzz targets share: the in-process MIDI backend, the device
# simulators and the scripted transport. Only those link them; the plug-in
# holds none of them (a test checks the bundle's symbols).
file(GLOB QUILLMARCH_SIMULATOR_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sim/*.cpp)
list(FILTER QUILLMARCH_SIMULATOR_SOURCES EXCLUDE REGEX "Test\\.cpp$")
add_library(quillmarch_test_doubles STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/InProcessMidi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/TransportStream.cpp
  ${QUILLMARCH_SIMULATOR_SOURCES})
quillmarch_use_shared_code(quillmarch_test_doubles)
target_include_directories(quillmarch_test_doubles PUBLIC ${PROJECT_SOURCE_DIR})

