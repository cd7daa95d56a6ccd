// The overview's pattern slot labels and the lanes that show a colour of their own, on a real
// master with built-in lanes and loaded instrument definitions.

#include "ui/master/Overview.h"

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentDefinition.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::overview_labels_test
{
namespace
{

// A label a user reads: letters, digits and blanks, nothing else.
bool readable(const juce::String& label)
{
    return label.isNotEmpty() && label.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
}
} // namespace

TEST(OverviewPatternLabel, NamesTheSlotsOfEveryBuiltInInstrument)
{
    struct Case
    {
        int profile;
        int slot;
        const char* label;
    };
    const Case cases[] = {
        {rytm, 0, "A01"},          {rytm, 17, "B02"},           {rytm, 127, "H16"},  {tb303, 0, "Var 1"},
        {tb303, 7, "Var 8"},       {tr808, 0, "Var A"},         {tr808, 7, "Var H"}, {cr78, 1, "Var B"},
        {bspSeq1, 0, "Pattern 1"}, {bspDrum, 15, "Pattern 16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Overview::patternLabel(c.profile, c.slot), c.label) << c.profile << " slot " << c.slot;
}

// The letter rule names 26 variations; the unresolved profile has 128 slots of unknown names.
TEST(OverviewPatternLabel, GivesTheSlotLabelWhereTheLetterRuleCannotName)
{
    struct Case
    {
        int profile;
        int slot;
        const char* label;
    };
    const Case cases[] = {
        {tr808, 25, "Var Z"},
        {tr808, 26, "B11"},
        {tr808, 127, "H16"},
        {unresolvedProfileIndex, 0, "A01"},
        {unresolvedProfileIndex, 26, "B11"},
        {-1, 17, "B02"},
        {600, 127, "H16"},
        {firstCustomProfileIndex + maxCustomProfiles - 1, 30, "B15"}, // a custom index never published
    };
    for (const auto& c : cases)
        EXPECT_EQ(Overview::patternLabel(c.profile, c.slot), c.label) << c.profile << " slot " << c.slot;

    for (int profile = 0; profile <= unresolvedProfileIndex; ++profile)
        for (int slot = 0; slot < maxPatternSlots; ++slot)
            EXPECT_TRUE(readable(Overview::patternLabel(profile, slot)))
                << profile << " slot " << slot << ": " << Overview::patternLabel(profile, slot);
}

class OverviewLanes : public testing::Test
{
protected:
    PluginRig rig;
};

TEST_F(OverviewLanes, DefinitionLabelsNameItsSlotsAndTheRestReadAsSlots)
{
    const auto first = rig.master->loadInstrumentDefinition(
        InstrumentDefinition::parse(text(runtimeDocument("my.rig.labels", 1, "Labels", 4))));
    const auto profile = rig.lane(first).profileIndex();
    ASSERT_GE(profile, firstCustomProfileIndex);

    EXPECT_EQ(Overview::patternLabel(profile, 0), "Slot 0");
    EXPECT_EQ(Overview::patternLabel(profile, 3), "Slot 3");
    EXPECT_EQ(Overview::patternLabel(profile, 4), "Var E"); // past the definition's slots
    EXPECT_EQ(Overview::patternLabel(profile, 40), "C09");
}

TEST_F(OverviewLanes, OwnColourComesFromGroupOverrideOrDefinition)
{
    rig.master->addSingleLane(rytm); // lane 1: plain
    rig.master->addSingleLane(rytm); // lane 2: a colour chosen for it
    rig.master->addLane(bspSeq1);    // lanes 3 to 5: a clock group
    // A part that declares a colour, and one that declares none.
    const auto coloured =
        rig.master->loadInstrumentDefinition(InstrumentDefinition::parse(text(runtimeDocument("my.rig.blue", 1))));
    const auto plainDefinition = rig.master->loadInstrumentDefinition(
        InstrumentDefinition::parse(edited(runtimeDocument("my.rig.plain", 1).c_str(), {{"parts.0.colour", {}}})));
    ASSERT_TRUE(rig.lane(1).commands().setLaneColourOverride(3));

    struct Case
    {
        int lane;
        bool own;
    };
    const Case cases[] = {
        {0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {coloured, true}, {plainDefinition, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Overview::laneHasOwnColour(rig.lane(c.lane)), c.own) << "lane " << c.lane + 1;

    ASSERT_TRUE(rig.lane(1).commands().setLaneColourOverride(-1));
    EXPECT_FALSE(Overview::laneHasOwnColour(rig.lane(1)));
}

} // namespace kestrova::tamberlin::test::overview_labels_test
