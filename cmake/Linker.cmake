# The linker: LLVM's lld where the compiler can use it (scripts/setup.sh installs it). It links the
# test executables with their line tables in a fifth of the time GNU ld takes, which counts in
# every build, even one whose objects all come from the compiler cache. Included after project(),
# before any target.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QUILLMARCH_HAS_LLD)
if(QUILLMARCH_HAS_LLD)
  add_link_options(-fuse-ld=lld)
else()
  message(STATUS "lld not found: linking with the compiler's default linker")
endif()
