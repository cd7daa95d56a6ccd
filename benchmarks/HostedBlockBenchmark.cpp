// The cost of one block as a host sees it: the built plug-in bundle with eight lanes each holding
// a 256-cue arrangement, next to a reference bundle that puts out one Program Change a block, both
// loaded, restored and called through the headless host's VST3 hosting in one run. Both play at
// 512 samples and 48 kHz from the song start with the same play head, the host clearing the
// buffers each block; the blocks of the two alternate, which goes first changing each time.
// Prints the median nanoseconds of each one's processBlock and their ratio; the target is a
// ratio of at most 1.5.

#include "FullLanesPlugin.h"
#include "HostedBlockPaths.h"
#include "benchmarks/hosting/HostedBlocks.h"
#include "tests/tools/SongState.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using namespace kestrova::tamberlin;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 2000;
// The posted messages are delivered every so many blocks, between timings, as a host's message
// thread would deliver them meanwhile.
constexpr int blocksPerDelivery = 256;

quillmarch::bench::HostingFramework& hostingFramework()
{
    // Loaded once for the process: the module's framework and the bundles it loaded stay for
    // the run, as a host's do.
    static quillmarch::bench::HostingFramework* framework = []
    {
        auto* module = dlopen(bench::hostingModulePath, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            throw std::runtime_error(std::string("The hosting module could not be loaded: ") + dlerror());
        using Start = quillmarch::bench::HostingFramework* (*)();
        auto start = reinterpret_cast<Start>(dlsym(module, "quillmarchStartHostingFramework"));
        if (start == nullptr)
            throw std::runtime_error("The hosting module has no entry point.");
        return start();
    }();
    return *framework;
}

// Writes the host's saved state of eight full lanes, as the plug-in itself gives it, to a file in
// the folder; empty when the lanes did not fill.
juce::File writeFullLanesHostState(const juce::File& folder)
{
    test::FullLanesPlugin source("quillmarch-hosted-block-state");
    if (!source.full())
        return {};
    juce::MemoryBlock pluginState;
    source.plugin->getStateInformation(pluginState);
    const auto file = folder.getChildFile("eight-full-lanes.state");
    const auto hostState = test::hostStateOf(pluginState);
    if (!file.replaceWithData(hostState.getData(), hostState.getSize()))
        return {};
    return file;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void BM_HostedBlockEightLanesVsReference(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = test::uniqueTemporaryFolder("quillmarch-hosted-block");
    const auto stateFile = writeFullLanesHostState(folder);
    if (stateFile == juce::File())
    {
        folder.deleteRecursively();
        state.SkipWithError("The state of eight full lanes could not be made.");
        return;
    }
    {
        // The hosted plug-in keeps its user data and its Live bridge file in the scratch folder.
        const test::ScopedVariable config{"XDG_CONFIG_HOME",
                                          folder.getChildFile("config").getFullPathName().toRawUTF8()};
        const test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                          folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
        quillmarch::bench::HostingFramework* framework = nullptr;
        const auto statePath = stateFile.getFullPathName().toStdString();
        std::unique_ptr<quillmarch::bench::HostedPlugin> plugin;
        std::unique_ptr<quillmarch::bench::HostedPlugin> reference;
        try
        {
            framework = &hostingFramework();
            plugin = framework->open(bench::pluginBundlePath, statePath.c_str(), sampleRate, blockSize);
            reference = framework->open(bench::referenceBundlePath, nullptr, sampleRate, blockSize);
        }
        catch (const std::exception& problem)
        {
            state.SkipWithError(problem.what());
        }
        if (plugin != nullptr && reference != nullptr)
        {
            const auto stateBytes = static_cast<double>(plugin->stateSize());
            int64_t block = 0;
            const auto processBoth = [&](std::vector<double>* pluginNs, std::vector<double>* referenceNs)
            {
                const bool pluginFirst = block % 2 == 0;
                const double first = (pluginFirst ? plugin : reference)->processBlock();
                const double second = (pluginFirst ? reference : plugin)->processBlock();
                if (pluginNs != nullptr)
                {
                    pluginNs->push_back(pluginFirst ? first : second);
                    referenceNs->push_back(pluginFirst ? second : first);
                }
                if (++block % blocksPerDelivery == 0)
                    framework->dispatchMessages(1);
            };
            for (int i = 0; i < warmUpBlocks; ++i)
                processBoth(nullptr, nullptr);

            std::vector<double> pluginNs;
            std::vector<double> referenceNs;
            pluginNs.reserve(static_cast<size_t>(state.max_iterations));
            referenceNs.reserve(static_cast<size_t>(state.max_iterations));
            int64_t pluginEvents = 0;
            for (auto _ : state)
            {
                processBoth(&pluginNs, &referenceNs);
                pluginEvents += plugin->lastMidiEvents();
            }
            if (pluginEvents == 0)
                state.SkipWithError("The restored lanes put out no MIDI: the state did not take.");
            const auto pluginMedian = median(pluginNs);
            const auto referenceMedian = median(referenceNs);
            state.counters["plugin_median_ns"] = pluginMedian;
            state.counters["reference_median_ns"] = referenceMedian;
            state.counters["ratio"] = referenceMedian > 0.0 ? pluginMedian / referenceMedian : 0.0;
            state.counters["plugin_midi_events"] = static_cast<double>(pluginEvents);
            state.counters["restored_state_kb"] = stateBytes / 1024.0;
        }
        plugin.reset();
        reference.reset();
        if (framework != nullptr)
            framework->dispatchMessages(10);
    }
    folder.deleteRecursively();
}
} // namespace

// 20,000 blocks of each, about 427 quarter notes of the arrangements, after the warm-up.
BENCHMARK(BM_HostedBlockEightLanesVsReference)->Iterations(20000)->Unit(benchmark::kMicrosecond);
