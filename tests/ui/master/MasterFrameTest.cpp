// The master window's frame over a real plug-in: what a fresh window shows, where every area lies
// at the smallest, default and largest sizes with the lower editor closed and open, the divider's
// heights, the toggle key, and the plug-in handing out the window.

#include "engine/lane/LaneTexts.h"
#include "tests/ui/master/MasterWindowRig.h"

#include "tests/support/MouseEvents.h"
#include "ui/look/Drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::master_frame_test
{
namespace
{
using R = juce::Rectangle<int>;

// The lines a label shows its text in: those its painter hands to the drawing helpers, or, for a
// label its look and feel paints, those of the framework's fitted text, which the look and feel
// draws its text as (the rows the text area holds at its font, the label's justification and
// horizontal scale).
std::vector<juce::String> paintedLines(juce::Label& label)
{
    {
        // At least one pixel each way, so that a label without a size still gets an image to paint
        // into.
        juce::Image image(juce::Image::ARGB, std::max(label.getWidth(), 1), std::max(label.getHeight(), 1), true);
        juce::Graphics g(image);
        ui::DrawnTextRecorder recorder;
        // Painted only to make the label hand its texts to the recorder; the image itself is
        // thrown away.
        label.paintEntireComponent(g, false);
        // No recorded text means that the label does not paint through the drawing helpers, and
        // its lines are worked out below instead.
        if (!recorder.texts().empty())
        {
            std::vector<juce::String> lines;
            for (const auto& drawn : recorder.texts())
                lines.push_back(drawn.text);
            return lines;
        }
    }
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont(label);
    const auto area = look.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    // The line limit is the number of whole rows that fit, and at least one: an area 40 high with
    // a font 15 high gives 2. With the same font, area, justification and scale as the look and
    // feel, the text breaks at the same places.
    glyphs.addFittedText(font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         label.getJustificationType(),
                         std::max(1, static_cast<int>(area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
    // Glyphs of one line share a baseline, so the baseline serves as the line's key. The map sorts
    // by it, and as y grows downwards the lines come out from top to bottom.
    std::map<float, juce::String> byBaseline;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        byBaseline[glyphs.getGlyph(i).getBaselineY()] += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    std::vector<juce::String> lines;
    // Drops the space left at a line break, so that the caller can join the lines with single
    // spaces.
    for (const auto& [baseline, line] : byBaseline)
        lines.push_back(line.trim());
    return lines;
}

class MasterFrame : public testing::Test
{
protected:
    MasterWindowRig rig;
};

TEST_F(MasterFrame, AFreshWindowWithoutLanesShowsTheGuidanceAndNoLowerEditor)
{
    auto& window = rig.open();
    EXPECT_EQ(window.getName(), "Master Quillmarch");
    EXPECT_EQ(window.getWidth(), 1120);
    EXPECT_EQ(window.getHeight(), 850);
    ASSERT_NE(window.getConstrainer(), nullptr);
    EXPECT_EQ(window.getConstrainer()->getMinimumWidth(), 1040);
    EXPECT_EQ(window.getConstrainer()->getMinimumHeight(), 800);
    EXPECT_EQ(window.getConstrainer()->getMaximumWidth(), 1700);
    EXPECT_EQ(window.getConstrainer()->getMaximumHeight(), 1200);

    EXPECT_TRUE(window.emptyLanesLabel.isVisible());
    EXPECT_EQ(window.emptyLanesLabel.getText(),
              "No instrument lanes yet\n\nChoose an instrument above, or use Options to import an instrument JSON.");
    // Centred across the window: (1120 - 952) / 2 = 84.
    EXPECT_EQ(window.emptyLanesLabel.getBounds(), R(84, 240, 952, 180));
    EXPECT_GT(window.getIndexOfChildComponent(&window.emptyLanesLabel),
              window.getIndexOfChildComponent(&window.overviewViewport))
        << "the guidance lies in front of the overview";
    EXPECT_FALSE(window.navigator.isVisible());
    EXPECT_FALSE(window.detailViewport.isVisible());
    EXPECT_FALSE(window.detailDivider.isVisible());
    EXPECT_FALSE(window.detailToggle.isEnabled());
    EXPECT_FALSE(window.helpButton.isEnabled());
    EXPECT_EQ(window.selectedLane(), -1);
    EXPECT_EQ(window.statusLabel.getText(), "Reading Live track names and input routing...")
        << "the window asks Live for its tracks as it opens";
    for (auto* transport : {&window.playButton, &window.stopButton})
    {
        EXPECT_FALSE(transport->isEnabled()) << "no reply from Live yet";
        EXPECT_EQ(transport->getTooltip(), "Enable the updated Live bridge; see Help > Play and Stop Ableton.");
    }

    // The toggle does nothing without a lane editor to show.
    window.detailToggle.onClick();
    // The button's handler is called directly, which works although the button is disabled, so the
    // window itself has to refuse.
    EXPECT_FALSE(window.detailsVisible());
}

TEST_F(MasterFrame, ControlsCarryTheirTitlesAndTheLaneMenuButtonsAreNeverShown)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    const std::vector<std::pair<juce::Component*, const char*>> titles{
        {&window.instrumentBox, "Add instrument profile"},
        {&window.addLaneButton, "Add instrument lane"},
        {&window.removeLaneButton, "Remove instrument lane"},
        {&window.undoRemoveButton, "Undo lane removal"},
        {&window.helpButton, "Master help"},
        {&window.optionsButton, "Quillmarch options"},
        {&window.songPositionLabel, "Song position"},
        {&window.aboutButton, "About Quillmarch"},
        {&window.refreshLiveButton, "Refresh Live track assignments"},
        {&window.navigator, "Shared timeline scroll and zoom"},
        {&window.cancelTransferButton, "Cancel BSP transfer"},
    };
    // The title is what JUCE gives to accessibility clients, so controls without a visible caption
    // need one as well.
    for (const auto& [control, title] : titles)
        EXPECT_EQ(control->getTitle(), title);
    EXPECT_EQ(window.instrumentBox.getTextWhenNothingSelected(), "Choose an instrument...");
    EXPECT_EQ(window.optionsButton.getTooltip(), "Lane and application actions");
    EXPECT_EQ(window.overviewViewport.getName(), "Master timeline overview");
    EXPECT_EQ(window.detailViewport.getName(), "Selected lane device view");
    EXPECT_EQ(window.songPositionLabel.getText(), "1.1.1");

    for (auto* hidden :
         {&window.removeLaneButton, &window.undoRemoveButton, &window.refreshLiveButton, &window.cancelTransferButton})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getButtonText();
    // Laid out at other sizes and with the lower editor open, they stay hidden.
    window.setSize(1700, 1200);
    window.detailToggle.onClick();
    window.timerCallback();
    for (auto* hidden : {&window.removeLaneButton, &window.undoRemoveButton, &window.refreshLiveButton})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getButtonText();
    EXPECT_TRUE(window.removeLaneButton.isEnabled()) << "its enabling still follows the lane set";
}

// The expected bounds of each area in the window's coordinates. The cases below fill the
// rectangles by position, so their order must match this declaration.
struct FrameSize
{
    int width, height;
    R songPosition, play, stop, help, about, newLane, chooser, addLane, options, status, cancel, cueStrip, toggle,
        navigator, overview;
};

TEST_F(MasterFrame, TheClosedLayoutAtTheSmallestDefaultAndLargestSizes)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    // The margin is 14 on every side. Areas on the right follow the width: Options starts at 1040
    // - 14 - 132 = 894. The song position is centred: (1040 - 136) / 2 = 452. The bottom row
    // starts 42 above the lower edge, so the overview gets 800 - 42 - 170 = 588. The navigator
    // takes what lies between x 320 and a gap of 8 before the toggle: 996 - 8 - 320 = 668.
    const FrameSize sizes[] = {
        {1040, 800, R(452, 14, 136, 30), R(596, 14, 30, 30), R(630, 14, 30, 30), R(894, 14, 132, 30),
         R(796, 14, 90, 30), R(14, 68, 76, 30), R(90, 68, 220, 30), R(318, 68, 132, 30), R(894, 68, 132, 30),
         R(14, 98, 902, 28), R(916, 98, 110, 28), R(14, 130, 1012, 36), R(996, 758, 30, 28), R(320, 758, 668, 28),
         R(14, 170, 1012, 588)},
        {1120, 850, R(492, 14, 136, 30), R(636, 14, 30, 30), R(670, 14, 30, 30), R(974, 14, 132, 30),
         R(876, 14, 90, 30), R(14, 68, 76, 30), R(90, 68, 220, 30), R(318, 68, 132, 30), R(974, 68, 132, 30),
         R(14, 98, 982, 28), R(996, 98, 110, 28), R(14, 130, 1092, 36), R(1076, 808, 30, 28), R(320, 808, 748, 28),
         R(14, 170, 1092, 638)},
        {1700, 1200, R(782, 14, 136, 30), R(926, 14, 30, 30), R(960, 14, 30, 30), R(1554, 14, 132, 30),
         R(1456, 14, 90, 30), R(14, 68, 76, 30), R(90, 68, 220, 30), R(318, 68, 132, 30), R(1554, 68, 132, 30),
         R(14, 98, 1562, 28), R(1576, 98, 110, 28), R(14, 130, 1672, 36), R(1656, 1158, 30, 28), R(320, 1158, 1328, 28),
         R(14, 170, 1672, 988)},
    };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        window.setSize(s.width, s.height);
        EXPECT_EQ(window.songPositionLabel.getBounds(), s.songPosition);
        EXPECT_EQ(window.playButton.getBounds(), s.play);
        EXPECT_EQ(window.stopButton.getBounds(), s.stop);
        EXPECT_EQ(window.helpButton.getBounds(), s.help);
        EXPECT_EQ(window.aboutButton.getBounds(), s.about);
        EXPECT_EQ(window.newLaneLabel.getBounds(), s.newLane);
        EXPECT_EQ(window.instrumentBox.getBounds(), s.chooser);
        EXPECT_EQ(window.addLaneButton.getBounds(), s.addLane);
        EXPECT_EQ(window.optionsButton.getBounds(), s.options);
        EXPECT_EQ(window.statusLabel.getBounds(), s.status);
        EXPECT_EQ(window.cancelTransferButton.getBounds(), s.cancel);
        EXPECT_EQ(window.cueStrip.getBounds(), s.cueStrip);
        EXPECT_EQ(window.detailToggle.getBounds(), s.toggle);
        EXPECT_EQ(window.navigator.getBounds(), s.navigator);
        EXPECT_EQ(window.overviewViewport.getBounds(), s.overview);
        EXPECT_TRUE(window.navigator.isVisible());
        EXPECT_FALSE(window.emptyLanesLabel.isVisible());
    }
}

TEST_F(MasterFrame, AWindowTooSmallForItsAreasShrinksEverySliceToWhatIsLeft)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    // Far below the constrainer's minimum: setSize() on the component does not go through the
    // constrainer, so the layout itself has to cope.
    window.setSize(120, 90);
    for (auto* c : window.getChildren())
    {
        EXPECT_GE(c->getWidth(), 0) << c->getName();
        EXPECT_GE(c->getHeight(), 0) << c->getName();
    }
    // The margins leave 120 - 28 = 92 pixels, less than the button's usual 132. It takes all of
    // them, and About, which is next in the row, gets none.
    EXPECT_EQ(window.helpButton.getBounds(), R(14, 14, 92, 30));
    EXPECT_EQ(window.aboutButton.getWidth(), 0);
    EXPECT_EQ(window.overviewViewport.getHeight(), 0);
    window.setSize(0, 0);
    // Nothing is left after the margins. The size stops at zero instead of turning negative, while
    // the origin stays at the margin's corner.
    EXPECT_EQ(window.overviewViewport.getBounds(), R(14, 14, 0, 0));
}

// The lower editor's rows in the middle region (y 170 down to the bottom row).
struct OpenLayout
{
    const char* name;
    int width, height;
    int page;         // the hosted editor's page: its wanted height follows it
    int dividerDrag;  // 0: automatic height; else the divider is dragged by that many pixels
    int overviewPart; // overview viewport and navigator together
    int detail;       // the detail viewport's height
    // The hosted editor's own height: the wanted height or the viewport's, whichever is larger.
    int editorHeight;
};

// The lower editor gets its wanted height as long as the overview part keeps a third of the middle
// region, or 260 if that is less. At 588 high a third is 196, which leaves 588 - 196 - 8 = 384 of
// a wanted 660, and the rest is reached by scrolling. A wanted 262 fits, so the overview part
// takes 588 - 8 - 262 = 318. At 988 high the 260 applies, which leaves 720.
TEST_F(MasterFrame, TheOpenLayoutSplitsTheMiddleByTheWantedOrTheDraggedHeight)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    window.detailToggle.onClick();
    ASSERT_TRUE(window.detailsVisible());
    auto& editor = *window.currentEditor();

    const OpenLayout cases[] = {
        // The middle region at 1040 x 800 is 588 pixels high.
        {"smallest, wanted 660", 1040, 800, Editor::patternEditorPage, 0, 196, 384, 660},
        {"smallest, wanted 262", 1040, 800, Editor::arrangerPage, 0, 318, 262, 262},
        {"default, wanted 660", 1120, 850, Editor::patternEditorPage, 0, 212, 418, 660},
        {"largest, wanted 660", 1700, 1200, Editor::patternEditorPage, 0, 260, 720, 720},
        {"largest, wanted 262", 1700, 1200, Editor::arrangerPage, 0, 718, 262, 262},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        window.setSize(c.width, c.height);
        // No layout is asked for here: the window has to follow the page's new wanted height by
        // itself.
        editor.showPage(c.page);
        EXPECT_EQ(window.overviewViewport.getY(), 170);
        EXPECT_EQ(window.overviewViewport.getHeight() + window.navigator.getHeight(), c.overviewPart);
        // The navigator forms the last 28 pixels of the overview part. It runs to the right margin
        // here, where the closed layout leaves 38 pixels for the toggle and its gap.
        EXPECT_EQ(window.navigator.getBounds(), R(320, 170 + c.overviewPart - 28, c.width - 28 - 306, 28));
        EXPECT_EQ(window.detailDivider.getBounds(), R(14, 170 + c.overviewPart, c.width - 28, 8));
        EXPECT_EQ(window.detailViewport.getBounds(), R(14, 178 + c.overviewPart, c.width - 28, c.detail));
        EXPECT_EQ(editor.getHeight(), c.editorHeight);
        // The editor keeps a width of at least 900 whatever the viewport's width is.
        EXPECT_GE(editor.getWidth(), 900);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_TRUE(window.detailToggle.getToggleState());
    }
}

TEST_F(MasterFrame, TheStartModeNoteKeepsEachNumberOnTheLineOfItsWordAtTheDefaultAndSmallestSizes)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    window.detailToggle.onClick();
    auto& editor = *window.currentEditor();
    editor.openLaneDetails(Editor::playbackSection);
    auto& note = editor.controls().playback.startModeNoteLabel;

    for (const bool delayed : {false, true})
        for (const auto& size :
             {juce::Point<int>(1120, 850), juce::Point<int>(MasterEditor::minimumWidth, MasterEditor::minimumHeight)})
        {
            SCOPED_TRACE(std::to_string(size.x) + (delayed ? ", Start when cued" : ", Start with Ableton"));
            // The start mode decides the note's wording, and the two wordings break into lines at
            // different places. The editor's timer has to run before the note shows the new mode.
            rig.lane(0).setDelayedStart(delayed, 1);
            editor.timerCallback();
            window.setSize(size.x, size.y);
            ASSERT_TRUE(window.detailsVisible() && editor.isVisible() && note.isVisible());
            // Makes sure that the note really holds the number that could be parted from its word;
            // without it the checks below could pass on another text.
            ASSERT_TRUE(note.getText().contains(delayed ? "step 1" : "bar 1"));

            // The lines are taken as painted, not worked out from the text, so breaks that the
            // painter chooses itself are covered too.
            const auto lines = paintedLines(note);
            const auto font = note.getLookAndFeel().getLabelFont(note);
            const auto area = note.getLookAndFeel().getLabelBorderSize(note).subtractedFrom(note.getLocalBounds());
            juce::StringArray words;
            for (std::size_t k = 0; k < lines.size(); ++k)
            {
                SCOPED_TRACE(lines[k].toStdString());
                words.add(lines[k]);
                juce::GlyphArrangement line;
                // Sets the line without any wrapping, to measure its full width at the label's
                // font against the text area.
                line.addLineOfText(font, lines[k], 0.0f, 0.0f);
                EXPECT_LE(line.getBoundingBox(0, -1, true).getWidth(), static_cast<float>(area.getWidth()));
                if (k + 1 < lines.size())
                    EXPECT_FALSE(juce::CharacterFunctions::isDigit(lines[k + 1][0]))
                        << "the next line starts with a number";
            }
            // Trimmed lines joined with one space each have to give the whole note again, so a
            // word that was cut off, repeated or replaced by an ellipsis fails.
            EXPECT_EQ(words.joinIntoString(" "), note.getText()) << "every word painted, in order";
            if (lines.size() > 1)
                EXPECT_TRUE(lines.back().containsChar(' ')) << "a last line of one word";
            // The lines together must also fit the height, or the last one would be clipped.
            EXPECT_LE(static_cast<float>(lines.size()) * font.getHeight(), static_cast<float>(area.getHeight()));
        }
}

TEST_F(MasterFrame, TheOverviewEndsAboveASliverOfALaneRowThatShowsNoneOfItsControls)
{
    // Row n, counted from 0, starts at 30 + 148 * n in the overview. Open at the default size, 212
    // - 28 = 184 pixels are there and the second row starts at 178, so 6 pixels of it would show
    // and the viewport ends at 178. With 16 pixels of the fifth row (638 - 622) its title buttons
    // begin to show, so nothing is cut. With one lane no row follows, and the full 184 stay.
    const struct
    {
        const char* name;
        int lanes, width, height;
        bool open;
        int overviewHeight; // the viewport; the navigator, divider and lower editor keep their places
    } cases[] = {
        {"eight lanes open: 6 px of the second row", 8, 1120, 850, true, 178},
        {"eight lanes closed: 4 px of the fifth row", 8, 1120, 838, false, 622},
        {"eight lanes closed: 16 px of the fifth row, its title buttons' top", 8, 1120, 850, false, 638},
        {"eight lanes closed: 114 px of the fourth row", 8, 1040, 800, false, 588},
        {"one lane open: no row below it", 1, 1120, 850, true, 184},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A rig of its own for each case, because the number of lanes differs and lanes added for
        // one case would stay for the next.
        MasterWindowRig fresh;
        for (int lane = 0; lane < c.lanes; ++lane)
            fresh.master().addSingleLane(lane == 0 ? 0 : 5);
        auto& window = fresh.open();
        window.setSize(c.width, c.height);
        if (c.open != window.detailsVisible())
            window.toggleDetails();
        // The pattern page wants 660, more than there is room for, which gives the overview part
        // its smallest share: 212 at the default size.
        window.currentEditor()->showPage(Editor::patternEditorPage);
        // JUCE runs no layout when setSize() gets the size the window already has, so the layout
        // is asked for explicitly.
        window.resized();

        EXPECT_EQ(window.overviewViewport.getBounds(), R(14, 170, c.width - 28, c.overviewHeight));
        // The navigator's place comes from the uncut height. In the first case the viewport ends
        // at 170 + 178 = 348 and the navigator starts at 354, so the cut leaves a gap of 6 pixels
        // and moves nothing else.
        const int bottom = c.open ? 170 + 212 - 28 : c.height - 42; // the open cases are at the default size
        EXPECT_EQ(window.navigator.getY(), bottom) << "the navigator stays where it was";
        // The content is as high as its rows, 148 * 8 + 30 = 1214 for eight lanes, but never lower
        // than the viewport, so a single lane's 178 is stretched to 184.
        EXPECT_EQ(window.laneOverview().getHeight(), std::max(c.overviewHeight, 148 * c.lanes + 30));
    }
}

// A drag may set heights from 180 up to the window's height less 350: 650 at 1000 and 450 at 800.
// At 530 both limits are 180, so a drag changes nothing. Dragging up, with a negative dy, makes
// the lower editor taller.
TEST_F(MasterFrame, TheDividerKeepsTheLowerEditorWithinItsLimits)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    window.detailToggle.onClick();
    struct Drag
    {
        int height, dy, detailHeight;
    };
    // The order matters, since each drag starts from the height the one before it left. The drag
    // by -100 needs the 180 left by the drag down: from there 100 more lies within the limits,
    // while from 650 it would be held back.
    const Drag drags[] = {
        {530, -300, 180},  {530, 300, 180},  {530, 0, 180},   // a short window: always 180
        {1000, -900, 650}, {1000, 900, 180}, {1000, -100, 0}, // 0: the start height plus 100
        {800, -900, 450},
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE(std::to_string(d.height) + " high, dragged " + std::to_string(d.dy));
        window.setSize(1120, d.height);
        const int start = window.detailViewport.getHeight();
        auto& divider = window.detailDivider;
        const juce::Point<float> down(100.0f, 4.0f);
        // All three events carry the same press point, so the drag distance is dy on each of them.
        divider.mouseDown(mouseAt(divider, down, down));
        divider.mouseDrag(mouseAt(divider, down.translated(0.0f, static_cast<float>(d.dy)), down));
        divider.mouseUp(mouseAt(divider, down.translated(0.0f, static_cast<float>(d.dy)), down));
        const int expected = d.detailHeight != 0 ? d.detailHeight : start + 100;
        EXPECT_EQ(window.detailHeight(), expected);
    }

    // In the smallest window the most the divider allows still leaves the overview 150 pixels.
    window.setSize(1040, 800);
    // The dragged height is remembered apart from the height shown. The 450 from the last drag
    // would leave 588 - 8 - 450 = 130 for the overview part, under its minimum of 150, so the
    // viewport shows 588 - 8 - 150 = 430 while detailHeight() still answers 450.
    EXPECT_EQ(window.detailHeight(), 450);
    EXPECT_EQ(window.overviewViewport.getHeight() + window.navigator.getHeight(), 150);
    EXPECT_EQ(window.detailViewport.getHeight(), 430);
}

// What the lower editor shows, in the window's coordinates.
R shownByLowerEditor(MasterEditor& window)
{
    auto& viewport = window.detailViewport;
    // The viewport's visible size leaves out the space its scroll bars take, so a control lying
    // under a bar does not count as shown.
    return viewport.getBounds().withSize(viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight());
}

struct WindowCase
{
    const char* name;
    int width, height;
    bool statusDetails; // the lane's status details open before help
    int detail;         // the lower editor's height: the split of a wanted height of 660
};

// The window over one lane with its lower editor open.
MasterEditor& openWithLowerEditor(MasterWindowRig& rig)
{
    // The lane has to exist before the toggle is used, which does nothing without a lane editor to
    // show.
    rig.master().addLane(0);
    auto& window = rig.open();
    window.detailToggle.onClick();
    return window;
}

// The window at the case's size, its lower editor on the pattern page with the status details
// open or closed as the case says.
void showPatternPageAt(const WindowCase& c, MasterEditor& window, Editor& editor)
{
    window.setSize(c.width, c.height);
    editor.showPage(Editor::patternEditorPage);
    // The button flips the details, and the editor lives on from case to case, so it is pressed
    // only when the state differs from the wanted one.
    if (editor.statusDetailsOpen() != c.statusDetails)
        editor.controls().status.statusDetailsButton.onClick();
}

TEST_F(MasterFrame, HelpFitsTheRoomTheLowerEditorShows)
{
    auto& window = openWithLowerEditor(rig);
    auto& editor = *window.currentEditor();
    const WindowCase cases[] = {
        {"smallest", 1040, 800, false, 384},
        {"default", 1120, 850, false, 418},
        {"default, status details", 1120, 850, true, 418},
        {"taller", 1120, 1100, false, 620},
        {"taller, status details", 1120, 1100, true, 620},
        {"largest", 1700, 1200, false, 720},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        showPatternPageAt(c, window, editor);
        // The same button opens and closes help. Each case closes it again at its end, or this
        // press would close it in the next case.
        editor.controls().pages.helpButton.onClick();
        ASSERT_TRUE(editor.helpVisible());
        window.timerCallback();

        // The split is the one of a wanted height of 660; the editor is no taller than its room.
        auto& viewport = window.detailViewport;
        // From the window's height go the margins (28), the rows above the overview (156), the
        // bottom row (28), the divider (8) and the overview part. At 800 that is 588 - 8 - 196 =
        // 384; at 1100 a third of 888 would be 296, so the 260 applies and 620 remain.
        EXPECT_EQ(viewport.getHeight(),
                  c.height - 28 - 156 - 28 - 8 - (c.height < 1000 ? (c.height - 28 - 156 - 28) / 3 : 260));
        EXPECT_FALSE(viewport.canScrollVertically());
        // On other pages the editor may be taller than the viewport and scroll. Help has to lay
        // itself out within the room instead, even with the status details open.
        EXPECT_EQ(editor.getHeight(), viewport.getHeight());
        auto& help = editor.helpView();
        for (juce::Component* part : std::initializer_list<juce::Component*>{
                 &help.titleLabel, &help.closeButton, &help.contextLabel, &help.searchBox, &help.topicList,
                 &help.articleViewport, &help.actionButton})
        {
            SCOPED_TRACE(part->getTitle() + " " + part->getName());
            EXPECT_TRUE(part->isVisible());
            // The parts sit at different depths, so their bounds are converted to the window's
            // coordinates first. contains() asks for the whole part, so one that is partly cut off
            // fails.
            EXPECT_TRUE(shownByLowerEditor(window).contains(window.getLocalArea(part, part->getLocalBounds())));
        }
        EXPECT_GE(help.topicList.getHeight() - 2, 2 * help.topicList.getRowHeight()) << "two topics in the list";

        editor.controls().pages.helpButton.onClick();
        ASSERT_FALSE(editor.helpVisible());
    }
}

TEST_F(MasterFrame, HelpsOpenConnectionsShowsTheWholeChecklistWithoutAScrollBarOfItsOwn)
{
    auto& window = openWithLowerEditor(rig);
    auto& editor = *window.currentEditor();
    auto& checklist = editor.checklist();
    const WindowCase cases[] = {
        {"smallest", 1040, 800, false, 384},
        {"default", 1120, 850, false, 418},
        {"taller", 1120, 1100, false, 620},
        {"taller, status details", 1120, 1100, true, 620},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        showPatternPageAt(c, window, editor);
        // Goes the way a reader of help does: the routing topic's action button leads to the
        // Connections section of the setup page.
        editor.openHelp("routing");
        ASSERT_EQ(editor.helpView().actionButton.getButtonText(), "Open Connections");
        editor.helpView().actionButton.onClick();
        // The timers run by hand, the editor's first, so that the window's update sees what the
        // editor's changed.
        editor.timerCallback();
        window.timerCallback();
        ASSERT_EQ(editor.currentPage(), Editor::setupPage);
        ASSERT_EQ(editor.selectedSection(), Editor::connectionsSection);
        ASSERT_TRUE(checklist.isVisible());
        EXPECT_EQ(window.detailViewport.getHeight(), c.detail);

        // Every item shows in the list, which has no scroll bar of its own: the lower editor's
        // scrolls the page down to it.
        const auto wholeList = [&]
        {
            EXPECT_FALSE(checklist.scroller().canScrollVertically());
            EXPECT_EQ(checklist.getHeight(), checklist.wholeHeight());
            // The page ends 14 pixels below the checklist, so its height follows the list's and
            // the lower editor has the whole list to scroll over.
            EXPECT_EQ(editor.getHeight(), checklist.getBottom() + 14);
            EXPECT_TRUE(window.detailViewport.canScrollVertically());
        };
        wholeList();

        // Direct MIDI puts other items in the list: the page follows its new height.
        const int viaLive = checklist.wholeHeight();
        auto& routing = editor.controls().connections.routingBox;
        // Switches between ids 1 and 2 instead of setting a fixed one. The window lives on through
        // the cases, so each starts with the routing the one before it left, and a fixed id might
        // change nothing.
        routing.setSelectedId(routing.getSelectedId() == 2 ? 1 : 2, juce::sendNotificationSync);
        editor.timerCallback();
        window.timerCallback();
        // Proves that the list did change its height; with an equal height the second check would
        // say nothing about the page following it.
        ASSERT_NE(checklist.wholeHeight(), viaLive);
        wholeList();
    }
}

TEST_F(MasterFrame, CommandOptionLTogglesTheLowerEditorWhateverElseIsHeld)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    using M = juce::ModifierKeys;
    // Both modifiers are needed, Shift may be held as well, and the letter counts in either case.
    // For other keys keyPressed() has to answer false, which lets JUCE offer the key elsewhere.
    const struct
    {
        int modifiers;
        int key;
        bool used;
    } keys[] = {
        {M::commandModifier | M::altModifier, 'L', true},
        {M::commandModifier | M::altModifier, 'l', true},
        {M::commandModifier | M::altModifier | M::shiftModifier, 'L', true},
        {M::commandModifier, 'L', false},
        {M::altModifier, 'L', false},
        {M::commandModifier | M::altModifier, 'K', false},
    };
    for (const auto& k : keys)
    {
        // The state carries over from key to key, so each one is compared with the state just
        // before it and not with a fixed value.
        const bool before = window.detailsVisible();
        EXPECT_EQ(window.keyPressed(juce::KeyPress(k.key, M(k.modifiers), 0)), k.used) << k.key << " " << k.modifiers;
        EXPECT_EQ(window.detailsVisible(), k.used ? !before : before);
    }
}

// Pixels of an area that are not the window's background.
int markedPixels(const juce::Image& image, R area)
{
    int marked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            marked += image.getPixelAt(x, y) != juce::Colour(0xff131417) ? 1 : 0;
    return marked;
}

TEST_F(MasterFrame, TheCursorTextShowsOnlyWhileTheLowerEditorIsClosed)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    // The left end of the bottom row at the default height, y 808. It stops at x 300, short of the
    // navigator at 320, so that only the cursor text can mark it.
    const R cursorText(14, 850 - 42, 286, 28);
    const auto paint = [&]
    {
        juce::Image image(juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g(image);
        window.paintEntireComponent(g, true);
        return image;
    };
    const auto closed = paint();
    // A low limit instead of an exact number, since the number of pixels depends on how the font
    // is drawn.
    EXPECT_GT(markedPixels(closed, cursorText), 20) << "Cursor: bar 1";
    EXPECT_GT(markedPixels(closed, R(14, 7, 200, 44)), 200) << "the logo";
    EXPECT_NE(closed.getPixelAt(500, 59), juce::Colour(0xff131417)) << "the header's line";

    window.toggleDetails();
    // With the lower editor open nothing at all may be painted there, so the limit is exactly
    // zero.
    EXPECT_EQ(markedPixels(paint(), cursorText), 0);
}

TEST_F(MasterFrame, ThePlugInHandsOutTheMasterWindow)
{
    auto& plugin = *rig.rig->plugin;
    EXPECT_TRUE(plugin.hasEditor());
    // createEditor() hands ownership to the caller, as a host would receive it, so the pointer is
    // held here to be deleted.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditor());
    auto* window = dynamic_cast<MasterEditor*>(editor.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getWidth(), 1120);
    EXPECT_EQ(window->getHeight(), 850);
    EXPECT_TRUE(window->isTimerRunning());
    // Destroys the window while the plug-in is still alive, since a JUCE editor refers to its
    // processor and must not outlive it.
    editor.reset();
}

} // namespace
} // namespace kestrova::tamberlin::test::master_frame_test
