// The lane editor over a full Rytm lane (256 cues, a draft in every slot, pattern names): opening
// one (construction, layout and one paint into an image; target under 50 ms) and its 12 Hz
// refresh when nothing changed (target under 100 us per tick, and no repaint asked for); and one
// editor over each of the eight full lanes, all refreshed once per round with nothing changed
// (target under 1 ms per round, and no repaint asked for).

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

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace kestrova::tamberlin;

// Times each pass by hand and reports the average in the label. The inner scope closes before the
// clock is read again, so destroying the editor counts towards the figure as well.
void LaneEditorOpen(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    test::FullLanesPlugin lanes("lane-editor-benchmark");
    // Without this check, an editor over a lane that was only partly restored would give a figure
    // that looks good but means nothing.
    if (lanes.lane().status().cueCount != 256)
    {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return.
        state.SkipWithError("the full lanes were not restored");
        return;
    }
    // One image serves every pass, so allocating and clearing it stays out of the timing.
    juce::Image image(juce::Image::ARGB, Editor::defaultWidth, Editor::defaultHeight, true);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            Editor editor(lanes.lane(), lanes.seams.services);
            editor.setInspectorLabel("Lane 1 / Elektron Analog Rytm");
            editor.showPage(Editor::patternEditorPage);
            juce::Graphics g(image);
            editor.paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(10, 10));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds become milliseconds per pass: 0.8 s over 20 passes gives 40. The lower bound of 1
    // keeps the division valid when no pass ran.
    const auto perOpen =
        seconds * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perOpen).substr(0, 6) + " ms per open (target under 50)");
}
BENCHMARK(LaneEditorOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void LaneEditorIdle(benchmark::State& state)
{
    // Made on the first call only; the library may call this function several times while it looks
    // for an iteration count.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    test::FullLanesPlugin lanes("lane-editor-benchmark");
    Editor editor(lanes.lane(), lanes.seams.services);
    editor.setInspectorLabel("Lane 1 / Elektron Analog Rytm");
    // With the editor's own timer stopped, the explicit timerCallback calls below are the only
    // refreshes.
    editor.stopTimer();
    editor.setVisible(true);
    test::RepaintCount repaints(editor);
    // The first tick may still have the lane's contents to show. Its repaints are taken and
    // dropped, so that the count after the loop covers only the timed ticks.
    editor.timerCallback();
    repaints.take();

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        editor.timerCallback();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Read once after the loop, outside the timing: a single repaint in any of the ticks fails the
    // run.
    const auto asked = repaints.take();
    if (asked != 0)
        state.SkipWithError("a refresh that found nothing changed asked for a repaint");
    const auto perTick =
        seconds * 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perTick).substr(0, 6) + " us per tick (target under 100), " + std::to_string(asked) +
                   " repaints");
    // The cached image is dropped while editor and counter both still exist; at the end of the
    // function the counter goes first, being declared later.
    editor.setCachedComponentImage(nullptr);
}
BENCHMARK(LaneEditorIdle)->Unit(benchmark::kMicrosecond);

void EightEditorsIdle(benchmark::State& state)
{
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    test::FullLanesPlugin lanes("lane-editor-benchmark");
    // Declared before the counters, so the counters, which refer to the editors, are destroyed
    // first.
    std::vector<std::unique_ptr<Editor>> editors;
    std::vector<std::unique_ptr<test::RepaintCount>> counters;
    for (int index = 0; index < 8; ++index)
    {
        if (!lanes.plugin->master().laneInUse(index))
        {
            state.SkipWithError("the eight full lanes were not restored");
            return;
        }
        auto editor = std::make_unique<Editor>(lanes.lane(index), lanes.seams.services);
        editor->setInspectorLabel("Lane " + juce::String(index + 1));
        editor->stopTimer();
        editor->setVisible(true);
        counters.push_back(std::make_unique<test::RepaintCount>(*editor));
        editor->timerCallback();
        counters.back()->take();
        // Moving the pointer leaves the editor where it is on the heap, so the counter's reference
        // to it stays valid.
        editors.push_back(std::move(editor));
    }

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // One clock interval spans all eight ticks, so the result is per round, not per editor.
        for (auto& editor : editors)
            editor->timerCallback();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    int repaints = 0;
    for (const auto& counter : counters)
        repaints += counter->take();
    if (repaints != 0)
        state.SkipWithError("a refresh that found nothing changed asked for a repaint");
    // Milliseconds here, while the library's own column is in microseconds: 0.5 s over 1000 rounds
    // reads 0.5 in the label and about 500 in the column.
    const auto perRound =
        seconds * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(perRound).substr(0, 6) + " ms per round of eight ticks (target under 1), " +
                   std::to_string(repaints) + " repaints");
    for (auto& editor : editors)
        editor->setCachedComponentImage(nullptr);
}
BENCHMARK(EightEditorsIdle)->Unit(benchmark::kMicrosecond);
} // namespace
