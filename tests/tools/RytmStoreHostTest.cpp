// The real bundle in the headless host keeps the pattern store of its lanes: a saved state with
// grid drafts, native Rytm records and timing records is restored into the plug-in and saved
// back with the entries it keeps.

#include "tests/support/HostOutput.h"
#include "tests/support/HostRun.h"
#include "tests/support/SavedTree.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/SongState.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::rytm_store_host_test
{
namespace
{
juce::String draftSteps(int cell, char value)
{
    auto text = juce::String::repeatedString("0", 768);
    return text.substring(0, cell) + juce::String::charToString(value) + text.substring(cell + 1);
}
} // namespace

TEST(HeadlessHostRytmStore, RestoredStoreIsSavedBackUnchanged)
{
    const auto folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-store-host");
    ASSERT_TRUE(folder.createDirectory());

    // What the plug-in keeps, and the same with entries that a restore drops: a draft one
    // character short, a record whose dump names another pattern, a cycle out of range.
    SongLane first{"0 A01\n16 A02\n", 1, 1.0};
    first.drafts = {{0, draftSteps(704, '1')}, {1, draftSteps(0, '2')}};
    first.natives = {{0, songPatternDump(0, 0x11), {}}, {1, songPatternDump(1, 0x22), songPatternDump(1, 0x23)}};
    first.library = {{0, "4", 16, 1, 2, 0}, {1, "-1", 64, 64, 2, 1}, {5, "10.666666666666666", 32, 1, 3, 0}};
    SongLane second{"0 B01\n", 2, 1.0};
    second.natives = {{16, songPatternDump(16, 0x33), {}}};
    second.library = {{16, "8", 32, 1, 2, 0}};
    const auto kept = treeOf(songPluginState(first, {second}, "5eedc0de"));

    first.drafts.push_back({2, draftSteps(0, '1').substring(1)});
    first.natives.push_back({3, songPatternDump(4, 0x44), {}});
    second.library.push_back({17, "131071", 32, 1, 2, 0});
    const auto pluginState = songPluginState(first, {second}, "5eedc0de");
    const auto hostState = hostStateOf(pluginState);
    ASSERT_TRUE(folder.getChildFile("store.state").replaceWithData(hostState.getData(), hostState.getSize()));
    ASSERT_TRUE(folder.getChildFile("round-trip.txt").replaceWithText("restore store.state\nsave again.state\n"));

    folder.setAsCurrentWorkingDirectory();
    std::string output;
    const auto end = runToEnd(juce::StringArray{QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH,
                                                folder.getChildFile("round-trip.txt").getFullPathName()},
                              output, 60000);
    ASSERT_TRUE(end.finished) << output;
    ASSERT_EQ(end.exitCode, 0) << output;
    EXPECT_EQ(assertionsIn(output), "");

    juce::MemoryBlock saved;
    ASSERT_TRUE(folder.getChildFile("again.state").loadFileAsData(saved)) << output;
    const auto after = treeOf(pluginStateIn(saved));
    ASSERT_TRUE(after.isValid()) << output;

    const std::pair<juce::ValueTree, juce::ValueTree> lanes[] = {{kept, after},
                                                                 {laneStateIn(kept, 0), laneStateIn(after, 0)}};
    for (const auto& [written, read] : lanes)
    {
        ASSERT_TRUE(read.isValid()) << output;
        for (const auto* name : {"PatternDrafts", "NativePatterns", "PatternLibrary"})
        {
            const auto expected = written.getChildWithName(name);
            auto found = read.getChildWithName(name);
            if (!expected.isValid())
            {
                EXPECT_EQ(found.getNumChildren(), 0) << name;
                continue;
            }
            EXPECT_TRUE(found.isEquivalentTo(expected)) << name << "\nwritten:\n"
                                                        << expected.toXmlString() << "\nsaved back:\n"
                                                        << found.toXmlString();
        }
    }
    folder.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::rytm_store_host_test
