// The external settings checklist: the list a lane's instrument and route call for, and the
// component that shows it, rebuilt only when the list's text changed.

#include "ui/lane/ExternalSettingsChecklist.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/RepaintCount.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::tamberlin::test::external_settings_checklist_test
{
namespace
{

// Pulls the setting texts out of a list in list order, so that a test can address one item by
// index or with back() without going through the whole item.
std::vector<juce::String> settings(const ExternalChecklist& list)
{
    std::vector<juce::String> found;
    for (const auto& item : list.items)
        found.push_back(item.setting);
    return found;
}
} // namespace

// Each case checks the item count, the first setting and the key. The statements after the loop
// then pick out items whose wording depends on the start mode, the port name or the definition
// problem.
TEST(ExternalChecklist, EachInstrumentAndRouteListsItsSettings)
{
    struct Case
    {
        const char* lane;
        ChecklistFacts facts;
        std::size_t count;
        const char* first;
        // For the resolved instruments the key joins the instrument, the delayed start flag, the
        // direct flag and the owner's output id with colons. A delayed direct Rytm on "out-7"
        // gives "rytm:1:1:out-7", and with no output id the key ends in a colon.
        const char* key;
    };
    ChecklistFacts rytmLive{};
    ChecklistFacts rytmDirect{};
    rytmDirect.directRouting = true;
    rytmDirect.ownerOutputId = "out-7";
    // Copied from the direct facts so that only the delayed start differs. That one flag raises
    // the count from 5 to 8 and turns the first flag of the key from 0 to 1.
    ChecklistFacts rytmDelayed = rytmDirect;
    rytmDelayed.delayedStart = true;
    ChecklistFacts eightOnLane1{};
    eightOnLane1.profileIndex = tr808;
    ChecklistFacts tb303OnLane2{};
    tb303OnLane2.profileIndex = tb303;
    tb303OnLane2.secondaryLane = true;
    tb303OnLane2.lanePortName = "Quillmarch AB12 Lane 2";
    ChecklistFacts squareOne{};
    squareOne.profileIndex = sq1;
    squareOne.directRouting = true;
    ChecklistFacts drum{};
    drum.profileIndex = bspDrum;
    // directRouting stays unset here, yet the expected key is "bsp-drum:0:1:": membership of a
    // clock group counts as direct.
    drum.inClockGroup = true;
    ChecklistFacts missing{};
    missing.profileIndex = unresolvedIndex;
    missing.definitionProblem = "Load studio.rig@2 into the library.";
    // Setup lines come before the problem: "Patch the rig" is item 0 and the load instruction is
    // the how text of item 1, which makes the count of 2.
    missing.setupLines = {"Patch the rig"};

    const Case cases[] = {
        {"Rytm via Live", rytmLive, 7, "MIDI From: the Quillmarch plug-in output", "rytm:0:0:"},
        {"Rytm direct", rytmDirect, 5, "Sync: OFF for the Rytm MIDI output", "rytm:0:1:out-7"},
        {"Rytm direct, delayed start", rytmDelayed, 8, "Sync: OFF for the Rytm MIDI output", "rytm:1:1:out-7"},
        {"TR-808 on lane 1", eightOnLane1, 6, "MIDI From: the Quillmarch track / plug-in MIDI output", "tr808:0:0:"},
        {"TB-303 on lane 2", tb303OnLane2, 10, "Track: ON for this lane's MIDI input", "tb303:0:0:"},
        {"SQ-1", squareOne, 4, "Track / Sync / Remote: OFF for SQ-1 CTRL", "sq1:0:1:"},
        {"BeatStep Pro DRUM", drum, 9, "BSP output Track / Sync / Remote: OFF", "bsp-drum:0:1:"},
        {"unresolvedIndex definition", missing, 2, "Patch the rig", "Unavailable instrument"},
    };
    for (const auto& c : cases)
    {
        const auto list = externalChecklist(c.facts);
        EXPECT_EQ(list.items.size(), c.count) << c.lane;
        // An assertion, because front() on an empty vector in the next check would be undefined
        // behaviour.
        ASSERT_FALSE(list.items.empty()) << c.lane;
        EXPECT_EQ(list.items.front().setting, c.first) << c.lane;
        EXPECT_EQ(list.key, c.key) << c.lane;
    }

    // Index 1 holds the sync mode in both direct lists, but its value turns from "Clock +
    // Transport" to "No Sync" with a delayed start.
    const auto delayed = settings(externalChecklist(rytmDelayed));
    EXPECT_EQ(delayed[1], "Sync mode: No Sync");
    EXPECT_EQ(settings(externalChecklist(rytmDirect))[1], "Sync mode: Clock + Transport");
    EXPECT_EQ(delayed[5], "Program Change receive channel: 1");
    EXPECT_EQ(delayed.back(), "Reduced Latency When Monitoring: OFF");
    // The lane's port name has to appear both in the instructions for the Live input and in the
    // MIDI From setting, so both are compared with the full name.
    const auto roland = externalChecklist(tb303OnLane2);
    EXPECT_EQ(roland.items[0].how, "Settings > Link, Tempo & MIDI > Input: Quillmarch AB12 Lane 2");
    EXPECT_EQ(roland.items[2].setting, "MIDI From: Quillmarch AB12 Lane 2");
    EXPECT_EQ(roland.items[5].place, "Roland Cloud TB-303");
    EXPECT_EQ(roland.items[6].setting, "Keyboard: OFF");
    const auto unavailable = externalChecklist(missing);
    EXPECT_EQ(unavailable.items[0].place, "Unavailable instrument");
    EXPECT_EQ(unavailable.items[1].how, "Load studio.rig@2 into the library.");
}

// Calls setItems three times on one component: with a first list, with an equal copy and with a
// different list. Row identity, scroll position and repaint count together show whether the rows
// were rebuilt.
TEST(ExternalChecklist, RowsAreRebuiltOnlyWhenTheTextChanged)
{
    ExternalSettingsChecklist checklist;
    checklist.setSize(640, 420);
    RepaintCount repaints(checklist);
    EXPECT_EQ(checklist.getName(), "Required external settings");
    ChecklistFacts rytmLive{};
    auto list = externalChecklist(rytmLive);
    checklist.setItems(list.key, list.items);
    ASSERT_EQ(checklist.rows().size(), 7u);
    EXPECT_GT(repaints.take(), 0);

    // Kept for its address alone. The same address after the second setItems means that the row
    // object was kept.
    const auto* first = checklist.rows().front().get();
    // A rebuild puts the view back to 0, as the direct list shows further down, so the position
    // must be something else beforehand.
    checklist.scroller().setViewPosition(0, 120);
    // Drops the repaints caused by scrolling, so that the later count of 0 speaks for the second
    // setItems alone.
    repaints.take();
    const auto copy = externalChecklist(rytmLive); // new objects, same text
    checklist.setItems(copy.key, copy.items);
    EXPECT_EQ(checklist.rows().front().get(), first) << "nothing rebuilt";
    EXPECT_EQ(checklist.scroller().getViewPositionY(), 120) << "nor scrolled";
    EXPECT_EQ(repaints.take(), 0) << "nor repainted";

    ChecklistFacts direct{};
    direct.directRouting = true;
    // The direct flag changes the key from "rytm:0:0:" to "rytm:0:1:", so this list does replace
    // the rows.
    list = externalChecklist(direct);
    checklist.setItems(list.key, list.items);
    EXPECT_EQ(checklist.rows().size(), 5u);
    EXPECT_EQ(checklist.scroller().getViewPositionY(), 0) << "a new list starts at the top";

    // Rows of one place draw the heading once and are 30 pixels lower.
    const auto& rows = checklist.rows();
    EXPECT_EQ(rows[0]->number, 1);
    EXPECT_TRUE(rows[3]->showPlace);
    EXPECT_FALSE(rows[4]->showPlace) << "the second audio alignment item";
    EXPECT_EQ(rows[4]->getY(), rows[3]->getBottom() + 6);
    EXPECT_EQ(rows[3]->getHeight() - rows[4]->getHeight(), 30);
    // In a 640 by 420 component this leaves 12 pixels on the left and right (12 + 616 + 12), 76
    // above and 42 below (420 - 76 - 302).
    EXPECT_EQ(checklist.scroller().getBounds(), juce::Rectangle<int>(12, 76, 616, 302));
    EXPECT_EQ(rows[0]->getWidth(), 600);

    checklist.setItems("none", {});
    EXPECT_TRUE(checklist.rows().empty());
    juce::Image image(juce::Image::ARGB, 640, 420, true);
    juce::Graphics g(image);
    // Calling paint directly draws the component without its children, so the pixel, which lies
    // inside the scroller's area, shows the component's own background.
    checklist.paint(g);
    EXPECT_EQ(image.getPixelAt(320, 200), juce::Colour(0xff1c2227));
}

} // namespace kestrova::tamberlin::test::external_settings_checklist_test
