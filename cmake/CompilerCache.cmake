# The compiler cache, with the settings that let it serve a clone of the tree in another folder
# (as CI makes) from the objects of an earlier clone: paths below the tree are hashed relative to
# it, the build folder is left out of the hash of a build with debug information, and sources
# compiled with a precompiled header are served when the cache may ignore the header's own macros
# and time stamps. The settings go with each compilation, so a build started by hand caches as the
# set-up script's does; cmake/CacheLauncher.sh makes the build folder's paths that clang's
# precompiled header options carry relative. Included after project(), before any target.
find_program(CCACHE_PROGRAM ccache)
find_program(QUILLMARCH_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND QUILLMARCH_ENV_PROGRAM)
  set(quillmarch_compiler_launcher "${QUILLMARCH_ENV_PROGRAM}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
    CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros /bin/sh
    "${CMAKE_CURRENT_LIST_DIR}/CacheLauncher.sh" "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${quillmarch_compiler_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quillmarch_compiler_launcher})
endif()
