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

bool startsWithPrefix(const juce::String& text)
{
    return text.startsWith(juce::String(bspNotesPrefix.data(), bspNotesPrefix.size()));
}
} // namespace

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
    Edits edits;

    for (const auto& note : selectedNotes())
        edits.emplace_back(keyOf(noteOnParam, note.step), 0);

    owner.write(edits);
    selected.clear();
    owner.refresh();
}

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
    const auto notes = readBspNotesText(text);

    if (!notes)
    {
        owner.report(clipboardRefusal);
        return;
    }

    pasteNotes(*notes, owner.currentStep());
}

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
    selected.clear();

    for (const auto& note : notes)
    {
        const auto target = startStep + note.step;
        edits.emplace_back(keyOf(pitchParam, target), note.pitch);
        edits.emplace_back(keyOf(noteOnParam, target), 127);
        edits.emplace_back(keyOf(velocityParam, target), note.velocity);
        edits.emplace_back(keyOf(gateParam, target), note.gate);
        selected.insert(target);
    }

    owner.write(edits);
    owner.refresh();
}

void BspPatternEditor::PianoRoll::duplicate()
{
    auto notes = selectedNotes();

    if (notes.empty())
        return;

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
                                           if (roll.shownPattern != asked || !roll.owner.editable())
                                               return;

                                           const bool any = !roll.selectedNotes().empty();
                                           juce::PopupMenu menu;
                                           menu.addItem(copyItem, "Copy   " + shortcut('C'), any);
                                           menu.addItem(cutItem, "Cut   " + shortcut('X'), any);
                                           menu.addItem(pasteItem, "Paste   " + shortcut('V'), startsWithPrefix(text));
                                           menu.addItem(duplicateItem, "Duplicate   " + shortcut('D'), any);
                                           menu.addSeparator();
                                           menu.addItem(transposeItem, "Transpose...", any);
                                           menu.addItem(selectAllItem, "Select all   " + shortcut('A'));
                                           menu.addItem(deleteItem, "Delete", any);
                                           menu.addSeparator();
                                           menu.addItem(undoItem, "Undo   " + shortcut('Z'));
                                           roll.owner.presentMenu(menu, roll, copyItem,
                                                                  ui::whileAlive(roll,
                                                                                 [asked](PianoRoll& alive, int item)
                                                                                 {
                                                                                     if (item != 0 &&
                                                                                         alive.shownPattern == asked &&
                                                                                         alive.owner.editable())
                                                                                         alive.performMenuItem(item);
                                                                                 }));
                                       }));
}

void BspPatternEditor::PianoRoll::performMenuItem(int id)
{
    switch (id)
    {
    case copyItem:
        copy();
        break;
    case cutItem:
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

bool BspPatternEditor::PianoRoll::keyPressed(const juce::KeyPress& key)
{
    if (!owner.editable())
        return false;

    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();

    if (mods.isCommandDown())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code));

        switch (letter)
        {
        case 'A':
            selectAll();
            return true;
        case 'C':
            copy();
            return true;
        case 'D':
            duplicate();
            return true;
        case 'V':
            paste();
            return true;
        case 'X':
            if (copy())
                removeSelection();
            return true;
        case 'Z':
            if (mods.isShiftDown())
                return false;
            if (owner.undo)
                owner.undo();
            owner.refresh();
            return true;
        default:
            break;
        }
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        removeSelection();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const auto notes = selectedNotes();

        if (notes.empty())
            return false;

        const auto step = mods.isShiftDown() ? 12 : 1;
        auto delta = code == juce::KeyPress::upKey ? step : -step;
        const auto [low, high] = std::minmax_element(notes.begin(), notes.end(),
                                                     [](const Note& a, const Note& b) { return a.pitch < b.pitch; });
        delta = std::clamp(delta, -low->pitch, 127 - high->pitch);
        moveNotes(notes, 0, delta);
        owner.refresh();
        return true;
    }

    return false;
}

BspPatternEditor::PianoRoll::TransposeView::TransposeView(PianoRoll& transposed) : roll(&transposed)
{
    setName("Transpose selected BSP notes");
    setTitle("Transpose selected BSP notes");
    amount.setTitle("Transpose semitones");
    amount.setSliderStyle(juce::Slider::IncDecButtons);
    amount.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 70, 28);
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
    upButton.setBounds(row);
}

} // namespace kestrova::tamberlin
