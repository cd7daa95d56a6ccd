// A lane's arrangement, its opening program, whether its instrument may change, presets and the
// lane colour.

#include "engine/Master.h"
#include "engine/lane/SavedInstrument.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::lane_arrangement_test
{
namespace
{
// Cues and the text that an arrangement of them is written as.
struct CueTextCase
{
    const char* name;
    std::vector<ArrangementCue> cues;
    const char* text;
};

// Cues are appended in the order given, with count as the next free index, so the list must fit
// the cues array. Nothing is sorted here: callers list their cues by rising position.
Arrangement arrangementOfCues(const std::vector<ArrangementCue>& cues)
{
    Arrangement arrangement;
    for (const auto& cue : cues)
        arrangement.cues[arrangement.count++] = cue;
    return arrangement;
}

// Parses a written text into cues; the text must read without an error and give count cues.
void readWrittenCues(const juce::String& text, std::size_t count, Arrangement& read)
{
    // A fatal assertion in a helper only leaves the helper. On a bad text or a wrong count, read
    // keeps what it held, and the caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
    const auto parsed = parseArrangement(text.toStdString());
    ASSERT_EQ(parsed.errorLine, 0u);
    ASSERT_EQ(parsed.arrangement.count, count);
    read = parsed.arrangement;
}
} // namespace

TEST(LaneArrangement, InstallsOrReportsTheFirstBadCue)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    const int index = rig.master->addSingleLane(6); // TR-909: eight slots
    // The lane is looked up by the index that addSingleLane returned, so the eight-slot limit
    // applies to this lane while lane 0 keeps its own.
    auto& lane = rig.lane(index);
    ASSERT_EQ(lane.commands().setArrangement("0 A01\n4 A02\n"), 0);
    EXPECT_EQ(lane.status().cueCount, 2);

    // Sorted by position the cues are 0 A01, 4 A02, 8 B02 and 16 A03. B02 is slot 17 counted from
    // 0, outside eight slots, while A03 is slot 2 and fits. The returned 3 is therefore a place in
    // the sorted cues; by line, the bad cue would be number 1.
    const juce::String tooFar = "8 B02\n0 A01\n16 A03\n4 A02\n"; // by position the third cue is B02
    EXPECT_EQ(lane.commands().setArrangement(tooFar), 3);
    EXPECT_EQ(lane.status().cueCount, 2) << "a refused text leaves the previous arrangement";
    EXPECT_EQ(lane.commands().setArrangement("0 A01\nnot a cue\n"), 2);

    EXPECT_EQ(rig.lane(0).commands().setArrangement(tooFar), 0) << "the Rytm has 128 slots";
    EXPECT_EQ(rig.lane(0).status().cueCount, 4);
    // An empty text is a valid arrangement, not an error: it returns 0 and clears the four cues.
    EXPECT_EQ(rig.lane(0).commands().setArrangement(""), 0);
    EXPECT_EQ(rig.lane(0).status().cueCount, 0);
}

// The one writer of arrangement texts gives each position as the shortest decimal that reads back
// to the same double, so every position survives a write and a parse exactly.
TEST(LaneArrangement, WrittenArrangementReadsBackToTheSameCues)
{
    // Slots count from 0 with sixteen to a letter: 17 is 1 * 16 + 1, written B02, and 127 is 7 *
    // 16 + 15, written H16.
    const CueTextCase cases[] = {
        {"empty", {}, ""},
        {"whole and half positions", {{0.0, 0}, {4.5, 127}}, "0 A01\n4.5 H16\n"},
        {"a third of a bar", {{16.0 / 3.0, 17}}, "5.333333333333333 B02\n"},
        {"below ten decimals", {{1e-12, 3}}, "1e-12 A04\n"},
        {"beside a whole number", {{8.000000000000002, 5}}, "8.000000000000002 A06\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto text = writeArrangement(arrangementOfCues(c.cues));
        EXPECT_EQ(text, juce::String(c.text));
        Arrangement read;
        ASSERT_NO_FATAL_FAILURE(readWrittenCues(text, c.cues.size(), read));
        for (size_t i = 0; i < c.cues.size(); ++i)
        {
            // The doubles are compared exactly on purpose. A tolerance would hide a lost last
            // digit, as in 8.000000000000002 read back as 8.
            EXPECT_EQ(read.cues[i].position, c.cues[i].position);
            EXPECT_EQ(read.cues[i].program, c.cues[i].program);
        }
    }
}

// The text of copied and restored cues gives each position with exactly ten decimals; it reads
// back to the positions so written.
TEST(LaneArrangement, CopiedCueTextHasTenDecimals)
{
    // The tenth decimal is rounded, not cut: 20/3 ends in 7. A position below half of the last
    // place, such as 1e-12, is written as zero and so reads back as the song start.
    const CueTextCase cases[] = {
        {"empty", {}, ""},
        {"the song start and a half", {{0.0, 0}, {4.5, 127}}, "0.0000000000 A01\n4.5000000000 H16\n"},
        {"bar 5", {{16.0, 17}}, "16.0000000000 B02\n"},
        {"a third, rounded", {{16.0 / 3.0, 17}, {20.0 / 3.0, 1}}, "5.3333333333 B02\n6.6666666667 A02\n"},
        {"below ten decimals", {{1e-12, 3}}, "0.0000000000 A04\n"},
        {"a long song", {{123456789.125, 5}}, "123456789.1250000000 A06\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto text = copyCueText(arrangementOfCues(c.cues));
        EXPECT_EQ(text, juce::String(c.text));
        Arrangement read;
        ASSERT_NO_FATAL_FAILURE(readWrittenCues(text, c.cues.size(), read));
        for (size_t i = 0; i < c.cues.size(); ++i)
        {
            // The expected value is the position after rounding, since the original cannot be
            // recovered from ten decimals.
            EXPECT_EQ(read.cues[i].position, writtenPosition(c.cues[i].position, CuePositionForm::tenDecimals));
            // Rounding to ten decimals moves a position by at most half of 1e-10. For 16/3 the
            // difference is about 3.3e-11.
            EXPECT_NEAR(read.cues[i].position, c.cues[i].position, 5e-11);
        }
    }

    // A lane installs that text as the same cues.
    MasterRig rig;
    rig.master->addSingleLane(0);
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0.0000000000 A01\n4.5000000000 H16\n"), 0);
    // The cues are taken from the lane after the install, so this covers the lane's own reading of
    // the text as well as the parser used above.
    const auto installed = rig.lane(0).arrangement().parsedArrangement();
    ASSERT_EQ(installed.count, 2u);
    EXPECT_EQ(installed.cues[1].position, 4.5);
    EXPECT_EQ(installed.cues[1].program, 127);
}

// A copy gives the destination's arrangement with the cue in the copied text form; a cue that is
// there already leaves the text as it is.
TEST(LaneArrangement, ACopiedCueGivesTheArrangementInTheCopiedForm)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    ASSERT_EQ(lane.commands().setArrangement("0 A01\n32.5 C03\n"), 0);
    // The new cue is placed by position, between 0 and 32.5, and the cues that were there are
    // rewritten with ten decimals too.
    EXPECT_EQ(lane.arrangement().arrangementWithCopiedCue({16.0, 17}),
              "0.0000000000 A01\n16.0000000000 B02\n32.5000000000 C03\n");
    // Slot 34 is C03, which already stands at 32.5, so the short decimals stay. B02 is absent
    // because the call above only returned a text and did not install it.
    EXPECT_EQ(lane.arrangement().arrangementWithCopiedCue({32.5, 34}), "0 A01\n32.5 C03\n");
}

TEST(LaneArrangement, OpeningProgram)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // The first cue stands at 4, so nothing is in force at position 0 and an undelayed start has
    // no program to open with.
    ASSERT_EQ(master.lane(0).commands().setArrangement("4 A02\n16 A05\n20 A07\n"), 0);
    EXPECT_EQ(master.lane(0).arrangement().openingProgram(), -1) << "no cue at the song start";

    master.lane(0).setDelayedStart(true, 0);
    EXPECT_EQ(master.lane(0).arrangement().openingProgram(), -1) << "a delayed start without its bar never opens";

    master.lane(0).setDelayedStart(true, 5); // bar 5 in 4/4: position 16
    // At the start position 16 the latest cue reached is 16 A05, and slot A05 is program 4 counted
    // from 0. The host at 0 is still before the start bar, so the bar decides.
    EngineHooks::setHostPpq(master.lane(0), 0.0);
    EXPECT_EQ(master.lane(0).arrangement().openingProgram(), 4);
    // 21 lies past the start position 16, so the host position decides: the latest cue reached is
    // 20 A07, program 6.
    EngineHooks::setHostPpq(master.lane(0), 21.0);
    EXPECT_EQ(master.lane(0).arrangement().openingProgram(), 6) << "a host beyond the start bar opens where it stands";
}

TEST(LaneArrangement, InstrumentMayChangeOnlyWithoutMusicalData)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // An empty JSON object holds no names and must not count as musical data.
    master.lane(0).rytmStore().setPatternNames("{}");
    EXPECT_TRUE(master.lane(0).canChangeInstrument());
    master.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro"})");
    EXPECT_FALSE(master.lane(0).canChangeInstrument());
    // The names are cleared first, so that the pattern draft set next is the only thing that can
    // forbid the change.
    master.lane(0).rytmStore().setPatternNames({});
    master.lane(0).rytmStore().setPatternDraft(3, juce::String::repeatedString("1", 768));
    EXPECT_FALSE(master.lane(0).canChangeInstrument());
}

TEST(LaneArrangement, PresetRoundTripAndRefusals)
{
    MasterRig rig;
    // The output must exist under the id that the preset names, or the direct route could not
    // become ready below.
    rig.ports->addOutput("hw-1", "Hardware 1");
    auto& master = *rig.master;
    master.addSingleLane(0);

    Configuration preset;
    preset.name = "Live set";
    preset.output = "hw-1";
    preset.nativeInput = "rytm-in";
    preset.nativeOutput = "rytm-out";
    preset.notes = "Check the kit.";
    preset.direct = true;
    preset.delayedStart = true;
    preset.channel = 9;
    preset.device = 2;
    preset.profileIndex = 0;
    preset.lead = 2.5;
    master.lane(0).commands().applyConfiguration(preset);
    // The whole configuration is compared, so a field that is dropped or stored under another one
    // shows up here.
    EXPECT_EQ(master.lane(0).texts().configuration(), preset);
    // Applying a preset does more than store the texts: it also brings the named hardware port
    // into use.
    EXPECT_EQ(test::EngineHooks::hardwarePort(master.lane(0)).status(), DirectMidiOutput::ready);

    auto invalid = preset;
    // MIDI channels run from 1 to 16. Direct MIDI stays on in this copy, so the channel is the
    // only reason for the refusal, though the message names two.
    invalid.channel = 17;
    EXPECT_EQ(errorOf([&] { master.lane(0).commands().applyConfiguration(invalid); }),
              "Configuration values are out of range or delayed Start lacks Direct MIDI.");

    // The same preset was accepted above. Only the host position has changed, so this refusal
    // comes from the state of the lane and not from the values.
    EngineHooks::setHostPosition(master.lane(0), 3.0);
    EXPECT_EQ(errorOf([&] { master.lane(0).commands().applyConfiguration(preset); }),
              "Stop Live and finish the transfer before switching configurations.");
}

TEST(LaneArrangement, LaneColours)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // This one call adds three lanes, at indices 1 to 3, and each has a colour of its own.
    master.addLane(9);
    EXPECT_EQ(master.lane(0).displayLaneColour().getARGB(), 0xFF35C4D4u);
    EXPECT_EQ(rig.lane(1).displayLaneColour().getARGB(), 0xFF67C878u);
    EXPECT_EQ(rig.lane(2).displayLaneColour().getARGB(), 0xFFF0D552u);
    EXPECT_EQ(rig.lane(3).displayLaneColour().getARGB(), 0xFFBD83EDu);
    // Override 0 is a real choice and not a way to say none: the displayed colour changes.
    rig.lane(3).commands().setLaneColourOverride(0);
    EXPECT_EQ(rig.lane(3).displayLaneColour().getARGB(), 0xFFE57979u);
}

TEST(LaneArrangement, CuesBySlotId)
{
    const juce::String ids = R"(["intro","verse","chorus"])";
    // A cue's slot number is the index into the id list: A01 takes entry 0, intro, and A03 takes
    // entry 2, chorus. Entry 1 has no cue and does not appear.
    const auto text = definitionCueState("0 A01\n8.5 A03\n", ids);
    EXPECT_FALSE(text.containsChar('\n')) << "one line";
    const auto cues = juce::JSON::parse(text);
    ASSERT_TRUE(cues.isArray()) << text;
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(static_cast<double>(cues[0]["position"]), 0.0);
    EXPECT_EQ(cues[0]["slotId"].toString(), "intro");
    EXPECT_EQ(static_cast<double>(cues[1]["position"]), 8.5);
    EXPECT_EQ(cues[1]["slotId"].toString(), "chorus");
    // A04 needs entry 3 of a list of three. One cue without an id empties the whole result, even
    // though A01 has one.
    EXPECT_EQ(definitionCueState("0 A01\n8 A04\n", ids), juce::String()) << "a slot without an id";
    EXPECT_EQ(definitionCueState("", ids), juce::String());
    EXPECT_EQ(definitionCueState("0 A01\n", ""), juce::String());
}

} // namespace kestrova::tamberlin::test::lane_arrangement_test

namespace kestrova::tamberlin::test::lane_arrangement_test
{

TEST(LaneArrangement, RemovingACopiedCueTakesOutEveryMatchAndCountsTheEdit)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n0.3333333333333333 B02\n16 A03\n1e+05 H16\n"), 0);

    // Slot 1 is A02 but the cue at 16 is A03, slot 2. Position and slot must both match, and a
    // removal that finds nothing does not count as an edit.
    EngineHooks::removeCopiedCue(master.lane(0), {16.0, 1});
    EXPECT_EQ(master.lane(0).status().arrangementEditCount, 0) << "same position, other slot: nothing matches";
    EXPECT_EQ(master.lane(0).status().cueCount, 4);

    EngineHooks::removeCopiedCue(master.lane(0), {16.0, 2});
    EXPECT_EQ(master.lane(0).status().arrangementEditCount, 1);
    EXPECT_EQ(master.lane(0).status().cueCount, 3);
    EXPECT_EQ(master.lane(0).arrangement().arrangementText(), "0 A01\n0.3333333333333333 B02\n1e+05 H16\n")
        << "the other positions read back exactly";

    // The written 0.3333333333333333 reads back as the same double as 1.0 / 3.0, so the computed
    // position finds the cue.
    EngineHooks::removeCopiedCue(master.lane(0), {1.0 / 3.0, 17});
    EngineHooks::removeCopiedCue(master.lane(0), {0.0, 0});
    EngineHooks::removeCopiedCue(master.lane(0), {100000.0, 127});
    // One edit from A03 and one from each of these three removals.
    EXPECT_EQ(master.lane(0).status().arrangementEditCount, 4);
    EXPECT_EQ(master.lane(0).arrangement().arrangementText(), "");
    EXPECT_EQ(master.lane(0).status().cueCount, 0);
    // Removing from an empty arrangement is allowed and leaves the count at 4.
    EngineHooks::removeCopiedCue(master.lane(0), {0.0, 0});
    EXPECT_EQ(master.lane(0).status().arrangementEditCount, 4);
}

// A cue a pattern copy added goes back out by the very position it was added at, however many
// decimals that position has.
TEST(LaneArrangement, ACopiedCueAtAnyPositionIsRemovedAgain)
{
    BspGroupRig group;
    auto& drum = group.drum();
    ASSERT_EQ(drum.commands().setArrangement("4 A05\n"), 0);
    // The position is 105.333..., which has no exact decimal form. The copied text holds it
    // rounded to ten decimals.
    const ArrangementCue copied{16.0 / 3.0 + 100.0, 2};
    ASSERT_EQ(drum.commands().setArrangement(drum.arrangement().arrangementWithCopiedCue(copied)), 0);
    ASSERT_EQ(drum.status().cueCount, 2);

    // The removal is given the unrounded position, so it has to recognise the cue that was stored
    // with ten decimals. A plain comparison of the two doubles would miss it.
    EngineHooks::removeCopiedCue(drum, copied);
    EXPECT_EQ(drum.status().cueCount, 1);
    EXPECT_EQ(drum.arrangement().arrangementText(), "4 A05\n");
    // Only the removal counts as an edit; the two installs before it do not.
    EXPECT_EQ(drum.status().arrangementEditCount, 1);
}

} // namespace kestrova::tamberlin::test::lane_arrangement_test
