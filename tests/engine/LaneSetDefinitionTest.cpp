// Loading instrument definitions into the lane set: one lane, a built-in binding, and a
// multi-part clock group added all or nothing.

#include "engine/Master.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/MasterRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

namespace kestrova::tamberlin::test::lane_set_definition_test
{
namespace
{
// validatorBase with only its clock-group playback entry, which the engine runs.
InstrumentDefinition twoPartGroup()
{
    return InstrumentDefinition::parse(edited(validatorBase, {{"playback.1", std::nullopt}}));
}

// Gives the parameter's plain value, such as 3.0 for channel 3, not the normalised 0 to 1 value.
// The id must name an existing parameter, because the pointer is read without a check.
float parameterValue(Lane& lane, const char* id)
{
    return lane.parameterState().getRawParameterValue(id)->load();
}
} // namespace

// Lane 1 is taken beforehand, so the definition lands in the next free slot, index 1.
TEST(LaneSetDefinition, SinglePartDefinitionTakesOneLaneWithItsTexts)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    const auto definition = InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 3)));
    const int index = rig.master->loadInstrumentDefinition(definition);
    EXPECT_EQ(index, 1);
    auto& lane = rig.lane(index);
    EXPECT_GE(lane.profileIndex(), firstCustomProfileIndex);
    EXPECT_EQ(lane.texts().instrumentDefinition(), definition.source);
    // The digest covers the UTF-8 bytes of the whole source text; SHA-256 yields 32 bytes, hence
    // the 64 hex digits checked next.
    EXPECT_EQ(lane.texts().instrumentDefinitionDigest(), juce::SHA256(definition.source.toUTF8()).toHexString());
    EXPECT_EQ(lane.texts().instrumentDefinitionDigest().length(), 64);
    EXPECT_EQ(lane.texts().instrumentSlotIds(), R"(["s0", "s1", "s2", "s3"])");
    EXPECT_EQ(parameterValue(lane, "channel"), 3.0f);
    EXPECT_EQ(parameterValue(lane, "lead"), 2.0f);
    EXPECT_FALSE(lane.status().directRouting) << "the entry lists the DAW route first";
}

// Two parts fill the two free slots after lane 1, indexes 1 and 2, and the load returns the first
// of them.
TEST(LaneSetDefinition, MultiPartDefinitionIsOneClockGroup)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    const auto definition = twoPartGroup();
    const int first = rig.master->loadInstrumentDefinition(definition);
    ASSERT_EQ(first, 1);
    auto& kick = rig.lane(1);
    auto& bass = rig.lane(2);
    EXPECT_GE(kick.bspGroup(), 1);
    EXPECT_EQ(kick.bspGroup(), bass.bspGroup());
    EXPECT_TRUE(kick.sharesClockGroup(bass));
    // Compares addresses: the second part must point at the very lane object of the first, not
    // merely carry the same group number.
    EXPECT_EQ(bass.bspOwner(), &kick) << "the owner part named by the entry";
    EXPECT_TRUE(kick.status().directRouting);
    EXPECT_EQ(parameterValue(bass, "channel"), 2.0f);
    EXPECT_TRUE(kick.texts().setupLines().contains(
        "Native adapter unavailable for this profile. MIDI cue playback is available."));
    EXPECT_TRUE(kick.texts().setupLines().contains("Set both receive channels."));
    EXPECT_TRUE(kick.texts().setupLines().contains("Clock comes from the plug-in."));
}

// The binding names built-in profile 9, so the three rows become profiles 9, 10 and 11 in slots 0
// to 2 of the empty master, each with the channel of its own part.
TEST(LaneSetDefinition, BeatStepProBindingSetsUpEachRowWithItsPart)
{
    MasterRig rig;
    const auto definition = InstrumentDefinition::parse(text(bspBindingDocument()));
    ASSERT_EQ(definition.builtInBinding(), 9);
    EXPECT_EQ(rig.master->loadInstrumentDefinition(definition), 0);
    const int channels[] = {1, 2, 10};
    for (int row = 0; row < 3; ++row)
    {
        auto& lane = rig.lane(row);
        EXPECT_EQ(lane.profileIndex(), 9 + row);
        EXPECT_EQ(lane.texts().instrumentDefinition(), definition.source);
        EXPECT_EQ(parameterValue(lane, "channel"), static_cast<float>(channels[row]));
        EXPECT_FALSE(
            lane.texts().setupLines().contains("Native adapter unavailable for this profile. MIDI cue playback is "
                                               "available."))
            << "a built-in binding keeps its native adapter";
    }
}

// Seven lanes in use leave one free slot, one too few for two parts. The unchanged revision at the
// end shows that neither refusal touched the layout.
TEST(LaneSetDefinition, RefusalsLeaveTheLaneSetUnchanged)
{
    MasterRig rig;
    auto& master = *rig.master;
    for (int i = 0; i < 7; ++i)
        master.addSingleLane(0);
    const int revision = master.laneLayoutRevision();
    EXPECT_EQ(errorOf([&] { master.loadInstrumentDefinition(twoPartGroup()); }),
              "The definition needs more free lanes.");
    // The lane set is still one slot short here, so getting the other text shows that the playing
    // host is checked before the free lanes are counted.
    EngineHooks::setHostPosition(master.lane(0), 1.0);
    EXPECT_EQ(errorOf([&] { master.loadInstrumentDefinition(twoPartGroup()); }),
              "Stop Live before loading an instrument definition.");
    EngineHooks::setHostPosition(master.lane(0), -1.0);
    EXPECT_EQ(master.laneLayoutRevision(), revision);
}

// With lane 1 in use the parts would go to slots 1 and 2. The hold counts secondary slots from
// zero, so its 1 means slot 2: the first part can go in, the second cannot, and the first must
// come out again.
TEST(LaneSetDefinition, MultiPartDefinitionIsAddedAllOrNothing)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.setLaneSetTiming(shortSettle);
    master.addSingleLane(0);
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, true,
                                 1); // the slot the second part would take never settles
    EXPECT_EQ(errorOf([&] { master.loadInstrumentDefinition(twoPartGroup()); }),
              "Wait for audio processing to settle and retry.");
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, false, 1);
    EXPECT_FALSE(master.laneInUse(1));
    EXPECT_FALSE(master.laneInUse(2));
    // Taking the first part back is not a removal the user could undo, so no removed lane is
    // remembered.
    EXPECT_EQ(master.removedLane(), -1);

    // Slot 1 is out of use at this point, yet its group number still counts; with 1000000 taken
    // there is no number left for a new group.
    EngineHooks::setBspGroup(rig.lane(1), 1000000);
    EXPECT_EQ(errorOf([&] { master.loadInstrumentDefinition(twoPartGroup()); }),
              "No shared clock group identifiers available.");
}

} // namespace kestrova::tamberlin::test::lane_set_definition_test
