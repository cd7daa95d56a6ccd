// The master window over eight full lanes (256 cues, a draft in every slot, pattern names each):
// opening it as the host does (createEditor to the first full paint at the default size; target
// under 150 ms), its 10 Hz refresh when nothing changed (target under 200 us per tick, and no
// repaint asked for), and its 10 Hz refresh while the host plays (target under 1 ms per tick,
// repainting under 5% of the window: the play line's strips and the song position).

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
#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace kestrova::tamberlin;

// The plug-in over the eight full lanes, with the framework that its window needs; null, and
// the benchmark skipped, when the saved state did not fill every lane.
std::unique_ptr<test::FullLanesPlugin> fullLanes(benchmark::State& state)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);
    auto lanes = std::make_unique<test::FullLanesPlugin>("master-window-benchmark");
    if (lanes->full())
        return lanes;
    state.SkipWithError("the full lanes were not restored");
    return nullptr;
}

// The master window over the lanes, shown, its lower editor open or closed; no timer of its own
// runs, so that only the benchmark refreshes it.
std::unique_ptr<MasterEditor> shownWindow(test::FullLanesPlugin& lanes, bool lowerEditor)
{
    auto window = std::make_unique<MasterEditor>(*lanes.plugin, InstrumentLibrary(lanes.folder.getChildFile("library")),
                                                 lanes.seams.services);
    window->stopTimer();
    if (lowerEditor)
    {
        window->toggleDetails();
        if (auto* editor = window->currentEditor())
            editor->stopTimer();
    }
    window->setVisible(true);
    return window;
}

void EditorOpen(benchmark::State& state)
{
    const auto lanes = fullLanes(state);
    if (lanes == nullptr)
        return;
    juce::Image image(juce::Image::ARGB, MasterEditor::defaultWidth, MasterEditor::defaultHeight, true);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            std::unique_ptr<juce::AudioProcessorEditor> window(lanes->plugin->createEditor());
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
    const auto lanes = fullLanes(state);
    if (lanes == nullptr)
        return;
    const auto shown = shownWindow(*lanes, true);
    auto& window = *shown;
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

// A host that plays at 120 BPM in 4/4 and reports its position as a DAW's play head does.
class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setPpqPosition(ppq);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        return info;
    }
    double ppq = 0.0;
};

void PlayingRefresh(benchmark::State& state)
{
    const auto lanes = fullLanes(state);
    if (lanes == nullptr)
        return;
    PlayingHead head;
    lanes->plugin->setPlayHead(&head);
    juce::AudioBuffer<float> audio(2, 512);
    juce::MidiBuffer midi;
    // One block of the host a tenth of a second on: 0.2 quarter notes at 120 BPM.
    const auto hostPlaysOn = [&]
    {
        head.ppq += 0.2;
        midi.clear();
        lanes->plugin->processBlock(audio, midi);
    };

    const auto shown = shownWindow(*lanes, false);
    auto& window = *shown;
    hostPlaysOn();
    window.timerCallback();
    test::RepaintCount repainted(window);

    double seconds = 0.0;
    juce::int64 pixels = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        hostPlaysOn();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        window.timerCallback();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        pixels += test::RepaintCount::pixelsOf(repainted.takeArea());
        state.ResumeTiming();
    }
    lanes->plugin->setPlayHead(nullptr);
    const auto ticks = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto perTick = seconds * 1e6 / ticks;
    const auto area = static_cast<double>(pixels) / ticks;
    const auto share = area * 100.0 / (static_cast<double>(window.getWidth()) * window.getHeight());
    if (area <= 0.0)
        state.SkipWithError("a tick of a playing host repainted nothing");
    state.SetLabel(std::to_string(perTick).substr(0, 6) + " us per tick (target under 1000), " +
                   std::to_string(static_cast<juce::int64>(area)) + " pixels repainted per tick, " +
                   std::to_string(share).substr(0, 5) + "% of the window (target under 5)");
    window.setCachedComponentImage(nullptr);
}
BENCHMARK(PlayingRefresh)->Unit(benchmark::kMicrosecond);
} // namespace
