/*
 * Gives text fields one route for incoming text, which passes wellFormedText before the
 * framework's editor stores it. The paste keys and the menu's paste are diverted to pasteFromSeam,
 * which asks the clipboard for its text and inserts the answer through insertTextAtCaret, so
 * pasted text is treated like the rest.
 */
#include "ui/look/TextField.h"

#include "ui/seams/WindowGuard.h"

namespace kestrova::tamberlin::ui
{

WellFormedInput& WellFormedInput::instance()
{
    static WellFormedInput filter;
    return filter;
}

juce::String WellFormedInput::filterNewText(juce::TextEditor&, const juce::String& newInput)
{
    return wellFormedText(newInput);
}

namespace
{
Clipboard& systemClipboard()
{
    static JuceClipboard clipboard;
    return clipboard;
}
} // namespace

TextField::TextField() : clipboard(&systemClipboard()) {}

void TextField::pasteFrom(Clipboard& clipboardToRead) noexcept
{
    clipboard = &clipboardToRead;
}

void TextField::setText(const juce::String& newText, bool sendTextChangeMessage)
{
    juce::TextEditor::setText(wellFormedText(newText), sendTextChangeMessage);
}

void TextField::pasteFromSeam()
{
    if (isReadOnly())
        return;
    // Starts a new undo step, so that undoing the paste leaves earlier typing in place.
    newTransaction();
    // The field may have become read-only by the time the answer comes, so that is checked again.
    // Empty text is dropped, as inserting it would delete the selection.
    clipboard->readText(whileAlive(*this,
                                   [](TextField& field, const juce::String& text)
                                   {
                                       if (!field.isReadOnly() && text.isNotEmpty())
                                           field.insertTextAtCaret(text);
                                   }));
}

void TextField::insertTextAtCaret(const juce::String& textToInsert)
{
    juce::TextEditor::insertTextAtCaret(wellFormedText(textToInsert));
}

bool TextField::keyPressed(const juce::KeyPress& key)
{
    // The framework's editor reads the system clipboard itself for these keys.
    if (key == juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0) ||
        key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0))
    {
        // False leaves the key unused, so a parent component may still take it.
        if (isReadOnly())
            return false;
        pasteFromSeam();
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

void TextField::performPopupMenuAction(int menuItemId)
{
    if (menuItemId == juce::StandardApplicationCommandIDs::paste)
    {
        pasteFromSeam();
        return;
    }
    juce::TextEditor::performPopupMenuAction(menuItemId);
}

} // namespace kestrova::tamberlin::ui
