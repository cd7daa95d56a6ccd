// The real bundle in the headless host conducts the demo song: lane 1's Program Changes reach
// the host's MIDI bus at exactly the samples the timing rules give, across jumps and loop wraps.

#include "tests/support/HostOutput.h"
#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/SongState.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::conducted_song_test
{
namespace
{
struct HostOutput
{
    int exitCode = -1;
    std::string text;
    std::vector<std::string> lines;
};

HostOutput runHostIn(const juce::File& folder, const juce::String& script)
{
    folder.setAsCurrentWorkingDirectory();
    HostOutput output;
    const auto end =
        runToEnd(juce::StringArray{QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH, script}, output.text, 60000);
    EXPECT_TRUE(end.finished) << output.text;
    output.exitCode = end.exitCode;
    EXPECT_EQ(assertionsIn(output.text), "");
    juce::StringArray lines;
    lines.addLines(juce::String(output.text));
    for (const auto& line : lines)
        output.lines.push_back(line.toStdString());
    return output;
}

struct ProgramLine
{
    int64_t sample = 0;
    double ppq = 0.0;
    int channel = 0;
    int program = 0;
};

std::vector<ProgramLine> programLines(const HostOutput& output)
{
    static const std::regex pattern(
        R"(^block \d+ offset \d+ sample (\d+) ppq (\S+) program-change ch (\d+) program (\d+)$)");
    std::vector<ProgramLine> found;
    for (const auto& line : output.lines)
    {
        std::smatch match;
        if (std::regex_match(line, match, pattern))
            found.push_back({std::stoll(match[1]), std::stod(match[2]), std::stoi(match[3]), std::stoi(match[4])});
    }
    return found;
}

const juce::File sourceDir{QUILLMARCH_SOURCE_DIR};

class ConductedSong : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-song");
        ASSERT_TRUE(folder.createDirectory());
        const auto state = demoSongHostState();
        ASSERT_TRUE(folder.getChildFile("demo-song.state").replaceWithData(state.getData(), state.getSize()));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F(ConductedSong, CommittedDemoStateIsTheDocumentedSong)
{
    const auto expected = demoSongHostState();
    juce::MemoryBlock committed;
    sourceDir.getChildFile("tools/demo-song.state").loadFileAsData(committed);
    const auto rewritten = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("demo-song.state");
    if (committed != expected)
        rewritten.replaceWithData(expected.getData(), expected.getSize());
    EXPECT_TRUE(committed == expected)
        << "tools/demo-song.state differs from the song; the song's state was written to "
        << rewritten.getFullPathName();
}

TEST_F(ConductedSong, LaneOneProgramChangesLandOnTheirSamples)
{
    const auto output = runHostIn(folder, sourceDir.getChildFile("tools/demo.transport").getFullPathName());
    ASSERT_EQ(output.exitCode, 0) << output.text;

    // 120 bpm at 48 kHz: 24000 samples per quarter note. The cue lead is 1.5 quarter notes, so
    // each cue's Program Change leaves at its position minus 1.5. Samples count every sample the
    // host processed since the script began; the two stopped blocks at the start hold 768.
    constexpr int64_t qn = 24000;
    constexpr int64_t playFrom = 768;                  // play at ppq 0
    constexpr int64_t jumpAt = playFrom + 18 * qn;     // jump to 4 after 18 beats
    constexpr int64_t loopFrom = jumpAt + 14 * qn;     // at 18, loop 20..32 turned on
    constexpr int64_t secondPass = loopFrom + 14 * qn; // 18 -> 32, then back at 20
    constexpr int64_t thirdPass = secondPass + 12 * qn;
    constexpr int64_t fromStart = thirdPass + 8 * qn; // at 28: loop off, jump to 0
    constexpr int64_t stoppedAt = fromStart + 8 * qn; // stopped at 8 for two 512-sample blocks
    const std::vector<ProgramLine> golden = {
        {0, 0.0, 3, 0},                         // A01 primed while stopped at the song start
        {playFrom + 13 * qn / 2, 6.5, 3, 2},    // A03 (cue 8)
        {playFrom + 29 * qn / 2, 14.5, 3, 16},  // B01 (cue 16)
        {jumpAt + 5 * qn / 2, 6.5, 3, 2},       // after the jump to 4
        {jumpAt + 21 * qn / 2, 14.5, 3, 16},    //
        {loopFrom + 9 * qn / 2, 22.5, 3, 36},   // C05 (cue 24), first pass
        {secondPass + 5 * qn / 2, 22.5, 3, 36}, // every wrap back to 20
        {thirdPass + 5 * qn / 2, 22.5, 3, 36},  //
        {fromStart + 13 * qn / 2, 6.5, 3, 2},   // the jump to 0 sends no A01: still primed
        {stoppedAt + 1024, 0.0, 3, 0},          // stopped at the song start again
    };

    const auto found = programLines(output);
    ASSERT_EQ(found.size(), golden.size()) << output.text;
    for (size_t i = 0; i < golden.size(); ++i)
    {
        EXPECT_EQ(found[i].sample, golden[i].sample) << "program change " << i;
        EXPECT_NEAR(found[i].ppq, golden[i].ppq, 1e-6) << "program change " << i;
        EXPECT_EQ(found[i].channel, golden[i].channel) << "program change " << i;
        EXPECT_EQ(found[i].program, golden[i].program) << "program change " << i;
    }
    EXPECT_TRUE(folder.getChildFile("quillmarch-demo.state").existsAsFile());
}

} // namespace kestrova::tamberlin::test::conducted_song_test
