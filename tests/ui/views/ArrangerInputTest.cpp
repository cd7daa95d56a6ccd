// The arranger's mouse, keys and cue menu, driven as the master overview drives it: synthetic
// events on a view laid out at its real size, menus through the menu seam.

#include "instruments/InstrumentProfile.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/PlatformKeyNames.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/RepaintCount.h"
#include "tests/support/TestSeams.h"
#include "ui/views/ArrangerView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::arranger_input_test
{
namespace
{
constexpr float width = 800.0f; // 16 bars of 50 pixels
constexpr float barPixels = width / 16.0f;
// Heights inside and above the cue band. A release outside the band cancels a drag, so the height
// of the last event decides the outcome.
constexpr float inBand = 110.0f, aboveBand = 20.0f;

// Synthetic events state their button themselves, since no real mouse is pressed while the tests
// run.
juce::ModifierKeys leftButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
}

// A laid-out view with cues at bars 1, 5 and 9 (A01, A03, C03) and recorders on its callbacks.
// Setting the arrangement does not publish, so published starts empty and its size counts the
// edits a test makes.
struct Arranger
{
    Arranger()
    {
        // The size comes first because pixels turn into bars through the view's width: 800 pixels
        // over 16 bars.
        view.setBounds(0, 0, static_cast<int>(width), ArrangerView::defaultHeight);
        view.onArrangementChanged = [this](const juce::String& text) { published.push_back(text); };
        view.openCueDetails = [this] { ++detailsOpened; };
        view.copyPattern = [this](int item) { copied.push_back(item); };
        Arrangement song;
        for (const auto& [position, slot] : {std::pair<double, int>{0.0, 0}, {16.0, 2}, {32.0, 34}})
            song.cues[song.count++] = {position, slot};
        view.setArrangement(song);
    }

    // An event at (x, y) that remembers where the button went down. Drags are measured from down,
    // so the events of one gesture must share the same point.
    juce::MouseEvent at(float x, float y, juce::Point<float> down, juce::ModifierKeys mods = leftButton())
    {
        return mouseAt(view, {x, y}, down, mods);
    }

    // Presses on cue i at x, drags to toX (and on to each further point) and releases.
    void dragCue(std::size_t cue, float x, float toX, float toY = inBand)
    {
        const juce::Point<float> down(x, inBand);
        // The cue index is passed in directly, so no hit test decides which cue is grabbed.
        view.mouseDownOnCue(at(x, inBand, down), cue);
        view.mouseDrag(at(toX, toY, down));
        view.mouseUp(at(toX, toY, down));
    }

    // Copies the positions in use. Entries of the array from count onwards hold no cue and must
    // not be compared.
    std::vector<double> positions() const
    {
        std::vector<double> found;
        for (std::size_t i = 0; i < view.cues().count; ++i)
            found.push_back(view.cues().cues[i].position);
        return found;
    }

    // Declared before the view, which is built from these services and has to be destroyed ahead
    // of them.
    TestServices seams;
    ArrangerView view{seams.services};
    std::vector<juce::String> published;
    std::vector<int> copied;
    int detailsOpened = 0;
};
} // namespace

TEST(ArrangerMouse, CueDragsSnapToWholeBars)
{
    // The target bar is rounded, not the distance. The cue sits four bars in: -1.5 gives 2.5,
    // which rounds up to 3 and position 12, while -1.6 gives 2.4, which rounds to 2 and position
    // 8.
    struct Case
    {
        float bars;      // pointer distance
        double position; // where the cue at bar 5 lands
    };
    // Whole bars with halves away from zero, counted from where the cue was grabbed.
    const Case cases[] = {{1.4f, 20.0}, {1.5f, 24.0}, {-1.4f, 12.0}, {-1.5f, 12.0}, {-1.6f, 8.0}, {0.3f, 16.0}};
    for (const auto& c : cases)
    {
        Arranger a;
        // Ten pixels right of the cue's left edge at 200. That grab offset must not leak into the
        // landing bar.
        const auto x = 4.0f * barPixels + 10.0f;
        a.dragCue(1, x, x + c.bars * barPixels);
        // A drag of 0.3 bars rounds back to the old bar. It counts as no edit, so nothing may be
        // published.
        if (c.position == 16.0)
        {
            EXPECT_EQ(a.view.statusLabel.getText(), "Cue position unchanged") << c.bars;
            EXPECT_TRUE(a.published.empty());
        }
        else
        {
            ASSERT_EQ(a.published.size(), 1u) << c.bars;
            EXPECT_EQ(a.view.undoSteps(), 1u);
        }
        // Without a selection this reads entry 99, beyond the three cues, instead of dereferencing
        // an empty optional.
        EXPECT_EQ(a.view.cues().cues[a.view.selection().value_or(99)].position, c.position) << c.bars;
        EXPECT_FALSE(a.view.currentCueDrag().has_value());
    }

    // Dragged before the song start, within the band, the first cue lands at position 0.
    Arranger first;
    // The first cue starts at bar 3, x = 100. Dragging from 110 to 5 is -2.1 bars, which would put
    // it at -0.4 quarter notes, so the result must be held at 0.
    Arrangement late;
    late.cues[0] = {8.0, 4};
    late.cues[1] = {16.0, 5};
    late.count = 2;
    first.view.setArrangement(late);
    first.dragCue(0, 110.0f, 5.0f);
    EXPECT_EQ(first.view.arrangementText(), "0 A05\n16 A06\n");
}

TEST(ArrangerMouse, ADropOnAnotherCueOrOutsideTheBandKeepsTheCue)
{
    Arranger a;
    // x is 225, the middle of bar 5. Four bars further is bar 9, where C03 already sits.
    const auto x = 4.5f * barPixels;
    const juce::Point<float> down(x, inBand);
    a.view.mouseDownOnCue(a.at(x, inBand, down), 1);
    a.view.mouseDrag(a.at(x + 4.0f * barPixels, inBand, down));
    EXPECT_EQ(a.view.statusLabel.getText(), "Move A03 to bar 9 - unavailable; release to cancel");
    // The Bar field follows the pending bar during the drag, even when that bar is taken.
    EXPECT_EQ(a.view.barEditor.getText(), "9");
    a.view.mouseUp(a.at(x + 4.0f * barPixels, inBand, down));
    EXPECT_EQ(a.view.statusLabel.getText(), "Move canceled; cue kept at its original bar");
    EXPECT_EQ(a.positions(), (std::vector<double>{0.0, 16.0, 32.0}));
    EXPECT_TRUE(a.published.empty());

    // Two bars on is the free bar 7, so the height of 250 alone is what refuses this drop.
    a.dragCue(1, x, x + 2.0f * barPixels, 250.0f);
    EXPECT_EQ(a.view.statusLabel.getText(), "Move canceled; cue kept at its original bar") << "released below the band";

    a.view.mouseDownOnCue(a.at(x, inBand, down), 1);
    a.view.mouseDrag(a.at(x + 2.0f * barPixels, inBand, down));
    EXPECT_EQ(a.view.statusLabel.getText(), "Move A03 to bar 7 - release to place");
    // Escape ends the drag at once. The button is still down at that point, so the release that
    // follows must find nothing to place.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(a.view.statusLabel.getText(), "Move canceled");
    EXPECT_FALSE(a.view.currentCueDrag().has_value());
    a.view.mouseUp(a.at(x + 2.0f * barPixels, inBand, down));
    EXPECT_EQ(a.positions(), (std::vector<double>{0.0, 16.0, 32.0}));
    // Returning false without a drag leaves Escape to whoever else handles it.
    EXPECT_FALSE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "Escape without a drag";

    // Press and release with no drag event between them must not go through the move path, or a
    // click would publish.
    a.view.mouseDownOnCue(a.at(x, inBand, down), 1);
    a.view.mouseUp(a.at(x, inBand, down));
    EXPECT_EQ(a.view.selection(), std::optional<std::size_t>(1)) << "a plain click selects";
    EXPECT_TRUE(a.published.empty());
}

TEST(ArrangerMouse, MarkerDragsRoundHalvesToTheEvenBar)
{
    // Bar = start bar + the bars' worth of pixels moved, halves to the even bar: 2.5 bars moves a
    // marker from bar 8 by two bars but one from bar 9 by three.
    struct Case
    {
        bool stop;
        int from;
        float bars;
        int to;
    };
    // The last three rows cover plain rounding and both limits: 9 + 1.4 = 10.4 gives 10, 4 - 10 is
    // raised to 1, and 32760 + 15 is held at 32768.
    const Case cases[] = {{true, 8, 2.5f, 10}, {true, 9, 2.5f, 12},  {false, 8, 2.5f, 10},        {false, 9, 2.5f, 12},
                          {true, 9, 1.4f, 10}, {true, 4, -10.0f, 1}, {false, 32760, 15.0f, 32768}};
    for (const auto& c : cases)
    {
        Arranger a;
        // On a Rytm lane the Stop marker cannot be dragged unless the hardware stop is editable,
        // so the TR-808 is used to let both markers move.
        a.view.setInstrument(tr808);
        a.view.setStartCueEditable(true);
        // Setting a bar from the owner's side neither publishes nor makes an undo step, which the
        // counts of one below rely on.
        c.stop ? a.view.setStopBar(c.from) : a.view.setStartBar(c.from);
        ASSERT_TRUE(a.view.beginMarkerDrag(c.stop));
        // The start point leaves room for the whole move: 750 - 500 = 250 to the left and 20 + 750
        // = 770 to the right, both within the 800 pixels.
        const juce::Point<float> down(c.bars < 0.0f ? 750.0f : 20.0f, inBand);
        a.view.mouseDrag(a.at(down.x + c.bars * barPixels, inBand, down));
        // During a drag the marker getters return the pending bar, before anything has been
        // committed.
        const auto shown = c.stop ? a.view.stopMarkerBar() : a.view.startMarkerBar();
        EXPECT_EQ(shown, c.to) << c.from << " + " << c.bars;
        EXPECT_EQ(a.view.statusLabel.getText(), juce::String(c.stop ? "Stop" : "Start") + " at bar " +
                                                    juce::String(c.to) + " - release to place; Escape cancels");
        EXPECT_TRUE(a.published.empty()) << "nothing is published during the drag";
        a.view.mouseUp(a.at(down.x + c.bars * barPixels, inBand, down));
        EXPECT_EQ(c.stop ? a.view.stopMarkerBar() : a.view.startMarkerBar(), c.to);
        EXPECT_EQ(a.published.size(), 1u);
        EXPECT_EQ(a.view.undoSteps(), 1u);
        // 0 stands for no marker, and the release has to return to it.
        EXPECT_EQ(a.view.markerBeingDragged(), 0);
    }

    Arranger a;
    a.view.setInstrument(tr808);
    a.view.setStopBar(8);
    ASSERT_TRUE(a.view.beginMarkerDrag(true));
    const juce::Point<float> down(400.0f, inBand);
    // 100 pixels are two bars, so the marker is pending at bar 10 when the release above the band
    // sends it back to 8.
    a.view.mouseDrag(a.at(500.0f, inBand, down));
    a.view.mouseUp(a.at(500.0f, aboveBand, down));
    EXPECT_EQ(a.view.stopMarkerBar(), 8) << "released above the band";
    EXPECT_EQ(a.view.undoSteps(), 0u);

    ASSERT_TRUE(a.view.beginMarkerDrag(true));
    a.view.mouseDrag(a.at(500.0f, inBand, down));
    // Escape must restore the marker in the same way, this time without any release.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(a.view.stopMarkerBar(), 8);
}

TEST(ArrangerMouse, MarkerDragsFollowTheInstrumentsRules)
{
    struct Case
    {
        int instrument;
        bool editable;
        bool hardwareStop;
        bool stop;
        int bar;
        bool starts;
    };
    // The Start marker follows editable alone. The Stop marker of a Rytm also needs hardwareStop,
    // the TR-808's does not. The last row has bar 0, meaning no marker is set, so there is nothing
    // to grab.
    const Case cases[] = {
        {tr808, true, false, true, 5, true}, {rytm, true, false, true, 5, false},  {rytm, true, true, true, 5, true},
        {rytm, true, false, false, 5, true}, {rytm, false, true, false, 5, false}, {tr808, true, false, true, 0, false},
    };
    for (const auto& c : cases)
    {
        Arranger a;
        a.view.setInstrument(c.instrument);
        a.view.setHardwareStopEditable(c.hardwareStop);
        a.view.setStartCueEditable(c.editable);
        // The marker is placed before the drag begins, since a marker without a bar refuses the
        // drag.
        c.stop ? a.view.setStopBar(c.bar) : a.view.setStartBar(c.bar);
        EXPECT_EQ(a.view.beginMarkerDrag(c.stop), c.starts) << c.instrument << " stop " << c.stop;
    }

    Arranger a;
    a.view.setInstrument(tr808);
    a.view.setStartBar(2);
    a.view.setStopBar(9);
    const juce::Point<float> down(225.0f, inBand);
    // A cue drag is started first to show that the two kinds of drag exclude each other.
    a.view.mouseDownOnCue(a.at(225.0f, inBand, down), 1);
    ASSERT_TRUE(a.view.currentCueDrag().has_value());
    ASSERT_TRUE(a.view.beginMarkerDrag(false));
    EXPECT_FALSE(a.view.currentCueDrag().has_value()) << "a marker drag ends a cue drag";
    // Start is now pending at bar 4, two bars on. Beginning the Stop drag has to cancel that move
    // rather than commit it, hence bar 2 below.
    a.view.mouseDrag(a.at(325.0f, inBand, down));
    ASSERT_TRUE(a.view.beginMarkerDrag(true));
    EXPECT_EQ(a.view.startMarkerBar(), 2) << "the first marker went back";
    // 2 identifies the Stop marker.
    EXPECT_EQ(a.view.markerBeingDragged(), 2);
}

TEST(ArrangerMouse, PositionsFarOutsideAndDegenerateSizesStayFinite)
{
    // A pointer far outside, a view of 0 or 1 pixel and a zero zoom divide by nothing and never
    // overflow a bar or a pixel.
    for (const auto viewWidth : {0, 1, 800})
    {
        // The visible range is given as a start in quarter notes and a zoom in bars, so a zoom of
        // 0 leaves no bars to spread the width over.
        for (const auto zoom : {0.0, 16.0})
        {
            Arranger a;
            a.view.setSize(viewWidth, ArrangerView::defaultHeight);
            a.view.setVisibleRange(0.0, zoom);
            a.view.setInstrument(tr808);
            a.view.setStopBar(8);
            // Close to the largest float (about 3.4e38), so that almost any scaling done in float
            // overflows to infinity.
            for (const auto far : {3.0e38f, -3.0e38f})
            {
                ASSERT_TRUE(a.view.beginMarkerDrag(true));
                const juce::Point<float> down(0.0f, inBand);
                a.view.mouseDrag(a.at(far, inBand, down));
                const auto bar = a.view.stopMarkerBar();
                // 8 is a drag that could not be measured and left the marker alone. 1 and the
                // maximum are the ends a measured drag is held to.
                EXPECT_TRUE(bar == 8 || bar == 1 || bar == ArrangerView::maxMarkerBar) << bar;
                // Puts the marker back at bar 8, so the second direction starts from the same
                // state as the first.
                a.view.cancelMarkerDrag();

                a.view.mouseDownOnCue(a.at(0.0f, inBand, down), 1);
                a.view.mouseDrag(a.at(far, inBand, down));
                ASSERT_TRUE(a.view.currentCueDrag().has_value());
                // The pending position is read before the release, as this is the value a move
                // would write into the cue.
                const auto position = a.view.currentCueDrag()->position;
                EXPECT_TRUE(std::isfinite(position) && position >= 0.0) << position;
                a.view.cancelDrag();
            }

            // Painting into an image needs no window. The image keeps its 800 pixels whatever the
            // view's width, and paint has no check of its own: it just has to finish.
            juce::Image image(juce::Image::ARGB, 800, ArrangerView::defaultHeight, true);
            juce::Graphics g(image);
            a.view.paint(g);
        }
    }

    // A restored arrangement may hold positions far beyond any view.
    const ui::TimelineScale scale({0, 0, 800, 60}, 0.0, 16.0, 4.0);
    for (const auto position :
         {1.0e300, -1.0e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1.0e12})
    {
        // Pixels are held to within 8192 of the area before they become integers. Converting
        // infinity, NaN or a huge double to int directly would be undefined.
        const auto x = scale.xOf(position);
        EXPECT_GE(x, -8192) << position;
        EXPECT_LE(x, 800 + 8192) << position;
    }
    EXPECT_EQ(scale.xOf(32.0), 400);
    // No visible bars, a bar length of zero and a negative bar length. These scales must report
    // that they cannot be drawn and answer 0 instead of dividing.
    for (const auto& degenerate :
         {ui::TimelineScale({0, 0, 800, 60}, 0.0, 0.0, 4.0), ui::TimelineScale({0, 0, 800, 60}, 0.0, 16.0, 0.0),
          ui::TimelineScale({0, 0, 800, 60}, 0.0, 16.0, -4.0)})
    {
        EXPECT_FALSE(degenerate.drawable());
        EXPECT_EQ(degenerate.xOf(12.0), 0);
    }
    const ui::TimelineScale narrow({0, 0, 1, 60}, 0.0, 16.0, 4.0);
    EXPECT_TRUE(std::isfinite(narrow.positionAt(0.5)));
    // A zero width is the other divisor, met when a pixel is turned back into a position.
    const ui::TimelineScale empty({0, 0, 0, 60}, 0.0, 16.0, 4.0);
    EXPECT_TRUE(std::isfinite(empty.positionAt(10.0)));

    ui::TimelineLane lane;
    lane.cues = {{-1.0e300, "far before"}, {1.0e300, "far after"}, {8.0, "in view"}};
    // The largest int makes any bar-to-quarter-note product done in int overflow. The marker has
    // to come out as an empty box, like the two cues far outside.
    lane.stopBar = std::numeric_limits<int>::max();
    EXPECT_TRUE(ui::cueBox(scale, lane, 0).isEmpty());
    EXPECT_TRUE(ui::cueBox(scale, lane, 1).isEmpty());
    EXPECT_FALSE(ui::cueBox(scale, lane, 2).isEmpty());
    EXPECT_TRUE(ui::markerBox(scale, lane, true).isEmpty());
}

TEST(ArrangerKeys, ShortcutsRunTheirCommands)
{
    Arranger a;
    // Copy needs a selected cue. Cue 1 is A03 at position 16.
    a.view.select(1);
    const auto command = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress('c', command, 'c')));
    ASSERT_TRUE(a.view.clipboardCue().has_value());
    EXPECT_EQ(a.view.clipboardCue()->position, 16.0);

    a.view.select(std::nullopt);
    a.view.barEditor.setText("9", false);
    // The key is given in upper case here and in lower case further down, and both must paste. The
    // key counts as handled even though the paste is refused.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress('V', command, 'V')));
    EXPECT_EQ(a.view.arrangementText(), "0 A01\n16 A03\n32 C03\n") << "bar 9 is taken";
    EXPECT_EQ(a.view.statusLabel.getText(), "Use a unique bar number of 1 or higher. Limit 256 cues.");

    a.view.barEditor.setText("10", false);
    // Clearing the selection leaves the Bar field alone, so the 10 typed above still decides where
    // the paste goes: (10 - 1) * 4 = 36.
    a.view.select(std::nullopt);
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress('v', command, 'v')));
    EXPECT_EQ(a.view.arrangementText(), "0 A01\n16 A03\n32 C03\n36 A03\n");
    // The pasted cue is selected, so Delete removes it without a select call.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(a.view.arrangementText(), "0 A01\n16 A03\n32 C03\n");
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress('z', command, 'z')));
    EXPECT_EQ(a.view.arrangementText(), "0 A01\n16 A03\n32 C03\n36 A03\n");
    // Undo clears the selection, so the restored cue has to be selected again before it can be
    // cut.
    a.view.select(3);
    // Ctrl works alongside the command key. On macOS the two are different modifiers.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress('x', juce::ModifierKeys::ctrlModifier, 'x')));
    EXPECT_EQ(a.view.arrangementText(), "0 A01\n16 A03\n32 C03\n");
    a.view.select(0);
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(a.view.arrangementText(), "16 A03\n32 C03\n");

    // The deletion above left nothing selected, yet Return still opens the details.
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(a.detailsOpened, 1);
    EXPECT_TRUE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(a.seams.menus.hasOpenMenu());
    // An unknown key is passed on by returning false.
    EXPECT_FALSE(a.view.keyPressed(juce::KeyPress('q')));
}

TEST(ArrangerKeys, KeysInTheBarAndNameFieldsAreTheFields)
{
    Arranger a;
    // A component can take keyboard focus only while it is showing, so the view needs a real
    // window here.
    a.view.addToDesktop(0);
    a.view.setVisible(true);
    a.view.select(1);
    a.view.barEditor.grabKeyboardFocus();
    ASSERT_TRUE(a.view.barEditor.hasKeyboardFocus(true));
    const auto steps = a.view.undoSteps();
    // Leaves one undo step behind. If Cmd+Z in the field reached the arranger, that step would be
    // used up and the count below would differ.
    a.view.performCueAction(ArrangerView::deleteCueAction);
    // Focus is taken again because the check must not depend on where the command left it.
    a.view.barEditor.grabKeyboardFocus();
    EXPECT_FALSE(a.view.keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ(a.view.undoSteps(), steps + 1) << "Cmd+Z in the Bar field is not an arranger undo";
    // With the cue deleted nothing is selected and the name field is hidden, so it is shown and
    // enabled by hand to be able to take focus.
    a.view.nameEditor.setVisible(true);
    a.view.nameEditor.setEnabled(true);
    a.view.nameEditor.grabKeyboardFocus();
    EXPECT_FALSE(a.view.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    // The window goes before the fixture does.
    a.view.removeFromDesktop();
}

TEST(ArrangerMenus, TheMenuFollowsTheTargetTheSelectionAndTheInstrument)
{
    // Flattens a menu into one list of texts. Submenu items follow their title, so a bank reads
    // "A", "A01" and so on, and a disabled or ticked item carries a suffix that the comparisons
    // can see.
    const auto texts = [](const juce::PopupMenu& menu)
    {
        std::vector<juce::String> found;
        for (const auto& item : itemsOf(menu))
            if (!item.separator)
                found.push_back(item.text + (item.enabled ? "" : " (off)") + (item.ticked ? " (ticked)" : ""));
        return found;
    };

    Arranger a;
    a.view.barEditor.setText("3", false);
    a.view.setStopBar(5);
    // The lane is still a Rytm without an editable hardware stop, so the marker can be shown but
    // not deleted. Undo is off because setting the Stop bar made no step.
    auto found = texts(a.view.contextMenu(ArrangerView::MenuTarget::stopMarker));
    EXPECT_EQ(found, (std::vector<juce::String>{"Bar 3", "Delete Stop marker (off)", "Show lower editor",
                                                "Undo arranger edit    " + cmdName + "+Z (off)"}));

    found = texts(a.view.contextMenu(ArrangerView::MenuTarget::timeline));
    ASSERT_GE(found.size(), 3u);
    // The slot offered is the one shown in the slot box, which starts at A01.
    EXPECT_EQ(found[1], "Add cue: A01");
    EXPECT_EQ(found[2], "Add pattern cue");
    EXPECT_EQ(found[3], "A") << "the Rytm's banks";
    EXPECT_EQ(found[4], "A01");
    EXPECT_EQ(std::count(found.begin(), found.end(), "H16"), 1);
    EXPECT_NE(std::find(found.begin(), found.end(), "Add REST cue (off)"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "Paste at bar 3    " + cmdName + "+V (off)"), found.end());
    EXPECT_EQ(found.back(), "Undo arranger edit    " + cmdName + "+Z (off)");

    // The copy targets come from the owner through this callback. They are merged into the menu
    // under the ids the owner chose.
    a.view.copyMenu = []
    {
        juce::PopupMenu targets;
        targets.addItem(2001, "Lane 2 - Elektron Analog Rytm");
        return targets;
    };
    a.view.select(1);
    const auto items = itemsOf(a.view.contextMenu(ArrangerView::MenuTarget::timeline));
    std::vector<juce::String> selected;
    // Keeps the fixed commands. Titles have id 0, and the pattern and copy families begin at 100.
    // Enabled states are not part of this list.
    for (const auto& item : items)
        if (!item.separator && item.id != 0 && item.id < 100)
            selected.push_back(item.text);
    EXPECT_EQ(selected, (std::vector<juce::String>{
                            "Edit cue properties", "Rename...    " + cmdName + "+R", "Edit pattern...",
                            "Refresh pattern length", "Copy cue    " + cmdName + "+C", "Cut cue    " + cmdName + "+X",
                            "Delete cue    Delete", "Paste at bar 5    " + cmdName + "+V", "Set Start here",
                            "Set Stop here", "Undo arranger edit    " + cmdName + "+Z"}));
    // Both id and text are compared, because submenu titles share the id 0.
    const auto has = [&](int id, const char* text) {
        return std::any_of(items.begin(), items.end(),
                           [&](const ShownItem& i) { return i.id == id && i.text == text; });
    };
    EXPECT_TRUE(has(2001, "Lane 2 - Elektron Analog Rytm"));
    EXPECT_TRUE(has(5000, "Copy selected Live MIDI clip here..."));
    EXPECT_TRUE(has(0, "Copy pattern to"));
    EXPECT_TRUE(has(0, "Change pattern"));
    // The Change pattern ids start at 100, so 102 is slot 2, A03, the slot of cue 1.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const ShownItem& i) { return i.id == 102 && i.ticked; }))
        << "the selected cue's slot is ticked";

    // The SQ-1 lane has no pattern slots, so the pattern submenus, the add commands and paste are
    // absent from the list altogether, not just disabled.
    Arranger sq;
    sq.view.setInstrument(sq1);
    sq.view.select(0);
    found = texts(sq.view.contextMenu(ArrangerView::MenuTarget::timeline));
    EXPECT_EQ(found,
              (std::vector<juce::String>{"Bar 1", "Edit cue properties", "Rename...    " + cmdName + "+R",
                                         "Copy selected Live MIDI clip here...", "Copy cue    " + cmdName + "+C",
                                         "Cut cue    " + cmdName + "+X", "Delete cue    Delete", "Set Start here",
                                         "Set Stop here (off)", "Undo arranger edit    " + cmdName + "+Z (off)"}));

    Arranger eight;
    eight.view.setInstrument(tr808);
    found = texts(eight.view.contextMenu(ArrangerView::MenuTarget::timeline));
    EXPECT_EQ(found[1], "Add cue: Var A");
    // Eight variations follow the submenu title directly, without bank titles: entries 3 to 10 are
    // Var A to Var H.
    EXPECT_EQ(found[3], "Var A");
    EXPECT_EQ(found[10], "Var H");
}

TEST(ArrangerMenus, AChoiceRunsOnlyOnTheStateTheMenuWasOpenedFor)
{
    // The menu's answer arrives after it was opened. Each row changes the arranger in between and
    // says whether the answer may still be carried out.
    struct Case
    {
        const char* change;
        std::function<void(Arranger&)> apply;
        bool runs;
    };
    const Case cases[] = {
        {"nothing", [](Arranger&) {}, true},
        {"another cue selected", [](Arranger& a) { a.view.select(2); }, false},
        {"the Bar field edited", [](Arranger& a) { a.view.barEditor.setText("7", false); }, false},
        {"a name set", [](Arranger& a) { a.view.setNames(R"({"A03": "Fill"})"); }, false},
        {"the Start bar moved", [](Arranger& a) { a.view.setStartBar(4); }, false},
        {"the Stop bar moved", [](Arranger& a) { a.view.setStopBar(4); }, false},
        {"another instrument", [](Arranger& a) { a.view.setInstrument(tr808); }, false},
        {"the cues replaced by the owner",
         [](Arranger& a)
         {
             // The third cue changes, not the selected one. Cue 1 is selected again because
             // setArrangement clears the selection, and otherwise that alone would make the choice
             // stale.
             auto cues = a.view.cues();
             cues.cues[2].program = 40;
             a.view.setArrangement(cues);
             a.view.select(1);
         },
         false},
        {"editing refused by the window", [](Arranger& a) { a.view.canEdit = [] { return false; }; }, false},
        {"editing allowed by the window", [](Arranger& a) { a.view.canEdit = [] { return true; }; }, true},
    };
    for (const auto& c : cases)
    {
        Arranger a;
        a.view.select(1);
        a.view.openCueMenu(ArrangerView::MenuTarget::timeline);
        ASSERT_TRUE(a.seams.menus.hasOpenMenu());
        EXPECT_EQ(a.seams.menus.openMenu().attachedTo.getComponent(), &a.view);
        c.apply(a);
        // Deleting publishes once if it runs, so the number of publications tells whether the
        // choice was accepted.
        a.seams.menus.choose(ArrangerView::deleteCueAction);
        EXPECT_EQ(a.published.size(), c.runs ? 1u : 0u) << c.change;
    }

    // A choice delivered after the view is gone does nothing.
    TestServices seams;
    // Held by pointer so the view can be destroyed while the seam, which outlives it, still has
    // the menu open.
    auto view = std::make_unique<ArrangerView>(seams.services);
    view->openCueMenu(ArrangerView::MenuTarget::timeline);
    view.reset();
    seams.menus.choose(ArrangerView::addCueMenuAction);

    // A copy item reaches the copy flow unchanged.
    Arranger a;
    a.view.copyMenu = []
    {
        juce::PopupMenu targets;
        targets.addItem(2001, "Lane 2");
        return targets;
    };
    // Copying works on the selected cue's pattern, so without a selection neither id would reach
    // the callback.
    a.view.select(1);
    a.view.openCueMenu(ArrangerView::MenuTarget::timeline);
    a.seams.menus.choose(2001);
    a.view.openCueMenu(ArrangerView::MenuTarget::timeline);
    a.seams.menus.choose(5000);
    EXPECT_EQ(a.copied, (std::vector<int>{2001, 5000}));
    a.view.openCueMenu(ArrangerView::MenuTarget::timeline);
    // Closing the menu without a choice must not be taken for one.
    a.seams.menus.dismiss();
    EXPECT_EQ(a.copied.size(), 2u);

    // A choice made while a cue drag has moved compares the cue at its pending bar.
    Arranger dragging;
    const juce::Point<float> down(225.0f, inBand);
    dragging.view.mouseDownOnCue(dragging.at(225.0f, inBand, down), 1);
    dragging.view.openCueMenu(ArrangerView::MenuTarget::timeline);
    // The move to bar 7 is only pending and no edit has been made, yet the cue no longer matches
    // what the menu was opened on.
    dragging.view.mouseDrag(dragging.at(325.0f, inBand, down));
    dragging.seams.menus.choose(ArrangerView::copyCueAction);
    EXPECT_FALSE(dragging.view.clipboardCue().has_value()) << "the drag moved the cue since";
}

TEST(ArrangerMenus, APopupClickOnTheOverviewOpensTheMenu)
{
    Arranger a;
    const juce::Point<float> down(225.0f, inBand);
    // The press selects the cue under it before opening the menu, so the menu's commands apply to
    // that cue. It must not start a drag, as the release may go to the menu.
    a.view.mouseDownOnCue(a.at(225.0f, inBand, down, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)), 1);
    EXPECT_TRUE(a.seams.menus.hasOpenMenu());
    EXPECT_FALSE(a.view.currentCueDrag().has_value());
    EXPECT_EQ(a.view.selection(), std::optional<std::size_t>(1));
    a.seams.menus.dismiss();

    // No cue index stands for an empty place on the timeline, which clears the selection.
    a.view.mouseDownOnCue(
        a.at(225.0f, inBand, down,
             juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)),
        std::nullopt);
    EXPECT_TRUE(a.seams.menus.hasOpenMenu()) << "Ctrl with the left button";
    EXPECT_FALSE(a.view.selection().has_value());
    a.seams.menus.dismiss();

    a.view.insertButton.triggerClick();
    // triggerClick posts the click as a message instead of running it, so messages have to be
    // pumped until the menu appears.
    EXPECT_TRUE(test::pumpUntil([&] { return a.seams.menus.hasOpenMenu(); }));
}

TEST(ArrangerPaint, ARefreshThatChangesNothingRepaintsNothing)
{
    Arranger a;
    // take() hands over the count so far and starts again from zero, which lets one counter serve
    // several steps.
    RepaintCount repaints(a.view);
    a.view.setPlayhead(6.0);
    EXPECT_GT(repaints.take(), 0);
    a.view.setPlayhead(6.0);
    // A Rytm lane with four quarter notes per bar is how the view starts out, so these calls bring
    // no change even though the test makes them for the first time.
    a.view.setInstrument(rytm);
    a.view.setQuarterNotesPerBar(4.0);
    EXPECT_EQ(repaints.take(), 0) << "the same values again";
    a.view.setQuarterNotesPerBar(3.0);
    EXPECT_GT(repaints.take(), 0);
}

} // namespace kestrova::tamberlin::test::arranger_input_test
