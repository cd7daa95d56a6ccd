// The piano roll's commands: shortcuts, context menu, the notes clipboard and transposition.

#include "ui/views/BspPatternEditor.h"

#include "ui/seams/WindowGuard.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
const juce::String pasteRefusal = "Not enough steps to paste here. Select an earlier step.";
const juce::String clipboardRefusal = "Nothing pasted: the clipboard holds no BSP notes.";
const juce::String transposeRefusal = "Transpose would exceed the MIDI note range. Choose a smaller amount.";

// The prefix is built from its data and size, so it needs no closing zero. Only the start of the
// text is compared; whether the rest reads as notes is decided by readBspNotesText when pasting.
bool startsWithPrefix(const juce::String& text)
{
    return text.startsWith(juce::String(bspNotesPrefix.data(), bspNotesPrefix.size()));
}
} // namespace

// Returns whether there was a selection to copy. Cut relies on this, and removes nothing when the
// result is false.
bool BspPatternEditor::PianoRoll::copy()
{
    const auto notes = selectedNotes();

    if (notes.empty())
        return false;

    if (owner.writeClipboard)
        owner.writeClipboard(bspNotesText(notes));

    return true;
}

void BspPatternEditor::PianoRoll::removeSelection()
{
    // A note is removed by setting its note-on value to 0. Its pitch, velocity and gate values are
    // not written here. All the steps go into one write.
    Edits edits;

    for (const auto& note : selectedNotes())
        edits.emplace_back(keyOf(noteOnParam, note.step), 0);

    owner.write(edits);
    // The removed steps hold no notes any more, so the selection is emptied before the refresh
    // shows the result.
    selected.clear();
    owner.refresh();
}

// Asks for the clipboard's text and returns; the notes are written by pasteText, from the
// callback. The pattern shown now is captured by value, so the callback can compare it with the
// one shown when the text arrives.
void BspPatternEditor::PianoRoll::paste()
{
    if (!owner.readClipboard)
        return;

    // The text may come later: it lands only while the roll shows the pattern it was asked for.
    owner.readClipboard(ui::whileAlive(*this,
                                       [asked = shownPattern](PianoRoll& roll, const juce::String& text)
                                       {
                                           if (roll.shownPattern == asked && roll.owner.editable())
                                               roll.pasteText(text);
                                       }));
}

void BspPatternEditor::PianoRoll::pasteText(const juce::String& text)
{
    // An empty result means that the text could not be read as notes, and is reported. A readable
    // text without notes gets past this point, and pasteNotes then leaves pattern and selection as
    // they are.
    const auto notes = readBspNotesText(text);

    if (!notes)
    {
        owner.report(clipboardRefusal);
        return;
    }

    pasteNotes(*notes, owner.currentStep());
}

// Writes the notes with their steps taken as offsets from startStep. It is all or nothing: one
// note outside steps 0 to 63 refuses the whole paste, before the selection or the pattern is
// touched. With startStep 60, offsets 0 and 3 fit on 60 and 63, while an offset of 4 would need
// step 64.
void BspPatternEditor::PianoRoll::pasteNotes(const std::vector<Note>& notes, int startStep)
{
    if (notes.empty())
        return;

    for (const auto& note : notes)
        if (startStep + note.step > 63 || startStep + note.step < 0)
        {
            owner.report(pasteRefusal);
            return;
        }

    Edits edits;
    // The pasted notes become the new selection, so a following transpose, cut or duplicate acts
    // on them.
    selected.clear();

    for (const auto& note : notes)
    {
        const auto target = startStep + note.step;
        // Each target step gets all four values, so a note already there is replaced and leaves no
        // velocity or gate behind. Steps between the pasted notes are not written and keep their
        // notes.
        edits.emplace_back(keyOf(pitchParam, target), note.pitch);
        edits.emplace_back(keyOf(noteOnParam, target), 127);
        edits.emplace_back(keyOf(velocityParam, target), note.velocity);
        edits.emplace_back(keyOf(gateParam, target), note.gate);
        selected.insert(target);
    }

    owner.write(edits);
    owner.refresh();
}

// Places a copy of the selection directly after its last step, without using the clipboard. Notes
// on steps 4 and 6 become offsets 0 and 2 and are pasted from step 7, so they land on 7 and 9. A
// copy that would run past step 63 is refused by pasteNotes.
void BspPatternEditor::PianoRoll::duplicate()
{
    auto notes = selectedNotes();

    if (notes.empty())
        return;

    // The front and back notes are taken as the first and last steps, which needs selectedNotes to
    // give the notes in step order. Both are read before the loop below changes the steps.
    const auto first = notes.front().step;
    const auto after = notes.back().step + 1;

    for (auto& note : notes)
        note.step -= first;

    pasteNotes(notes, after);
}

void BspPatternEditor::PianoRoll::selectAll()
{
    selected.clear();

    for (int step = 0; step < 64; ++step)
        if (holdsNote(step))
            selected.insert(step);

    repaint();
}

// Moves the selection by an exact amount or not at all. With a highest pitch of 120, 7 semitones
// reach 127 and are accepted, while 8 are refused with a message. The arrow keys shorten the move
// instead; see keyPressed.
void BspPatternEditor::PianoRoll::transpose(int semitones)
{
    const auto notes = selectedNotes();

    if (notes.empty())
        return;

    for (const auto& note : notes)
        if (note.pitch + semitones < 0 || note.pitch + semitones > 127)
        {
            owner.report(transposeRefusal);
            return;
        }

    moveNotes(notes, 0, semitones);
    owner.refresh();
}

void BspPatternEditor::PianoRoll::showTranspose()
{
    auto view = std::make_unique<TransposeView>(*this);
    view->setSize(TransposeView::defaultWidth, TransposeView::defaultHeight);
    // The call-out takes ownership of the view. Its target is a single pixel in the middle of the
    // roll, given in the roll's own coordinates because the roll is passed as the parent.
    juce::CallOutBox::launchAsynchronously(std::move(view), {(getWidth() - 1) / 2, (getHeight() - 1) / 2, 1, 1}, this);
}

void BspPatternEditor::PianoRoll::showMenu()
{
    if (!owner.editable() || !owner.readClipboard || !owner.presentMenu)
        return;

    // Paste's state needs the clipboard's text; the menu opens when it is there.
    owner.readClipboard(ui::whileAlive(*this,
                                       [asked = shownPattern](PianoRoll& roll, const juce::String& text)
                                       {
                                           // The pattern or the editable state may have changed
                                           // while the text was on its way, so both are checked
                                           // again. The same check follows once more when an item
                                           // is chosen, since the menu can stay open for long.
                                           if (roll.shownPattern != asked || !roll.owner.editable())
                                               return;

                                           // Taken when the menu is built: the items that act on
                                           // the selection are enabled only if it holds a note.
                                           const bool any = !roll.selectedNotes().empty();
                                           const auto keyText = [](int item)
                                           { return ui::shortcutText(shortcuts(), item, ui::ShortcutStyle::glyphs); };
                                           juce::PopupMenu menu;
                                           menu.addItem(copyItem, "Copy   " + keyText(copyItem), any);
                                           menu.addItem(cutItem, "Cut   " + keyText(cutItem), any);
                                           // Enabled by the prefix alone. Choosing it reads the
                                           // clipboard again, so the paste can still be refused if
                                           // the text has changed or its notes cannot be read.
                                           menu.addItem(pasteItem, "Paste   " + keyText(pasteItem),
                                                        startsWithPrefix(text));
                                           menu.addItem(duplicateItem, "Duplicate   " + keyText(duplicateItem), any);
                                           menu.addSeparator();
                                           menu.addItem(transposeItem, "Transpose...", any);
                                           menu.addItem(selectAllItem, "Select all   " + keyText(selectAllItem));
                                           menu.addItem(deleteItem, "Delete", any);
                                           menu.addSeparator();
                                           menu.addItem(undoItem, "Undo   " + keyText(undoItem));
                                           roll.owner.presentMenu(menu, roll, copyItem,
                                                                  ui::whileAlive(roll,
                                                                                 [asked](PianoRoll& alive, int item)
                                                                                 {
                                                                                     // Item 0 is what a JUCE menu gives when it is
                                                                                     // dismissed without a choice.
                                                                                     if (item != 0 &&
                                                                                         alive.shownPattern == asked &&
                                                                                         alive.owner.editable())
                                                                                         alive.performMenuItem(item);
                                                                                 }));
                                       }));
}

// Runs a command by its id, for the menu and the keys alike. It does not check that the editor is
// editable; both callers do so first.
void BspPatternEditor::PianoRoll::performMenuItem(int id)
{
    switch (id)
    {
    case copyItem:
        copy();
        break;
    case cutItem:
        // The copy comes first because it reads the notes that the removal then clears.
        if (copy())
            removeSelection();
        break;
    case pasteItem:
        paste();
        break;
    case duplicateItem:
        duplicate();
        break;
    case selectAllItem:
        selectAll();
        break;
    case deleteItem:
        removeSelection();
        break;
    case transposeItem:
        showTranspose();
        break;
    case undoItem:
        if (owner.undo)
            owner.undo();
        owner.refresh();
        break;
    default:
        break;
    }
}

// One table serves both key handling and the key names in the menu, so the two cannot drift apart.
// It is built on the first call and kept, which makes the returned reference lasting.
const ui::ShortcutTable& BspPatternEditor::PianoRoll::shortcuts()
{
    using K = juce::KeyPress;
    constexpr int command = juce::ModifierKeys::commandModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    static const ui::ShortcutTable table{
        {selectAllItem, 'A', command, 0, "A"},
        {copyItem, 'C', command, 0, "C"},
        {duplicateItem, 'D', command, 0, "D"},
        {pasteItem, 'V', command, 0, "V"},
        {cutItem, 'X', command, 0, "X"},
        {undoItem, 'Z', command, shift, "Z"},
        {deleteItem, K::deleteKey, 0, 0, "Delete"},
        {deleteItem, K::backspaceKey, 0, 0, "Backspace"},
        {semitoneUpKey, K::upKey, 0, shift, "Up"},
        {octaveUpKey, K::upKey, shift, 0, "Up"},
        {semitoneDownKey, K::downKey, 0, shift, "Down"},
        {octaveDownKey, K::downKey, shift, 0, "Down"},
    };
    return table;
}

// While the editor is not editable no key is taken, not even copy. A returned false lets JUCE
// offer the key to the parent components.
bool BspPatternEditor::PianoRoll::keyPressed(const juce::KeyPress& key)
{
    if (!owner.editable())
        return false;

    const auto command = ui::commandFor(shortcuts(), key);
    if (!command)
        return false;

    // 0 marks a command that is not a pitch move; such commands share the menu's path and count as
    // handled even if they had nothing to act on.
    const auto delta = *command == semitoneUpKey     ? 1
                       : *command == semitoneDownKey ? -1
                       : *command == octaveUpKey     ? 12
                       : *command == octaveDownKey   ? -12
                                                     : 0;
    if (delta == 0)
    {
        performMenuItem(*command);
        return true;
    }

    const auto notes = selectedNotes();
    if (notes.empty())
        return false;

    // Needs at least one note, since both iterators are dereferenced below; the check above
    // ensures it.
    const auto [low, high] =
        std::minmax_element(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.pitch < b.pitch; });
    // The move is cut to the room left, by one amount for all notes, so the intervals between them
    // stay. With pitches 60 and 120, an octave up becomes 7 semitones; with the top note at 127 it
    // becomes 0.
    moveNotes(notes, 0, std::clamp(delta, -low->pitch, 127 - high->pitch));
    owner.refresh();
    return true;
}

BspPatternEditor::PianoRoll::TransposeView::TransposeView(PianoRoll& transposed) : roll(&transposed)
{
    setName("Transpose selected BSP notes");
    setTitle("Transpose selected BSP notes");
    amount.setTitle("Transpose semitones");
    amount.setSliderStyle(juce::Slider::IncDecButtons);
    amount.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 70, 28);
    // The amount is always positive; the Down and Up buttons supply the sign. 127 is the widest
    // distance between two MIDI notes.
    amount.setRange(1.0, 127.0, 1.0);
    amount.setValue(1.0, juce::dontSendNotification);
    amount.setIncDecButtonsMode(juce::Slider::incDecButtonsNotDraggable);
    downButton.setTitle("Down");
    upButton.setTitle("Up");
    label.setJustificationType(juce::Justification::centredLeft);

    if (roll != nullptr)
        label.setFont(roll->owner.font(15.0f));

    downButton.onClick = [this] { commit(-static_cast<int>(amount.getValue())); };
    upButton.onClick = [this] { commit(static_cast<int>(amount.getValue())); };

    for (auto* child : std::initializer_list<juce::Component*>{&label, &amount, &downButton, &upButton})
        addAndMakeVisible(child);
}

// The call-out can outlast the roll or its editable state, so both are checked at the click. The
// box closes even if the transposition is refused.
void BspPatternEditor::PianoRoll::TransposeView::commit(int semitones)
{
    if (auto* alive = roll.getComponent(); alive != nullptr && alive->owner.editable())
        alive->transpose(semitones);

    if (auto* callOut = findParentComponentOfClass<juce::CallOutBox>())
        callOut->dismiss();
}

void BspPatternEditor::PianoRoll::TransposeView::resized()
{
    auto area = getLocalBounds().reduced(12);
    label.setBounds(area.removeFromTop(24));
    amount.setBounds(area.removeFromTop(30));
    area.removeFromTop(10);
    auto row = area.removeFromTop(28);
    downButton.setBounds(row.removeFromLeft(122));
    row.removeFromLeft(10);
    // Up takes the rest of the row: a view 278 wide leaves 254 inside the margins, which gives
    // both buttons 122.
    upButton.setBounds(row);
}

} // namespace kestrova::tamberlin
