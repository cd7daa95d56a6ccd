// Add lane, Remove lane and Undo remove on a real master: built-in instruments, the BeatStep Pro
// group of three and library definitions added, every refusal shown as it is, whole clock groups
// removed and brought back with their shared output, and a refused removal that keeps the
// previous removal for undo.

#include "ui/master/LaneSetCommands.h"

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/TemporaryFolder.h"
#include "ui/master/InstrumentLibraryModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::lane_set_commands_test
{
namespace
{

// The window as the commands see it: its selection, whether the selected lane is busy, and
// what the commands asked of it.
struct WindowDouble
{
    explicit WindowDouble(Master& owner) : master(owner) {}

    // The callbacks capture this, so the double has to outlive the commands and stay at one
    // address. Both rigs below declare the window before the commands for that reason.
    LaneSetCommands::Hooks hooks()
    {
        return {.selectedLane = [this] { return selected; },
                .selectedLaneBusy = [this] { return busy; },
                .selectLane =
                    [this](int lane)
                {
                    // A lane that is not in use leaves the selection alone. A test that later
                    // finds a new index selected therefore also knows that the lane was already in
                    // use when the commands asked for it.
                    if (master.laneInUse(lane))
                        selected = lane;
                },
                .forgetEditor = [this](int lane) { forgotten.push_back(lane); },
                .clearSelection =
                    [this]
                {
                    // The counter tells a deliberate clearing from a selection that was -1 all
                    // along.
                    selected = -1;
                    ++clearedSelections;
                },
                .clearInstrumentChoice = [this] { ++clearedChoices; },
                .showStatus = [this](const juce::String& text) { statuses.push_back(text); },
                .refreshNow = [this] { ++refreshes; }};
    }

    juce::String lastStatus() const { return statuses.empty() ? juce::String() : statuses.back(); }

    Master& master;
    // Zero-based, with -1 for no lane. The notes and test texts count from one, so index 3 is
    // "lane 4".
    int selected = -1;
    bool busy = false;
    std::vector<juce::String> statuses;
    std::vector<int> forgotten;
    int clearedSelections = 0;
    int clearedChoices = 0;
    int refreshes = 0;
};

// Walks the eight rows in ascending order and keeps the gaps, so a result compares directly with a
// literal list: {3} means that the fourth row is in use and the three before it are free.
std::vector<int> lanesInUse(const Master& master)
{
    std::vector<int> lanes;
    for (int lane = 0; lane < 8; ++lane)
        if (master.laneInUse(lane))
            lanes.push_back(lane);
    return lanes;
}

// The library of the window: a one-part definition "Mono" (id 1000) and the two-part clock group
// "Rig Drums" (id 1001), whose first part owns the group.
struct LibraryFolder
{
    // The members are built before this body runs, so the model exists before the two files do.
    // The refresh has to come last, or the model would not know the definitions written here.
    LibraryFolder()
    {
        folder.getChildFile("my.rig.mono@3.json").replaceWithText(text(runtimeDocument("my.rig.mono", 3, "Mono")));
        folder.getChildFile("my.rig.drums@2.json")
            .replaceWithText(edited(validatorBase, {{"playback.1", std::nullopt}}));
        model.refreshInstrumentLibrary();
    }

    // Members are initialised in the order of their declaration: the folder's initialiser uses the
    // root, and the model takes the folder. Moving one of them up would use a member that is not
    // built yet.
    ScratchFolder root;
    juce::File folder = [this]
    {
        auto library = root.child("library");
        library.createDirectory();
        return library;
    }();
    InstrumentLibraryModel model{folder, {}};
};

// Library choices use ids far above the built-in ones of these tests, which run from 1 to 11, so a
// case can mix both kinds in one chooserId field.
constexpr int monoId = 1000;
constexpr int rigDrumsId = 1001;

// A master, its window and the commands over both.
struct CommandRig
{
    // Checks early that both definitions were read, so a fixture that no longer loads shows up
    // here and not as a puzzling refusal in a later step. It has to be an EXPECT, as gtest's fatal
    // assertions cannot be used in a constructor.
    CommandRig() { EXPECT_EQ(library.model.libraryDefinitions().size(), 2u); }

    Master& master() { return *plugin.master; }

    // The order matters: the window refers to the plugin's master, and the commands take the
    // master, the library's model and the window's hooks. Destruction runs backwards, so the
    // commands go first.
    PluginRig plugin;
    LibraryFolder library;
    WindowDouble window{*plugin.master};
    LaneSetCommands commands{*plugin.master, library.model, window.hooks()};
};

// A BeatStep Pro group on lanes 1 to 3 routed to a simulated device, with the window's commands.
struct BspCommandRig
{
    Master& master() { return group.master(); }

    BspGroupRig group;
    LibraryFolder library;
    WindowDouble window{group.master()};
    LaneSetCommands commands{group.master(), library.model, window.hooks()};
};

} // namespace

// Each case starts from a fresh master with one occupied row, so the new lanes must land behind it
// and the selection must move from index 0 to index 1.
TEST(LaneSetCommands, AddsTheChosenInstrumentAndSelectsItsFirstLane)
{
    struct Case
    {
        // For a built-in instrument this is its first profile index plus one: choice 6 adds
        // profile 5, and choice 10 adds profiles 9, 10 and 11.
        int chooserId;
        // A value of -1 marks a lane from a library definition. Its exact profile index is left
        // open and only has to lie in the custom range, at firstCustomProfileIndex or above.
        std::vector<int> profiles; // of the lanes added, from lane 2 on
        const char* status;
    };
    const Case cases[] = {
        {1, {0}, "Added Elektron Analog Rytm."},
        {6, {5}, "Added Roland Cloud TR-808."},
        {9, {8}, "Added Korg SQ-1."},
        {10, {9, 10, 11}, "Added BeatStep Pro - SEQ 1."},
        {monoId, {-1}, "Added Mono."},
        {rigDrumsId, {-1, -1}, "Added Rig Drums."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chooserId);
        CommandRig rig;
        rig.master().addSingleLane(5); // lane 1 is in use already
        rig.window.selected = 0;

        rig.commands.addLane(c.chooserId);

        // Index 0 is the lane added beforehand, and the new ones follow without a gap: three
        // profiles give {0, 1, 2, 3}.
        std::vector<int> expectedLanes{0};
        for (size_t k = 0; k < c.profiles.size(); ++k)
            expectedLanes.push_back(static_cast<int>(k) + 1);
        EXPECT_EQ(lanesInUse(rig.master()), expectedLanes);
        for (size_t k = 0; k < c.profiles.size(); ++k)
        {
            const auto& lane = rig.master().lane(static_cast<int>(k) + 1);
            if (c.profiles[k] >= 0)
            {
                EXPECT_EQ(lane.profileIndex(), c.profiles[k]);
            }
            else
            {
                EXPECT_GE(lane.profileIndex(), firstCustomProfileIndex);
            }
        }
        if (c.profiles.size() > 1)
        {
            // Compares the first added lane with the last one, index 1 with index 3 for the
            // BeatStep Pro and index 1 with index 2 for Rig Drums.
            EXPECT_TRUE(rig.master().lane(1).sharesClockGroup(rig.master().lane(static_cast<int>(c.profiles.size()))));
        }
        EXPECT_EQ(rig.window.selected, 1);
        EXPECT_EQ(rig.window.statuses, std::vector<juce::String>{c.status});
        EXPECT_EQ(rig.window.clearedChoices, 1);
        EXPECT_EQ(rig.window.refreshes, 1);
    }
}

// A refusal must leave four things as they were: the lanes, the selection, the instrument choice
// and the display. The cases differ only in what stands in the way before the same addLane call.
TEST(LaneSetCommands, AddRefusalsShowTheirTextAndChangeNoLane)
{
    struct Case
    {
        const char* name;
        int lanesBefore; // Korg SQ-1 lanes from lane 1 on
        int chooserId;
        std::function<void(CommandRig&)> prepare;
        const char* status; // null: nothing shown
    };
    // A position of zero or more on a lane makes Live count as playing, and the tests below use
    // -1.0 to end it. It is set on lane index 0, so a case that uses it needs at least one lane
    // beforehand.
    const auto playing = [](CommandRig& rig) { EngineHooks::setHostPosition(rig.master().lane(0), 4.0); };
    // The row counts sit right at the limit: six lanes leave two rows where the BeatStep Pro needs
    // three, and seven leave one where Rig Drums needs two. Choice 11 is refused although seven
    // rows are free, because it names a single row of the group.
    const Case cases[] = {
        {"selected lane busy", 1, 1, [](CommandRig& rig) { rig.window.busy = true; }, "Wait for the current transfer."},
        {"nothing chosen", 1, 0, {}, nullptr},
        {"Live plays", 1, 1, playing, "Stop Live before adding an instrument lane."},
        {"Live plays, definition", 1, monoId, playing, "Stop Live before loading an instrument definition."},
        {"eight lanes", 8, 1, {}, "This master supports eight instrument lanes."},
        {"two rows free",
         6,
         10,
         {},
         "BeatStep Pro needs three free rows (SEQ 1, SEQ 2, DRUM). Existing lanes are unchanged."},
        {"a BeatStep Pro row alone", 1, 11, {}, "Add BeatStep Pro to create its three shared-transport rows."},
        {"definition too large", 7, rigDrumsId, {}, "The definition needs more free lanes."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CommandRig rig;
        for (int k = 0; k < c.lanesBefore; ++k)
            rig.master().addSingleLane(8);
        rig.window.selected = 0;
        // Cases without a preparation hold an empty std::function, and calling one would throw.
        if (c.prepare)
            c.prepare(rig);
        const auto before = lanesInUse(rig.master());

        rig.commands.addLane(c.chooserId);

        EXPECT_EQ(lanesInUse(rig.master()), before);
        // The same rows in use would not reveal a replaced instrument, so the profile of each is
        // compared with the 8 it was added with.
        for (const int lane : before)
            EXPECT_EQ(rig.master().lane(lane).profileIndex(), 8);
        EXPECT_EQ(rig.window.statuses,
                  c.status != nullptr ? std::vector<juce::String>{c.status} : std::vector<juce::String>{});
        EXPECT_EQ(rig.window.selected, 0);
        EXPECT_EQ(rig.window.clearedChoices, 0) << "the choice stays for another try";
        EXPECT_EQ(rig.window.refreshes, 0);
    }
}

// The selection sits on the middle row on purpose: the group must be found from any member, not
// just from the one that owns the clock.
TEST(LaneSetCommands, RemovingARowRemovesTheWholeGroupAndUndoBringsItBackRouted)
{
    BspCommandRig rig;
    rig.master().addLane(0); // lane 4: a Rytm outside the group
    rig.window.selected = 1; // SEQ 2

    EXPECT_EQ(rig.commands.lanesToRemove(), (std::vector<int>{0, 1, 2}));
    rig.commands.removeLane();

    EXPECT_EQ(lanesInUse(rig.master()), std::vector<int>{3});
    EXPECT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{0, 1, 2}));
    // Only the editor of the selected lane is forgotten, although three lanes went.
    EXPECT_EQ(rig.window.forgotten, std::vector<int>{1});
    EXPECT_EQ(rig.window.selected, 3) << "the lowest lane left";
    EXPECT_TRUE(rig.window.statuses.empty());

    rig.window.selected = 3;
    rig.commands.undoRemove();

    EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2, 3}));
    // Both records of a removal, the group's list and the single lane, are empty again, so nothing
    // is left for another undo.
    EXPECT_TRUE(rig.master().removedGroupLanes().empty());
    EXPECT_EQ(rig.master().removedLane(), -1);
    EXPECT_EQ(rig.window.selected, 0) << "the first lane restored";
    for (const int row : {0, 1, 2})
    {
        EXPECT_EQ(rig.master().lane(row).profileIndex(), 9 + row);
        EXPECT_TRUE(rig.master().lane(row).sharesClockGroup(rig.master().lane(0)));
    }
    auto& seq1 = rig.group.seq1();
    EXPECT_TRUE(seq1.status().directRouting);
    EXPECT_EQ(seq1.texts().midiOutputId(), rig.group.ports.output);
    // The port's status changes only while messages are handled, so the test pumps the loop until
    // it gets there instead of reading it once.
    EXPECT_TRUE(pumpUntil([&] { return test::EngineHooks::hardwarePort(seq1).status() == 2; }))
        << "the group plays through its output again";
    EXPECT_TRUE(rig.window.statuses.empty());
}

// There is one level of undo. The second removal takes a lane outside any group and is recorded in
// removedLane, and the group's list is emptied, so rows 0 to 2 cannot come back afterwards.
TEST(LaneSetCommands, ASingleRemovalReplacesTheGroupUndoAndTheLastLaneClearsTheSelection)
{
    BspCommandRig rig;
    rig.master().addLane(0); // lane 4
    rig.window.selected = 2; // DRUM
    rig.commands.removeLane();
    ASSERT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{0, 1, 2}));

    rig.window.selected = 3;
    rig.commands.removeLane();

    EXPECT_TRUE(rig.master().removedGroupLanes().empty());
    EXPECT_EQ(rig.master().removedLane(), 3);
    EXPECT_TRUE(lanesInUse(rig.master()).empty());
    EXPECT_EQ(rig.window.forgotten, (std::vector<int>{2, 3}));
    // With no lane left there is nothing to select, so the commands clear the selection instead of
    // picking the lowest remaining lane.
    EXPECT_EQ(rig.window.clearedSelections, 1);
    EXPECT_EQ(rig.window.selected, -1);

    rig.commands.undoRemove();
    EXPECT_EQ(lanesInUse(rig.master()), std::vector<int>{3}) << "only the lane removed last comes back";
    EXPECT_EQ(rig.window.selected, 3);
}

// Each case first removes a two-lane group, then provokes a refusal on the BeatStep Pro rows, and
// finally undoes. The undo must still bring back the first group, which shows that a refused
// attempt does not touch the stored removal.
TEST(LaneSetCommandsThreads, ARefusedRemovalKeepsThePreviousRemovalForUndo)
{
    struct Case
    {
        const char* name;
        int selected;
        // Sets up the reason for the refusal, and end takes it away again before the undo. Without
        // that the "Live plays" case would have its undo refused as well.
        std::function<void(BspCommandRig&)> refuse;
        std::function<void(BspCommandRig&)> end;
        const char* status;
    };
    const Case cases[] = {
        {"selected lane busy", 0, [](BspCommandRig& rig) { rig.window.busy = true; },
         [](BspCommandRig& rig) { rig.window.busy = false; }, "Wait for the current transfer."},
        {"Live plays", 0, [](BspCommandRig& rig) { EngineHooks::setHostPosition(rig.group.seq1(), 8.0); },
         [](BspCommandRig& rig) { EngineHooks::setHostPosition(rig.group.seq1(), -1.0); },
         "Stop Live before removing a lane."},
        {"no lane selected", -1, {}, {}, "Select a lane to remove."},
        {"BeatStep Pro transfer running", 1,
         [](BspCommandRig& rig)
         {
             BspSimulator::Faults silent;
             // The simulated device answers no read, so the transfer is still running when
             // removeLane is called. The reply timeout ends it later, and the case's end function
             // waits for that before the undo.
             silent.silentAfterReads = 0;
             rig.group.device->setFaults(silent);
             rig.group.setReplyTimeout(300.0);
             ASSERT_TRUE(rig.group.seq2().bsp().readBspHardware({}, -1, 2));
             ASSERT_TRUE(rig.group.seq2().status().bspTransferBusy);
         },
         [](BspCommandRig& rig) { ASSERT_TRUE(rig.group.finished()); },
         "Cancel the BSP transfer before removing its lanes."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BspCommandRig rig;
        rig.window.selected = 3;
        rig.commands.addLane(rigDrumsId); // lanes 4 and 5, one clock group
        ASSERT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2, 3, 4}));
        rig.window.selected = 4;
        rig.commands.removeLane();
        ASSERT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{3, 4}));
        // Adding Rig Drums has already shown its own text, which would otherwise stand in front of
        // the refusal in the exact comparison below.
        rig.window.statuses.clear();

        rig.window.selected = c.selected;
        if (c.refuse)
            c.refuse(rig);
        rig.commands.removeLane();

        EXPECT_EQ(rig.window.statuses, std::vector<juce::String>{c.status});
        EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{3, 4}));
        EXPECT_EQ(rig.window.selected, c.selected);

        if (c.end)
            c.end(rig);
        rig.commands.undoRemove();
        EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2, 3, 4})) << "the whole group comes back";
        EXPECT_TRUE(rig.master().lane(3).sharesClockGroup(rig.master().lane(4)));
        EXPECT_EQ(rig.window.selected, 3);
    }
}

// The group is taken row by row. With the audio thread held inside DRUM, SEQ 1 and SEQ 2 are
// already out when the third row is refused, so the stored removal must name exactly those two.
TEST(LaneSetCommands, AGroupRemovalRefusedPartWayLeavesTheLanesTakenForUndo)
{
    BspCommandRig rig;
    rig.master().setLaneSetTiming(shortSettle);
    EngineHooks::holdAudioThread(rig.master(), EngineHooks::AudioStage::lane, true, 1); // inside DRUM
    rig.window.selected = 0;

    rig.commands.removeLane();

    EXPECT_EQ(rig.window.statuses, std::vector<juce::String>{"Wait for audio processing to settle and retry."});
    EXPECT_EQ(lanesInUse(rig.master()), std::vector<int>{2});
    EXPECT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.window.forgotten, std::vector<int>{0});
    // The selected lane is among those taken, so the selection moves to the lowest one left even
    // though the command ended in a refusal.
    EXPECT_EQ(rig.window.selected, 2);

    // The hold has to be released first, as bringing lanes back also waits for the audio thread;
    // the next test shows an undo refused by the same hold.
    EngineHooks::holdAudioThread(rig.master(), EngineHooks::AudioStage::lane, false, 1);
    rig.commands.undoRemove();
    EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(rig.group.seq1().status().directRouting);
    EXPECT_EQ(rig.group.seq1().texts().midiOutputId(), rig.group.ports.output);
    EXPECT_EQ(rig.window.selected, 0);
}

TEST(LaneSetCommands, AGroupUndoRefusedPartWayFinishesOnTheNextUndo)
{
    BspCommandRig rig;
    rig.window.selected = 0;
    rig.commands.removeLane();
    ASSERT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{0, 1, 2}));
    // Set only after the removal, which is meant to succeed here; the hold that follows affects
    // the undo alone.
    rig.master().setLaneSetTiming(shortSettle);
    EngineHooks::holdAudioThread(rig.master(), EngineHooks::AudioStage::lane, true, 1); // inside DRUM

    rig.commands.undoRemove();

    EXPECT_EQ(rig.window.statuses, std::vector<juce::String>{"Wait for audio processing to settle and retry."});
    EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1}));
    // The list still names the whole group, although rows 0 and 1 are already back. The next undo
    // therefore has to cope with rows that are in use and add only the third.
    EXPECT_EQ(rig.master().removedGroupLanes(), (std::vector<int>{0, 1, 2})) << "the rest is still to come back";

    EngineHooks::holdAudioThread(rig.master(), EngineHooks::AudioStage::lane, false, 1);
    rig.commands.undoRemove();

    // Still the one text of the refused attempt: the undo that completes the group shows nothing.
    EXPECT_EQ(rig.window.statuses.size(), 1u);
    EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(rig.master().removedGroupLanes().empty());
    EXPECT_TRUE(rig.master().lane(2).sharesClockGroup(rig.master().lane(0)));
    EXPECT_TRUE(rig.group.seq1().status().directRouting);
    EXPECT_EQ(rig.group.seq1().texts().midiOutputId(), rig.group.ports.output);
    EXPECT_EQ(rig.window.selected, 0);
}

// One text covers both refusals. The playing case also shows that the removal survives: once the
// position is back at -1.0, the same undo succeeds.
TEST(LaneSetCommands, UndoRefusalsShowTheirTextAndKeepTheRemoval)
{
    struct Case
    {
        const char* name;
        bool removeFirst;
        bool playing;
    };
    const Case cases[] = {{"nothing removed", false, false}, {"Live plays", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BspCommandRig rig;
        rig.window.selected = 0;
        if (c.removeFirst)
            rig.commands.removeLane();
        // Taken after the optional removal, so the two cases compare different states: rows 0 to 2
        // with an empty list, or no rows with {0, 1, 2} waiting for undo.
        const auto lanesBefore = lanesInUse(rig.master());
        const auto groupBefore = rig.master().removedGroupLanes();
        // SEQ 1 has already been removed at this point, and its host position still blocks the
        // undo.
        if (c.playing)
            EngineHooks::setHostPosition(rig.group.seq1(), 2.0);

        rig.commands.undoRemove();

        EXPECT_EQ(rig.window.statuses, std::vector<juce::String>{"Stop Live to undo the last lane removal."});
        EXPECT_EQ(lanesInUse(rig.master()), lanesBefore);
        EXPECT_EQ(rig.master().removedGroupLanes(), groupBefore);
        if (c.playing)
        {
            EngineHooks::setHostPosition(rig.group.seq1(), -1.0);
            rig.commands.undoRemove();
            EXPECT_EQ(lanesInUse(rig.master()), (std::vector<int>{0, 1, 2}));
        }
    }
}

} // namespace kestrova::tamberlin::test::lane_set_commands_test
