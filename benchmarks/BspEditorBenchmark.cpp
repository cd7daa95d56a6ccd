// The BeatStep Pro pattern editor on the whole generated project: painting the piano roll with
// 64 notes and the full drum grid, and a 64-note transpose written as one batch.

#include "tests/support/BspEditorOwner.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kestrova::tamberlin;

// The framework's message thread and fonts, for views built by a benchmark.
void startFramework()
{
    static const juce::ScopedJuceInitialiser_GUI framework;
}

// The whole project with every step of SEQ 1 pattern 4 and of DRUM pattern 4 holding a note.
std::unique_ptr<test::BspEditorOwner> fullOwner(int part)
{
    startFramework();
    auto owner = std::make_unique<test::BspEditorOwner>(test::fullDraft(), part);
    BspPatternEditor::Edits notes;
    for (int step = 0; step < 64; ++step)
    {
        notes.emplace_back(BspProjectDraft::key(0, 105, 3, -1, step), 127);
        notes.emplace_back(BspProjectDraft::key(0, 104, 3, -1, step), 36 + (step * 7) % 48);
        for (int track = 0; track < 16; ++track)
            notes.emplace_back(BspProjectDraft::key(2, 105, 3, track, step), 127);
    }
    owner->editor.write(notes);
    owner->undoSteps.clear();
    owner->show(3);
    return owner;
}

void paintEach(benchmark::State& state, juce::Component& view)
{
    juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}

void BspEditorPaint(benchmark::State& state)
{
    const auto part = static_cast<int>(state.range(0));
    auto owner = fullOwner(part);
    auto& view = part == 2 ? static_cast<juce::Component&>(owner->editor.drumGrid)
                           : static_cast<juce::Component&>(owner->editor.pianoRoll);
    if (part != 2)
        owner->editor.pianoRoll.selectAll();
    paintEach(state, view);
    state.SetLabel(part == 2 ? "drum grid, 256 hits; target: under 2 ms"
                             : "piano roll, 64 notes selected; target: under 2 ms");
}
BENCHMARK(BspEditorPaint)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// Selecting all 64 notes and transposing them by a semitone (up, then down), written through the
// owner as one batch with its undo step.
void BspEditorBatchEdit(benchmark::State& state)
{
    auto owner = fullOwner(0);
    auto& roll = owner->editor.pianoRoll;
    int semitones = 1;
    for (auto _ : state)
    {
        roll.selectAll();
        roll.transpose(semitones);
        semitones = -semitones;
        if (owner->undoSteps.size() > 256)
            owner->undoSteps.clear();
    }
    state.counters["notes"] = static_cast<double>(roll.selection().size());
    state.SetLabel("64-note transpose as one batch; target: under 5 ms");
}
BENCHMARK(BspEditorBatchEdit)->Unit(benchmark::kMillisecond);

} // namespace
