// Building the copy window's preview of a full pattern: every step of 64 on all 12 Rytm tracks
// (768 hits): the window alone, and with the conversion report of a BeatStep Pro DRUM slot and of
// a Rytm slot. Target: under 5 ms.

#include "tests/support/CopyPreviewScenes.h"
#include "ui/look/BrandLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

namespace
{
using namespace kestrova::tamberlin;

void buildPreviews(benchmark::State& state, const std::vector<TransferTrack>& destination,
                   const PatternCopyView::PreviewOrCopy& preview, int slotCount)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    BrandLookAndFeel look;
    juce::Component window;
    window.setLookAndFeel(&look);
    const auto pattern = test::fullRytmPattern();

    const auto started = std::clock();
    for (auto _ : state)
    {
        auto view =
            std::make_unique<PatternCopyView>(pattern, destination, "Lane 2", "Cue at bar 1.00", slotCount, 0, preview);
        window.addChildComponent(*view);
        if (!view->copyButton.isEnabled())
        {
            state.SkipWithError(view->preview.getText().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(view->preview.getTotalNumChars());
        window.removeChildComponent(view.get());
    }
    // In the label, as counters print thousands with a "k".
    const auto cpuSeconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    const auto perBuild =
        cpuSeconds * 1.0e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    char figure[64];
    std::snprintf(figure, sizeof(figure), "%.2f ms CPU per preview; target: under 5 ms", perBuild);
    state.SetLabel(figure);
    window.setLookAndFeel(nullptr);
}

// The window's own work, with a report text given at once: the default mapping, one row per
// track with its boxes, the mapping warnings and the layout.
void CopyPreviewView(benchmark::State& state)
{
    buildPreviews(
        state, test::bspDestinationTracks(),
        [](int, const std::vector<int>&, bool) { return juce::String("768 notes copied"); }, 16);
}
BENCHMARK(CopyPreviewView)->Unit(benchmark::kMillisecond);

// With the conversion a BeatStep Pro destination previews: the pattern written into a preview draft.
void CopyPreviewToBsp(benchmark::State& state)
{
    const auto calls = std::make_shared<test::CopyCalls>();
    buildPreviews(state, test::bspDestinationTracks(), test::bspPreview(test::fullRytmPattern(), calls), 16);
}
BENCHMARK(CopyPreviewToBsp)->Unit(benchmark::kMillisecond);

// With the conversion a Rytm destination previews: the conversion script there and back.
void CopyPreviewToRytm(benchmark::State& state)
{
    const auto calls = std::make_shared<test::CopyCalls>();
    buildPreviews(state, rytmTransferTracks(), test::rytmPreview(test::fullRytmPattern(), calls), 128);
}
BENCHMARK(CopyPreviewToRytm)->Unit(benchmark::kMillisecond);

} // namespace
