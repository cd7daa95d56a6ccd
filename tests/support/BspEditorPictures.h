#pragma once

// The BeatStep Pro pattern editor in the states its pictures show: a DRUM beat with a selected
// step, a SEQ 1 melody during a box selection with a tall velocity lane, the same with the
// transpose call-out open, and a paste refused in the status line.

#include "tests/support/BspEditorOwner.h"
#include "tests/support/MouseEvents.h"

#include <memory>

namespace kestrova::tamberlin::test
{

// An editor and its owner as one component, at the editor's real size.
class BspEditorPicture : public juce::Component
{
public:
    enum class Scene
    {
        drumBeat,
        boxSelection,
        transpose,
        refusal
    };

    static constexpr int defaultWidth = BspEditorOwner::width, defaultHeight = BspEditorOwner::height;

    explicit BspEditorPicture(Scene scene) : owner(draftFor(scene), scene == Scene::drumBeat ? 2 : 0)
    {
        setOpaque(true);
        addAndMakeVisible(owner.editor);
        setSize(defaultWidth, defaultHeight);
        auto& editor = owner.editor;
        auto& roll = editor.pianoRoll;

        if (scene == Scene::drumBeat)
        {
            owner.show(2);
            editor.drumBox.setSelectedId(4, juce::sendNotificationSync);
            editor.setSelectedStep(6);
            editor.setStatus("Project 1 | DRUM pattern 3 | Local edits | 2 values");
            editor.refresh();
            return;
        }

        editor.setVelocityHeight(scene == Scene::refusal ? 60 : 110);
        editor.refresh();
        roll.fit();

        if (scene == Scene::boxSelection)
        {
            // Pressed on an empty place and dragged over three notes, not yet released.
            const auto first = roll.noteBounds(roll.readNote(4));
            const auto last = roll.noteBounds(roll.readNote(7));
            const juce::Point<float> from(first.getX() - 16.0f, last.getY() - 12.0f);
            const juce::Point<float> to(last.getRight() + 14.0f, first.getBottom() + 10.0f);
            roll.mouseDown(mouseAt(roll, from, from));
            roll.mouseDrag(mouseAt(roll, to, from));
            editor.setStatus("Project 1 | SEQ 1 pattern 1 | Local project snapshot");
        }
        else if (scene == Scene::transpose)
        {
            roll.setSelection({8, 9, 10, 11});
            editor.setSelectedStep(8);
            editor.refresh();
            // The call-out as the roll opens it, pointing at the roll's centre, but kept by the
            // picture and not modal: a modal box takes the keyboard focus, which needs a window on
            // screen, and the picture is drawn off screen like every other.
            transposeView = std::make_unique<BspPatternEditor::PianoRoll::TransposeView>(roll);
            using View = BspPatternEditor::PianoRoll::TransposeView;
            transposeView->setSize(View::defaultWidth, View::defaultHeight);
            callOut = std::make_unique<juce::CallOutBox>(
                *transposeView, juce::Rectangle<int>((roll.getWidth() - 1) / 2, (roll.getHeight() - 1) / 2, 1, 1),
                &roll);
            editor.setStatus("Project 1 | SEQ 1 pattern 1 | Local edits | 4 values");
        }
        else
        {
            owner.clipboard.text = "QuillmarchBSPNotes1:[[0, 60, 100, 50], [2, 62, 90, 75], [5, 64, 80, 40]]";
            owner.show(0, 3);
            editor.setSelectedStep(13);
            editor.refresh();
            roll.paste();
        }
    }

    ~BspEditorPicture() override
    {
        callOut.reset();
        transposeView.reset();
        BspEditorOwner::settle();
    }

    void resized() override { owner.editor.setBounds(getLocalBounds()); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff111315)); }

    BspEditorOwner owner;
    std::unique_ptr<BspPatternEditor::PianoRoll::TransposeView> transposeView; // the transpose scene's
    std::unique_ptr<juce::CallOutBox> callOut;

private:
    static BspProjectDraft draftFor(Scene scene)
    {
        if (scene == Scene::drumBeat)
        {
            std::vector<std::pair<int, int>> hits;
            for (int step = 0; step < 16; ++step)
            {
                if (step % 4 == 0)
                    hits.emplace_back(0, step); // kick on the beats
                if (step == 4 || step == 12)
                    hits.emplace_back(1, step); // snare
                if (step % 2 == 0)
                    hits.emplace_back(2, step); // closed hat
                if (step == 14)
                    hits.emplace_back(3, step); // open hat
                if (step == 3 || step == 11 || step == 6)
                    hits.emplace_back(5, step);
                if (step == 10)
                    hits.emplace_back(8, step);
                if (step == 7 || step == 15)
                    hits.emplace_back(12, step);
            }
            return drumDraft(2, hits);
        }

        // A melody over the first page and a few notes further on.
        const int pitches[] = {60, 62, 64, 65, 62, 64, 65, 67, 69, 67, 65, 64, 62, 60, 59, 60};
        std::vector<BspNote> notes;
        for (int step = 0; step < 16; ++step)
            if (step != 3 && step != 15)
                notes.push_back({step, pitches[step], 40 + (step * 37) % 88, step % 4 == 0 ? 90 : 55});
        notes.push_back({20, 72, 100, 50});
        notes.push_back({36, 48, 80, 75});
        for (const auto& [step, pitch] : {std::pair{48, 55}, {50, 57}, {52, 60}, {55, 62}, {56, 64}, {59, 60}})
            notes.push_back({step, pitch, 70 + step % 50, 60});
        return seqDraft(0, 0, notes, 32);
    }
};

} // namespace kestrova::tamberlin::test
