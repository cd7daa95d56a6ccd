#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProjectDraft.h"

#include "tests/support/BspProjectFixture.h"

#include <benchmark/benchmark.h>

namespace
{

using kestrova::tamberlin::BspProjectDraft;

// The whole generated project as MCC writes it (about 1.6 MB, 75,000 members).
const std::string& wholeProjectText()
{
    static const auto text = kestrova::tamberlin::test::mccText(kestrova::tamberlin::test::fullBspMembers());
    return text;
}

// Reading an MCC file as the lane editor does: the timing read and the project draft with its
// index of every value.
void BspProjectImport(benchmark::State& state)
{
    const auto text = juce::String::fromUTF8(wholeProjectText().data(), (int)wholeProjectText().size());

    for (auto _ : state)
    {
        auto caches = kestrova::tamberlin::readBspProject(text, "song.beatsteppro", "");
        auto draft = BspProjectDraft::import(text, "song.beatsteppro");
        benchmark::DoNotOptimize(caches);
        benchmark::DoNotOptimize(draft);
    }

    state.counters["bytes"] = (double)wholeProjectText().size();
    state.SetLabel("target: under 1 s for the whole project");
}
BENCHMARK(BspProjectImport)->Unit(benchmark::kMillisecond);

// Exporting the whole project with a few hundred edited values spliced in.
void BspProjectExport(benchmark::State& state)
{
    auto draft = BspProjectDraft::import(std::string_view(wholeProjectText()), "song.beatsteppro");

    for (int step = 0; step < 64; ++step)
        for (int track = 0; track < 16; track += 4)
            draft.set(BspProjectDraft::key(2, 106, 7, track, step), 1 + (step * 7 + track) % 127);

    for (auto _ : state)
    {
        auto text = draft.exportText();
        benchmark::DoNotOptimize(text);
    }

    state.counters["edits"] = (double)draft.edits().size();
    state.SetLabel("target: under 100 ms for the whole project");
}
BENCHMARK(BspProjectExport)->Unit(benchmark::kMillisecond);

} // namespace
