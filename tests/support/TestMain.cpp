#include "tests/support/DesktopAtoms.h"
#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace
{
// In builds with JUCE's assertions on, every assertion is logged through the current logger: one
// that fires fails the running test, and one outside any test (JUCE's leak detector reports when
// the process ends) fails the whole process.
class AssertionsFailTests final : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        std::fprintf(stderr, "%s\n", message.toRawUTF8());
        if (!message.startsWith("JUCE Assertion failure") && !message.startsWith("*** Leaked objects detected"))
            return;
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
            return;
        }
        std::fflush(stderr);
        std::_Exit(3);
    }
};
} // namespace

// Every test process gets JUCE's message manager, as the plug-in has inside a host. A test that
// uses the display's shared state gets an X server of its own first, which outlives the
// framework's connection to it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<kestrova::tamberlin::test::PrivateXServer> ownDisplay;
    try
    {
        ownDisplay = kestrova::tamberlin::test::startOwnDisplayIfAsked();
    }
    catch (const std::runtime_error& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Never deleted: the leak detector reports during static destruction.
    juce::Logger::setCurrentLogger(new AssertionsFailTests());
    kestrova::tamberlin::test::internWindowManagerAtoms();
    kestrova::tamberlin::test::installHostXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
