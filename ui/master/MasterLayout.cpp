#include "ui/master/MasterEditor.h"

#include "instruments/ProfileFacts.h"
#include "ui/help/HelpView.h"
#include "ui/lane/Editor.h"
#include "ui/master/TimelineGeometry.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
// Takes a slice from an edge of what is left: never more than is left.
juce::Rectangle<int> top(juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop(std::min(height, area.getHeight()));
}
juce::Rectangle<int> bottom(juce::Rectangle<int>& area, int height)
{
    return area.removeFromBottom(std::min(height, area.getHeight()));
}
juce::Rectangle<int> left(juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft(std::min(width, area.getWidth()));
}
juce::Rectangle<int> right(juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight(std::min(width, area.getWidth()));
}

constexpr int rowControlsWidth = 306;
constexpr int navigatorHeight = 28;
constexpr int dividerThickness = 8;
// The margin of a lane row above its first line of controls.
constexpr int rowTopMargin = 8;

// The overview viewport's height less the sliver of a lane row that its bottom edge would cut so
// thin that it shows none of the row's controls, only its colour stripe and background; the
// window's background shows in its place. A row cut lower keeps its visible part.
int withoutRowSliver(int height, int lanes)
{
    const int rows = height - TimelineGeometry::rulerHeight;
    if (rows <= 0)
        return height;
    const int cut = rows % TimelineGeometry::rowPitch;
    const bool rowCut = rows / TimelineGeometry::rowPitch < lanes && cut > 0;
    return rowCut && cut <= rowTopMargin ? height - cut : height;
}

// The least height at which the shown editor's page shows every control whole when its content
// shrinks to the room it gets; 0 for pages of fixed controls, which scroll instead.
int leastEditorHeight(Editor& editor)
{
    if (editor.helpVisible())
    {
        // The help panel takes the rest under the editor's margin, top bar and status row (and
        // the rows of the status details while they are open): it fits the room the viewport
        // shows, down to the least height its parts need.
        constexpr int frame = 14 + 46 + 30 + 6 + 14;
        constexpr int statusRows = 24 + 24 + 24 + 6;
        return frame + (editor.statusDetailsOpen() ? statusRows : 0) + HelpView::leastHeight;
    }
    if (!isBspRow(editor.lane().status().profileIndex) || editor.currentPage() != Editor::patternEditorPage)
        return 0;
    // The BeatStep Pro pattern editor's grid and roll take the room the viewport leaves: the
    // editor's margins and top bar, its status rows while open, and the pattern editor's rows and
    // gaps over sixteen drum rows with their header (a 12 pixel label in each) or the roll's least
    // pitch area over its least velocity lane.
    constexpr int frame = 14 + 46 + 14;
    constexpr int statusRows = 24 + 24 + 24 + 24 + 6;
    constexpr int patternControls = 16 + 3 * 30 + 6 + 8 + 8;
    constexpr int drumRows = 17 * 14;
    constexpr int rollRows = 120 + 30;
    const bool drum = editor.bspPatternEditor().drumGrid.isVisible();
    return frame + (editor.statusDetailsOpen() ? statusRows : 0) + patternControls + (drum ? drumRows : rollRows);
}
} // namespace

int MasterEditor::presentLanes() const
{
    int count = 0;
    for (int lane = 0; lane < laneCount; ++lane)
        count += processor.laneInUse(lane) ? 1 : 0;
    return count;
}

int MasterEditor::wantedEditorHeight() const
{
    if (shownEditor == nullptr)
        return 660;
    auto& editor = *shownEditor;
    if (isBspRow(editor.lane().status().profileIndex) && editor.currentPage() == Editor::patternEditorPage &&
        !editor.helpVisible())
        return editor.statusDetailsOpen() ? 602 : 500;
    if (editor.inspectorLabel().isNotEmpty() && editor.currentPage() == Editor::arrangerPage && !editor.helpVisible())
        return 262 + (editor.statusDetailsOpen() ? 78 : 0) + (editor.liveClipToolsOpen() ? 70 : 0);
    return 660;
}

void MasterEditor::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int areaWidth = std::max(0, width - 28);
    juce::Rectangle<int> area(14, 14, areaWidth, std::max(0, height - 28));

    songPositionLabel.setBounds(width / 2 - 68, 14, 136, 30);
    playButton.setBounds(songPositionLabel.getRight() + 8, 14, 30, 30);
    stopButton.setBounds(playButton.getRight() + 4, 14, 30, 30);

    auto header = top(area, 46);
    helpButton.setBounds(right(header, 132).withHeight(30));
    right(header, 8);
    aboutButton.setBounds(right(header, 90).withHeight(30));

    top(area, 8);
    auto commands = top(area, 30);
    newLaneLabel.setBounds(left(commands, 76));
    instrumentBox.setBounds(left(commands, 220));
    left(commands, 8);
    addLaneButton.setBounds(left(commands, 132));
    left(commands, 8);
    optionsButton.setBounds(right(commands, 132));

    auto status = top(area, 28);
    cancelTransferButton.setBounds(right(status, 110));
    statusLabel.setBounds(status);

    top(area, 4);
    cueStrip.setBounds(top(area, 36));
    top(area, 4);

    auto bottomRow = bottom(area, 28);
    detailToggle.setBounds(right(bottomRow, 30));
    detailToggle.setToggleState(showDetails, juce::dontSendNotification);

    const int lanes = presentLanes();
    navigator.setVisible(lanes > 0);
    emptyLanesLabel.setVisible(lanes == 0);
    const bool open = showDetails && shownEditor != nullptr;
    detailViewport.setVisible(open);
    detailDivider.setVisible(open);

    if (open)
        layoutDetails(area, areaWidth);
    else
    {
        if (shownEditor != nullptr)
            shownEditor->setVisible(false);
        navigator.setBounds(14 + rowControlsWidth, bottomRow.getY(), std::max(0, areaWidth - 30 - 8 - rowControlsWidth),
                            28);
        overviewViewport.setBounds(area.withHeight(withoutRowSliver(area.getHeight(), lanes)));
        laidOutWantedHeight = -1;
        laidOutChecklistHeight = -1;
    }

    if (overview != nullptr)
    {
        const int rowsHeight = 148 * lanes + 30;
        const int rowsTall = std::max(overviewViewport.getHeight(), rowsHeight);
        overview->setSize(overviewViewport.getMaximumVisibleWidth(), rowsTall);
        // Rows taller than the viewport bring in its scroll bar, which narrows what is visible.
        if (overview->getWidth() != overviewViewport.getMaximumVisibleWidth())
            overview->setSize(overviewViewport.getMaximumVisibleWidth(), rowsTall);
    }
    const auto overviewArea = overviewViewport.getBounds();
    emptyLanesLabel.setBounds(overviewArea.getX() + 70, overviewArea.getY() + 70,
                              std::max(0, overviewArea.getWidth() - 140), 180);
    if (lanes == 0)
        emptyLanesLabel.toFront(false);
    showCursorText();
}

void MasterEditor::layoutDetails(juce::Rectangle<int> middle, int areaWidth)
{
    const int wanted = wantedEditorHeight();
    laidOutWantedHeight = wanted;
    const int middleHeight = middle.getHeight();
    int upper = 0;
    if (dividerHeight >= 1)
        upper = std::max(middleHeight - dividerHeight, 158) - 8;
    else if (wanted >= 660)
        upper = middleHeight < 450 ? 150 : std::min(middleHeight / 3, 260);
    else
        upper = std::max(middleHeight - wanted, 158) - 8;
    upper = std::clamp(upper, 0, middleHeight);

    const int strip = std::min(upper, navigatorHeight);
    overviewViewport.setBounds(middle.getX(), middle.getY(), middle.getWidth(),
                               withoutRowSliver(upper - strip, presentLanes()));
    navigator.setBounds(middle.getX() + rowControlsWidth, middle.getY() + upper - strip,
                        std::max(0, areaWidth - rowControlsWidth), strip);
    const int divider = std::min(middleHeight - upper, dividerThickness);
    detailDivider.setBounds(middle.getX(), middle.getY() + upper, middle.getWidth(), divider);
    detailViewport.setBounds(middle.getX(), middle.getY() + upper + divider, middle.getWidth(),
                             middleHeight - upper - divider);
    // An editor taller than the viewport brings in its scroll bar, which narrows what is visible.
    const auto sizeEditor = [this](int height)
    {
        const auto width = [this] { return std::max(900, detailViewport.getMaximumVisibleWidth()); };
        shownEditor->setSize(width(), height);
        if (shownEditor->getWidth() != width())
            shownEditor->setSize(width(), height);
    };
    // A page that can shrink to the viewport does so, down to the least height that shows it whole.
    const int least = leastEditorHeight(*shownEditor);
    int tall = std::max(detailViewport.getHeight(), least > 0 ? std::min(least, wanted) : wanted);
    sizeEditor(tall);
    // A page whose checklist takes the rest is as tall as the whole list, which then has no scroll
    // bar of its own: the lower editor's is the one that scrolls it. The scroll bar that a taller
    // page brings in narrows the list, whose rows may wrap taller once more.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int whole = shownEditor->heightShowingWholeChecklist();
        if (whole <= tall)
            break;
        tall = whole;
        sizeEditor(tall);
    }
    laidOutChecklistHeight = shownEditor->heightShowingWholeChecklist();
    shownEditor->setVisible(true);
}

} // namespace kestrova::tamberlin
