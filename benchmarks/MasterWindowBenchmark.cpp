// The master window over eight full lanes (256 cues, a draft in every slot, pattern names each):
// opening it as the host does (createEditor to the first full paint at the default size; target
// under 150 ms) and its 10 Hz refresh when nothing changed (target under 200 us per tick, and no
// repaint asked for).

#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"
#include "ui/master/MasterEditor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
using namespace kestrova::tamberlin;

// Counts the repaints the window and its children ask for.
struct RepaintCounter final : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return ++asked, true; }
    bool invalidate(const juce::Rectangle<int>&) override { return ++asked, true; }
    void releaseResources() override {}
    int asked = 0;
};

// A plug-in whose eight lanes are full, its user data and Live bridge file in a scratch folder.
struct FullMaster
{
    FullMaster()
    {
        plugin->prepareToPlay(48000.0, 512);
        const auto saved = test::fullLanesState(4);
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    }
    ~FullMaster()
    {
        plugin.reset();
        folder.deleteRecursively();
    }

    bool full() const
    {
        for (int lane = 0; lane < 8; ++lane)
            if (!plugin->master().laneInUse(lane) || plugin->master().lane(lane).cueCount() != 256)
                return false;
        return true;
    }

    juce::File folder = test::uniqueTemporaryFolder("master-window-benchmark");
    test::ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    ScopedInProcessMidi ports;
    std::unique_ptr<Processor> plugin = std::make_unique<Processor>();
    test::TestServices seams;
};

void EditorOpen(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    FullMaster lanes;
    if (!lanes.full())
    {
        state.SkipWithError("the full lanes were not restored");
        return;
    }
    juce::Image image(juce::Image::ARGB, MasterEditor::defaultWidth, MasterEditor::defaultHeight, true);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            std::unique_ptr<juce::AudioProcessorEditor> window(lanes.plugin->createEditor());
            juce::Graphics g(image);
            window->paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(10, 10));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const auto perOpen =
        seconds * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perOpen).substr(0, 6) + " ms to the first paint (target under 150)");
}
BENCHMARK(EditorOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void MasterRefresh(benchmark::State& state)
{
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    FullMaster lanes;
    if (!lanes.full())
    {
        state.SkipWithError("the full lanes were not restored");
        return;
    }
    MasterEditor window(*lanes.plugin, InstrumentLibrary(lanes.folder.getChildFile("library")), lanes.seams.services);
    window.stopTimer();
    window.toggleDetails();
    if (auto* editor = window.currentEditor())
        editor->stopTimer();
    window.setVisible(true);
    auto* counter = new RepaintCounter();
    window.setCachedComponentImage(counter);
    window.timerCallback();
    counter->asked = 0;

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        window.timerCallback();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (counter->asked != 0)
        state.SkipWithError("a refresh that found nothing changed asked for a repaint");
    const auto perTick =
        seconds * 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perTick).substr(0, 6) + " us per tick (target under 200), " +
                   std::to_string(counter->asked) + " repaints");
    window.setCachedComponentImage(nullptr);
}
BENCHMARK(MasterRefresh)->Unit(benchmark::kMicrosecond);
} // namespace
