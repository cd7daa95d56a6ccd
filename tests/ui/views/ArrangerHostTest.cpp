// What the arranger publishes is what the real bundle plays: the published text goes into a
// saved state that the headless host restores and conducts.

#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "tests/tools/SongState.h"
#include "ui/views/ArrangerView.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::arranger_host_test
{
namespace
{
// One program change read from the host's printout: the song sample it was sent at and the program
// number, which is zero-based like the slots (slot 16, B01, comes out as 16).
struct ProgramLine
{
    int64_t sample = 0;
    int program = 0;
};

// Returns the program changes in printed order and hands the full printout back in output for
// failure messages. The checks are EXPECT rather than ASSERT because ASSERT cannot return from a
// function with a result, and the folder must still be deleted after a failed run.
std::vector<ProgramLine> conduct(const juce::MemoryBlock& hostState, juce::String& output)
{
    const auto folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-arranger");
    folder.createDirectory();
    folder.getChildFile("song.state").replaceWithData(hostState.getData(), hostState.getSize());
    const auto script = folder.getChildFile("song.transport");
    // The state is restored and two blocks run before play, which puts the start of the song at
    // sample 1024. Eight bars reach past the last cue at bar 5.
    script.replaceWithText("block 512\ntempo 120\nmeter 4/4\nrestore song.state\nrun 2 blocks\nplay\nrun 8 bars\n");

    folder.setAsCurrentWorkingDirectory();
    std::vector<ProgramLine> found;
    std::string printed;
    const auto end = runToEnd(juce::StringArray{QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH, script.getFullPathName()},
                              printed, 60000);
    output = juce::String(printed);
    EXPECT_TRUE(end.finished) << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    folder.deleteRecursively();

    static const std::regex pattern(R"(^block \d+ offset \d+ sample (\d+) ppq \S+ program-change ch 1 program (\d+)$)");
    juce::StringArray lines;
    lines.addLines(output);
    for (const auto& line : lines)
    {
        // The match points into text, so text needs a name and must outlive the reads of both
        // groups.
        std::smatch match;
        const auto text = line.toStdString();
        if (std::regex_match(text, match, pattern))
            found.push_back({std::stoll(match[1]), std::stoi(match[2])});
    }
    return found;
}
} // namespace

TEST(ArrangerHost, TheBundlePlaysThePublishedArrangement)
{
    TestServices seams;
    ArrangerView view{seams.services};
    juce::String published;
    view.onArrangementChanged = [&](const juce::String& text) { published = text; };
    for (const auto& [bar, slot] : {std::pair<const char*, int>{"1", 0}, {"3", 2}, {"5", 16}, {"2.5", 37}})
    {
        view.barEditor.setText(bar, false);
        view.performCueAction(ArrangerView::addPatternCueBase + slot);
    }
    view.performCueAction(ArrangerView::deleteCueAction); // the last added (bar 2.5) is selected
    view.barEditor.setText("7", false);
    view.performCueAction(ArrangerView::pasteAction); // empty clipboard: nothing
    // A bar is four quarter notes, so bar 3 is written as (3 - 1) * 4 = 8.
    ASSERT_EQ(published, "0 A01\n8 A03\n16 B01\n");

    const SongLane lane{published, 1, 1.0};
    juce::String output;
    const auto changes = conduct(hostStateOf(songPluginState(lane, {}, "a1b2c3d4")), output);

    // Two stopped blocks (1024 samples), then 24000 samples per quarter note, one of lead.
    constexpr int64_t play = 1024, qn = 24000;
    ASSERT_EQ(changes.size(), 3u) << output;
    // The first program is expected before play, in the stopped blocks. The cue at 8 then follows
    // at 1024 + 7 * 24000 = 169024.
    EXPECT_EQ(changes[0].sample, 0);
    EXPECT_EQ(changes[0].program, 0);
    EXPECT_EQ(changes[1].sample, play + 7 * qn);
    EXPECT_EQ(changes[1].program, 2);
    EXPECT_EQ(changes[2].sample, play + 15 * qn);
    EXPECT_EQ(changes[2].program, 16);
}

} // namespace kestrova::tamberlin::test::arranger_host_test
