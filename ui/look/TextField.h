#pragma once

#include "ui/seams/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// wellFormedText (ui/seams/Clipboard.h) for text that reaches a text editor the framework makes
// itself (a slider's text box): set it as that editor's input filter.
class WellFormedInput final : public juce::TextEditor::InputFilter
{
public:
    // The one shared filter; it holds no state.
    static WellFormedInput& instance();

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;
};

// The text editor of every text field of the windows. Whatever reaches it, typed, pasted or set,
// passes wellFormedText first; pasting (Ctrl+V, Shift+Insert and the field's menu) reads the
// clipboard through the window's seam, the system clipboard until the owner gives its own.
// Message thread.
class TextField : public juce::TextEditor
{
public:
    TextField();

    // The clipboard that pastes read; it must outlive the field.
    void pasteFrom(Clipboard& clipboard) noexcept;

    // Replaces the text as juce::TextEditor::setText does, with the text made well-formed. Call it
    // on the field, not through a juce::TextEditor reference, which would reach the framework's.
    void setText(const juce::String& newText, bool sendTextChangeMessage = true);

    // Reads the clipboard and inserts its text at the caret, replacing the selection, when the
    // field is editable; the clipboard may answer later.
    void pasteFromSeam();

    void insertTextAtCaret(const juce::String& textToInsert) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void performPopupMenuAction(int menuItemId) override;

private:
    Clipboard* clipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextField)
};

} // namespace kestrova::tamberlin::ui
