// The DRUM part's step grid: where a click lands, what double-clicks and keys write to the draft,
// and what it paints.

#include "tests/support/BspEditorOwner.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::bsp_drum_grid_test
{
namespace
{
// One fixture holds a complete editor over a draft, and tests drive the grid by calling its mouse
// and key handlers directly. Results are then read from the editor's selection, the draft text or
// a painted snapshot.
struct DrumFixture
{
    // Each hit is a zero-based pair of track and step counted over the whole pattern, not the
    // page, so {11, 19} is seen on page 1 at column 3.
    explicit DrumFixture(std::vector<std::pair<int, int>> hits = {}) : owner(drumDraft(5, hits), 2) { owner.show(5); }

    juce::Point<float> centreOf(int track, int column) const { return grid.cellBounds(track, column).getCentre(); }

    void press(juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        grid.mouseDown(mouseAt(grid, at, at, mods));
        grid.mouseUp(mouseAt(grid, at, at, mods));
    }

    // The press comes first, so the cell is already selected when the double-click handler runs.
    // Tests can therefore check the selection as well as the write.
    void doubleClick(juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        press(at, mods);
        grid.mouseDoubleClick(mouseAt(grid, at, at, mods));
    }

    // Must stay declared before the two references, which are initialised from it.
    BspEditorOwner owner;
    BspPatternEditor& editor = owner.editor;
    BspPatternEditor::DrumGrid& grid = owner.editor.drumGrid;
};
} // namespace

TEST(BspDrumGrid, ClicksSelectATrackAndAStepOfThePage)
{
    struct Case
    {
        const char* what;
        int page;
        // Takes the grid as a parameter because the table is built before any fixture exists, and
        // cell bounds can only be asked of a live grid.
        std::function<juce::Point<float>(const BspPatternEditor::DrumGrid&)> at;
        int track; // -1: nothing selected (the selection stays at drum 1, step 1)
        int column;
    };
    // Clicks beyond the bottom or right edge clamp to the last track or column, 15, while the name
    // column and the header leave the selection alone.
    const Case cases[] = {
        {"a cell", 0, [](auto& g) { return g.cellBounds(6, 9).getCentre(); }, 6, 9},
        {"the name column", 0, [](auto& g) { return juce::Point<float>(30.0f, g.cellBounds(6, 0).getCentreY()); }, -1,
         0},
        {"the header row", 0, [](auto& g) { return juce::Point<float>(g.cellBounds(0, 4).getCentreX(), 3.0f); }, -1, 0},
        {"below the last row", 0,
         [](auto& g) { return juce::Point<float>(g.cellBounds(0, 2).getCentreX(), (float)g.getHeight() + 40.0f); }, 15,
         2},
        {"right of the last column", 0,
         [](auto& g) { return juce::Point<float>((float)g.getWidth() + 30.0f, g.cellBounds(3, 0).getCentreY()); }, 3,
         15},
        {"column 0 of drum 5 on page 3", 2, [](auto& g) { return g.cellBounds(4, 0).getCentre(); }, 4, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new fixture for each case puts the selection back at track 0, column 0, which the -1
        // cases rely on.
        DrumFixture f;
        f.owner.show(5, c.page);
        f.press(c.at(f.grid));
        EXPECT_EQ(f.editor.drumTrack(), c.track < 0 ? 0 : c.track);
        EXPECT_EQ(f.editor.selectedStep(), c.column);
        // The selected step is relative to the page and the current step to the pattern: page 2,
        // column 0 gives 2 * 16 + 0 = 32.
        EXPECT_EQ(f.editor.currentStep(), c.page * 16 + c.column);
    }

    // On page "Steps 33-48" column 0 of drum 5 addresses step 33 of track 5.
    DrumFixture f;
    f.owner.show(5, 2);
    const auto before = f.owner.text();
    f.doubleClick(f.centreOf(4, 0));
    // The last two numbers of the key are the track and step counted from one: track 4 becomes 5,
    // and step 32 becomes 33. Comparing the whole map also proves that no other value changed.
    EXPECT_EQ(newValues(before, f.owner.text()), (std::map<std::string, std::string>{{"26_105_6_5_33", "127"}}));
}

TEST(BspDrumGrid, DoubleClickTogglesTheNoteAsOneUndoStep)
{
    DrumFixture f({{2, 7}});
    const auto before = f.owner.text();

    f.doubleClick(f.centreOf(2, 7));
    EXPECT_EQ(newValues(before, f.owner.text()), (std::map<std::string, std::string>{{"26_105_6_3_8", "0"}}));
    f.doubleClick(f.centreOf(9, 0));
    // Still compared with the text from before the first double-click, so both edits show up
    // together.
    EXPECT_EQ(newValues(before, f.owner.text()),
              (std::map<std::string, std::string>{{"26_105_6_3_8", "0"}, {"26_105_6_10_1", "127"}}));
    EXPECT_EQ(f.editor.drumTrack(), 9);
    EXPECT_TRUE(f.editor.noteOnToggle.getToggleState()) << "the editor shows the new note";

    // Two double-clicks must leave exactly two entries; the press inside each one adds none.
    ASSERT_EQ(f.owner.undoSteps.size(), 2u);
    f.editor.undo();
    f.editor.undo();
    EXPECT_EQ(f.owner.text(), before);

    // A pop-up-menu double-click and one outside the cells write nothing.
    f.doubleClick(f.centreOf(1, 1), juce::ModifierKeys::rightButtonModifier);
    // x = 20 falls in the name column, level with track 1.
    f.doubleClick({20.0f, f.centreOf(1, 1).y});
    EXPECT_EQ(f.owner.text(), before);
}

TEST(BspDrumGrid, WithoutEditPermissionClicksSelectButWriteNothing)
{
    // The draft needs a real hit here, otherwise the empty cell checked below would prove nothing.
    DrumFixture f({{0, 0}});
    f.owner.allowed = false;
    f.editor.refresh();
    const auto before = f.owner.text();
    f.doubleClick(f.centreOf(4, 6));
    EXPECT_EQ(f.editor.drumTrack(), 4);
    EXPECT_EQ(f.editor.selectedStep(), 6);
    EXPECT_FALSE(f.grid.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(f.owner.text(), before);
    // Counted separately because a write that repeats the existing value would leave the text
    // unchanged.
    EXPECT_EQ(f.owner.singleWrites, 0);

    // All cells paint empty, the outline moves.
    const auto image = f.grid.createComponentSnapshot(f.grid.getLocalBounds());
    const auto hit = f.grid.cellBounds(0, 0).getCentre().toInt();
    EXPECT_EQ(image.getPixelAt(hit.x, hit.y), juce::Colour(0xff292c30));
    const auto outline = f.grid.cellBounds(4, 6);
    // Samples the middle of the cell's top edge, where the outline runs. The same pixel is read
    // again once the selection has moved to another cell.
    const juce::Point<int> edge((int)outline.getCentreX(), (int)outline.getY());
    f.press(f.centreOf(9, 9));
    const auto elsewhere = f.grid.createComponentSnapshot(f.grid.getLocalBounds());
    EXPECT_NE(image.getPixelAt(edge.x, edge.y), elsewhere.getPixelAt(edge.x, edge.y)) << "the outline moved";
}

TEST(BspDrumGrid, KeysToggleAndClearTheCurrentCell)
{
    struct Case
    {
        const char* what;
        bool hit;
        juce::KeyPress key;
        bool consumed;
        const char* value; // the new value text, or nullptr for no change
    };
    const Case cases[] = {
        {"Return on a note", true, juce::KeyPress(juce::KeyPress::returnKey), true, "0"},
        {"Return on an empty cell", false, juce::KeyPress(juce::KeyPress::returnKey), true, "127"},
        {"Delete on a note", true, juce::KeyPress(juce::KeyPress::deleteKey), true, "0"},
        {"Backspace on a note", true, juce::KeyPress(juce::KeyPress::backspaceKey), true, "0"},
        {"Delete on an empty cell", false, juce::KeyPress(juce::KeyPress::deleteKey), true, nullptr},
        {"another key", true, juce::KeyPress('a'), false, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Step 19 is 16 + 3, so the hit lies under the cell pressed below, and its key ends in
        // 12_20.
        DrumFixture f(c.hit ? std::vector<std::pair<int, int>>{{11, 19}} : std::vector<std::pair<int, int>>{});
        f.owner.show(5, 1);
        f.press(f.centreOf(11, 3));
        const auto before = f.owner.text();
        EXPECT_EQ(f.grid.keyPressed(c.key), c.consumed);
        // Stays empty when no change is expected, so the comparison then demands identical text.
        std::map<std::string, std::string> expected;
        if (c.value != nullptr)
            expected["26_105_6_12_20"] = c.value;
        EXPECT_EQ(newValues(before, f.owner.text()), expected);
        // The count runs from the fixture's creation, so this also shows that the selecting press
        // wrote nothing.
        EXPECT_EQ(f.owner.singleWrites, c.consumed ? 1 : 0) << "Delete writes 0 again on an empty cell";
    }
}

TEST(BspDrumGrid, PaintsHitsAndTheSelectedCell)
{
    // Two opposite corners of the first page, plus step 20, which belongs to page 1 at column 4
    // (16 + 4).
    DrumFixture f({{0, 0}, {15, 15}, {7, 20}});
    // Selects a cell that is not sampled, so the selection cannot affect the colours compared.
    f.press(f.centreOf(7, 3));
    const auto image = f.grid.createComponentSnapshot(f.grid.getLocalBounds());
    const auto pixel = [&](int track, int column)
    {
        const auto p = f.grid.cellBounds(track, column).getCentre().toInt();
        return image.getPixelAt(p.x, p.y);
    };
    // Index 2 matches the second argument the fixture gives its owner.
    const auto hit = BspPatternEditor::partColour(2).darker(0.25f);
    EXPECT_EQ(pixel(0, 0), hit);
    EXPECT_EQ(pixel(15, 15), hit);
    EXPECT_EQ(pixel(7, 4), juce::Colour(0xff292c30)) << "step 21 is on another page";
    EXPECT_EQ(pixel(1, 0), juce::Colour(0xff292c30));

    f.owner.show(5, 1);
    // A new snapshot is needed because the pixel helper reads only the first page's image.
    const auto second = f.grid.createComponentSnapshot(f.grid.getLocalBounds());
    const auto p = f.grid.cellBounds(7, 4).getCentre().toInt();
    EXPECT_EQ(second.getPixelAt(p.x, p.y), hit);
}

} // namespace kestrova::tamberlin::test::bsp_drum_grid_test
