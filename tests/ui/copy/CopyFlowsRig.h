#pragma once

// The master window's pattern-copy flows over a real master on the in-process MIDI backend:
// lanes 1 to 3 are a BeatStep Pro group (SEQ 1, SEQ 2, DRUM) routed to a simulated BeatStep Pro,
// lanes 4 and 5 are Analog Rytm lanes, lane 4 with its real worker on a simulated Rytm, and the
// Live script simulator answers the flows' bridge on 127.0.0.1. Every lane has an arranger
// standing in for its lane editor's, its cue menu shown through the test menu presenter; the
// window's status line and overview sync are recorded. Every folder a worker or the bridge
// could touch is inside a fresh temporary folder, and every wait is short.

#include "engine/PluginProcessor.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/sim/LiveScriptSimulator.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "transfer/bsp/BspPortLease.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/views/ArrangerView.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin::test
{

class CopyFlowsRig
{
public:
    static constexpr int seq1Lane = 0, drumLane = 2, rytmLane = 3, otherRytmLane = 4;
    static constexpr const char* token = "0123456789abcdef0123456789abcdef";

    CopyFlowsRig()
    {
        startLive();
        rig = std::make_unique<PluginRig>();
        bspPorts.declare(rig->ports.midi());
        bspDevice = std::make_unique<BspSimulator>(rig->ports.midi(), bspPorts);
        rig->master->addLane(9);
        lane(seq1Lane).setRouting(true, bspPorts.output);
        // A loaded machine can take more than the quick timing's 300 ms to answer; a test whose
        // device falls silent shortens the wait itself (setBspReplyTimeout).
        setBspReplyTimeout(3000.0);
        EXPECT_EQ(rig->master->addSingleLane(0), rytmLane);
        EXPECT_EQ(rig->master->addSingleLane(0), otherRytmLane);

        rig->ports->addInput("rytm-in", "Rytm", "rytm");
        rig->ports->addOutput("rytm-out", "Rytm", "rytm");
        rytmDevice = std::make_unique<RytmSimulator>(rig->ports.midi(), "rytm-out", "rytm-in", 0);
        rytm().rytmStore().rytmTransfer().setTiming(quickTiming(3000.0));
        rytm().rytmStore().saveNativeSettings("rytm-in", "rytm-out", 0);
        EXPECT_TRUE(rytm().rytmStore().rytmTransfer().selectPorts("rytm-in", "rytm-out", false));

        linkLive();
        parent.setSize(1100, 760);
        makeFlows();
    }

    ~CopyFlowsRig()
    {
        flows.reset();
        for (auto& arranger : arrangers)
            arranger.reset();
        rytmDevice.reset();
        bspDevice.reset();
        rig.reset();
        juce::File(ProcessLease::lockPath(bspPorts.output)).deleteFile();
        live.reset();
        root.deleteRecursively();
    }

    // How long the BeatStep Pro group's worker waits for each reply of the device.
    void setBspReplyTimeout(double milliseconds)
    {
        auto timing = quickBspTiming();
        timing.replyTimeoutMs = milliseconds;
        for (int index = seq1Lane; index <= drumLane; ++index)
            EngineHooks::bspLane(lane(index)).transfer().setTiming(timing);
    }

    // The flows as a new master window makes them, each lane with its arranger bound to them.
    void makeFlows()
    {
        flows.reset();
        flows = std::make_unique<PatternCopyFlows>(
            *rig->master, parent, linkState,
            PatternCopyFlows::Hooks{.setStatus =
                                        [this](const juce::String& text)
                                    {
                                        status = text;
                                        statuses.push_back(text);
                                    },
                                    .syncOverview = [this] { ++overviewSyncs; },
                                    .arrangerOf = [this](int index)
                                    { return arrangers.at(static_cast<size_t>(index)).get(); },
                                    .patternLabel = [](int profile, int slot)
                                    { return "P" + juce::String(profile) + "-" + juce::String(slot); }});
        flows->copyBridge().setTiming({.replyTimeoutMs = 600.0, .waitSliceMs = 10});
        for (int index = 0; index < 8; ++index)
        {
            if (!rig->master->laneInUse(index))
                continue;
            if (arrangers[static_cast<size_t>(index)] == nullptr)
                arrangers[static_cast<size_t>(index)] = std::make_unique<ArrangerView>(seams.services);
            auto& arranger = *arrangers[static_cast<size_t>(index)];
            arranger.setBounds(0, 0, 800, ArrangerView::defaultHeight);
            arranger.setInstrument(lane(index).profileIndex());
            arranger.copyMenu = [this, index] { return flows->copyMenu(index); };
            arranger.copyPattern = [this, index](int item) { flows->copyPattern(index, item); };
        }
    }

    // What the window's Live link knows after an ok "tracks" reply of the simulator's Set.
    void linkLive()
    {
        const auto set = live->liveSet();
        linkState = {};
        linkState.bridgeOnline = true;
        linkState.patternCopySupported = set.patternCopy == 1;
        linkState.drumMapsSupported = set.drumMaps == 1;
        linkState.bridgeEpoch = set.epoch;
        for (const auto& track : set.tracks)
        {
            auto entry = juce::var(new juce::DynamicObject());
            entry.getDynamicObject()->setProperty("id", track.id);
            entry.getDynamicObject()->setProperty("name", track.name);
            linkState.liveTracks.push_back(entry);
        }
    }

    Lane& lane(int index) { return rig->lane(index); }
    Lane& rytm() { return lane(rytmLane); }
    Lane& drum() { return lane(drumLane); }
    ArrangerView& arranger(int index) { return *arrangers.at(static_cast<size_t>(index)); }

    // Gives a lane its cues, the same in the lane and in its arranger, and selects one of them.
    void setCues(int index, const juce::String& text, std::optional<std::size_t> selected = 0)
    {
        ASSERT_EQ(lane(index).commands().setArrangement(text), 0);
        arranger(index).setArrangement(parseArrangement(text.toStdString()).arrangement);
        arranger(index).select(selected);
    }

    // Opens the cue menu of a lane's arranger on its selected cue and chooses an item.
    void choose(int index, int itemId)
    {
        arranger(index).openCueMenu(ArrangerView::MenuTarget::timeline);
        ASSERT_TRUE(seams.menus.hasOpenMenu());
        seams.menus.choose(itemId);
    }

    // The items of the "Copy pattern to" submenu of a lane's cue menu, dismissed again.
    std::vector<ShownItem> copyItems(int index)
    {
        arranger(index).openCueMenu(ArrangerView::MenuTarget::timeline);
        std::vector<ShownItem> found;
        if (!seams.menus.hasOpenMenu())
            return found;
        for (const auto& item : seams.menus.openItems())
            if ((item.id >= 2000 && item.id < 5000) || item.text == "Live MIDI clip")
                found.push_back(item);
        seams.menus.dismiss();
        return found;
    }

    // Reads a Rytm slot from the simulated device into the Rytm lane.
    void readRytmSlot(int slot)
    {
        ASSERT_TRUE(rytm().rytmStore().rytmTransfer().read(slot, 0, false));
        ASSERT_TRUE(pumpUntil([&] { return !rytm().rytmStore().rytmTransfer().busy() && storeHolds(rytm(), slot); }));
    }

    static bool storeHolds(const Lane& target, int slot)
    {
        return target.rytmStore().nativePatterns().count(slot) == 1;
    }

    // The copy window that replaces `previous` (none: the first one), once it is open.
    PatternCopyDialog* windowAfter(PatternCopyDialog* previous, int timeoutMs = 5000)
    {
        const juce::Component::SafePointer<PatternCopyDialog> old(previous);
        const auto replaced = [&]
        { return flows->patternCopyDialog() != nullptr && (previous == nullptr || old == nullptr); };
        if (!pumpUntil(replaced, timeoutMs))
            return nullptr;
        return flows->patternCopyDialog();
    }

    PatternCopyView& view() { return flows->patternCopyDialog()->view(); }
    bool windowOpen() const
    {
        auto* dialog = flows->patternCopyDialog();
        return dialog != nullptr && dialog->isVisible();
    }

    // Chooses an entry in a row's box as the user does.
    static void mapRow(PatternCopyView& copyView, size_t row, int entry)
    {
        copyView.rows.box(row).setSelectedId(entry + 2, juce::sendNotificationSync);
    }

    // Runs the message loop until the BeatStep Pro group's transfer has ended and its result
    // was handled.
    bool bspFinished(int timeoutMs = 10000)
    {
        return pumpUntil([this] { return !EngineHooks::bspLane(lane(seq1Lane)).transfer().busy(); }, timeoutMs) &&
               pumpPostedMessages();
    }

    void hostPlays() { EngineHooks::setHostPosition(lane(0), 4.0); }
    void hostStops() { EngineHooks::setHostPosition(lane(0), -1.0); }

    juce::File bspBackups() const { return root.getChildFile("config"); }
    juce::File rytmBackups() const { return root.getChildFile("rytm-backups"); }

    // The live bridge requests the script heard, by op, oldest first.
    std::vector<juce::String> heardOps() const
    {
        std::vector<juce::String> ops;
        for (const auto& heard : live->heard())
            ops.push_back(heard.request["op"].toString());
        return ops;
    }

    juce::File root = uniqueTemporaryFolder("quillmarch-copy-flows");
    juce::File bridgeFile = root.getChildFile("bridge").getChildFile("live-bridge.json");
    ScopedVariable home{"HOME", root.getChildFile("home").getFullPathName().toRawUTF8()};
    ScopedVariable config{"XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeOverride{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE", bridgeFile.getFullPathName().toRawUTF8()};
    ScopedVariable rytmBackupFolder{"KESTROVA_BACKUPS_DIR",
                                    root.getChildFile("rytm-backups").getFullPathName().toRawUTF8()};
    std::unique_ptr<LiveScriptSimulator> live;
    BspPorts bspPorts = uniqueBspPorts();
    std::unique_ptr<PluginRig> rig;
    std::unique_ptr<BspSimulator> bspDevice;
    std::unique_ptr<RytmSimulator> rytmDevice;
    TestServices seams;
    std::array<std::unique_ptr<ArrangerView>, 8> arrangers;
    juce::Component parent;
    LiveLinkState linkState;
    std::unique_ptr<PatternCopyFlows> flows;

    juce::String status;
    std::vector<juce::String> statuses;
    int overviewSyncs = 0;

private:
    // Writes the bridge file with a free port and starts the script on it; another port is tried
    // when someone took the first between picking and binding.
    void startLive()
    {
        for (int attempt = 0; attempt < 20 && live == nullptr; ++attempt)
        {
            LiveScriptSimulator::writeBridgeFile(bridgeFile, token, LiveScriptSimulator::pickFreePort());
            try
            {
                live = std::make_unique<LiveScriptSimulator>(bridgeFile);
            }
            catch (const std::runtime_error&)
            {
            }
        }
        EXPECT_NE(live, nullptr);
    }
};

} // namespace kestrova::tamberlin::test
