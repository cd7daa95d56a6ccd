// A transfer that fails or is cancelled leaves no progress line behind: the master window's
// status row and the lane editor's status show its outcome once it ends. The plug-in's real
// master window over a BeatStep Pro group (lanes 1 to 3) and an Analog Rytm lane (lane 4), their
// real transfer workers and the device simulators with injected faults: a device that falls
// silent, a write the device does not keep, and Cancel pressed while the transfer runs.

#include "tests/ui/master/MasterWindowRig.h"

#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/EngineHooks.h"
#include "transfer/bsp/BspPortLease.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace kestrova::tamberlin::test::transfer_outcome_test
{
namespace
{
constexpr int seqLane = 0, drumLane = 2, rytmLane = 3;
constexpr int rytmSlot = 9; // A10

class TransferRig
{
public:
    TransferRig()
    {
        auto& midi = window.rig->ports.midi();
        ports.declare(midi);
        bsp = std::make_unique<BspSimulator>(midi, ports);
        window.master().addLane(9);
        window.master().addSingleLane(0);
        window.lane(seqLane).setRouting(true, ports.output);
        // Quick settling, and replies given the time a loaded machine may take.
        auto bspTiming = quickBspTiming();
        bspTiming.replyTimeoutMs = 3000.0;
        for (int lane = seqLane; lane <= drumLane; ++lane)
            EngineHooks::bspLane(window.lane(lane)).transfer().setTiming(bspTiming);

        window.rig->ports->addInput("rytm-in", "Rytm", "rytm");
        window.rig->ports->addOutput("rytm-out", "Rytm", "rytm");
        rytm = std::make_unique<RytmSimulator>(midi, "rytm-out", "rytm-in", 0);
        rytm->setSlot(rytmSlot, rytmPattern(rytmSlot, 3, true));
        auto& rytmLaneRef = window.lane(rytmLane);
        rytmLaneRef.rytmStore().rytmTransfer().setTiming(quickTiming(3000.0));
        // The ports the lane editor's boxes then show as chosen.
        rytmLaneRef.rytmStore().saveNativeSettings("rytm-in", "rytm-out", 0);
        window.open();
    }

    ~TransferRig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        window.close();
        rytm.reset();
        bsp.reset();
        juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
    }

    // For a device that falls silent and stays so: the workers wait a second for each reply, as
    // the outcome is the silence's, whatever the wait. A transfer cancelled during a silence
    // keeps the long wait, so that the cancel comes first.
    void shortenRepliesForSilence()
    {
        auto bspTiming = quickBspTiming();
        bspTiming.replyTimeoutMs = 1000.0;
        for (int lane = seqLane; lane <= drumLane; ++lane)
            EngineHooks::bspLane(window.lane(lane)).transfer().setTiming(bspTiming);
        window.lane(rytmLane).rytmStore().rytmTransfer().setTiming(quickTiming(1000.0));
    }

    MasterEditor& master() { return window.editor(); }
    Editor& editor() { return *master().currentEditor(); }
    Lane& lane(int index) { return window.lane(index); }

    // Selects a lane in the window with its editor shown below, on a page.
    void show(int laneIndex, int page)
    {
        master().selectLane(laneIndex);
        if (!master().detailsVisible())
            master().toggleDetails();
        ASSERT_NE(master().currentEditor(), nullptr);
        editor().showPage(page);
        tick();
    }

    // One refresh of the window and of the lane editor, as their timers make them.
    void tick()
    {
        master().timerCallback();
        editor().timerCallback();
    }

    bool busy()
    {
        const auto& run = lane(rytmLane).patternDiscovery().state();
        return lane(seqLane).status().bspTransferBusy || lane(rytmLane).rytmStore().rytmTransfer().busy() ||
               run.active || run.awaitingReply;
    }

    // The lane editor's status line of the shown lane's transfers.
    juce::String laneStatus()
    {
        if (editor().lane().status().bspTransferBusy || editor().lane().profileIndex() != 0)
            return editor().bspPatternEditor().statusLabel.getText();
        return editor().controls().patternTools.transferStatusLabel.getText();
    }

    MasterWindowRig window;
    BspPorts ports = uniqueBspPorts();
    std::unique_ptr<BspSimulator> bsp;
    std::unique_ptr<RytmSimulator> rytm;
};

// Reads the Rytm slot into the lane with "Rytm to Editor" and waits until it is read.
void readRytmSlot(TransferRig& rig)
{
    rig.editor().rytmPatternEditor().selectSlot(rytmSlot);
    rig.editor().controls().patternTools.readRytmButton.triggerClick();
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            rig.tick();
            return !rig.busy() && rig.lane(rytmLane).rytmStore().nativePatterns().count(rytmSlot) == 1;
        },
        10000));
}

// Reads DRUM pattern 1 with "Read BSP" and changes one step in the draft, so that there is
// something to write.
void readAndEditDrumPattern(TransferRig& rig)
{
    rig.editor().bspPatternEditor().readButton.triggerClick();
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            rig.tick();
            return !rig.busy() && rig.lane(drumLane).bsp().bspDraftVersion().draft != nullptr;
        },
        10000));
    auto& drum = rig.lane(drumLane);
    ASSERT_TRUE(drum.bsp().editBspDraft(
        "26_105_1_1_1", EngineHooks::bspDraftSnapshot(drum).value("26_105_1_1_1").value_or(0) == 0 ? 1 : 0));
}

struct Kind
{
    const char* what;
    int lane;
    int page;
    std::function<void(TransferRig&)> prepare; // what must come first, and the fault
    std::function<void(TransferRig&)> start;   // the user's action that starts the transfer
    bool cancel;                               // Cancel is pressed once the transfer shows progress
    const char* outcome;                       // how the outcome sentence begins
    bool masterShowsIt;                        // the master window's status row shows its progress
};

const Kind kinds[] = {
    {"BeatStep Pro project read, the device falls silent", drumLane, Editor::patternEditorPage,
     [](TransferRig& rig)
     {
         rig.bsp->setFaults({.silentAfterReads = 4});
         rig.shortenRepliesForSilence();
     },
     [](TransferRig& rig)
     {
         rig.master().openLaneMenu();
         rig.window.seams.menus.choose(LaneMenu::readBspProjectItem);
     },
     false, "BSP did not reply to ", true},
    {"BeatStep Pro project read, cancelled", drumLane, Editor::patternEditorPage,
     [](TransferRig& rig) { rig.bsp->setFaults({.silentAfterReads = 4}); },
     [](TransferRig& rig)
     {
         rig.master().openLaneMenu();
         rig.window.seams.menus.choose(LaneMenu::readBspProjectItem);
     },
     true, "BSP transfer cancelled; playback must remain stopped", true},
    {"BeatStep Pro pattern write the device does not keep", drumLane, Editor::patternEditorPage,
     [](TransferRig& rig)
     {
         readAndEditDrumPattern(rig);
         rig.bsp->setFaults({.writesDoNotStick = true});
     },
     [](TransferRig& rig) { rig.editor().bspPatternEditor().writeButton.triggerClick(); }, false,
     "BSP readback mismatch at ", true},
    {"BeatStep Pro pattern read, cancelled", drumLane, Editor::patternEditorPage,
     [](TransferRig& rig) { rig.bsp->setFaults({.silentAfterReads = 4}); },
     [](TransferRig& rig) { rig.editor().bspPatternEditor().readButton.triggerClick(); }, true,
     "BSP transfer cancelled; playback must remain stopped", true},
    {"BeatStep Pro drum MIDI map read, the device falls silent", drumLane, Editor::patternEditorPage,
     [](TransferRig& rig)
     {
         rig.bsp->setFaults({.silentSettings = true});
         rig.shortenRepliesForSilence();
     },
     [](TransferRig& rig) { ASSERT_TRUE(rig.lane(drumLane).bsp().readBspMidiMap([](bool, juce::String) {})); }, false,
     "Incomplete BSP ", true},
    {"Rytm pattern read, the device falls silent", rytmLane, Editor::patternEditorPage,
     [](TransferRig& rig)
     {
         rig.rytm->setPlan(RytmSimulator::Plan{});
         rig.shortenRepliesForSilence();
     },
     [](TransferRig& rig)
     {
         rig.editor().rytmPatternEditor().selectSlot(rytmSlot);
         rig.editor().controls().patternTools.readRytmButton.triggerClick();
     },
     false, "No valid pattern reply for A10", false},
    {"Rytm pattern write the device does not keep", rytmLane, Editor::patternEditorPage,
     [](TransferRig& rig)
     {
         readRytmSlot(rig);
         rig.rytm->setWriteFailure(RytmSimulator::WriteFailure::altered);
     },
     [](TransferRig& rig) { rig.editor().controls().patternTools.writeRytmButton.triggerClick(); }, false,
     "Write sent but read-back differs.", false},
    {"Rytm library read, the device falls silent", rytmLane, Editor::setupPage,
     [](TransferRig& rig)
     {
         rig.rytm->setPlan(RytmSimulator::Plan{});
         rig.shortenRepliesForSilence();
     },
     [](TransferRig& rig) { rig.editor().controls().connections.readLibraryButton.triggerClick(); }, false,
     "Pattern discovery stopped: ", false},
    {"Rytm library read, cancelled", rytmLane, Editor::setupPage,
     [](TransferRig& rig) { rig.rytm->holdRequests(true); },
     [](TransferRig& rig) { rig.editor().controls().connections.readLibraryButton.triggerClick(); }, true,
     "Pattern discovery canceled: ", false},
};
} // namespace

TEST(TransferOutcomeThreads, AnEndedTransferShowsItsOutcomeWhereItsProgressWasShown)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.what);
        TransferRig rig;
        rig.show(kind.lane, kind.page);
        if (kind.page == Editor::setupPage)
            rig.editor().controls().navigation.setupSectionBox.setSelectedId(Editor::connectionsSection,
                                                                             juce::sendNotificationSync);
        kind.prepare(rig);
        if (testing::Test::HasFatalFailure())
            return;
        kind.start(rig);
        if (testing::Test::HasFatalFailure())
            return;

        // While it runs, the lines show its progress: what they show after a refresh that
        // finds the transfer running (its end reaches the message thread between refreshes).
        std::set<juce::String> progress;
        const auto tickAndRecord = [&]
        {
            rig.tick();
            if (!rig.busy())
                return false;
            if (kind.masterShowsIt)
                progress.insert(rig.master().statusLabel.getText());
            progress.insert(rig.laneStatus());
            return true;
        };
        ASSERT_TRUE(pumpUntil([&] { return tickAndRecord(); }, 5000)) << "the transfer did not start";
        ASSERT_TRUE(pumpUntil([&] { return !tickAndRecord() || kind.cancel; }, 30000));
        // The worker's last status is its outcome already before the lanes hear of it, so the
        // progress seen may end with it; what came before is progress.
        EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                                [&](const juce::String& line) { return !line.startsWith(kind.outcome); }))
            << "no progress was shown";
        if (kind.cancel)
        {
            if (kind.lane == rytmLane)
                rig.editor().controls().connections.cancelDiscoveryButton.triggerClick();
            else
                rig.master().cancelTransferButton.triggerClick();
            pumpPostedMessages();
            rig.rytm->release();
            rig.rytm->holdRequests(false);
        }
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                rig.tick();
                return !rig.busy();
            },
            30000))
            << "the transfer did not end";
        ASSERT_TRUE(pumpPostedMessages());
        rig.tick();
        rig.tick();

        const auto laneLine = rig.laneStatus();
        EXPECT_TRUE(laneLine.startsWith(kind.outcome) && laneLine.isNotEmpty()) << laneLine;
        const auto masterLine = rig.master().statusLabel.getText();
        if (kind.masterShowsIt)
        {
            EXPECT_EQ(masterLine, rig.lane(seqLane).bsp().bspTransferStatus());
            EXPECT_TRUE(masterLine.startsWith(kind.outcome) && masterLine.isNotEmpty()) << masterLine;
        }
        EXPECT_FALSE(rig.master().cancelTransferButton.isVisible());
    }
}

} // namespace kestrova::tamberlin::test::transfer_outcome_test
