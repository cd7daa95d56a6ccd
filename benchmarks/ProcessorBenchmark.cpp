// The cost of the master's audio callback: one 512-sample block at 48 kHz with eight lanes each
// holding a 256-cue arrangement, next to the same call on an instance without lanes. Each figure
// is also printed as a share of the block's real time (10.67 ms); the target is under 1 %.

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneCommands.h"
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>

namespace
{
using kestrova::tamberlin::Processor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockRealTimeNs = blockSize / sampleRate * 1e9;

// A host transport that plays on at 120 bpm in 4/4 and jumps back to the song start every 256
// quarter notes.
class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info.setTimeInSamples(samples);
        return info;
    }

    void advance()
    {
        samples += blockSize;
        ppq += blockSize * 120.0 / (60.0 * sampleRate);
        if (ppq >= 256.0)
            ppq = 0.0;
    }

private:
    double ppq = 0.0;
    int64_t samples = 0;
};

juce::String arrangementOf256Cues()
{
    juce::String text;
    for (int i = 0; i < 256; ++i)
        text << i << " " << kestrova::tamberlin::slotLabel(i % 128) << "\n";
    return text;
}

void runMasterBlocks(benchmark::State& state, bool withLanes)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    kestrova::tamberlin::ScopedInProcessMidi ports;
    auto master = std::make_unique<Processor>();
    PlayingHead head;
    master->setPlayHead(&head);
    master->prepareToPlay(sampleRate, blockSize);
    if (withLanes)
    {
        const auto arrangement = arrangementOf256Cues();
        for (int lane = 0; lane < 8; ++lane)
        {
            master->master().addSingleLane(0);
            master->master().lane(lane).commands().setArrangement(arrangement);
        }
    }

    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(16384);
    double totalNs = 0.0;
    for (auto _ : state)
    {
        midi.clear();
        const auto start = std::chrono::steady_clock::now();
        master->processBlock(audio, midi);
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(midi.getNumEvents());
        head.advance();
    }
    const double perBlockNs = state.iterations() > 0 ? totalNs / static_cast<double>(state.iterations()) : 0.0;
    state.counters["block_us"] = perBlockNs / 1000.0;
    state.counters["percent_of_block"] = perBlockNs / blockRealTimeNs * 100.0;
    // What one lane costs in memory, and what a clock-group owner holds on top.
    state.counters["lane_kb"] = static_cast<double>(sizeof(kestrova::tamberlin::Lane)) / 1024.0;
    state.counters["group_owner_extra_kb"] = static_cast<double>(sizeof(kestrova::tamberlin::ClockGroupState)) / 1024.0;
    master.reset();
}

void BM_MasterBlockEightLanes(benchmark::State& state)
{
    runMasterBlocks(state, true);
}

void BM_MasterBlockEmptyInstance(benchmark::State& state)
{
    runMasterBlocks(state, false);
}
} // namespace

BENCHMARK(BM_MasterBlockEightLanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MasterBlockEmptyInstance)->Unit(benchmark::kMicrosecond);
