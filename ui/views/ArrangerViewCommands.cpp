// The arranger's commands: the cue actions, the shortcuts and the cue menu.

#include "ui/views/ArrangerView.h"

#include "instruments/ProfileFacts.h"
#include "platform/SlotLabel.h"

namespace kestrova::tamberlin
{

// Runs one command for both the keyboard and the cue menu, so the conditions are tested again here
// and not left to the menu's greyed items. A command that lacks its cue, callback or enabled
// button returns without a status text.
void ArrangerView::performCueAction(int id)
{
    // A transport-only lane holds no pattern cues, so of the named actions just undo and ids 12 to
    // 16 (details and the Start and Stop markers) pass. Id 17 and the pattern families from 100 up
    // are turned away, and a cue drag under way survives such a refusal.
    if (profile().transportOnly() && id != undoAction && (id < cueDetailsAction || id > deleteStopAction))
        return;
    dropCueDrag();

    // Points into the arrangement's own cue list, so the cue must be read before an edit changes
    // that list. A selection has to be a valid index at this point.
    const auto* cue = selectedCue ? &cues().cues[*selectedCue] : nullptr;
    switch (id)
    {
    case copyCueAction:
        if (cue != nullptr)
        {
            arrangement.copy(*cue);
            showStatus("Cue copied. Paste at another bar; it references the same native material.");
        }
        return;
    case cutCueAction:
        if (cue != nullptr)
        {
            // The copy comes first because the removal takes away the cue this pointer refers to.
            arrangement.copy(*cue);
            applyEdit(true);
        }
        return;
    case pasteAction:
        if (const auto& copied = arrangement.clipboard())
        {
            // With the selection cleared, applyEdit adds a cue instead of replacing the selected
            // one. The clipboard supplies just the slot; the new cue goes to the bar in the Bar
            // field.
            selectedCue.reset();
            slotBox.setSelectedId(copied->program + 1, juce::dontSendNotification);
            applyEdit(false);
        }
        return;
    case deleteCueAction:
        if (cue != nullptr)
            applyEdit(true);
        return;
    case undoAction:
        undo();
        return;
    case renameAction:
        if (cue != nullptr)
        {
            // The owner is asked to show the details first, so that the Name field may already be
            // on screen when its visibility is tested.
            if (openCueDetails)
                openCueDetails();
            // A hidden arranger (the lane editor keeps it off its pages) cannot take the focus.
            if (nameEditor.isShowing())
                nameEditor.grabKeyboardFocus();
            nameEditor.selectAll();
            showStatus("Enter a name below and press Return. Shared by cues using this pattern.");
        }
        return;
    case addCueAction:
    case addCueMenuAction:
        addCue();
        return;
    case addRestCueAction:
        if (addRestButton.isEnabled())
            addRestCue();
        return;
    case editPatternAction:
        if (cue != nullptr && isRytm(profileIndex) && editPattern)
            editPattern(cue->program);
        return;
    case refreshPatternLengthAction:
        if (cue != nullptr && onPatternSelected)
            onPatternSelected(cue->program, true);
        return;
    case cueDetailsAction:
        if (openCueDetails)
            openCueDetails();
        return;
    case setStartAction:
        if (setStartButton.isEnabled())
            setMarkerFromBarField(false);
        return;
    case setStopAction:
        if (setStopButton.isEnabled())
            setMarkerFromBarField(true);
        return;
    case deleteStartAction:
        if (removeStartButton.isEnabled())
            removeMarker(false);
        return;
    case deleteStopAction:
        if (removeStopButton.isEnabled())
            removeMarker(true);
        return;
    default:
        break;
    }

    // Id 117 means slot 17, which is item 18 in the slot box because item ids start at 1. Since
    // applyEdit also reads the Bar field, a bar typed there is applied to the selected cue
    // together with the new pattern.
    if (id >= changePatternBase && id < changePatternBase + slotCount)
    {
        if (cue != nullptr)
        {
            slotBox.setSelectedId(id - changePatternBase + 1, juce::dontSendNotification);
            applyEdit(false);
        }
    }
    else if (id >= addPatternCueBase && id < addPatternCueBase + slotCount)
    {
        // A slot beyond the instrument's pattern count is dropped without a message.
        if (id - addPatternCueBase < profile().patternCount)
        {
            slotBox.setSelectedId(id - addPatternCueBase + 1, juce::dontSendNotification);
            addCue();
        }
    }
    else if (id >= copyPatternFirst && id <= copyPatternLast)
    {
        // The whole id is passed on, not an offset from the base, so the owner that built the copy
        // menu decodes its own ids.
        if (cue != nullptr && copyPattern)
            copyPattern(id);
    }
}

// Letter commands have one row for Command and one for Ctrl. Negative ids are handled in
// keyPressed itself, and the others go to performCueAction, so the two sets must not overlap.
const ui::ShortcutTable& ArrangerView::shortcuts()
{
    using K = juce::KeyPress;
    constexpr int command = juce::ModifierKeys::commandModifier;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    static const ui::ShortcutTable table{
        {cancelDragKey, K::escapeKey, 0, 0, "Escape"},
        {cueMenuKey, K::F10Key, juce::ModifierKeys::shiftModifier, 0, "F10"},
        {cueDetailsKey, K::returnKey, 0, 0, "Return"},
        {copyCueAction, 'C', command, 0, "C"},
        {renameAction, 'R', command, 0, "R"},
        {pasteAction, 'V', command, 0, "V"},
        {cutCueAction, 'X', command, 0, "X"},
        {undoAction, 'Z', command, 0, "Z"},
        {copyCueAction, 'C', ctrl, 0, "C"},
        {renameAction, 'R', ctrl, 0, "R"},
        {pasteAction, 'V', ctrl, 0, "V"},
        {cutCueAction, 'X', ctrl, 0, "X"},
        {undoAction, 'Z', ctrl, 0, "Z"},
        {deleteCueAction, K::deleteKey, 0, 0, "Delete"},
        {deleteCueAction, K::backspaceKey, 0, 0, "Backspace"},
    };
    return table;
}

bool ArrangerView::keyPressed(const juce::KeyPress& key)
{
    const auto command = ui::commandFor(shortcuts(), key);
    // Escape is handled before the text field check, so it cancels a drag even while a field has
    // the focus. With no drag it returns false, leaving the key to other components.
    if (command == cancelDragKey)
    {
        if (draggedMarker != 0)
        {
            cancelMarkerDrag();
            return true;
        }
        if (cueDrag)
        {
            // The dragged position is held in cueDrag, apart from the arrangement, so discarding
            // it is enough; showSelection then returns the fields to the cue's stored values.
            cueDrag.reset();
            showSelection();
            repaint();
            showStatus("Move canceled");
            return true;
        }
        return false;
    }
    // While a field is being edited its keys belong to the text; otherwise Backspace would delete
    // the cue and Ctrl+C would copy it.
    if (!command || barEditor.hasKeyboardFocus(true) || nameEditor.hasKeyboardFocus(true))
        return false;

    switch (*command)
    {
    case cueMenuKey:
        openCueMenu(MenuTarget::timeline);
        break;
    case cueDetailsKey:
        if (openCueDetails)
            openCueDetails();
        break;
    default:
        performCueAction(*command);
        break;
    }
    return true;
}

bool ArrangerView::MenuState::operator==(const MenuState& other) const
{
    // The bar is compared as text, so "5" and "5.0" count as different. The play position is left
    // out, so a running transport does not invalidate an open menu.
    return sameCues(cues, other.cues) && selection == other.selection && bar == other.bar && names == other.names &&
           startBar == other.startBar && stopBar == other.stopBar && profileIndex == other.profileIndex;
}

ArrangerView::MenuState ArrangerView::menuState(bool pendingDrag) const
{
    auto shown = cues();
    // With pendingDrag, a cue that has been moved but not yet dropped counts as being at its
    // dragged position. A drag begun behind an open menu therefore makes the states differ and the
    // choice is dropped.
    if (pendingDrag && cueDrag && cueDrag->moved)
        shown = withCueAt(shown, cueDrag->index, cueDrag->position);
    return {shown,
            selectedCue,
            barEditor.getText(),
            arrangement.namesText(),
            arrangement.startBar(),
            arrangement.stopBar(),
            profileIndex};
}

void ArrangerView::openCueMenu(MenuTarget target)
{
    // The first state is taken now, without a drag, and the second when an item is chosen. The
    // callbacks receive the view as an argument and capture nothing, so they hold no pointer to a
    // view that may be gone by then.
    services.menus.showFor(
        *this, contextMenu(target), menuState(false), [](ArrangerView& view) { return view.menuState(true); },
        [](ArrangerView& view, int item)
        {
            if (!view.canEdit || view.canEdit())
                view.performCueAction(item);
        });
}

juce::PopupMenu ArrangerView::contextMenu(MenuTarget target) const
{
    juce::PopupMenu menu;
    const auto bar = barEditor.getText();
    menu.addSectionHeader("Bar " + bar);
    const auto canUndo = arrangement.undoSteps() > 0;
    const auto keyText = [](int command) { return ui::shortcutText(shortcuts(), command); };

    if (target != MenuTarget::timeline)
    {
        if (target == MenuTarget::startMarker)
            menu.addItem(deleteStartAction, "Delete Start marker", removeStartButton.isEnabled());
        else
            menu.addItem(deleteStopAction, "Delete Stop marker", removeStopButton.isEnabled());
        menu.addItem(cueDetailsAction, "Show lower editor");
        menu.addSeparator();
        menu.addItem(undoAction, "Undo arranger edit    " + keyText(undoAction), canUndo);
        return menu;
    }

    const auto& lane = profile();
    const auto* cue = selectedCue ? &cues().cues[*selectedCue] : nullptr;
    if (cue != nullptr)
    {
        menu.addItem(cueDetailsAction, "Edit cue properties");
        menu.addItem(renameAction, "Rename...    " + keyText(renameAction));
        // An empty menu from the owner gives no submenu. Its item ids must lie between
        // copyPatternFirst and copyPatternLast, or performCueAction would take them for other
        // commands.
        if (copyMenu)
            if (const auto targets = copyMenu(); targets.getNumItems() > 0)
                menu.addSubMenu("Copy pattern to", targets);
        // This id lies inside the copy range, so performCueAction hands it to copyPattern like the
        // submenu's items.
        if (copyPattern && lane.custom == nullptr)
            menu.addItem(5000, "Copy selected Live MIDI clip here...");
        if (profileIndex == 0)
        {
            menu.addItem(editPatternAction, "Edit pattern...");
            menu.addItem(refreshPatternLengthAction, "Refresh pattern length");
        }
        menu.addSeparator();
        menu.addItem(copyCueAction, "Copy cue    " + keyText(copyCueAction));
        menu.addItem(cutCueAction, "Cut cue    " + keyText(cutCueAction));
        menu.addItem(deleteCueAction, "Delete cue    " + keyText(deleteCueAction));
    }

    if (!lane.transportOnly())
    {
        // The same slot list serves two commands: slot 17 becomes id 117 with a cue selected,
        // which changes that cue, and id 1017 without one, which adds a cue.
        const auto base = cue != nullptr ? static_cast<int>(changePatternBase) : static_cast<int>(addPatternCueBase);
        const auto ticked = [&](int slot) { return cue != nullptr && cue->program == slot; };
        juce::PopupMenu patterns;
        if (profileIndex == 0)
        {
            for (int bank = 0; bank < 8; ++bank)
            {
                juce::PopupMenu slots;
                // Slots are numbered through the banks, 16 to each: bank 2 is shown as "C" and
                // covers slots 32 to 47.
                for (int slot = bank * 16; slot < bank * 16 + 16; ++slot)
                    slots.addItem(base + slot, slotLabel(slot), true, ticked(slot));
                patterns.addSubMenu(juce::String::charToString(static_cast<juce::juce_wchar>('A' + bank)), slots);
            }
        }
        else
        {
            for (int slot = 0; slot < lane.patternCount; ++slot)
                patterns.addItem(base + slot, cueLabel(slot), true, ticked(slot));
        }

        if (cue != nullptr)
            menu.addSubMenu("Change pattern", patterns);
        else
        {
            menu.addItem(addCueMenuAction, "Add cue: " + cueLabel(slotBox.getSelectedId() - 1));
            menu.addSubMenu("Add pattern cue", patterns);
            if (profileIndex == 0)
                menu.addItem(addRestCueAction, "Add REST cue", addRestButton.isEnabled());
        }
        menu.addItem(pasteAction, "Paste at bar " + bar + "    " + keyText(pasteAction),
                     arrangement.clipboard().has_value());
    }

    menu.addSeparator();
    if (lane.custom == nullptr || lane.custom->startCueEntry)
        menu.addItem(setStartAction, "Set Start here", setStartButton.isEnabled());
    // The item is left out just when all three hold: a hardware lane, a custom definition and no
    // permission to edit the hardware stop. A built-in hardware lane keeps it, greyed while the
    // Stop button is disabled.
    if (!(lane.hardware() && !hardwareStopEditable && lane.custom != nullptr))
        menu.addItem(setStopAction, "Set Stop here", setStopButton.isEnabled());
    menu.addSeparator();
    menu.addItem(undoAction, "Undo arranger edit    " + keyText(undoAction), canUndo);
    return menu;
}

} // namespace kestrova::tamberlin
