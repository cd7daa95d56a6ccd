#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace assertion_logger_test
{
// In the builds where JUCE's assertions run, one that fires fails the test that hit it.
TEST(JuceAssertions, AFiringAssertionFailsTheRunningTest)
{
#if JUCE_DEBUG
    EXPECT_NONFATAL_FAILURE(jassertfalse, "JUCE Assertion failure");
    EXPECT_NONFATAL_FAILURE(jassert(1 + 1 == 3), "JUCE Assertion failure");
#else
    GTEST_SKIP() << "JUCE's assertions are compiled out of this build.";
#endif
}

} // namespace assertion_logger_test
