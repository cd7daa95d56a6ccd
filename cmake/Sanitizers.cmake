# Developer builds with sanitizers; JUCE's modules are compiled with the same flags.
if(QUILLMARCH_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(QUILLMARCH_SANITIZED=1)
elseif(QUILLMARCH_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(QUILLMARCH_SANITIZED=1)
elseif(NOT QUILLMARCH_SANITIZER STREQUAL "")
  message(FATAL_ERROR "QUILLMARCH_SANITIZER must be empty, 'address' or 'thread'.")
endif()

# The compiler's option that leaves a target's globals unregistered with AddressSanitizer (see its
# users in CMakeLists.txt and cmake/BuildFlags.cmake).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUILLMARCH_ASAN_UNREGISTERED_GLOBALS --param=asan-globals=0)
else()
  set(QUILLMARCH_ASAN_UNREGISTERED_GLOBALS "SHELL:-mllvm -asan-globals=0")
endif()

# The libFuzzer targets (fuzz/): clang only, every source (JUCE's modules too) instrumented for
# the fuzzer and built with AddressSanitizer and UBSan.
if(QUILLMARCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLMARCH_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14).")
  endif()
  if(NOT QUILLMARCH_SANITIZER STREQUAL "")
    message(FATAL_ERROR "QUILLMARCH_FUZZ brings its own sanitizers; leave QUILLMARCH_SANITIZER empty.")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(QUILLMARCH_SANITIZED=1)
endif()
