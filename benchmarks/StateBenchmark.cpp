// StateSave and StateRestore: getStateInformation and setStateInformation of a master whose eight
// lanes are full: 256 cues each, a grid draft for each of the 128 slots, a timing record for each
// slot, and Analog Rytm dumps (a confirmed and an edited dump) for the number of slots given by
// the argument ("natives", 0, 16 or 128 per lane; each dump is about 15 KB). The counter "MB" is
// the size of the saved state.

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{
using kestrova::tamberlin::Processor;
namespace test = kestrova::tamberlin::test;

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
    const auto saved = test::fullLanesState(static_cast<int>(state.range(0)));
    for (auto _ : state)
        instance.master->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (instance.lanesInUse() != 8)
        state.SkipWithError("the eight lanes were not restored");
    state.counters["MB"] = static_cast<double>(saved.getSize()) / (1024.0 * 1024.0);
}

void StateSave(benchmark::State& state)
{
    Instance instance;
    const auto saved = test::fullLanesState(static_cast<int>(state.range(0)));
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
