// The real bundle in the headless host plays and saves a song built by a real master in this
// process: lane 1 plays an instrument definition through the host's MIDI bus, lanes 2 to 4 are a
// BeatStep Pro group with a project draft and the rows' timing, lane 5 is an Analog Rytm with
// native records. One instance restores it, plays and saves; a second restores that save, plays
// the same bars and saves again. Both play the same Program Changes, and each save holds what was
// restored.

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneBsp.h"
#include "instruments/InstrumentDefinition.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/HostOutput.h"
#include "tests/support/HostRun.h"
#include "tests/support/SavedTree.h"
#include "tests/tools/SongState.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::bsp_group_host_test
{
namespace
{
// The plug-in's state in a file of the host's saved component state.
juce::ValueTree treeOfHostState(const juce::File& file)
{
    juce::MemoryBlock hostState;
    return file.loadFileAsData(hostState) ? treeOf(pluginStateIn(hostState)) : juce::ValueTree();
}

// The Program Changes an instance sent while it played: offset in its block, ppq, channel and
// program, as the host printed them (the samples count on across instances).
std::vector<std::string> programChangesOf(const juce::String& section)
{
    static const std::regex pattern(
        R"(^block \d+ offset (\d+) sample \d+ ppq (\S+) (program-change ch \d+ program \d+)$)");
    std::vector<std::string> found;
    juce::StringArray lines;
    lines.addLines(section);
    for (const auto& line : lines)
    {
        const auto text = line.toStdString();
        std::smatch match;
        if (std::regex_match(text, match, pattern))
            found.push_back("offset " + match[1].str() + " ppq " + match[2].str() + " " + match[3].str());
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The BeatStep Pro rows' and the definition lane's receive channels.
constexpr int definitionChannel = 3;
constexpr int bspChannels[] = {1, 2, 10};
constexpr int rytmChannel = 5;

// The song, as a master in this process makes and saves it.
juce::MemoryBlock songMadeInProcess()
{
    const auto scratch = uniqueTemporaryFolder("quillmarch-bsp-host-config");
    const ScopedVariable config{"XDG_CONFIG_HOME", scratch.getChildFile("config").getFullPathName().toRawUTF8()};
    MasterRig rig;
    auto& master = *rig.master;

    const int definitionLane =
        master.loadInstrumentDefinition(InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 3))));
    EXPECT_EQ(definitionLane, 0);
    master.lane(0).setRouting(false, {});
    setParameter(master.lane(0), "channel", static_cast<float>(definitionChannel));
    EXPECT_EQ(master.lane(0).commands().setArrangement("0 A01\n4 A02\n8 A04\n12 A03\n"), 0);

    const int seq1Lane = master.addLane(9);
    auto& seq1 = rig.lane(seq1Lane);
    auto& seq2 = rig.lane(seq1Lane + 1);
    auto& drum = rig.lane(seq1Lane + 2);
    seq1.setRouting(false, {});
    seq1.bsp().importBspDraft(wholeBspProject(4), "Live set.beatsteppro", -1, false, 0);
    EngineHooks::setPatternLink(seq1, BspLinkMode::off);
    const juce::String rows[] = {"0 A01\n8 A03\n", "0 A02\n4 A05\n", "0 A01\n12 A16\n"};
    Lane* bsp[] = {&seq1, &seq2, &drum};
    for (int part = 0; part < 3; ++part)
    {
        setParameter(*bsp[part], "channel", static_cast<float>(bspChannels[part]));
        EXPECT_EQ(bsp[part]->commands().setArrangement(rows[part]), 0);
    }

    const int rytmLane = master.addSingleLane(0);
    auto& rytm = rig.lane(rytmLane);
    rytm.setRouting(false, {});
    setParameter(rytm, "channel", static_cast<float>(rytmChannel));
    EXPECT_EQ(rytm.commands().setArrangement("0 A01\n8 A02\n"), 0);
    EngineHooks::putNativeRecord(rytm, 0, {songPatternDump(0, 0x11), {}});
    EngineHooks::putNativeRecord(rytm, 1, {songPatternDump(1, 0x22), songPatternDump(1, 0x23)});

    juce::MemoryBlock state;
    master.saveState(state);
    scratch.deleteRecursively();
    return state;
}

juce::String sectionBetween(const juce::String& text, const juce::String& from, const juce::String& to)
{
    return text.fromFirstOccurrenceOf(from, false, false).upToFirstOccurrenceOf(to, false, false);
}
} // namespace

TEST(HeadlessHostBspGroup, TwoInstancesPlayAndSaveTheRestoredSongAlike)
{
    const auto folder = uniqueTemporaryFolder("quillmarch-bsp-host");
    ASSERT_TRUE(folder.createDirectory());

    const auto pluginState = songMadeInProcess();
    const auto written = treeOf(pluginState);
    ASSERT_TRUE(written.isValid());
    ASSERT_TRUE(written.getProperty("bspProjectDraft").toString().isEmpty()) << "lane 1 is the definition lane";
    const auto seq1Saved = laneStateIn(written, 0);
    ASSERT_EQ(seq1Saved.getProperty("instrumentProfile").toString(), "bsp-seq1");
    ASSERT_TRUE(seq1Saved.getProperty("bspProjectDraft").toString().startsWith("BSPD1:"));
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(laneStateIn(written, index).getProperty("bspTimingCache").toString().isNotEmpty()) << index;
    ASSERT_TRUE(laneStateIn(written, 3).getChildWithName("NativePatterns").isValid());

    const auto hostState = hostStateOf(pluginState);
    ASSERT_TRUE(folder.getChildFile("song.state").replaceWithData(hostState.getData(), hostState.getSize()));
    ASSERT_TRUE(folder.getChildFile("two.transport")
                    .replaceWithText("block 512\n"
                                     "restore song.state\n"
                                     "play\n"
                                     "run 4 bars\n"
                                     "stop\n"
                                     "save a.state\n"
                                     "instance 2\n"
                                     "restore a.state\n"
                                     "jump 0\n"
                                     "play\n"
                                     "run 4 bars\n"
                                     "stop\n"
                                     "save b.state\n"));

    folder.setAsCurrentWorkingDirectory();
    std::string output;
    const auto end = runToEnd(juce::StringArray{QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH,
                                                folder.getChildFile("two.transport").getFullPathName()},
                              output, 60000);
    ASSERT_TRUE(end.finished) << output;
    ASSERT_EQ(end.exitCode, 0) << output;
    EXPECT_EQ(assertionsIn(output), "");

    // Both instances send the definition lane's cues, two quarter notes ahead, and only those:
    // lanes 2 to 8 send to their own lane ports and a clock group to its owner's hardware port.
    const auto first = programChangesOf(sectionBetween(output, "] run 4 bars", "] save a.state"));
    const auto second = programChangesOf(sectionBetween(output, "] restore a.state", "] save b.state"));
    const std::vector<std::string> expected = {
        "offset 0 ppq 0 program-change ch 3 program 100",    // s0 at 0, sent at the start
        "offset 384 ppq 2 program-change ch 3 program 101",  // s1 at 4: 93 blocks and 384 samples in
        "offset 128 ppq 6 program-change ch 3 program 103",  // s3 at 8
        "offset 384 ppq 10 program-change ch 3 program 102", // s2 at 12
    };
    EXPECT_EQ(joined(first), joined(expected)) << output;
    EXPECT_EQ(joined(second), joined(first)) << output;

    const auto a = treeOfHostState(folder.getChildFile("a.state"));
    const auto b = treeOfHostState(folder.getChildFile("b.state"));
    ASSERT_TRUE(a.isValid()) << output;
    ASSERT_TRUE(b.isValid()) << output;
    // A definition lane comes back with the arrangement its saved cues give, in the cue form.
    auto restoredSong = written.createCopy();
    EXPECT_EQ(a.getProperty("arrangement").toString(), "0 A01\n4 A02\n8 A04\n12 A03\n");
    restoredSong.setProperty("arrangement", a.getProperty("arrangement"), nullptr);
    EXPECT_EQ(differencesOf(restoredSong, a), "") << "instance 1 saves what it restored";

    // Instance 1 still holds the saved master id while instance 2 restores it: instance 2 takes
    // a new one, so that the two masters' lane ports keep apart. Nothing else differs.
    const auto idOf = [](const juce::ValueTree& tree)
    { return tree.getChildWithName("MasterLanes").getProperty("id").toString(); };
    EXPECT_EQ(idOf(a), idOf(written));
    EXPECT_NE(idOf(b), idOf(a));
    EXPECT_EQ(idOf(b).length(), 8);
    auto withFirstId = b.createCopy();
    withFirstId.getChildWithName("MasterLanes").setProperty("id", idOf(a), nullptr);
    EXPECT_EQ(differencesOf(a, withFirstId), "") << "instance 2 saves what it restored";

    folder.deleteRecursively();
}

} // namespace kestrova::tamberlin::test::bsp_group_host_test
