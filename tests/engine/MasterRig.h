#pragma once

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ScriptedPlayHead.h"
#include "tests/support/TransportStream.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{

// Sets a lane's parameter to a value of its own range, as the host does when it automates it.
inline void setParameter(Lane& lane, const char* id, float value)
{
    auto* parameter = lane.parameterState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

struct HostEvent
{
    int64_t sample = 0; // absolute sample of the rendered stream
    juce::MidiMessage message;
};

// The plug-in on the in-process MIDI backend with a scripted play head, driven block by block as
// a host's audio thread would drive it; master is its engine.
class MasterRig
{
public:
    explicit MasterRig(double sampleRate = 48000.0, int blockSize = 512) : rate(sampleRate)
    {
        plugin = std::make_unique<Processor>();
        master = &plugin->master();
        plugin->setPlayHead(&head);
        plugin->prepareToPlay(sampleRate, blockSize);
        midi.ensureSize(16384);
    }

    ~MasterRig()
    {
        master = nullptr;
        plugin.reset();
    }

    // Plays the blocks; host MIDI is collected with absolute sample positions.
    void run(const std::vector<HostBlock>& blocks, std::optional<std::pair<int, int>> meterWithoutBar = std::nullopt)
    {
        for (const auto& block : blocks)
            runBlock(block, meterWithoutBar);
    }

    void runBlock(const HostBlock& block, std::optional<std::pair<int, int>> meterWithoutBar = std::nullopt)
    {
        head.set(block, meterWithoutBar);
        plugin->setNonRealtime(block.offline);
        audio.setSize(2, block.numSamples, false, false, true);
        midi.clear();
        plugin->processBlock(audio, midi);
        for (const auto metadata : midi)
            hostEvents.push_back({block.firstSample + metadata.samplePosition, metadata.getMessage()});
    }

    // A few stopped blocks at a position, so the master sees the host standing there.
    void stopped(double ppq = 0.0, int blocks = 1, double tempo = 120.0)
    {
        TransportStream stream(rate);
        stream.tempo(tempo).jump(ppq).stop(512 * blocks);
        run(stream.fixedBlocks(512));
    }

    Lane& lane(int laneIndex) { return master->lane(laneIndex); }

    juce::String lanePortId(int laneIndex) const
    {
        return InProcessMidi::virtualOutputId("Quillmarch " + master->currentMasterId() + " Lane " +
                                              juce::String(laneIndex + 1));
    }

    ScopedInProcessMidi ports; // first, so every port the master opens is an in-process one
    double rate;
    ScriptedPlayHead head;
    std::unique_ptr<Processor> plugin;
    Master* master = nullptr;
    juce::AudioBuffer<float> audio{2, 8192};
    juce::MidiBuffer midi;
    std::vector<HostEvent> hostEvents;
};

// A settle limit for tests in which the audio thread seems never to leave a lane: the refusal
// comes after this instead of the production second.
inline constexpr LaneSet::Timing shortSettle{.settleLimitMs = 20.0, .pollMs = 1};

inline std::vector<HostEvent> programChanges(const std::vector<HostEvent>& events)
{
    std::vector<HostEvent> found;
    for (const auto& event : events)
        if (event.message.isProgramChange())
            found.push_back(event);
    return found;
}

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
