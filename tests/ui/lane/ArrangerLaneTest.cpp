// The arranger's commands on a real lane, bound by the lane editor's wiring: what the view
// publishes is what the lane installs and plays.

#include "engine/PluginProcessor.h"
#include "tests/support/PluginRig.h"
#include "tests/ui/lane/WiredViews.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::tamberlin::test::arranger_lane_test
{
namespace
{
// At 120 BPM a quarter note lasts half a second, which is 24000 samples at this rate; the expected
// sample positions below are built from that.
constexpr double rate = 48000.0;

// An arranger bound to a lane by the lane editor's wiring, which records what the lane made of
// each published arrangement.
struct BoundArranger
{
    // The wiring has installed its callback by the time the body runs, so the body can wrap it:
    // the original publishes to the lane first, then the lane is read back. The new callback
    // captures this, so the object must stay where it was built.
    explicit BoundArranger(Lane& laneToEdit) : lane(laneToEdit), views(laneToEdit)
    {
        auto publish = std::move(view.onArrangementChanged);
        view.onArrangementChanged = [this, publish](const juce::String& text)
        {
            publish(text);
            // 0 means the lane holds exactly the published text, -1 that it refused or changed it.
            // The number of entries is also the number of publications.
            results.push_back(lane.arrangement().arrangementText() == text ? 0 : -1);
        };
    }

    void at(const juce::String& bar) { views.at(bar); }

    Lane& lane;
    WiredViews views;
    // Declared after views because members are initialised in declaration order and this one
    // refers into it.
    ArrangerView& view = views.arranger;
    std::vector<int> results;
};

struct Change
{
    int64_t sample;
    int program;
};

// Runs one stopped block of 512 samples, then 384000 playing samples, which are 16 quarter notes
// at 120 BPM. That is just enough for a cue at quarter 16, whose program change goes out a quarter
// note early.
std::vector<Change> playEightBars(PluginRig& rig)
{
    // Events of an earlier run are dropped, so a test can play again after each edit and compare
    // complete lists.
    rig.hostEvents.clear();
    TransportStream stream(rate);
    stream.tempo(120).meter(4, 4).stop(512).play(48000 * 8);
    rig.run(stream.fixedBlocks(512));
    std::vector<Change> changes;
    for (const auto& event : programChanges(rig.hostEvents))
        changes.push_back({event.sample, event.message.getProgramChangeNumber()});
    return changes;
}

// Needed for the comparison of whole vectors in the expectations.
bool operator==(const Change& a, const Change& b)
{
    return a.sample == b.sample && a.program == b.program;
}
} // namespace

TEST(ArrangerLaneThreads, CommandsReachTheLaneWhichPlaysThem)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    BoundArranger arranger(rig.lane(0));
    auto& view = arranger.view;

    // Bar n starts at quarter note (n - 1) * 4, so bar 5 is written as 16. Pattern indexes count
    // 16 to a letter: 0 is A01, 16 is B01.
    arranger.at("1");
    view.performCueAction(ArrangerView::addPatternCueBase + 0);
    arranger.at("5");
    view.performCueAction(ArrangerView::addPatternCueBase + 16);
    EXPECT_EQ(arranger.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), "0 A01\n16 B01\n");
    EXPECT_EQ(rig.lane(0).status().cueCount, 2);

    // Lead of one quarter note (24000 samples at 120 BPM) before each cue, after 512 stopped samples.
    EXPECT_EQ(playEightBars(rig), (std::vector<Change>{{0, 0}, {512 + 15 * 24000, 16}}));

    view.performCueAction(ArrangerView::copyCueAction); // B01, still selected
    arranger.at("3");
    view.performCueAction(ArrangerView::pasteAction);
    view.performCueAction(ArrangerView::changePatternBase + 5); // the pasted cue becomes A06
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), "0 A01\n8 A06\n16 B01\n");
    EXPECT_EQ(playEightBars(rig), (std::vector<Change>{{0, 0}, {512 + 7 * 24000, 5}, {512 + 15 * 24000, 16}}));

    // The first undo turns A06 back into the pasted B01, the second removes the pasted cue.
    view.performCueAction(ArrangerView::undoAction);
    view.performCueAction(ArrangerView::undoAction);
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), "0 A01\n16 B01\n") << "undo publishes, so the lane follows";
    EXPECT_EQ(playEightBars(rig), (std::vector<Change>{{0, 0}, {512 + 15 * 24000, 16}}));
    for (const auto result : arranger.results)
        EXPECT_EQ(result, 0);
}

TEST(ArrangerLaneThreads, NamesAndDeletionsLandInTheLane)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    BoundArranger arranger(rig.lane(0));
    auto& view = arranger.view;

    arranger.at("2");
    // Index 127 is 7 * 16 + 15, the last pattern, H16.
    view.performCueAction(ArrangerView::addPatternCueBase + 127);
    view.nameEditor.setText("Break", false);
    view.renameSelected();
    EXPECT_EQ(rig.lane(0).rytmStore().patternNames(), "{\"H16\": \"Break\"}");
    EXPECT_FALSE(rig.lane(0).canChangeInstrument()) << "the lane now holds musical data";

    view.performCueAction(ArrangerView::deleteCueAction);
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), "");
    EXPECT_EQ(rig.lane(0).status().cueCount, 0);
    EXPECT_TRUE(playEightBars(rig).empty());
}

TEST(ArrangerLaneThreads, AnEightSlotLaneTakesWhatItsSlotBoxOffers)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    const int index = rig.master->addSingleLane(5); // TR-808
    auto& lane = rig.lane(index);
    BoundArranger arranger(lane);
    auto& view = arranger.view;
    ASSERT_EQ(view.slotBox.getNumItems(), 8);
    EXPECT_EQ(view.slotBox.getItemText(7), "Var H");

    arranger.at("1");
    view.performCueAction(ArrangerView::addPatternCueBase + 7);
    arranger.at("2");
    view.performCueAction(ArrangerView::addPatternCueBase + 8); // beyond the TR-808: not offered
    // One entry for two commands: the slot that is not offered publishes nothing at all, rather
    // than a text the lane would have to refuse. The arrangement keeps the letter and number form,
    // A08, for the slot the box calls "Var H".
    EXPECT_EQ(arranger.results, std::vector<int>{0});
    EXPECT_EQ(lane.arrangement().arrangementText(), "0 A08\n");
    EXPECT_EQ(lane.status().cueCount, 1);
}

} // namespace kestrova::tamberlin::test::arranger_lane_test
