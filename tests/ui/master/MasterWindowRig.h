#pragma once

// The plug-in with its master window over a real master on the in-process MIDI backend: the
// window at its default size, its instrument library, user data folder and Live bridge file in a
// scratch folder of the test, and the desktop seams doubled.

#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"
#include "ui/master/MasterEditor.h"

#include <memory>
#include <optional>

namespace kestrova::tamberlin::test
{

class MasterWindowRig
{
public:
    MasterWindowRig() = default;

    ~MasterWindowRig()
    {
        window.reset();
        rig.reset();
        folder.deleteRecursively();
    }

    // Opens the window as the host does, with the waits of its Live link's bridges when given;
    // the tick of its timer is left to the test.
    MasterEditor& open(std::optional<LiveBridge::Timing> liveTiming = std::nullopt)
    {
        return open(seams.services, liveTiming);
    }
    // The same with seams of the test's choosing (the framework's pop-up menus, say), which
    // outlive the window.
    MasterEditor& open(const ui::Services& services, std::optional<LiveBridge::Timing> liveTiming = std::nullopt)
    {
        window = std::make_unique<MasterEditor>(*rig->plugin, InstrumentLibrary(folder.getChildFile("library")),
                                                services, liveTiming);
        window->stopTimer();
        return *window;
    }

    // Closes the window as the host does.
    void close() { window.reset(); }

    Master& master() { return *rig->master; }
    Lane& lane(int laneIndex) { return rig->lane(laneIndex); }
    MasterEditor& editor() { return *window; }

    // The lane's saved state put back as the host restores it: the lanes' revisions change.
    void restoreState()
    {
        juce::MemoryBlock state;
        rig->plugin->getStateInformation(state);
        rig->plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    juce::File folder = uniqueTemporaryFolder("master-window");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    std::unique_ptr<PluginRig> rig = std::make_unique<PluginRig>();
    TestServices seams;
    std::unique_ptr<MasterEditor> window;
};

} // namespace kestrova::tamberlin::test
