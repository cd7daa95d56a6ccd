// StateSave and StateRestore: getStateInformation and setStateInformation of a master whose eight
// lanes are full: 256 cues each, a grid draft for each of the 128 slots, a timing record for each
// slot, and Analog Rytm dumps (a confirmed and an edited dump) for the number of slots given by
// the argument ("natives", 0, 16 or 128 per lane; each dump is about 15 KB). The counter "MB" is
// the size of the saved state. StateRestore also prints what a restore spends waiting: "wall_ms"
// and "cpu_ms" (the restoring thread's CPU time) per restore, their ratio "wall/CPU", and "waits",
// the times per restore that the restoring thread gave the processor up before its time slice
// ended (a sleep, a blocking wait or a join), where the system counts them.

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <ctime>
#include <memory>

#include <sys/resource.h>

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

// The calling thread's CPU time in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// How often the calling thread has given the processor up of its own accord; 0 where the system
// does not count it per thread.
long voluntarySwitches()
{
#if defined(RUSAGE_THREAD)
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
#else
    return 0;
#endif
}

void StateRestore(benchmark::State& state)
{
    Instance instance;
    const auto saved = test::fullLanesState(static_cast<int>(state.range(0)));
    double wallMs = 0.0;
    double cpuMs = 0.0;
    long waits = 0;
    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        const long waitsBefore = voluntarySwitches();
        instance.master->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        waits += voluntarySwitches() - waitsBefore;
        cpuMs += threadCpuMs() - cpuStart;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    }
    if (instance.lanesInUse() != 8)
        state.SkipWithError("the eight lanes were not restored");
    const auto restores = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(saved.getSize()) / (1024.0 * 1024.0);
    state.counters["wall_ms"] = wallMs / restores;
    state.counters["cpu_ms"] = cpuMs / restores;
    state.counters["wall/CPU"] = cpuMs > 0.0 ? wallMs / cpuMs : 0.0;
    state.counters["waits"] = static_cast<double>(waits) / restores;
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
