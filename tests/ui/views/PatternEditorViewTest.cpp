// The Rytm step grid: the drafts it accepts, the steps its buttons edit on each page, the edits it
// hands back and how the buttons show them, driven by synthetic clicks and keys.

#include "ui/views/PatternEditorView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RepaintCount.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kestrova::tamberlin::test::pattern_editor_view_test
{
namespace
{
// A view wired to an in-memory store. Reads come from stored and edits are logged in writes, but
// an edit is not copied back into stored, so selecting a slot again reads the draft the test put
// there.
struct Grid
{
    Grid()
    {
        view.setSize(PatternEditorView::defaultWidth, PatternEditorView::defaultHeight);
        // A slot without a draft reads as an empty string, which the view shows as a grid with all
        // steps off. Looking with count first keeps the read from adding an entry to the map.
        view.readDraft = [this](int slot) { return stored.count(slot) != 0 ? stored[slot] : juce::String(); };
        view.writeDraft = [this](int slot, const juce::String& draft) { writes.push_back({slot, draft}); };
    }

    // Buttons run row by row, 16 to a row, so the index is row x 16 + column: button 178 is row
    // 11, column 2. The page shown does not change the index.
    PatternEditorView::StepButton& button(int index) { return view.stepButtons[static_cast<std::size_t>(index)]; }
    // Calls the handler directly, so the edit is done when this returns and no messages need to
    // run.
    void doubleClick(int index)
    {
        auto& b = button(index);
        const auto centre = b.getLocalBounds().getCentre().toFloat();
        b.mouseDoubleClick(mouseAt(b, centre, centre));
    }

    PatternEditorView view;
    std::map<int, juce::String> stored;
    std::vector<std::pair<int, juce::String>> writes;
};

// A draft holds one character for each step, 12 rows of 64: 0 is off, 1 is on and 2 is accented.
// This returns a grid that is off except for the one character, counted from 0.
juce::String draftWith(int character, char value)
{
    auto draft = juce::String::repeatedString("0", PatternEditorView::draftLength);
    return draft.replaceSection(character, 1, juce::String::charToString(value));
}
} // namespace

// The bad drafts miss the length by one on either side or hold a wrong character at the first, the
// last or a middle place, so a check that stops short of either end would be caught.
TEST(PatternDraft, OnlySevenHundredSixtyEightOffOnOrAccentCharacters)
{
    const auto zeros = [](int n) { return juce::String::repeatedString("0", n); };
    EXPECT_TRUE(validPatternDraft(zeros(768)));
    EXPECT_TRUE(validPatternDraft(juce::String::repeatedString("2", 768)));
    EXPECT_TRUE(validPatternDraft(draftWith(5, '1')));
    for (const auto& bad :
         {zeros(767), zeros(769), juce::String(), draftWith(0, '3'), draftWith(767, 'a'), draftWith(10, ' ')})
        EXPECT_FALSE(validPatternDraft(bad)) << bad.length();
}

TEST(PatternEditor, ButtonsEditTheirRowAndStepOfThePage)
{
    Grid grid;
    auto& v = grid.view;
    EXPECT_EQ(v.getName(), "Pattern Editor");
    EXPECT_EQ(v.slotBox.getNumItems(), 128);
    EXPECT_EQ(v.pageBox.getItemText(2), "33-48");

    // Page "33-48": row 10 (SD), column 0 is character 10 x 64 + 32.
    v.pageBox.setSelectedId(3, juce::sendNotificationSync);
    // The character is row x 64 + page x 16 + column. The page counts from 0, so button 160 gives
    // 640 + 32 + 0 = 672.
    EXPECT_EQ(v.characterOf(160), 672);
    EXPECT_EQ(grid.button(160).getTitle(), "SD step 33, off");
    EXPECT_EQ(v.stepLabels[0].getText(), "33");
    EXPECT_EQ(v.stepLabels[15].getText(), "48");

    v.accentButton.setToggleState(true, juce::dontSendNotification);
    // A double-click toggles the step. On an off step it inserts 2 or 1 depending on Accent; on a
    // step that is on, it removes it, even while Accent is still set.
    grid.doubleClick(160);
    ASSERT_EQ(grid.writes.size(), 1u);
    EXPECT_EQ(grid.writes[0].first, 0);
    EXPECT_EQ(grid.writes[0].second, draftWith(672, '2'));
    EXPECT_EQ(grid.button(160).getButtonText(), "A");
    EXPECT_EQ(grid.button(160).getTitle(), "SD step 33, accented");
    EXPECT_EQ(v.selectionLabel.getText(), "SD step 33 selected (accented)");
    grid.doubleClick(160);
    EXPECT_EQ(grid.writes.back().second, draftWith(672, '0'));
    EXPECT_EQ(grid.button(160).getButtonText(), "");

    v.accentButton.setToggleState(false, juce::dontSendNotification);
    // Button 3 is row 0, column 3, so its character is 32 + 3 = 35. With Accent off the step is
    // inserted as 1.
    EXPECT_TRUE(grid.button(3).keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(grid.writes.back().second, draftWith(35, '1')) << "Return inserts; row 0 on page 3 is character 35";
    EXPECT_EQ(grid.button(3).getButtonText(), "+");
    EXPECT_EQ(grid.button(3).findColour(juce::TextButton::buttonColourId), ui::trackColours[0]);
    EXPECT_EQ(grid.button(3).findColour(juce::TextButton::textColourOffId), ui::backgroundColour);

    // Delete and Backspace on an off step are still taken as handled, so that the key goes no
    // further, but there is nothing to change and so nothing to write. Deleting step 35 below then
    // adds the one write that the last check allows for.
    const auto writes = grid.writes.size();
    EXPECT_TRUE(grid.button(4).keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(grid.button(4).keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_EQ(grid.writes.size(), writes) << "Delete on an off step writes nothing";
    EXPECT_TRUE(grid.button(3).keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(grid.writes.back().second, draftWith(35, '0'));

    auto& b = grid.button(7);
    const auto centre = b.getLocalBounds().getCentre().toFloat();
    b.mouseDoubleClick(mouseAt(b, centre, centre, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    b.mouseDoubleClick(
        mouseAt(b, centre, centre,
                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ(grid.writes.size(), writes + 1) << "pop-up double-clicks insert nothing";
}

// Covers the two-way link between Accent and the selection: selecting a step sets the button, and
// changing the button edits the selected step if that step is on.
TEST(PatternEditor, AccentFollowsAndChangesTheSelectedStep)
{
    Grid grid;
    // Row 11, step 3 is character 64 x 11 + 2 = 706, which on the first page is button 11 x 16 + 2
    // = 178.
    grid.stored[5] = draftWith(64 * 11 + 2, '2');
    grid.view.selectSlot(5);
    auto& v = grid.view;
    EXPECT_TRUE(grid.writes.empty()) << "showing a slot writes nothing";
    EXPECT_EQ(grid.button(11 * 16 + 2).getTitle(), "BD step 3, accented");

    // triggerClick posts the click instead of running it, so the selection appears once messages
    // have been handled.
    grid.button(11 * 16 + 2).triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return v.selection().has_value(); }));
    EXPECT_TRUE(v.accentButton.getToggleState()) << "selecting an accented step turns Accent on";
    v.accentButton.setToggleState(false, juce::sendNotificationSync);
    // The step is already plain by now, so asking again finds no difference and adds no second
    // write.
    v.editAccent();
    ASSERT_EQ(grid.writes.size(), 1u) << "the click's edit, once";
    EXPECT_EQ(grid.writes[0], std::make_pair(5, draftWith(64 * 11 + 2, '1')));

    v.selectStep(0);
    v.accentButton.setToggleState(true, juce::dontSendNotification);
    v.editAccent();
    EXPECT_EQ(grid.writes.size(), 1u) << "Accent on an off step only sets the next insert";
    EXPECT_EQ(v.currentDraft(), draftWith(64 * 11 + 2, '1'));
    EXPECT_EQ(v.selectionLabel.getText(), "CB step 1 selected (empty)");

    // The selection belongs to a step on the page, so turning the page clears it together with its
    // label.
    v.pageBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_FALSE(v.selection().has_value());
    EXPECT_EQ(v.selectionLabel.getText(), "");
    // A stored text that is not a valid draft is shown as an empty grid.
    grid.stored[9] = "not a draft";
    v.selectSlot(9);
    EXPECT_EQ(v.currentPage(), 1) << "another slot keeps the page";
    EXPECT_EQ(v.currentDraft(), juce::String::repeatedString("0", 768));
    // Slots run from 0 to 127. Numbers outside that range are ignored and slot 9 stays selected,
    // which the box shows as id 10 because its ids start at 1.
    v.selectSlot(128);
    v.selectSlot(-1);
    EXPECT_EQ(v.slotBox.getSelectedId(), 10);
    // The last button is 12 x 16 - 1 = 191, so 192 selects nothing.
    v.selectStep(192);
    EXPECT_FALSE(v.selection().has_value());
}

// There are 8 colours for 12 rows, so row 8 starts again with colour 0 and row 11 has colour 3.
// The fixed values pin the palette itself, which the loop alone would not notice changing.
TEST(PatternEditor, RowsTakeTheTrackColoursInOrderAndRepeatThemFromCp)
{
    Grid grid;
    // All steps are on, since an off step shows the empty colour whatever its row is.
    grid.stored[0] = juce::String::repeatedString("1", 768);
    grid.view.selectSlot(0);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(grid.button(row * 16).findColour(juce::TextButton::buttonColourId),
                  ui::trackColours[static_cast<std::size_t>(row % 8)])
            << row;
    EXPECT_EQ(ui::trackColours[0], juce::Colour(0xffea5d53));
    EXPECT_EQ(ui::trackColours[7], juce::Colour(0xffe56cb0));
    EXPECT_EQ(ui::emptyStepColour, juce::Colour(0xff26272c));
    grid.stored[1] = {};
    grid.view.selectSlot(1);
    EXPECT_EQ(grid.button(0).findColour(juce::TextButton::buttonColourId), ui::emptyStepColour);
    EXPECT_EQ(grid.button(0).findColour(juce::TextButton::textColourOffId), ui::textColour);
}

TEST(PatternEditor, LayoutFillsTheRowsAndShrinksFromTheBottom)
{
    Grid grid;
    auto& v = grid.view;
    EXPECT_EQ(v.slotBox.getBounds(), juce::Rectangle<int>(3, 0, 77, 32));
    EXPECT_EQ(v.pageBox.getBounds(), juce::Rectangle<int>(86, 0, 88, 32));
    EXPECT_EQ(v.accentButton.getBounds(), juce::Rectangle<int>(177, 0, 104, 32));
    // The track labels take 31 pixels and the 16 columns share the rest in whole pixels, so a
    // remainder of up to 15 stays unused at the right.
    const auto column = (PatternEditorView::defaultWidth - 31) / 16;
    EXPECT_EQ(v.stepLabels[0].getBounds(), juce::Rectangle<int>(31, 32, column, 25));
    EXPECT_EQ(v.trackLabels[11].getBounds(), juce::Rectangle<int>(0, 57 + 11 * 23, 31, 23));
    // Button 17 is row 1, column 1. Each button is inset in its cell by 2 pixels at the sides and
    // 1 at top and bottom, which turns a 23 pixel row into a height of 21.
    EXPECT_EQ(grid.button(17).getBounds(), juce::Rectangle<int>(31 + column + 2, 57 + 23 + 1, column - 4, 21));
    EXPECT_EQ(v.selectionLabel.getBounds(), juce::Rectangle<int>(0, 57 + 12 * 23, PatternEditorView::defaultWidth, 25));

    // A width of 20 is less than the labels alone need, and a height of 100 runs out during the
    // second row, so the lower rows and the selection label get no height.
    v.setSize(20, 100);
    EXPECT_EQ(grid.button(0).getWidth(), 0) << "never below 0";
    EXPECT_EQ(v.selectionLabel.getHeight(), 0);
    EXPECT_EQ(v.trackLabels[11].getHeight(), 0);
}

// Refreshing and selecting the slot already shown must cost no repaint. The edit at the end shows
// that the counter does notice one.
TEST(PatternEditor, ARefreshOfAnUnchangedGridRepaintsNothing)
{
    Grid grid;
    RepaintCount repaints(grid.view);
    grid.view.refresh();
    grid.view.selectSlot(0);
    EXPECT_EQ(repaints.take(), 0);
    grid.view.editStep(0, false);
    EXPECT_GT(repaints.take(), 0);
}

} // namespace kestrova::tamberlin::test::pattern_editor_view_test
