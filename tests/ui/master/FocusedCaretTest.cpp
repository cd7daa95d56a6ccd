// The carets of the windows' text editors: only the focused editor's caret blinks; the others
// keep no timer running.

#include "ui/look/FocusedCaret.h"
#include "tests/support/MessageLoop.h"
#include "ui/look/BrandLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::focused_caret_test
{
namespace
{
// A window on the desktop with two text editors in the windows' look.
class FieldsWindow : public juce::Component
{
public:
    FieldsWindow()
    {
        setLookAndFeel(&look);
        addAndMakeVisible(bar);
        addAndMakeVisible(name);
        setBounds(40, 40, 300, 100);
        bar.setBounds(10, 10, 120, 24);
        name.setBounds(150, 10, 120, 24);
        bar.setText("17");
        name.setText("Verse");
        addToDesktop(0);
        setVisible(true);
    }

    ~FieldsWindow() override { setLookAndFeel(nullptr); }

    // Other test processes share the X server and may take its focus, which takes the focus from
    // the window's editors; the window takes it back while waiting.
    void keepForeground()
    {
        if (auto* peer = getPeer(); peer != nullptr && !peer->isFocused())
            peer->grabFocus();
    }

    static ui::FocusedCaret* caretOf(juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* caret = dynamic_cast<ui::FocusedCaret*>(child))
                return caret;
            if (auto* found = caretOf(*child))
                return found;
        }
        return nullptr;
    }

    BrandLookAndFeel look;
    juce::TextEditor bar;
    juce::TextEditor name;
};
} // namespace

TEST(FocusedCaretDesktop, OnlyTheFocusedEditorsCaretBlinks)
{
    FieldsWindow window;
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
    auto* barCaret = FieldsWindow::caretOf(window.bar);
    auto* nameCaret = FieldsWindow::caretOf(window.name);
    ASSERT_NE(barCaret, nullptr) << "the look gives every text editor its caret";
    ASSERT_NE(nameCaret, nullptr);
    EXPECT_FALSE(barCaret->blinking()) << "no editor has the focus";
    EXPECT_FALSE(nameCaret->blinking());
    EXPECT_FALSE(barCaret->isVisible());

    // Another test process on the X server may take its focus, and the editor's with it, for a
    // moment; the window and the editor take it back while waiting.
    const auto keepFocus = [&](juce::TextEditor& editor)
    {
        window.keepForeground();
        if (!editor.hasKeyboardFocus(false))
            editor.grabKeyboardFocus();
        return editor.hasKeyboardFocus(false);
    };
    const auto focusOn = [&](juce::TextEditor& editor) { return pumpUntil([&] { return keepFocus(editor); }); };
    // The caret shows, hides and shows again on its own timer.
    const auto blinks = [&](juce::TextEditor& editor, ui::FocusedCaret& caret)
    {
        return pumpUntil([&] { return keepFocus(editor) && caret.isVisible(); }, 3000) &&
               pumpUntil([&] { return keepFocus(editor) && !caret.isVisible(); }, 3000) &&
               pumpUntil([&] { return keepFocus(editor) && caret.isVisible(); }, 3000);
    };

    ASSERT_TRUE(focusOn(window.bar));
    EXPECT_TRUE(barCaret->blinking());
    EXPECT_TRUE(blinks(window.bar, *barCaret));
    EXPECT_FALSE(nameCaret->blinking());
    EXPECT_FALSE(nameCaret->isVisible());

    ASSERT_TRUE(focusOn(window.name));
    EXPECT_FALSE(barCaret->blinking()) << "losing the focus stops the timer";
    EXPECT_FALSE(barCaret->isVisible());
    EXPECT_TRUE(nameCaret->blinking());
    EXPECT_TRUE(blinks(window.name, *nameCaret));

    window.name.giveAwayKeyboardFocus();
    EXPECT_FALSE(nameCaret->blinking());
    EXPECT_FALSE(nameCaret->isVisible());
}

} // namespace kestrova::tamberlin::test::focused_caret_test
