// An include guard rather than #pragma once: the build includes this header first in every test
// source and in the test executables' precompiled header, which a clone in another folder may take
// from the compiler cache; there the two copies are the same text under two paths.
#ifndef QUILLMARCH_TESTS_SUPPORT_BUILD_PATHS_H
#define QUILLMARCH_TESTS_SUPPORT_BUILD_PATHS_H

// Where the build tree holds what the tests run and read: the headless host, the lock holder, the
// two bundles, the source tree, and the plug-in bundle of a build against the other framework
// (QUILLMARCH_OTHER_FRAMEWORK_BUNDLE; empty when the configure names none). The paths are compiled into one small
// source that the build generates, so no other test object depends on where the trees stand, and a compiler cache
// serves those objects to a clone in another folder. Every source of the test executable sees
// this header (the build includes it first); any thread.

namespace kestrova::tamberlin::test
{

struct BuildPaths
{
    const char* host;
    const char* lockHolder;
    const char* bundle;
    const char* windowTestBundle;
    const char* sourceDir;
    const char* otherFrameworkBundle;
};

const BuildPaths& buildPaths() noexcept;

} // namespace kestrova::tamberlin::test

#define QUILLMARCH_HOST_PATH (::kestrova::tamberlin::test::buildPaths().host)
#define QUILLMARCH_LOCK_HOLDER_PATH (::kestrova::tamberlin::test::buildPaths().lockHolder)
#define QUILLMARCH_BUNDLE_PATH (::kestrova::tamberlin::test::buildPaths().bundle)
#define QUILLMARCH_WINDOW_TEST_BUNDLE_PATH (::kestrova::tamberlin::test::buildPaths().windowTestBundle)
#define QUILLMARCH_SOURCE_DIR (::kestrova::tamberlin::test::buildPaths().sourceDir)
#define QUILLMARCH_OTHER_FRAMEWORK_BUNDLE_PATH (::kestrova::tamberlin::test::buildPaths().otherFrameworkBundle)

#endif // QUILLMARCH_TESTS_SUPPORT_BUILD_PATHS_H
