#pragma once

// A Rytm lane of a real master with its real transfer worker and a Rytm simulator on the
// in-process MIDI backend, and the lane editor's Rytm tools and discovery pump over it, their
// hooks standing in for the editor: the port boxes (the Rytm ports once chosen), the transfer
// status line (counting its writes), the step editor's slot and the refresh (the pump's tick,
// then the transfer status, as the editor's refresh runs them).

#include "platform/SlotLabel.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/TemporaryFolder.h"
#include "ui/lane/RytmTransferTools.h"
#include "ui/lane/TimingDiscoveryPump.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{

class RytmToolsRig
{
public:
    RytmToolsRig()
    {
        folder = uniqueTemporaryFolder("quillmarch-rytm-tools");
        ::setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        ::setenv("KESTROVA_BACKUPS_DIR", backups().getFullPathName().toRawUTF8(), 1);

        rig = std::make_unique<PluginRig>();
        rig->ports->addInput("rytm-in", "Rytm", "rytm");
        rig->ports->addOutput("rytm-out", "Rytm", "rytm");
        rig->master->addSingleLane(0);
        lane().rytmStore().rytmTransfer().setTiming(quickTiming());
        device = std::make_unique<RytmSimulator>(rig->ports.midi(), "rytm-out", "rytm-in", 0);
        makeTools();
    }

    ~RytmToolsRig()
    {
        tools.reset();
        pump.reset();
        device.reset();
        rig.reset();
        folder.deleteRecursively();
    }

    // The editor's pump and tools, built anew as a new editor of the lane builds them.
    void makeTools()
    {
        tools.reset();
        pump.reset();
        pump = std::make_unique<TimingDiscoveryPump>(
            lane(), TimingDiscoveryPump::Hooks{.openNativePorts = [this](bool force) { return openPorts(force); },
                                               .bridgeBusy = [this] { return bridgeBusy; },
                                               .refresh = [this] { refresh(); }});
        tools = std::make_unique<RytmTransferTools>(
            lane(), *pump,
            RytmTransferTools::Hooks{.openNativePorts = [this](bool force) { return openPorts(force); },
                                     .refreshNativePorts = [this] { ++portListRebuilds; },
                                     .selectEditorSlot = [this](int slot) { editorSlots.push_back(slot); },
                                     .reloadArrangement = [this] { ++arrangementReloads; },
                                     .showTransferStatus =
                                         [this](const juce::String& text)
                                     {
                                         statusLine = text;
                                         ++statusWrites;
                                     },
                                     .bridgeBusy = [this] { return bridgeBusy; },
                                     .refresh = [this] { refresh(); }});
    }

    // What the editor's openNativePorts does with both Rytm ports chosen, or without a choice.
    bool openPorts(bool force)
    {
        ++portOpenings;
        if (!portsChosen)
        {
            statusLine = "Open Setup and choose both Rytm input and output ports.";
            return false;
        }
        lane().rytmStore().saveNativeSettings("rytm-in", "rytm-out", deviceId);
        return lane().rytmStore().rytmTransfer().selectPorts("rytm-in", "rytm-out", force);
    }

    void refresh()
    {
        ++refreshes;
        if (pump)
            pump->tick(deviceId);
        if (tools)
            tools->refreshTransferStatus();
    }

    // Refreshes, as the editor's timer does, until the worker is idle and no discovery runs.
    bool settle(int timeoutMs = 10000)
    {
        return pumpUntil(
            [this]
            {
                refresh();
                const auto& run = lane().patternDiscovery().state();
                return !lane().rytmStore().rytmTransfer().busy() && !run.active && !run.awaitingReply;
            },
            timeoutMs);
    }

    // Reads the slot from the device into the lane, through the tool.
    void readSlot(int slot)
    {
        tools->readRytm(slot, deviceId);
        settle();
    }

    // The stored-pattern requests the device heard, by slot, oldest first.
    std::vector<int> requestedSlots() const
    {
        std::vector<int> slots;
        for (const auto& entry : device->transcript(RytmSimulator::Direction::received))
            if (entry.bytes.size() == 15 && entry.bytes[6] == NativePattern::storedPatternRequest)
                slots.push_back(entry.bytes[9]);
        return slots;
    }

    // Whether the device heard any pattern dump (a write).
    bool deviceHeardAWrite() const
    {
        for (const auto& entry : device->transcript(RytmSimulator::Direction::received))
            if (entry.bytes.size() > 15 && entry.bytes[6] == NativePattern::storedPatternDump)
                return true;
        return false;
    }

    juce::Array<juce::File> backupFiles(int slot) const
    {
        return backups().findChildFiles(juce::File::findFiles, false, slotLabel(slot) + "-*.syx");
    }

    juce::File backups() const { return folder.getChildFile("backups"); }
    Lane& lane() { return rig->lane(0); }
    void hostPlays(double ppq = 4.0) { EngineHooks::setHostPosition(lane(), ppq); }
    void hostStops() { EngineHooks::setHostPosition(lane(), -1.0); }

    juce::File folder;
    std::unique_ptr<PluginRig> rig;
    std::unique_ptr<RytmSimulator> device;
    std::unique_ptr<TimingDiscoveryPump> pump;
    std::unique_ptr<RytmTransferTools> tools;

    bool portsChosen = true;
    bool bridgeBusy = false;
    int deviceId = 0;
    juce::String statusLine;
    int statusWrites = 0;
    int refreshes = 0;
    int portOpenings = 0;
    int portListRebuilds = 0;
    int arrangementReloads = 0;
    std::vector<int> editorSlots;
};

} // namespace kestrova::tamberlin::test
