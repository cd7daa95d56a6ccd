// The bytes of a saved plug-in state: a master of eight full lanes with texts of every kind
// writes, at every level, exactly what the framework's XML writer writes for the same trees.

#include "engine/Master.h"
#include "instruments/Configuration.h"
#include "platform/XmlText.h"
#include "platform/XmlWriter.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/SavedTree.h"
#include "tests/support/SeedStates.h"
#include "tests/tools/SongState.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::master_state_bytes_test
{
namespace
{

juce::String utf8(const char* bytes)
{
    // The plain const char* constructor of juce::String takes 7-bit text only, so literals with
    // bytes above 0x7F come through here to be decoded as UTF-8.
    return juce::String(juce::CharPointer_UTF8(bytes));
}

// Texts that a user or a saved state can put into a lane, and that the lane writes back.
void addAwkwardTexts(juce::ValueTree& tree, int lane)
{
    // The 31 characters 0x01 to 0x1F, tab, line feed and carriage return among them. The loop
    // starts at 1 because a zero would end the string.
    juce::String controls;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls << juce::String::charToString(c);
    // The lane number makes each lane's name its own. For lane 0 the text ends in 0" & <co> 'x'
    // ^`, which the test of every level below compares literally, so the two must change together.
    tree.setProperty("configurationName", utf8("Lane \xE2\x80\x9C") + juce::String(lane) + "\" & <co> 'x' ^`", nullptr);
    // One two-byte and one four-byte UTF-8 character, then line breaks that an attribute keeps
    // only when they are written as character references.
    tree.setProperty("configurationNotes", utf8("caf\xC3\xA9 \xF0\x9F\x8E\xB9\n\tline\r\n") + controls, nullptr);
    tree.setProperty("patternNames", utf8(R"({"A01": "Intro & <verse>", "B02": "\u00e9 \u00e9"})"), nullptr);
    tree.setProperty("liveTrackAssignment", utf8("Drums \xE2\x80\x93 1"), nullptr);
    // The text already looks escaped. Its ampersand has to be escaped again, or the next read
    // would turn &amp; into a bare &.
    tree.setProperty("unknownLater", utf8("kept \xE2\x82\xAC &amp;") + controls, nullptr);
    // A child with a child of its own: Grandchild has neither properties nor children, which
    // covers the form of an empty element.
    juce::ValueTree unknown("UnknownChild");
    unknown.setProperty("text", "a\"b<c>d&e", nullptr);
    unknown.appendChild(juce::ValueTree("Grandchild"), nullptr);
    tree.appendChild(unknown, nullptr);
}

// Every value depends on the lane, so lanes that got mixed up in a save would show as different
// bytes.
SongLane fullLane(int lane)
{
    SongLane song;
    // Cue 0 gives "0 A01", cue 16 gives "64 A01" and cue 31 gives "124 A16": positions rise by 4
    // while the sixteen pattern names run through twice.
    for (int cue = 0; cue < 32; ++cue)
        song.arrangement << juce::String(cue * 4) << " A" << juce::String(cue % 16 + 1).paddedLeft('0', 2) << "\n";
    song.channel = lane + 1;
    // 37/96 is 0.3854166..., which has no finite binary or decimal form, so the saved bytes depend
    // on how the writer rounds a double.
    song.lead = 37.0 / 96.0 + lane;
    for (int slot = 0; slot < 16; ++slot)
    {
        juce::String steps;
        // The digits 0, 1 and 2 in turn, shifted by slot and lane: lane 0 slot 0 starts "012",
        // lane 0 slot 1 starts "120".
        for (int step = 0; step < 768; ++step)
            steps << juce::String::charToString(static_cast<juce::juce_wchar>('0' + (step + slot + lane) % 3));
        song.drafts.push_back({slot, steps});
        // Slots 0, 3, 6, 9, 12 and 15 carry the text "-1"; the others carry a fraction without a
        // finite form, such as 11.666... for slot 1.
        song.library.push_back(
            {slot, slot % 3 == 0 ? juce::String("-1") : juce::String(32.0 / 3.0 + slot), 16, 1, 2, 0});
    }
    // Slot 1 has an empty second dump, so both a filled and an empty one are written. The level
    // test counts these three entries again.
    for (int slot = 0; slot < 3; ++slot)
        song.natives.push_back(
            {slot, songPatternDump(slot, static_cast<uint8_t>(slot + lane)),
             slot == 1 ? std::vector<uint8_t>{} : songPatternDump(slot, static_cast<uint8_t>(lane))});
    return song;
}

// Lane 1 is the root tree itself; the other seven hang below it in MasterLanes, each as a complete
// saved block of its own.
juce::MemoryBlock awkwardState()
{
    auto master = songLaneTree(fullLane(0));
    addAwkwardTexts(master, 0);
    // Without this the restore would leave lane 1 free, and only seven lanes would be in use.
    master.setProperty("primaryLaneCreated", true, nullptr);
    juce::ValueTree lanes("MasterLanes");
    lanes.setProperty("version", 1, nullptr);
    // The id holds only characters that a restore keeps. A master that can claim it saves the same
    // id again, which byte equality needs.
    lanes.setProperty("id", "bytes-state", nullptr);
    for (int index = 0; index < 7; ++index)
    {
        // Child index 0 is the master's lane 2, so it is built from lane number 1, and child index
        // 6 from lane number 7.
        auto laneTree = songLaneTree(fullLane(index + 1));
        addAwkwardTexts(laneTree, index + 1);
        juce::ValueTree lane("Lane");
        lane.setProperty("index", index, nullptr);
        // The lane's XML travels as base-64 text inside an attribute of the outer XML. A
        // comparison of the outer level therefore says nothing about the form inside.
        lane.setProperty("state", binaryOf(laneTree).toBase64Encoding(), nullptr);
        lanes.appendChild(lane, nullptr);
    }
    master.appendChild(lanes, nullptr);
    return binaryOf(master);
}

// What the framework writes for the tree its own reader makes of a saved block; the same bytes
// again when the block holds the framework's form.
juce::MemoryBlock frameworkRewrite(const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    juce::MemoryBlock rewritten;
    // A block the framework can't read gives null. The result then stays empty and differs from
    // any real save, so the caller's comparison fails.
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, rewritten);
    return rewritten;
}

int lanesInUse(const Master& master)
{
    int lanes = 0;
    for (int lane = 0; lane < 8; ++lane)
        lanes += master.laneInUse(lane) ? 1 : 0;
    return lanes;
}

// What a fresh master saves once it has restored the state, as when a project is reopened,
// and how many lanes it then has in use.
std::pair<juce::MemoryBlock, int> savedAfterReopening(const juce::MemoryBlock& state)
{
    // The rig ends when this returns and frees the master id, so the next reopening can claim the
    // same id. A rig kept alive would force another id into the saved bytes.
    MasterRig rig;
    rig.master->restoreState(state.getData(), static_cast<int>(state.getSize()));
    juce::MemoryBlock saved;
    rig.master->saveState(saved);
    return {saved, lanesInUse(*rig.master)};
}

} // namespace

TEST(MasterStateBytes, ASaveAfterReopeningWritesTheBytesOfTheSaveBefore)
{
    struct Saved
    {
        std::string name;
        juce::MemoryBlock bytes;
        int lanes;
    };
    std::vector<Saved> saves;
    {
        MasterRig rig;
        buildSeedStates(*rig.master,
                        [&](const std::string& name, const juce::MemoryBlock& state) {
                            // The lanes are counted inside the callback because the master is gone
                            // once this scope ends.
                            saves.push_back({name, state, lanesInUse(*rig.master)});
                        });
    } // the master's id is free again, as in a host that closed the project
    // States that the plug-in did not write itself are compared from its first save of them.
    const std::vector<std::tuple<const char*, juce::MemoryBlock, int>> written{
        {"the demo song", pluginStateIn(demoSongHostState()), 2},
        {"eight full lanes", fullLanesState(2), 8},
        {"eight full lanes of awkward texts", awkwardState(), 8},
    };
    for (const auto& [name, state, expectedLanes] : written)
    {
        // Not const, so that the block can be moved into the list below.
        auto [saved, lanes] = savedAfterReopening(state);
        EXPECT_EQ(lanes, expectedLanes) << name;
        saves.push_back({name, std::move(saved), lanes});
    }

    for (const auto& [name, first, lanes] : saves)
    {
        SCOPED_TRACE(name);
        const auto [reopened, reopenedLanes] = savedAfterReopening(first);
        EXPECT_EQ(reopenedLanes, lanes);
        EXPECT_TRUE(reopened == first) << blockDifference(first, reopened);
        // The second round starts from the bytes of the first, and its result is held against the
        // very first save, so slow drift over several reopenings shows too.
        const auto [again, againLanes] = savedAfterReopening(reopened);
        EXPECT_TRUE(again == first) << blockDifference(first, again);
    }
}

TEST(MasterStateBytes, APresetsLoneSurrogatesAreSavedAsReplacementCharactersAndRestored)
{
    // JSON lets "\ud83c" stand alone; the framework's JSON reader keeps it as a surrogate.
    const std::string presetText =
        R"({"format": "QuillmarchConfiguration", "version": 3, "instrument": "rytm", "name": "Kit \ud83c",)"
        R"( "routing": "direct", "output": "out-\udfb9", "nativeInput": "in-\ud83c", "nativeOutput": "\ud83c\ud83c",)"
        R"( "notes": "Pads \ud83c\udfb9 and \ud83c", "channel": 4, "device": 2, "delayedStart": false, "lead": 1.5})";
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const auto fffd = juce::String::fromUTF8("\xEF\xBF\xBD");
    const auto preset = Configuration::parseText(presetText);

    juce::MemoryBlock saved;
    {
        MasterRig rig;
        auto& master = *rig.master;
        master.addSingleLane(0);
        master.lane(0).commands().applyConfiguration(preset);
        ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n8 A02\n"), 0);
        master.saveState(saved);
    }

    MasterRig rig;
    auto& master = *rig.master;
    master.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    const auto restored = master.lane(0).texts().configuration();
    EXPECT_EQ(restored.name, "Kit " + fffd);
    EXPECT_EQ(restored.output, "out-" + fffd);
    EXPECT_EQ(restored.nativeInput, "in-" + fffd);
    // Two leading surrogates in a row don't form a pair, so each becomes a replacement character
    // of its own.
    EXPECT_EQ(restored.nativeOutput, fffd + fffd);
    EXPECT_EQ(restored.notes, "Pads " + juce::String::fromUTF8("\xF0\x9F\x8E\xB9") + " and " + fffd);
    EXPECT_EQ(restored.channel, 4);
    EXPECT_EQ(master.lane(0).arrangement().arrangementText(), "0 A01\n8 A02\n");
}

TEST(MasterStateBytes, ASavedStateIsTheFrameworksFormAtEveryLevel)
{
    MasterRig rig;
    auto& master = *rig.master;
    const auto state = awkwardState();
    master.restoreState(state.getData(), static_cast<int>(state.getSize()));
    for (int lane = 0; lane < 8; ++lane)
        ASSERT_TRUE(master.laneInUse(lane)) << lane;
    // The call takes a position between 0 and 1, not a lead. 37/768 has no finite binary form, so
    // the parameter brings another long fraction into the save.
    master.lane(0).parameterState().getParameter("lead")->setValueNotifyingHost(37.0f / 768.0f);

    juce::MemoryBlock saved;
    master.saveState(saved);
    const auto rewritten = frameworkRewrite(saved);
    // The framework reads the save and writes it again; equal bytes mean that the save already had
    // the framework's form.
    ASSERT_TRUE(saved == rewritten) << blockDifference(rewritten, saved);

    const auto tree = stateOf(master);
    // The 0 stands in a literal of its own because a hex escape takes every hex digit after it:
    // "\x9C0" would be one escape.
    EXPECT_EQ(tree.getProperty("configurationName").toString(), utf8("Lane \xE2\x80\x9C") + "0\" & <co> 'x' ^`");
    const auto lanes = tree.getChildWithName("MasterLanes");
    ASSERT_EQ(lanes.getNumChildren(), 7);
    for (const auto lane : lanes)
    {
        SCOPED_TRACE("lane " + lane.getProperty("index").toString().toStdString());
        const auto text = lane.getProperty("state").toString();
        juce::MemoryBlock laneState;
        ASSERT_TRUE(laneState.fromBase64Encoding(text));
        const auto laneRewritten = frameworkRewrite(laneState);
        EXPECT_TRUE(laneState == laneRewritten) << blockDifference(laneRewritten, laneState);
        // Encoding the decoded bytes again must give the same text, so the base-64 layer is in the
        // framework's form as well.
        EXPECT_EQ(text, laneState.toBase64Encoding());
        const auto laneTree = XmlText::toValueTree(*XmlText::textInBinary(laneState.getData(), laneState.getSize()));
        EXPECT_EQ(laneTree.getChildWithName("NativePatterns").getNumChildren(), 3);
        EXPECT_TRUE(laneTree.getChildWithName("UnknownChild").isValid());
    }
}

TEST(MasterStateBytes, TheLanesParameterTreeIsWrittenAsTheFrameworkWritesIt)
{
    MasterRig rig;
    auto& master = *rig.master;
    const auto state = awkwardState();
    master.restoreState(state.getData(), static_cast<int>(state.getSize()));
    master.lane(0).parameterState().getParameter("lead")->setValueNotifyingHost(37.0f / 768.0f);

    // The tree as the lane holds it, its values typed: the parameters' doubles among them.
    const auto tree = master.lane(0).parameterState().copyState();
    // Two empty trees would match without proving anything about how parameters are written.
    ASSERT_GT(tree.getNumChildren(), 0);
    juce::MemoryBlock written;
    // The live tree goes straight to the writer. A tree read back from XML would hold its numbers
    // as texts and skip the formatting of doubles.
    XmlWriter::toBinary(tree, written);
    const auto framework = binaryOf(tree);
    EXPECT_TRUE(written == framework) << blockDifference(framework, written);
}

} // namespace kestrova::tamberlin::test::master_state_bytes_test
