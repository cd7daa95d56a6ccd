#pragma once

// The plug-in as a host holds it, for the tests of what Processor adds to its master and for the
// windows, which the plug-in makes.

#include "engine/PluginProcessor.h"
#include "tests/engine/MasterRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrova::tamberlin::test
{

// The plug-in on the in-process MIDI backend with the scripted play head, driven block by block
// through processBlock; master is its engine.
class PluginRig : public MasterDriver
{
public:
    explicit PluginRig(double sampleRate = 48000.0, int blockSize = 512) : MasterDriver(sampleRate)
    {
        plugin = std::make_unique<Processor>();
        master = &plugin->master();
        plugin->setPlayHead(&head);
        plugin->prepareToPlay(sampleRate, blockSize);
    }

    ~PluginRig() override
    {
        master = nullptr;
        plugin.reset();
    }

    std::unique_ptr<Processor> plugin;

private:
    void processBlock(bool offline) override
    {
        plugin->setNonRealtime(offline);
        plugin->processBlock(audio, midi);
    }
};

// Counts the host notifications a processor sends.
struct HostNotifications : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        if (details.nonParameterStateChanged && !details.parameterInfoChanged && !details.programChanged &&
            !details.latencyChanged)
            ++stateChanges;
    }
    int changes = 0;
    int stateChanges = 0;
};

} // namespace kestrova::tamberlin::test
