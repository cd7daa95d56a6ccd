// Painting the arranger with 256 cues, and the Rytm step grid with every step on, into an image
// at their default sizes. Target: under 2 ms per paint.

#include "tests/support/TestSeams.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/PatternEditorView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

namespace
{
using namespace kestrova::tamberlin;

template <typename View> void paintInto(benchmark::State& state, View& view)
{
    juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    const auto started = std::clock();
    for (auto _ : state)
    {
        juce::Graphics g(image);
        view.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
    // In the label, as counters print thousands with a "k".
    const auto cpuSeconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    const auto perPaint =
        cpuSeconds * 1.0e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::to_string(static_cast<long long>(std::llround(perPaint))) + " us CPU per paint");
}

void ArrangerPaint256Cues(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    BrandLookAndFeel look;
    test::TestServices seams;
    ArrangerView view(seams.services);
    view.setLookAndFeel(&look);
    view.setSize(ArrangerView::defaultWidth, ArrangerView::defaultHeight);
    // 256 cues a beat apart, all in view, with names, both markers and the play position.
    Arrangement song;
    for (int i = 0; i < 256; ++i)
        song.cues[song.count++] = {static_cast<double>(i), i % 128};
    view.setArrangement(song);
    view.setNames(R"({"A01": "Intro", "A02": "Verse", "B01": "Chorus"})");
    view.setVisibleRange(0.0, 64.0);
    view.setStartBar(2);
    view.setStopBar(60);
    view.setPlayhead(100.0);
    view.select(100);
    paintInto(state, view);
    view.setLookAndFeel(nullptr);
}
BENCHMARK(ArrangerPaint256Cues)->Unit(benchmark::kMicrosecond);

void ArrangerPaintFullStepGrid(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    BrandLookAndFeel look;
    PatternEditorView grid;
    grid.setLookAndFeel(&look);
    grid.setSize(PatternEditorView::defaultWidth, PatternEditorView::defaultHeight);
    auto draft = juce::String::repeatedString("12", PatternEditorView::draftLength / 2);
    grid.readDraft = [&](int) { return draft; };
    grid.selectSlot(3);
    grid.selectStep(37);
    paintInto(state, grid);
    grid.setLookAndFeel(nullptr);
}
BENCHMARK(ArrangerPaintFullStepGrid)->Unit(benchmark::kMicrosecond);
} // namespace
