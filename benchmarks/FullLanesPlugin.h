#pragma once

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"

#include <memory>

namespace kestrova::tamberlin::test
{

// A plug-in whose eight lanes are full (256 cues, a draft in every slot, pattern names each), its
// user data and Live bridge file in a scratch folder of the given name.
struct FullLanesPlugin
{
    explicit FullLanesPlugin(const juce::String& folderName) : folder(uniqueTemporaryFolder(folderName))
    {
        plugin->prepareToPlay(48000.0, 512);
        const auto saved = fullLanesState(4);
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    }
    ~FullLanesPlugin()
    {
        plugin.reset();
        folder.deleteRecursively();
    }

    Lane& lane(int index = 0) { return plugin->master().lane(index); }
    // Whether the state filled every lane.
    bool full() const
    {
        for (int index = 0; index < 8; ++index)
            if (!plugin->master().laneInUse(index) || plugin->master().lane(index).status().cueCount != 256)
                return false;
        return true;
    }

    juce::File folder;
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                          folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    ScopedInProcessMidi ports;
    std::unique_ptr<Processor> plugin = std::make_unique<Processor>();
    TestServices seams;
};

} // namespace kestrova::tamberlin::test
