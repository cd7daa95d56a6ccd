#pragma once

// A real lane editor over a Rytm lane of a real master, with the lane's real transfer worker and a
// Rytm simulator on the in-process MIDI backend ("rytm-in" and "rytm-out"). The user data folder
// (and so the presets folder), the backups folder and the Live bridge file are a scratch folder
// of the test. The editor is hosted (labelled) at its real size; the test drives it through its
// controls and waits on its refresh.

#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "tests/ui/lane/EditorRig.h"
#include "ui/lane/Editor.h"

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{

class RytmEditorRig
{
public:
    RytmEditorRig()
    {
        rig->ports->addInput("rytm-in", "Rytm", "rytm");
        rig->ports->addOutput("rytm-out", "Rytm", "rytm");
        rig->master->addSingleLane(0);
        lane().rytmStore().rytmTransfer().setTiming(quickTiming());
        device = std::make_unique<RytmSimulator>(rig->ports.midi(), "rytm-out", "rytm-in", 0);
        open();
    }

    ~RytmEditorRig()
    {
        editor.reset();
        device.reset();
        rig.reset();
        folder.deleteRecursively();
    }

    // A new editor of the lane, as the master window makes one.
    void open()
    {
        editor.reset();
        editor = std::make_unique<Editor>(lane(), seams.services);
        editor->setSize(Editor::defaultWidth, Editor::defaultHeight);
        editor->setInspectorLabel("Lane 1 / Elektron Analog Rytm");
    }

    // Chooses the Rytm's ports in the editor's two port boxes, as the user does.
    void chooseRytmPorts()
    {
        auto& n = editor->controls().connections;
        choose(n.rytmInputBox, itemShowing(n.rytmInputBox, "IN: Rytm"));
        choose(n.rytmOutputBox, itemShowing(n.rytmOutputBox, "OUT: Rytm"));
    }

    static int itemShowing(const juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == text)
                return box.getItemId(i);
        ADD_FAILURE() << "no item " << text;
        return 0;
    }

    // Runs the editor's refresh until the worker is idle and no discovery runs.
    bool settle(int timeoutMs = 10000)
    {
        return pumpUntil(
            [this]
            {
                editor->timerCallback();
                const auto& run = lane().patternDiscovery().state();
                return !lane().rytmStore().rytmTransfer().busy() && !run.active && !run.awaitingReply;
            },
            timeoutMs);
    }

    // Shows the slot in the step editor and reads it from the device with "Rytm to Editor".
    void readSlot(int slot)
    {
        editor->rytmPatternEditor().selectSlot(slot);
        click(editor->controls().patternTools.readRytmButton);
        ASSERT_TRUE(settle());
    }

    juce::String transferStatus() const { return editor->controls().patternTools.transferStatusLabel.getText(); }

    // Whether the device heard any pattern dump (a write).
    bool deviceHeardAWrite() const
    {
        for (const auto& entry : device->transcript(RytmSimulator::Direction::received))
            if (entry.bytes.size() > 15 && entry.bytes[6] == NativePattern::storedPatternDump)
                return true;
        return false;
    }

    Lane& lane() { return rig->lane(0); }
    void hostPlays(double ppq = 4.0) { EngineHooks::setHostPosition(lane(), ppq); }
    void hostStops() { EngineHooks::setHostPosition(lane(), -1.0); }
    static juce::File presetsFolder() { return PresetFolder::configurationDirectory(); }
    juce::File backups() const { return folder.getChildFile("backups"); }

    juce::File folder = uniqueTemporaryFolder("rytm-editor");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable backupsDir{"KESTROVA_BACKUPS_DIR", folder.getChildFile("backups").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    std::unique_ptr<PluginRig> rig = std::make_unique<PluginRig>();
    std::unique_ptr<RytmSimulator> device;
    TestServices seams;
    std::unique_ptr<Editor> editor;
};

} // namespace kestrova::tamberlin::test
