// The master window over eight full lanes (256 cues, a draft in every slot, pattern names each):
// opening it as the host does (createEditor to the first full paint at the default size; target
// under 150 ms) and its 10 Hz refresh when nothing changed (target under 200 us per tick, and no
// repaint asked for).

#include "benchmarks/FullLanesPlugin.h"
#include "engine/PluginProcessor.h"
#include "platform/MidiPorts.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/RepaintCount.h"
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

void EditorOpen(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    test::FullLanesPlugin lanes("master-window-benchmark");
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
    test::FullLanesPlugin lanes("master-window-benchmark");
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
    test::RepaintCount repaints(window);
    window.timerCallback();
    repaints.take();

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        window.timerCallback();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto asked = repaints.take();
    if (asked != 0)
        state.SkipWithError("a refresh that found nothing changed asked for a repaint");
    const auto perTick =
        seconds * 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perTick).substr(0, 6) + " us per tick (target under 200), " + std::to_string(asked) +
                   " repaints");
    window.setCachedComponentImage(nullptr);
}
BENCHMARK(MasterRefresh)->Unit(benchmark::kMicrosecond);
} // namespace
