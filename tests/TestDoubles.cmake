# Test doubles that tests, benchmarks and fuzz targets share: the in-process MIDI backend, the device
# simulators and the scripted transport. Only those link them; the plug-in
# holds none of them (a test checks the bundle's symbols). They need the engine, not the windows.
quillmarch_sources(QUILLMARCH_TEST_DOUBLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/support/InProcessMidi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/TransportStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/BspSimulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/LiveScriptSimulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/RytmSimulator.cpp)
add_library(quillmarch_test_doubles STATIC ${QUILLMARCH_TEST_DOUBLE_SOURCES})
target_link_libraries(quillmarch_test_doubles PUBLIC quillmarch_engine)
target_include_directories(quillmarch_test_doubles PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quillmarch_test_doubles PRIVATE ${QUILLMARCH_STRICT_WARNINGS})
