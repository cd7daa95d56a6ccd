// The real bundle in the headless host, handed saved states that used to hang the host's message
// thread or crash it: each restore returns at once, and the plug-in's state is what it was.

#include "tests/support/DamagedStates.h"
#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/SongState.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace kestrova::tamberlin::test::damaged_state_host_test
{
namespace
{

constexpr int hostDeadlineMs = 30000; // a restore that hangs fails here instead of stalling the run

// The defaults describe a failed run, so an Outcome that was never filled in cannot pass for a
// clean exit.
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

// Runs the host on a script; kills it when it has not finished by the deadline.
Outcome runHostWithDeadline(const juce::File& script)
{
    Outcome outcome;
    // The host's text goes straight into the outcome, so the test can print it whether or not the
    // run finished in time.
    const auto end = runToEnd(juce::StringArray{QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH, script.getFullPathName()},
                              outcome.output, hostDeadlineMs);
    outcome.finished = end.finished;
    outcome.exitCode = end.exitCode;
    return outcome;
}

} // namespace

// Each case runs the host once on a script that saves, restores the damaged state and saves again.
// The two saves must match byte for byte, which shows the restore left nothing behind.
TEST(HeadlessHostDamagedState, RestoresReturnAndKeepThePluginAsItWas)
{
    const auto folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-damaged-state");
    ASSERT_TRUE(folder.createDirectory());

    struct Case
    {
        const char* name;
        std::string xml;
    };
    const std::vector<Case> cases{
        {"the 36-byte state that never returned", "<TamberlinPrototype s=\"\" d=\"\"><?\?>\""},
        {"a processing instruction before text", "<TamberlinPrototype><?pi?>x</TamberlinPrototype>"},
        {"elements 200,000 deep that crashed the host", nestedUnderRoot(200000)},
        {"elements 20,000 deep that were kept", nestedUnderRoot(20000)},
        {"a broken lead byte near the end", "<TamberlinPrototype a=\"\xFF\"/>"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto damaged = folder.getChildFile("damaged.state");
        const auto state = hostStateOf(binaryOfText(c.xml));
        ASSERT_TRUE(damaged.replaceWithData(state.getData(), state.getSize()));
        const auto before = folder.getChildFile("before.state");
        const auto after = folder.getChildFile("after.state");
        // All cases share these file names. Without the deletion, a run that saved nothing would
        // be judged on the previous case's files, which already matched.
        before.deleteFile();
        after.deleteFile();
        const auto script = folder.getChildFile("damaged.transport");
        // The program is set before the first save, so both saves should carry it and a restore
        // that changed it would make them differ.
        ASSERT_TRUE(script.replaceWithText("set MIDI program = 17\n"
                                           "save " +
                                           before.getFullPathName() +
                                           "\n"
                                           "restore " +
                                           damaged.getFullPathName() +
                                           "\n"
                                           "save " +
                                           after.getFullPathName() + "\n"));

        const auto outcome = runHostWithDeadline(script);
        // A run cut off at the deadline may not have written both saves, so the case ends here
        // before they are read.
        ASSERT_TRUE(outcome.finished) << "the host did not finish within " << hostDeadlineMs << " ms\n"
                                      << outcome.output;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        // The exit code alone does not show that the restore was reached, so its report is looked
        // for too.
        EXPECT_NE(outcome.output.find("restored "), std::string::npos) << outcome.output;

        juce::MemoryBlock saved, resaved;
        ASSERT_TRUE(before.loadFileAsData(saved));
        ASSERT_TRUE(after.loadFileAsData(resaved));
        // Two empty saves would compare equal and prove nothing.
        EXPECT_GT(saved.getSize(), 0u);
        EXPECT_EQ(resaved, saved) << "the damaged state changed the plug-in";
    }
    // A failed ASSERT leaves the test before this line, so the failing case's script and states
    // stay on disk.
    folder.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::damaged_state_host_test
