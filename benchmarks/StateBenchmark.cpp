// StateSave and StateRestore: getStateInformation and setStateInformation of a master whose eight
// lanes are full: 256 cues each, a grid draft for each of the 128 slots, a timing record for each
// slot, and Analog Rytm dumps (a confirmed and an edited dump) for the number of slots given by
// the argument ("natives", 0, 16 or 128 per lane; each dump is about 15 KB). The counter "MB" is
// the size of the saved state.

#include "engine/PluginProcessor.h"
#include "engine/TimingTypes.h"
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"
#include "tests/tools/SongState.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace
{
using kestrova::tamberlin::Processor;
using kestrova::tamberlin::slotLabel;
namespace test = kestrova::tamberlin::test;

test::SongLane fullLane(int lane, int natives)
{
    test::SongLane song;
    for (int cue = 0; cue < 256; ++cue)
        song.arrangement << juce::String(cue * 4) << " " << slotLabel((cue + lane) % 128) << "\n";
    song.channel = lane + 1;
    for (int slot = 0; slot < 128; ++slot)
    {
        juce::String steps;
        for (int step = 0; step < 768; ++step)
            steps << juce::String::charToString(static_cast<juce::juce_wchar>('0' + (step + slot + lane) % 3));
        song.drafts.push_back({slot, steps});
        song.library.push_back({slot, juce::String(16 + slot % 48), 16 + slot % 48, 1, 2, 0});
    }
    for (int slot = 0; slot < natives; ++slot)
        song.natives.push_back({slot, test::songPatternDump(slot, static_cast<uint8_t>(slot + lane)),
                                test::songPatternDump(slot, static_cast<uint8_t>(slot + lane + 1))});
    return song;
}

juce::MemoryBlock fullState(int natives)
{
    std::vector<test::SongLane> secondary;
    for (int lane = 1; lane < 8; ++lane)
        secondary.push_back(fullLane(lane, natives));
    return test::songPluginState(fullLane(0, natives), secondary, "benchmark-state");
}

struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    kestrova::tamberlin::ScopedInProcessMidi ports;
    std::unique_ptr<Processor> master = std::make_unique<Processor>();

    Instance() { master->prepareToPlay(48000.0, 512); }
    ~Instance() { master.reset(); }

    int lanesInUse() const
    {
        int count = 0;
        for (int lane = 0; lane < 8; ++lane)
            count += master->master().laneInUse(lane) ? 1 : 0;
        return count;
    }
};

void StateRestore(benchmark::State& state)
{
    Instance instance;
    const auto saved = fullState(static_cast<int>(state.range(0)));
    for (auto _ : state)
        instance.master->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (instance.lanesInUse() != 8)
        state.SkipWithError("the eight lanes were not restored");
    state.counters["MB"] = static_cast<double>(saved.getSize()) / (1024.0 * 1024.0);
}

void StateSave(benchmark::State& state)
{
    Instance instance;
    const auto saved = fullState(static_cast<int>(state.range(0)));
    instance.master->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (instance.lanesInUse() != 8)
    {
        state.SkipWithError("the eight lanes were not restored");
        return;
    }
    juce::MemoryBlock written;
    for (auto _ : state)
    {
        written.reset();
        instance.master->getStateInformation(written);
        benchmark::DoNotOptimize(written.getData());
    }
    state.counters["MB"] = static_cast<double>(written.getSize()) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK(StateRestore)->ArgName("natives")->Arg(0)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(StateSave)->ArgName("natives")->Arg(0)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
