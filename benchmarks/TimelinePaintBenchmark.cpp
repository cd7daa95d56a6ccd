// Painting the master window's overview, 1120 pixels wide, over eight full lanes (256 cues each,
// a timing record for every slot, pattern names), the first selected with its lane editor cached,
// both markers set and the host playing, into an image: its timeline (the ruler and every lane's
// strip; target under 4 ms per paint), and the whole overview with the rows' controls.

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneCommands.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/FullLanesState.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/master/Overview.h"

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

void paintOverview(benchmark::State& state, bool withControls)
{
    // Never destroyed: the framework must outlive every static that the benchmark library ends.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize(framework);

    const auto folder = test::uniqueTemporaryFolder("timeline-paint-benchmark");
    {
        const test::ScopedVariable config{"XDG_CONFIG_HOME",
                                          folder.getChildFile("config").getFullPathName().toRawUTF8()};
        const test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                          folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
        const ScopedInProcessMidi ports;
        auto plugin = std::make_unique<Processor>();
        plugin->prepareToPlay(48000.0, 512);
        const auto saved = test::fullLanesState(0);
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        auto& master = plugin->master();
        for (int lane = 0; lane < 8; ++lane)
        {
            master.lane(lane).rytmStore().setPatternNames(R"({"A01": "Intro", "A02": "Verse", "B01": "Chorus"})");
            master.lane(lane).setDelayedStart(true, 3);
            master.lane(lane).commands().setSongStopBar(60);
        }
        test::EngineHooks::setHostPosition(master.lane(0), 70.0);

        test::TestServices seams;
        BrandLookAndFeel look;
        {
            Editor editor(master.lane(0), seams.services);
            editor.setSize(Editor::defaultWidth, Editor::defaultHeight);
            editor.setInspectorLabel("Lane 1");
            editor.arranger().select(5);

            SharedTimeline timeline;
            timeline.viewStartBar = 0.0;
            timeline.viewEndBar = 16.0;
            timeline.cursorBar = 9.0;
            LiveLinkState live;
            Overview::Owner owner;
            owner.selectLane = [](int) {};
            owner.selectedLane = [] { return 0; };
            owner.cachedEditor = [&editor](int lane) { return lane == 0 ? &editor : nullptr; };
            Overview overview(master, timeline, live, owner);
            overview.setLookAndFeel(&look);
            overview.setSize(1120, 30 + 148 * 8);
            overview.sync();

            juce::Image image(juce::Image::ARGB, overview.getWidth(), overview.getHeight(), true);
            const auto started = std::clock();
            for (auto _ : state)
            {
                juce::Graphics g(image);
                if (withControls)
                    overview.paintEntireComponent(g, true);
                else
                    overview.paint(g);
                benchmark::DoNotOptimize(image.getPixelAt(400, 100));
            }
            // In the label, as counters print thousands with a "k".
            const auto cpuSeconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
            const auto perPaint =
                cpuSeconds * 1.0e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
            state.SetLabel(std::to_string(static_cast<long long>(std::llround(perPaint))) + " us CPU per paint");
            overview.setLookAndFeel(nullptr);
        }
        plugin.reset();
    }
    folder.deleteRecursively();
}

void TimelinePaint(benchmark::State& state)
{
    paintOverview(state, false);
}
BENCHMARK(TimelinePaint)->Unit(benchmark::kMicrosecond);

void TimelinePaintWithRows(benchmark::State& state)
{
    paintOverview(state, true);
}
BENCHMARK(TimelinePaintWithRows)->Unit(benchmark::kMicrosecond);

} // namespace
