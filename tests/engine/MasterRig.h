#pragma once

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "engine/lane/LaneTexts.h"
#include "platform/MidiPorts.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedPlayHead.h"
#include "tests/support/TransportStream.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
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

// A master on the in-process MIDI backend with a scripted play head, driven block by block as a
// host's audio thread would drive it. What holds the master (MasterRig, PluginRig) makes it and
// hands it one block.
class MasterDriver
{
public:
    explicit MasterDriver(double sampleRate) : rate(sampleRate) { midi.ensureSize(16384); }
    virtual ~MasterDriver() = default;
    MasterDriver(const MasterDriver&) = delete;
    MasterDriver& operator=(const MasterDriver&) = delete;

    // Plays the blocks; host MIDI is collected with absolute sample positions.
    void run(const std::vector<HostBlock>& blocks, std::optional<std::pair<int, int>> meterWithoutBar = std::nullopt)
    {
        for (const auto& block : blocks)
            runBlock(block, meterWithoutBar);
    }

    void runBlock(const HostBlock& block, std::optional<std::pair<int, int>> meterWithoutBar = std::nullopt)
    {
        head.set(block, meterWithoutBar);
        audio.setSize(2, block.numSamples, false, false, true);
        midi.clear();
        processBlock(block.offline);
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

    // The master's audio callbacks and its lanes' ports read the driver's own clock from now on,
    // which moves only when the test moves it. The driver owns it, so it outlives the master and
    // every output thread that reads it. Before the first callback and before a port opens.
    ManualClock& useManualClock()
    {
        EngineHooks::useClock(*master, manualClock.source());
        return manualClock;
    }

    juce::String lanePortId(int laneIndex) const
    {
        return InProcessMidi::virtualOutputId("Quillmarch " + master->currentMasterId() + " Lane " +
                                              juce::String(laneIndex + 1));
    }

    ScopedInProcessMidi ports; // first, so every port the master opens is an in-process one
    ManualClock manualClock;   // before the master's holders, so it ends after the master
    double rate;
    ScriptedPlayHead head;
    Master* master = nullptr;
    juce::AudioBuffer<float> audio{2, 8192};
    juce::MidiBuffer midi;
    std::vector<HostEvent> hostEvents;

protected:
    // One audio callback of the master over audio and midi, as the host renders it.
    virtual void processBlock(bool offline) = 0;
};

// The master on its own, as the plug-in holds it: lane 1's parameters in a holder of the lane's
// own, and its notifications that the saved state changed counted.
class MasterRig : public MasterDriver
{
public:
    explicit MasterRig(double sampleRate = 48000.0, int blockSize = 512) : MasterDriver(sampleRate)
    {
        engine = std::make_unique<Master>(nullptr, [this] { ++stateNotifications; });
        master = engine.get();
        master->prepare(sampleRate, blockSize);
    }

    ~MasterRig() override
    {
        master = nullptr;
        engine.reset();
    }

    // The play head the blocks read: the scripted one unless a test puts its own in its place.
    void setPlayHead(const juce::AudioPlayHead* other) noexcept { playHead = other; }

    std::unique_ptr<Master> engine;
    // How often the master said that its saved state changed, which the plug-in passes on to the
    // host (any thread).
    std::atomic<int> stateNotifications{0};

private:
    void processBlock(bool offline) override { engine->process(audio, midi, playHead, offline); }

    const juce::AudioPlayHead* playHead = &head;
};

// The state notifications of a rig's master from the moment this is made on.
class StateNotifications
{
public:
    explicit StateNotifications(const MasterRig& rig) : counted(rig.stateNotifications), start(counted.load()) {}

    int count() const { return counted.load() - start; }

private:
    const std::atomic<int>& counted;
    const int start;
};

// A settle limit for tests in which the audio thread seems never to leave a lane: the refusal
// comes after this instead of the production second.
inline constexpr LaneSetTiming shortSettle{.settleLimitMs = 20.0, .pollMs = 1};

inline std::vector<HostEvent> programChanges(const std::vector<HostEvent>& events)
{
    std::vector<HostEvent> found;
    for (const auto& event : events)
        if (event.message.isProgramChange())
            found.push_back(event);
    return found;
}

} // namespace kestrova::tamberlin::test
