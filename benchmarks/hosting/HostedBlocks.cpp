// The hosting module: plug-in instances loaded and restored by the headless host's session
// (tools/HostSession.h), their blocks processed directly on the caller's thread.

#include "benchmarks/hosting/HostedBlocks.h"

#include "tools/HostSession.h"
#include "tools/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace quillmarch::bench
{
namespace
{
// Plays on at 120 bpm in 4/4 from the song start.
class PlayingHead final : public juce::AudioPlayHead
{
public:
    explicit PlayingHead(double rate) : sampleRate(rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(tempo);
        info.setTimeSignature(TimeSignature{4, 4});
        // Quarter notes since the start: at 48000 Hz, 120000 samples give 120000 * 120 / (60 *
        // 48000) = 5.0, and the bar start below becomes floor(5 / 4) * 4 = 4.0.
        const double ppq = static_cast<double>(samples) * tempo / (60.0 * sampleRate);
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(static_cast<double>(samples) / sampleRate);
        return info;
    }

    // Called after a block has been processed, so during a block the position is that of its first
    // sample.
    void advance(int length) { samples += length; }

private:
    static constexpr double tempo = 120.0;
    double sampleRate;
    int64_t samples = 0;
};

class SessionPlugin final : public HostedPlugin
{
public:
    SessionPlugin(const char* bundlePath, const char* stateFile, double sampleRate, int blockSize)
        : session(juce::String::fromUTF8(bundlePath), log, false), head(sampleRate)
    {
        // The state is restored before prepareToPlay, so the plug-in is prepared with its restored
        // settings; a null path skips this.
        if (stateFile != nullptr)
            for (const auto& command : host::parseTransportScript(std::string("restore ") + stateFile))
                session.executeOne(command);
        auto& plugin = session.plugin();
        plugin.setPlayHead(&head);
        plugin.setNonRealtime(false);
        plugin.prepareToPlay(sampleRate, blockSize);
        // Input and output share one buffer, so it takes the larger channel count, and at least
        // one: no inputs and two outputs give 2.
        const auto channels = std::max({plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1});
        buffer.setSize(channels, blockSize);
        // Space reserved here spares the timed call from growing the buffer while its events fit.
        midi.ensureSize(65536);
    }

    // Runs before the members are destroyed, so the session's plug-in still exists here.
    ~SessionPlugin() override { session.plugin().releaseResources(); }

    double processBlock() override
    {
        auto& plugin = session.plugin();
        buffer.clear();
        midi.clear();
        // Only the plug-in's call lies between the two clock readings; clearing, counting and
        // moving the play head stay outside.
        const auto start = std::chrono::steady_clock::now();
        plugin.processBlock(buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        events = midi.getNumEvents();
        head.advance(buffer.getNumSamples());
        return std::chrono::duration<double, std::nano>(end - start).count();
    }

    int lastMidiEvents() const override { return events; }

    int64_t stateSize() override
    {
        juce::MemoryBlock state;
        session.plugin().getStateInformation(state);
        return static_cast<int64_t>(state.getSize());
    }

private:
    std::ostringstream log; // what the session prints; read by nobody
    // Must stay declared after log: members are built in declaration order, and the session's
    // constructor is handed log.
    host::HostSession session;
    PlayingHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int events = 0;
};

class Framework final : public HostingFramework
{
public:
    std::unique_ptr<HostedPlugin> open(const char* bundlePath, const char* stateFile, double sampleRate,
                                       int blockSize) override
    {
        // An exception from the constructor passes through to the caller, and no instance is
        // returned.
        return std::make_unique<SessionPlugin>(bundlePath, stateFile, sampleRate, blockSize);
    }

    void dispatchMessages(int milliseconds) override { quillmarch::host::dispatchMessagesFor(milliseconds); }

private:
    // Keeps JUCE running for the life of this object, so plug-ins from open must be destroyed
    // before it.
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace
} // namespace quillmarch::bench

// C linkage and default visibility keep the name plain and exported, so it can be looked up after
// loading at run time.
extern "C" __attribute__((visibility("default"))) quillmarch::bench::HostingFramework* quillmarchStartHostingFramework()
{
    // The caller owns the returned object and ends the framework by deleting it.
    return new quillmarch::bench::Framework();
}
