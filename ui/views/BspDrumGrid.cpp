/*
 * Draws sixteen drum tracks of sixteen steps under a header row, and turns clicks and keys into
 * selections and note edits. Page, track, step and note values are asked of the owning editor, and
 * edits go back through its writeValue. A click becomes a cell and the cell becomes the editor's
 * selection; edits then act on that selection, so selecting has to come first. After a change the
 * editor's refresh() compares shownState() with the last one and repaints only on a difference.
 */
#include "ui/views/BspPatternEditor.h"

#include "ui/look/Drawing.h"

#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour gridText{0xffd3d3d3};
const juce::Colour emptyCell{0xff292c30};
} // namespace

BspPatternEditor::DrumGrid::DrumGrid(BspPatternEditor& editor) : owner(editor)
{
    setName("BSP drum grid");
    setTitle("BSP drum grid");
    setWantsKeyboardFocus(true);
}

std::optional<BspPatternEditor::DrumGrid::Cell> BspPatternEditor::DrumGrid::cellAt(juce::Point<float> point) const
{
    const auto r = rowHeight();
    const auto c = columnWidth();

    if (point.x < static_cast<float>(nameWidth) || point.y < r || r <= 0.0f || c <= 0.0f)
        return std::nullopt;

    // Clamping lets a point past the right or bottom edge pick the last column or track. Row 0 is
    // the header: with r at 20 and c at 30, a point 95 right of the names and 45 down gives column
    // 3 and row 2, which is track 1.
    const auto column = std::clamp(static_cast<int>(std::floor((point.x - static_cast<float>(nameWidth)) / c)), 0, 15);
    const auto row = std::clamp(static_cast<int>(std::floor(point.y / r)), 1, 16);
    return Cell{row - 1, column};
}

juce::Rectangle<float> BspPatternEditor::DrumGrid::cellBounds(int track, int column) const
{
    const auto r = rowHeight();
    const auto c = columnWidth();
    return {static_cast<float>(nameWidth) + static_cast<float>(column) * c + 2.0f,
            r * static_cast<float>(track + 1) + 1.0f, std::max(c - 4.0f, 0.0f), std::max(r - 2.0f, 0.0f)};
}

// Has to hold whatever paint() takes from the editor, or a change would stay undrawn: six numbers,
// plus 256 note flags while editable. Otherwise paint() shows every cell empty, so the notes are
// left out.
std::vector<int> BspPatternEditor::DrumGrid::shownState() const
{
    const bool canChange = owner.editable();
    std::vector<int> state{canChange ? 1 : 0,    owner.page(), owner.drumTrack(),
                           owner.selectedStep(), getWidth(),   getHeight()};

    if (canChange)
        for (int track = 0; track < 16; ++track)
            for (int column = 0; column < 16; ++column)
                state.push_back(owner.read(owner.keyOf(noteOnParam, track, owner.page() * 16 + column)) != 0);

    return state;
}

void BspPatternEditor::DrumGrid::select(const Cell& cell)
{
    owner.setSelectedStep(cell.column);
    // Ids count from 1. The notification is held back because the box's onChange would set the
    // selected column to 0 and lose the clicked step.
    owner.drumBox.setSelectedId(cell.track + 1, juce::dontSendNotification);
    owner.refresh();
}

void BspPatternEditor::DrumGrid::mouseDown(const juce::MouseEvent& event)
{
    if (const auto cell = cellAt(event.position))
        select(*cell);

    // Only a component on screen can take the keyboard focus.
    if (isShowing())
        grabKeyboardFocus();
}

void BspPatternEditor::DrumGrid::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;

    const auto cell = cellAt(event.position);

    if (!cell)
        return;

    select(*cell);

    if (owner.editable())
        setCurrent(true);
}

// With toggle, a step at 0 becomes 127 and any other becomes 0; without it the step becomes 0
// whatever it held. Both callers check editable() first, as only writeValue is tested here.
void BspPatternEditor::DrumGrid::setCurrent(bool toggle)
{
    if (!owner.writeValue)
        return;

    const auto key = owner.keyOf(noteOnParam, owner.drumTrack(), owner.currentStep());
    owner.writeValue(key, toggle && owner.read(key) == 0 ? 127 : 0);
    owner.refresh();
}

const ui::ShortcutTable& BspPatternEditor::DrumGrid::shortcuts()
{
    static const ui::ShortcutTable table{
        {toggleKey, juce::KeyPress::returnKey, 0, 0, "Return"},
        {clearKey, juce::KeyPress::deleteKey, 0, 0, "Delete"},
        {clearKey, juce::KeyPress::backspaceKey, 0, 0, "Backspace"},
    };
    return table;
}

// Returning false leaves the key unused, so JUCE offers it to the parent components.
bool BspPatternEditor::DrumGrid::keyPressed(const juce::KeyPress& key)
{
    if (!owner.editable())
        return false;

    const auto command = ui::commandFor(shortcuts(), key);
    if (!command)
        return false;

    setCurrent(*command == toggleKey);
    return true;
}

void BspPatternEditor::DrumGrid::paint(juce::Graphics& g)
{
    const auto r = rowHeight();
    const auto c = columnWidth();
    // Index of the page's first step: page() at 2 gives 32, so the header reads 33 to 48.
    const auto g16 = owner.page() * 16;
    const bool canChange = owner.editable();
    const auto hit = partColour(drumPart).darker(0.25f);

    g.setFont(owner.font(12.0f));
    g.setColour(gridText);

    for (int column = 0; column < 16; ++column)
    {
        const auto x = static_cast<float>(nameWidth) + static_cast<float>(column) * c;
        ui::drawText(g, juce::String(g16 + column + 1), juce::Rectangle<float>(x, 0.0f, c, r).toNearestInt(),
                     juce::Justification::centred, false);
    }

    for (int track = 0; track < 16; ++track)
    {
        g.setColour(gridText);
        ui::drawText(g, "Drum " + juce::String(track + 1),
                     juce::Rectangle<float>(0.0f, r * static_cast<float>(track + 1), 70.0f, r).toNearestInt(),
                     juce::Justification::centredLeft, false);

        for (int column = 0; column < 16; ++column)
        {
            const bool on = canChange && owner.read(owner.keyOf(noteOnParam, track, g16 + column)) != 0;
            g.setColour(on ? hit : emptyCell);
            g.fillRoundedRectangle(cellBounds(track, column), 2.0f);
        }
    }

    if (owner.drumTrack() >= 0)
    {
        g.setColour(partColour(drumPart));
        g.drawRoundedRectangle(cellBounds(owner.drumTrack(), owner.selectedStep()), 2.0f, 1.5f);
    }
}

} // namespace kestrova::tamberlin
