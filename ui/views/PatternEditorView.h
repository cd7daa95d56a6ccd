#pragma once

#include "ui/look/Shortcuts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// True exactly for a Rytm grid draft: 768 characters, each '0' (off), '1' (trig) or '2'
// (accented trig). Any thread.
bool validPatternDraft(const juce::String& draft);

// The Rytm step grid: the trigs and accents of one pattern slot, twelve track rows (row 0 is
// track 12, "CB"; row 11 is track 1, "BD") of one 16-step page of 64. It edits the slot's grid
// draft and hands it back through writeDraft after every edit; it sends nothing to the device.
// Message thread.
class PatternEditorView : public juce::Component
{
public:
    static constexpr int rows = 12;
    static constexpr int columns = 16;
    static constexpr int stepsPerRow = 64;
    static constexpr int draftLength = rows * stepsPerRow;
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 32 + 25 + rows * 23 + 25;

    // The faces the step buttons have drawn, as images: a grid shows few different ones (a colour
    // per track, off, on or accented), so each is drawn by the look and feel once and copied after.
    class StepFaces
    {
    public:
        // Paints a button's face as TextButton::paintButton does, from a kept image when the
        // display's scale is a whole number.
        void paint(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down);

    private:
        struct Face
        {
            const juce::LookAndFeel* look = nullptr;
            int width = 0, height = 0, scale = 1, edges = 0;
            juce::uint32 fill = 0, text = 0, outline = 0;
            bool highlighted = false, down = false, focused = false, enabled = false;
            juce::String label;
            juce::Image image;

            bool sameAs(const Face& other) const;
        };
        std::vector<Face> faces;
    };

    // One step of the page: click selects, double-click or Return inserts or removes, Delete or
    // Backspace removes.
    class StepButton : public juce::TextButton
    {
    public:
        bool selected = false;
        std::function<void()> onActivate;
        std::function<void()> onRemove;
        // Where the face comes from; drawn afresh while none is set.
        StepFaces* faces = nullptr;

        // The button's keys (onActivate, onRemove), which its tooltip names.
        enum KeyCommand
        {
            activateKey = 1,
            removeKey = 2
        };
        static const ui::ShortcutTable& shortcuts();

        void mouseDoubleClick(const juce::MouseEvent& e) override;
        bool keyPressed(const juce::KeyPress& key) override;
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    PatternEditorView();
    ~PatternEditorView() override;

    // The stored draft of a slot (may be empty or malformed) and the place an edited draft goes.
    std::function<juce::String(int slot)> readDraft;
    std::function<void(int slot, const juce::String& draft)> writeDraft;

    // Shows a slot's draft (all off when it has none or a malformed one) on the same page;
    // slots outside 0..127 are ignored.
    void selectSlot(int slot);
    // Redraws the page's labels and buttons from the draft.
    void refresh();
    // Selects button 0..191 of the page; others are ignored.
    void selectStep(int index);
    // Inserts or removes the step of a button (removeOnly: only removes).
    void editStep(int index, bool removeOnly);
    // Applies the Accent toggle to the selected step when it is on.
    void editAccent();

    void resized() override;

    const juce::String& currentDraft() const noexcept { return draft; }
    std::optional<int> selection() const noexcept { return selectedStep; }
    int currentPage() const noexcept { return page; }
    // The draft character a button of the current page edits.
    int characterOf(int index) const noexcept;

    juce::ComboBox slotBox;
    juce::ComboBox pageBox;
    juce::ToggleButton accentButton{"Accent"};
    juce::Label hintLabel;
    juce::Label selectionLabel;
    std::array<juce::Label, rows> trackLabels;
    std::array<juce::Label, columns> stepLabels;
    std::array<StepButton, rows * columns> stepButtons;

private:
    juce::String stepName(int index) const;

    StepFaces faces;
    std::optional<int> selectedStep;
    int page = 0;
    juce::String draft;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatternEditorView)
};

} // namespace kestrova::tamberlin
