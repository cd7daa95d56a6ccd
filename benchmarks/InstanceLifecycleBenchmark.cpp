// What an instance costs a host that scans plug-ins or opens and closes a project of many of
// them: construct, prepare, process one block, release and destroy, next to the same on a trivial
// juce::AudioProcessor of this file's own, timed in the same run. The target is at most twice the
// trivial processor's time. Next to both it times the framework's share of an instance: the
// trivial processor holding a juce::AudioProcessorValueTreeState with lane 1's three parameters,
// which every instance carries for the host. It also prints how many threads an instance runs with only lane 1 in
// use and with all eight lanes (lanes 2 to 8 each send through a lane port of their own, which
// has a thread); a lane not in use runs none.

#include "engine/PluginProcessor.h"
#include "engine/lane/Lane.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using kestrova::tamberlin::Processor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The least a plug-in can be: a stereo output and nothing else.
class TrivialProcessor : public juce::AudioProcessor
{
public:
    TrivialProcessor() : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "Trivial"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// The trivial processor with the parameter tree an instance shows the host: what the framework
// alone costs of an instance.
class ParameterTreeProcessor final : public TrivialProcessor
{
public:
    ParameterTreeProcessor() : parameters(*this, nullptr, "Lane", kestrova::tamberlin::createLaneParameterLayout()) {}

    const juce::String getName() const override { return "Parameter tree"; }

private:
    juce::AudioProcessorValueTreeState parameters;
};

// The threads of this process as the system lists them.
int processThreads()
{
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

// A thread that has ended its run leaves the system's list a moment later.
int settledProcessThreads()
{
    int count = processThreads();
    for (int tries = 0; tries < 100; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = processThreads();
        if (now == count)
            return now;
        count = now;
    }
    return count;
}

// The nanoseconds of one lifecycle of a processor that make creates.
template <typename Make> double lifecycleNs(Make&& make)
{
    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_ptr<juce::AudioProcessor> processor = make();
        processor->prepareToPlay(sampleRate, blockSize);
        processor->processBlock(audio, midi);
        processor->releaseResources();
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The threads an instance runs with that many lanes in use, each with the first profile and
// routed through the host.
int instanceThreads(int lanes)
{
    const int before = settledProcessThreads();
    auto plugin = std::make_unique<Processor>();
    plugin->prepareToPlay(sampleRate, blockSize);
    for (int lane = 0; lane < lanes; ++lane)
        plugin->master().addSingleLane(0);
    const int during = processThreads() - before;
    plugin.reset();
    return during;
}

void BM_InstanceLifecycle(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    kestrova::tamberlin::ScopedInProcessMidi ports;
    // The framework's timer thread, shared by every instance, starts with the first one.
    lifecycleNs([] { return std::make_unique<Processor>(); });

    double instanceNs = 0.0;
    double trivialNs = 0.0;
    double treeNs = 0.0;
    for (auto _ : state)
    {
        instanceNs += lifecycleNs([] { return std::make_unique<Processor>(); });
        trivialNs += lifecycleNs([] { return std::make_unique<TrivialProcessor>(); });
        treeNs += lifecycleNs([] { return std::make_unique<ParameterTreeProcessor>(); });
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    instanceNs /= iterations;
    trivialNs /= iterations;
    treeNs /= iterations;

    const int laneOneThreads = instanceThreads(1);
    const int eightLaneThreads = instanceThreads(8);
    state.counters["instance_ns"] = instanceNs;
    state.counters["trivial_ns"] = trivialNs;
    state.counters["ratio"] = trivialNs > 0.0 ? instanceNs / trivialNs : 0.0;
    // The framework's floor: the trivial processor with the parameter tree, against the trivial one.
    state.counters["tree_ns"] = treeNs;
    state.counters["tree_ratio"] = trivialNs > 0.0 ? treeNs / trivialNs : 0.0;
    state.counters["threads_lane1"] = laneOneThreads;
    state.counters["threads_8_lanes"] = eightLaneThreads;
}
} // namespace

BENCHMARK(BM_InstanceLifecycle)->Unit(benchmark::kMicrosecond);
