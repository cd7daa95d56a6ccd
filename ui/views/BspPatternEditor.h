#pragma once

#include "ui/look/Shortcuts.h"
#include "ui/views/BspNotesText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

// The Pattern Editor page of a BeatStep Pro lane: one pattern of one part (SEQ 1, SEQ 2 or DRUM)
// of the lane group's project draft, value by value, addressed by project keys
// (BspProjectDraft::key). It keeps no values of its own: every value is read and written through
// the callbacks its owner binds, which hold the draft, its undo steps and the transfers. It
// shows a drum grid for DRUM and a piano roll for the SEQ parts. Message thread only; the
// owner's timer calls setStatus and refresh, and a refresh that finds nothing changed repaints
// nothing.
class BspPatternEditor : public juce::Component
{
public:
    using Edits = std::vector<std::pair<juce::String, int>>;

    static constexpr int seq1Part = 0, seq2Part = 1, drumPart = 2;
    static constexpr int divisionParam = 98, lengthParam = 99, tripletParam = 101, pitchParam = 104, noteOnParam = 105,
                         velocityParam = 106, gateParam = 107;

    // The colour of a part's row: SEQ 1 green, SEQ 2 yellow, DRUM violet.
    static juce::Colour partColour(int part);

    // The sixteen drum tracks by the sixteen steps of the editor's page. A click selects a track
    // and step for the per-step controls; double-click or Return toggles the note, Delete clears.
    class DrumGrid : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit DrumGrid(BspPatternEditor& editor);

        struct Cell
        {
            int track = 0;  // 0..15
            int column = 0; // 0..15, the step on the shown page
        };

        // The cell under a point of the cell area (the name column and the header hold none);
        // points beyond the last row or column count as the last.
        std::optional<Cell> cellAt(juce::Point<float> point) const;
        // The outline of a cell.
        juce::Rectangle<float> cellBounds(int track, int column) const;
        float rowHeight() const noexcept { return static_cast<float>(getHeight()) / 17.0f; }
        float columnWidth() const noexcept { return static_cast<float>(getWidth() - nameWidth) / 16.0f; }

        // What the grid shows, read afresh; refresh repaints only when it changed.
        std::vector<int> shownState() const;

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;
        bool keyPressed(const juce::KeyPress& key) override;

        // The grid's keys: Return toggles the current cell's note, Delete and Backspace clear it.
        enum KeyCommand
        {
            toggleKey = 1,
            clearKey = 2
        };
        static const ui::ShortcutTable& shortcuts();

        static constexpr int nameWidth = 74;

    private:
        void select(const Cell& cell);
        // Writes a note-on value at the editor's current position; on toggles it.
        void setCurrent(bool toggle);

        BspPatternEditor& owner;
    };

    // The notes of SEQ 1 or SEQ 2 (at most one note per step, 64 steps): the editor's page of
    // sixteen steps against a scrollable, zoomable column of pitches, with a velocity lane
    // underneath. It keeps only view and selection state.
    class PianoRoll : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        using Note = BspNote;

        // The call-out panel that transposes the selected notes by a chosen number of semitones.
        class TransposeView : public juce::Component
        {
        public:
            static constexpr int defaultWidth = 280, defaultHeight = 116;

            explicit TransposeView(PianoRoll& roll);

            // Transposes the roll's selection when the roll still exists and editing is allowed,
            // then closes the enclosing call-out box.
            void commit(int semitones);
            void resized() override;

            juce::Component::SafePointer<PianoRoll> roll;
            juce::Label label{{}, "Transpose by semitones"};
            juce::Slider amount;
            juce::TextButton downButton{"Down"};
            juce::TextButton upButton{"Up"};
        };

        static constexpr int keyboardWidth = 52, noteLeft = 54, headerHeight = 22;
        static constexpr juce::uint32 backgroundArgb = 0xff191c20;

        explicit PianoRoll(BspPatternEditor& editor);
        ~PianoRoll() override;

        // Geometry of the current size and the editor's saved lane height.
        int laneHeight() const;
        float noteAreaHeight() const;
        float rowHeight() const;
        float columnWidth() const;
        int columnAt(float x) const;
        int pitchAt(float y) const;
        int velocityAt(float y) const;
        juce::Rectangle<float> noteBounds(const Note& note) const;
        juce::Rectangle<float> noteArea() const;

        int value(int param, int step) const;
        bool holdsNote(int step) const;
        Note readNote(int step) const;
        // The selected steps that still hold a note, ascending.
        std::vector<Note> selectedNotes() const;

        // Fits the pitch view to the pattern's notes.
        void fit();
        // Moves notes by steps and semitones as one batch: each note leaves its step and lands
        // on its target, overwriting a note there that is not moved; the targets become the
        // selection. Writes nothing when a target would leave steps 0..63 or pitches 0..127.
        void moveNotes(const std::vector<Note>& notes, int stepDelta, int pitchDelta);

        // Commands of the shortcuts and the context menu; each writes one batch.
        bool copy();
        void removeSelection();
        // Reads the clipboard through the editor's seam and pastes its notes at the current step.
        void paste();
        // Pastes clipboard text at the current step; other text pastes nothing and says so.
        void pasteText(const juce::String& text);
        // Writes notes at start + offset, overwriting notes there; refused (nothing written)
        // when a note would land past step 64.
        void pasteNotes(const std::vector<Note>& notes, int startStep);
        void duplicate();
        void selectAll();
        void transpose(int semitones);
        void showTranspose();
        // Reads the clipboard (for Paste's state), then opens the context menu.
        void showMenu();
        // Carries out an item of the context menu.
        void performMenuItem(int id);

        // Takes the editor's part and pattern; another one empties the selection and ends drags.
        void showPattern(int identity);
        int pattern() const noexcept { return shownPattern; }

        // What the roll shows, read afresh; refresh repaints only when it changed.
        std::vector<int> shownState() const;

        const std::set<int>& selection() const noexcept { return selected; }
        void setSelection(std::set<int> steps);
        int top() const noexcept { return topPitch; }
        int range() const noexcept { return pitchRange; }
        bool isMoving() const noexcept { return moving; }
        bool isBoxSelecting() const noexcept { return boxSelecting; }
        bool isDraggingVelocity() const noexcept { return velocityDragging; }
        bool isDraggingDivider() const noexcept { return dividerDragging; }
        juce::Rectangle<float> selectionBox() const noexcept { return box; }
        int movedSteps() const noexcept { return dragStepDelta; }
        int movedPitches() const noexcept { return dragPitchDelta; }
        int draggedVelocity() const noexcept { return velocityValue; }

        void mouseMove(const juce::MouseEvent& event) override;
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
        void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
        void paint(juce::Graphics& g) override;
        bool keyPressed(const juce::KeyPress& key) override;

        enum MenuItem
        {
            copyItem = 1,
            cutItem = 2,
            pasteItem = 3,
            duplicateItem = 4,
            selectAllItem = 5,
            deleteItem = 6,
            transposeItem = 7,
            undoItem = 8
        };

        // The commands of the keys that are no menu item: the selected notes' pitches up or down
        // by a semitone or an octave.
        enum KeyCommand
        {
            semitoneUpKey = 101,
            semitoneDownKey = 102,
            octaveUpKey = 103,
            octaveDownKey = 104
        };

        // The roll's keys: the key handler runs them and the menu names them ("Copy   ⌘C" on
        // macOS, "Copy   Ctrl+C" elsewhere). A menu item's key runs that item.
        static const ui::ShortcutTable& shortcuts();

    private:
        juce::String keyOf(int param, int step) const;
        int firstShownStep() const;
        void endDrags();
        void paintNote(juce::Graphics& g, const Note& note, int column, bool selectedNote, int velocity) const;

        BspPatternEditor& owner;
        int topPitch = 72;
        int pitchRange = 24;
        int shownPattern = -1;
        int dragStartStep = 0, dragStartPitch = 0, dragStepDelta = 0, dragPitchDelta = 0;
        bool moving = false, boxSelecting = false, velocityDragging = false, dividerDragging = false;
        int dividerStartHeight = 0, dragStartY = 0, velocityStart = 0, velocityValue = 0;
        std::set<int> selected;
        std::set<int> boxBase;
        std::vector<Note> dragNotes;
        juce::Point<float> boxStart;
        juce::Rectangle<float> box;
    };

    BspPatternEditor();
    ~BspPatternEditor() override;

    // Callbacks, set by the owner. Whenever canEdit can return true, readValue and writeValue
    // must be set.
    std::function<bool()> canEdit;                                      // empty: not editable
    std::function<bool()> canExport;                                    // empty: true
    std::function<int(const juce::String& key)> readValue;              // the draft's value of a key
    std::function<void(const juce::String& key, int value)> writeValue; // one edit
    std::function<void(const Edits& values)> writeValues;               // a batch taken as one undo step
    std::function<void()> importProject;
    std::function<void()> exportProject;
    std::function<void()> undo;
    std::function<void()> readPattern;
    std::function<void()> writePattern;
    std::function<void()> cancelTransfer;
    std::function<bool()> isBusy; // a transfer of the lane group runs; empty: false
    std::function<void(int height)> onVelocityHeightChanged;
    std::function<void(juce::String message)> showStatus; // refusals of paste and transpose
    // The clipboard seam: the text goes to done now or later; defaults to the system clipboard.
    std::function<void(std::function<void(const juce::String& text)> done)> readClipboard;
    std::function<void(juce::String text)> writeClipboard;
    // The menu seam: shows a menu attached to a component, with the item of id highlightedItem
    // highlighted as it opens (0: none), and hands the chosen id (0 when dismissed) to chosen,
    // later; defaults to the framework's pop-up menus.
    std::function<void(const juce::PopupMenu& menu, juce::Component& attachedTo, int highlightedItem,
                       std::function<void(int)> chosen)>
        presentMenu;

    // The single-value edit of a control, at the pattern or at the current step and drum track.
    void change(int param, int value, bool perStep);
    void setPart(int newPart);
    // Shows the lane's draft summary, or a message, in the status line.
    void setStatus(const juce::String& summary);
    // Brings every control up to date from the callbacks.
    void refresh();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    int part() const noexcept { return shownPart; }
    int pattern() const { return patternBox.getSelectedId() - 1; }
    int page() const { return pageBox.getSelectedId() - 1; }
    // The drum track of the DRUM part, -1 for the SEQ parts.
    int drumTrack() const { return shownPart == drumPart ? drumBox.getSelectedId() - 1 : -1; }
    int selectedStep() const noexcept { return selectedColumn; }
    void setSelectedStep(int column);
    // The current step of the pattern: page × 16 + selected step.
    int currentStep() const { return page() * 16 + selectedColumn; }
    int velocityHeight() const noexcept { return laneHeight; }
    void setVelocityHeight(int height) { laneHeight = height; }
    bool editable() const { return canEdit && canEdit(); }
    int fittedPattern() const noexcept { return lastFitted; }

    // The key of a value at the shown pattern: pattern-wide, or per step at a drum track (-1 for
    // none) and step.
    juce::String keyOf(int param, int track, int step) const;
    int read(const juce::String& key) const { return readValue ? readValue(key) : 0; }
    // Hands edits to writeValues as one batch, or to writeValue one by one when it is empty.
    void write(const Edits& values);
    void report(const juce::String& message);
    // The label font of the window's look, at a height.
    juce::Font font(float height) const;

    DrumGrid drumGrid{*this};
    PianoRoll pianoRoll{*this};
    juce::TextButton fitButton{"Fit notes"};
    juce::TextButton menuButton{"..."};
    juce::ComboBox patternBox, pageBox, drumBox, divisionBox;
    juce::Slider lengthSlider, noteSlider, velocitySlider, gateSlider;
    juce::ToggleButton tripletToggle{"Triplet"};
    juce::ToggleButton noteOnToggle{"Note on"};
    juce::TextButton readButton{"Read BSP"};
    juce::TextButton writeButton{"Write BSP"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton importButton{"Import MCC project..."};
    juce::TextButton exportButton{"Export new project..."};
    juce::TextButton undoButton{"Undo"};
    juce::Label projectLabel{{}, "Project 1"};
    juce::Label statusLabel;
    juce::Label selectionLabel;
    juce::Label helpLabel;
    juce::Label lengthLabel{{}, "Length"};
    juce::Label noteLabel{{}, "MIDI note"};
    juce::Label velocityLabel{{}, "Velocity"};
    juce::Label gateLabel{{}, "Gate %"};

private:
    void buildControls();
    void showProjectMenu();
    // Repaints the grid or the roll when what it shows changed since the last refresh.
    void repaintIfChanged();

    int shownPart = seq1Part;
    int selectedColumn = 0;
    int lastFitted = -1;
    int laneHeight = 30;
    std::vector<int> drumShown, rollShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BspPatternEditor)
};

} // namespace kestrova::tamberlin
