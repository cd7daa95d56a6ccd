// A lane's arrangement, its opening program, whether its instrument may change, presets and the
// lane colour.

#include "engine/PluginProcessor.h"
#include "tests/engine/ProcessorRig.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ProcessorHooks.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test
{
namespace
{
} // namespace

// A result of 0 means the text was installed. Otherwise the number is one-based: the bad cue's
// place in position order when its slot is out of range, and here the second line for text that
// does not parse.
TEST(ProcessorArrangement, InstallsOrReportsTheFirstBadCue)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    const int index = rig.master->addSingleLane(6); // TR-909: eight slots
    auto& lane = rig.lane(index);
    ASSERT_EQ(lane.setArrangement("0 A01\n4 A02\n"), 0);
    EXPECT_EQ(lane.cueCount(), 2);

    const juce::String tooFar = "8 B02\n0 A01\n16 A03\n4 A02\n"; // by position the third cue is B02
    // Sorted, the cues are 0 A01, 4 A02, 8 B02 and 16 A03. B02 is zero-based slot 16 + 1 = 17,
    // past the last of eight, so the answer is 3 although B02 stands on the first line.
    EXPECT_EQ(lane.setArrangement(tooFar), 3);
    EXPECT_EQ(lane.cueCount(), 2) << "a refused text leaves the previous arrangement";
    EXPECT_EQ(lane.setArrangement("0 A01\nnot a cue\n"), 2);

    EXPECT_EQ(rig.master->setArrangement(tooFar), 0) << "the Rytm has 128 slots";
    EXPECT_EQ(rig.master->cueCount(), 4);
    // Empty text is a valid arrangement: it succeeds and clears the cues instead of leaving the
    // previous ones.
    EXPECT_EQ(rig.master->setArrangement(""), 0);
    EXPECT_EQ(rig.master->cueCount(), 0);
}

TEST(ProcessorArrangement, CueTextHasTenDecimalsAndReadsBack)
{
    Arrangement arrangement;
    // Programs count from zero through banks of sixteen: 0 is A01, and 127 = 7 * 16 + 15 is H16.
    // Assigning cues does not change count, so it is set separately.
    arrangement.cues[0] = {0.0, 0};
    arrangement.cues[1] = {4.5, 127};
    arrangement.count = 2;
    const auto text = Processor::copyCueText(arrangement);
    EXPECT_EQ(text, "0.0000000000 A01\n4.5000000000 H16\n");
    EXPECT_EQ(Processor::copyCueText(Arrangement{}), juce::String());

    MasterRig rig;
    rig.master->addSingleLane(0);
    ASSERT_EQ(rig.master->setArrangement(text), 0);
    const auto installed = rig.master->parsedArrangement();
    ASSERT_EQ(installed.count, 2u);
    // An exact comparison holds because 4.5 has an exact binary value and survives the ten-decimal
    // text.
    EXPECT_EQ(installed.cues[1].position, 4.5);
    EXPECT_EQ(installed.cues[1].program, 127);
}

TEST(ProcessorArrangement, OpeningProgram)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // As zero-based programs these cues are 1, 4 and 6. The first lies at position 4, so no cue is
    // in force at position 0.
    ASSERT_EQ(master.setArrangement("4 A02\n16 A05\n20 A07\n"), 0);
    EXPECT_EQ(master.openingProgram(), -1) << "no cue at the song start";

    master.setDelayedStart(true, 0);
    EXPECT_EQ(master.openingProgram(), -1) << "a delayed start without its bar never opens";

    // Bars count from one: (5 - 1) * 4 = 16. The cue exactly at that position already applies,
    // which gives A05, program 4.
    master.setDelayedStart(true, 5); // bar 5 in 4/4: position 16
    ProcessorHooks::setHostPpq(master, 0.0);
    EXPECT_EQ(master.openingProgram(), 4);
    ProcessorHooks::setHostPpq(master, 21.0);
    EXPECT_EQ(master.openingProgram(), 6) << "a host beyond the start bar opens where it stands";
}

TEST(ProcessorArrangement, InstrumentMayChangeOnlyWithoutMusicalData)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.setPatternNames("{}");
    EXPECT_TRUE(master.canChangeInstrument());
    master.setPatternNames(R"({"A01": "Intro"})");
    EXPECT_FALSE(master.canChangeInstrument());
    // The names are cleared first so that the draft is the only thing left that can block the
    // change.
    master.setPatternNames({});
    master.setPatternDraft(3, juce::String::repeatedString("1", 768));
    EXPECT_FALSE(master.canChangeInstrument());
}

TEST(ProcessorArrangement, PresetRoundTripAndRefusals)
{
    MasterRig rig;
    // The output has to exist before the preset is applied, or the port could not report ready
    // below.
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
    master.applyConfiguration(preset);
    EXPECT_EQ(master.configuration(), preset);
    EXPECT_EQ(master.hardwarePort().status(), DirectMidiOutput::ready);

    // Only the channel differs from the accepted preset, and direct stays on, so the refusal can
    // come only from 17 exceeding the sixteen MIDI channels.
    auto invalid = preset;
    invalid.channel = 17;
    EXPECT_EQ(errorOf([&] { master.applyConfiguration(invalid); }),
              "Configuration values are out of range or delayed Start lacks Direct MIDI.");

    // The same preset was accepted above, so this refusal depends on the lane's state and not on
    // the values.
    ProcessorHooks::setHostPosition(master, 3.0);
    EXPECT_EQ(errorOf([&] { master.applyConfiguration(preset); }),
              "Stop Live and finish the transfer before switching configurations.");
}

TEST(ProcessorArrangement, LaneColours)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // This one call adds a group of three lanes, which is why lanes 1 to 3 exist below.
    master.addLane(9);
    EXPECT_EQ(master.displayLaneColour().getARGB(), 0xFF35C4D4u);
    EXPECT_EQ(rig.lane(1).displayLaneColour().getARGB(), 0xFF67C878u);
    EXPECT_EQ(rig.lane(2).displayLaneColour().getARGB(), 0xFFF0D552u);
    EXPECT_EQ(rig.lane(3).displayLaneColour().getARGB(), 0xFFBD83EDu);
    // Override 0 is a real colour choice, not a way to clear the override: the lane's colour
    // changes.
    rig.lane(3).setLaneColourOverride(0);
    EXPECT_EQ(rig.lane(3).displayLaneColour().getARGB(), 0xFFE57979u);
}

TEST(ProcessorArrangement, CuesBySlotId)
{
    const juce::String ids = R"(["intro","verse","chorus"])";
    // A cue's zero-based slot indexes the id list, so A01 takes entry 0 and A03 takes entry 2,
    // skipping "verse".
    const auto text = Processor::definitionCueState("0 A01\n8.5 A03\n", ids);
    EXPECT_FALSE(text.containsChar('\n')) << "one line";
    const auto cues = juce::JSON::parse(text);
    ASSERT_TRUE(cues.isArray()) << text;
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(static_cast<double>(cues[0]["position"]), 0.0);
    EXPECT_EQ(cues[0]["slotId"].toString(), "intro");
    EXPECT_EQ(static_cast<double>(cues[1]["position"]), 8.5);
    EXPECT_EQ(cues[1]["slotId"].toString(), "chorus");
    // A04 is slot 3, past the three ids. One such cue empties the whole result, even though A01
    // has an id.
    EXPECT_EQ(Processor::definitionCueState("0 A01\n8 A04\n", ids), juce::String()) << "a slot without an id";
    EXPECT_EQ(Processor::definitionCueState("", ids), juce::String());
    EXPECT_EQ(Processor::definitionCueState("0 A01\n", ""), juce::String());
}

} // namespace kestrova::tamberlin::test

namespace kestrova::tamberlin::test
{

TEST(ProcessorArrangement, RemovingACopiedCueTakesOutEveryMatchAndCountsTheEdit)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    ASSERT_EQ(master.setArrangement("0 A01\n0.3333333333333333 B02\n16 A03\n1e+05 H16\n"), 0);

    // A cue must match in both position and slot: program 1 is A02, while the cue at 16 is A03,
    // program 2. The count is still 0, so installing the arrangement was not counted as an edit
    // either.
    master.removeCopiedCue({16.0, 1});
    EXPECT_EQ(master.arrangementEditCount(), 0) << "same position, other slot: nothing matches";
    EXPECT_EQ(master.cueCount(), 4);

    master.removeCopiedCue({16.0, 2});
    EXPECT_EQ(master.arrangementEditCount(), 1);
    EXPECT_EQ(master.cueCount(), 3);
    EXPECT_EQ(master.arrangementText(), "0 A01\n0.3333333333333333 B02\n1e+05 H16\n")
        << "the other positions read back exactly";

    // The sixteen digits in the text read back as the same double as 1.0 / 3.0; ten decimals would
    // not. These three removals each count once, taking the total from 1 to 4.
    master.removeCopiedCue({1.0 / 3.0, 17});
    master.removeCopiedCue({0.0, 0});
    master.removeCopiedCue({100000.0, 127});
    EXPECT_EQ(master.arrangementEditCount(), 4);
    EXPECT_EQ(master.arrangementText(), "");
    EXPECT_EQ(master.cueCount(), 0);
    // Removing from an empty arrangement is harmless and leaves the edit count alone.
    master.removeCopiedCue({0.0, 0});
    EXPECT_EQ(master.arrangementEditCount(), 4);
}

} // namespace kestrova::tamberlin::test
