// The master window's cue properties strip, the function that fills it from an arranger, and the
// small controls of the lower editor: toggle, divider, close button and Live transport buttons.

#include "ui/views/CuePropertiesStrip.h"
#include "ui/views/DetailViewControls.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/TestSeams.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/ArrangerView.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrova::tamberlin::test::cue_properties_strip_test
{
namespace
{
// How far below its box's middle the middle of the text ink in the box lies: the rows holding
// pixels far brighter than the dark face, 3 pixels in from the box's outline, over the left part
// of its width (a combo box draws its arrow at the right). Nothing when the box shows no ink.
std::optional<float> inkBelowMiddle(const juce::Image& image, juce::Rectangle<int> box)
{
    // A box 82 pixels wide gives a search area 60 wide, since 82 - 6 = 76 is over the cap; one 50
    // wide gives 44. The 3 pixels trimmed from each side keep a bright outline from being taken
    // for text.
    const auto area = box.reduced(3).withWidth(std::min(box.getWidth() - 6, 60));
    std::optional<int> first, last;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() > 0.7f)
            {
                // One bright pixel is enough to count a row. The first such row is kept by
                // value_or, while the last moves down with each row that has ink, so gaps inside
                // the text do no harm.
                first = first.value_or(y);
                last = y;
                break;
            }
    if (!first)
        return std::nullopt;
    // A pixel row y covers y to y + 1, hence the added 1. Ink in rows 12 to 21 has its middle at
    // 17; in a box from 3 to 33, whose centre is 18, the result is -1, which means one pixel above
    // the middle. Positive results lie below it.
    return (static_cast<float>(*first) + static_cast<float>(*last) + 1.0f) / 2.0f - box.toFloat().getCentreY();
}
} // namespace

// Takes one strip through its states in order: no cue, several cues, other profiles, then typing
// with real keyboard focus. The later steps build on the cue and lane left by the earlier ones, so
// their order matters.
TEST(CuePropertiesStrip, ShowsTheCueOfALaneAndLeavesTypingAlone)
{
    CuePropertiesStrip strip;
    strip.setBounds(0, 0, 1040, 36);
    EXPECT_EQ(strip.getName(), "Selected cue properties");
    strip.update(std::nullopt, rytm, 4.0, {}, -1);
    EXPECT_TRUE(strip.hintLabel.isVisible());
    EXPECT_FALSE(strip.barEditor.isVisible());

    // The position is in beats and the bar shown is position / barLength + 1, counted from 1.
    struct Case
    {
        double position;
        double barLength;
        const char* bar;
    };
    // 6 / 4 + 1 gives 2.5 and 1 / 3 + 1 is cut to four decimals, while whole bars show no decimals
    // at all. A bar length of zero or below counts as 4, so position 8 still reads 8 / 4 + 1 = 3.
    const Case cases[] = {{6.0, 4.0, "2.5"},    {0.0, 4.0, "1"}, {5.0, 4.0, "2.25"},
                          {1.0, 3.0, "1.3333"}, {8.0, 0.0, "3"}, {8.0, -2.0, "3"}};
    for (const auto& c : cases)
    {
        // Pattern slots count from 0 in banks of 16, so slot 17 is the second pattern of the
        // second bank, the "B02" expected below.
        strip.update(ArrangementCue{c.position, 17}, rytm, c.barLength, "Fill", 0);
        EXPECT_EQ(strip.barEditor.getText(), c.bar) << c.position << " / " << c.barLength;
    }
    EXPECT_FALSE(strip.hintLabel.isVisible());
    EXPECT_TRUE(strip.patternBox.isVisible());
    EXPECT_EQ(strip.patternBox.getText(), "B02");
    EXPECT_EQ(strip.nameEditor.getText(), "Fill");

    strip.update(ArrangementCue{0.0, 3}, bspSeq1, 4.0, {}, 2);
    EXPECT_EQ(strip.patternBox.getNumItems(), 16);
    EXPECT_EQ(strip.patternBox.getText(), "Pattern 4");
    // Cue and lane are the same as in the update before and only the profile differs. The box must
    // still be refilled with the new labels, and slot 3 must be selected again afterwards, because
    // refilling alone would lose the selection.
    strip.update(ArrangementCue{0.0, 3}, tb303, 4.0, {}, 2);
    EXPECT_EQ(strip.patternBox.getItemText(0), "Var 1");
    EXPECT_EQ(strip.patternBox.getText(), "Var 4") << "the refilled box shows the same cue's pattern";

    // While the user types, the refresh keeps the text unless another cue (or lane) is shown.
    strip.addToDesktop(0);
    // A component takes keyboard focus only while it is showing, so the strip needs a window of
    // its own and must be visible before the fields can be focused.
    strip.setVisible(true);
    // The window's focus arrives from the X server later; a focus event arriving after Return
    // would give the field its focus back, so the test goes on once the window has it.
    strip.toFront(true);
    ASSERT_TRUE(pumpUntil([&] { return strip.getPeer() != nullptr && strip.getPeer()->isFocused(); }));
    strip.barEditor.grabKeyboardFocus();
    ASSERT_TRUE(strip.barEditor.hasKeyboardFocus(true));
    // Sets the text without a change message, as half-typed input that nobody has been told about.
    // The next update brings the same cue and lane and must leave it alone.
    strip.barEditor.setText("7.5", false);
    strip.update(ArrangementCue{0.0, 3}, tb303, 4.0, {}, 2);
    EXPECT_EQ(strip.barEditor.getText(), "7.5");
    // The lane index alone differs here, which is enough to drop the typed text: position 0 in
    // bars of 4 reads as bar 1.
    strip.update(ArrangementCue{0.0, 3}, tb303, 4.0, {}, 3);
    EXPECT_EQ(strip.barEditor.getText(), "1") << "the same cue of another lane";

    // Return reports the text and gives the focus away, bound or not.
    // The field's own loss of focus is what is watched: another test's window closing may hand
    // this window the X server's focus again later, which gives the field its focus back.
    bool barLostFocus = false;
    // At this point onBarChanged is still unset, so this Return also covers a strip that has
    // nobody to report to.
    strip.barEditor.onFocusLost = [&] { barLostFocus = true; };
    strip.barEditor.grabKeyboardFocus();
    strip.barEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return barLostFocus; }));
    // From here on a loss of focus no longer touches the flag; the next steps watch what is
    // reported instead.
    strip.barEditor.onFocusLost = nullptr;
    // These collect each report in order, so that the comparisons at the end catch a second report
    // as well as a wrong one. Return both reports and gives the focus away, and the two together
    // must yield a single entry.
    std::vector<juce::String> bars, names;
    std::vector<int> slots;
    strip.onBarChanged = [&](const juce::String& text) { bars.push_back(text); };
    strip.onNameChanged = [&](const juce::String& text) { names.push_back(text); };
    strip.onPatternChanged = [&](int slot) { slots.push_back(slot); };
    strip.barEditor.grabKeyboardFocus();
    strip.barEditor.setText("4", false);
    strip.barEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The messages have to run before the report can be relied on, and the name field is focused
    // only after the bar has been reported, which keeps the two edits apart.
    EXPECT_TRUE(pumpUntil([&] { return !bars.empty(); }));
    strip.nameEditor.grabKeyboardFocus();
    strip.nameEditor.setText("Break", false);
    strip.nameEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return !names.empty(); }));
    // Item ids start at 1 because a combo box keeps 0 for no selection, so id 6 is slot 5. The
    // synchronous notification calls back before this line returns and needs no pumping.
    strip.patternBox.setSelectedId(6, juce::sendNotificationSync);
    EXPECT_EQ(bars, std::vector<juce::String>{"4"});
    EXPECT_EQ(names, std::vector<juce::String>{"Break"});
    EXPECT_EQ(slots, std::vector<int>{5});
    strip.removeFromDesktop();
}

// Draws the strip with the real look and measures where the text lands. The pattern box is held to
// within a pixel of its middle and the two editors to within a pixel of the pattern box, so that
// the three texts line up with one another.
TEST(CuePropertiesStrip, EveryFieldsTextSitsMidwayUpItsBox)
{
    BrandLookAndFeel look;
    CuePropertiesStrip strip;
    // The look is declared before the strip and so outlives it; the strip lets go of it again at
    // the end.
    strip.setLookAndFeel(&look);
    strip.setBounds(0, 0, 1040, 36);
    // The fields read "5", "A02" and "VERSE". Digits and these capitals have no descenders, which
    // would pull the measured middle of the ink downwards.
    strip.update(ArrangementCue{16.0, 1}, rytm, 4.0, "VERSE", 0);
    // At scale 1 an image pixel equals a strip pixel, so the fields' bounds can be used on the
    // image as they are.
    const auto image = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
    const auto pattern = inkBelowMiddle(image, strip.patternBox.getBounds());
    ASSERT_TRUE(pattern.has_value());
    EXPECT_LE(std::abs(*pattern), 1.0f) << "the pattern box's A02";
    for (auto* field : {&strip.barEditor, &strip.nameEditor})
    {
        SCOPED_TRACE(field->getTitle());
        const auto text = inkBelowMiddle(image, field->getBounds());
        ASSERT_TRUE(text.has_value());
        EXPECT_LE(std::abs(*text - *pattern), 1.0f) << "its text lies " << *text << " px below the box's middle";
    }
    strip.setLookAndFeel(nullptr);
}

// The widths run from the left: caption 34, editor 82, a gap of 14, caption 58, box 140, a gap of
// 14, caption 46. The name editor takes what is left, 600 - 388 = 212. The hint covers the whole
// row, as it is shown in place of the fields.
TEST(CuePropertiesStrip, LaysOutItsFieldsFromTheLeft)
{
    CuePropertiesStrip strip;
    strip.setBounds(0, 0, 600, 36);
    EXPECT_EQ(strip.hintLabel.getBounds(), juce::Rectangle<int>(0, 3, 600, 30));
    EXPECT_EQ(strip.barCaption.getBounds(), juce::Rectangle<int>(0, 3, 34, 30));
    EXPECT_EQ(strip.barEditor.getBounds(), juce::Rectangle<int>(34, 3, 82, 30));
    EXPECT_EQ(strip.patternCaption.getBounds(), juce::Rectangle<int>(130, 3, 58, 30));
    EXPECT_EQ(strip.patternBox.getBounds(), juce::Rectangle<int>(188, 3, 140, 30));
    EXPECT_EQ(strip.nameCaption.getBounds(), juce::Rectangle<int>(342, 3, 46, 30));
    EXPECT_EQ(strip.nameEditor.getBounds(), juce::Rectangle<int>(388, 3, 212, 30));
    // With 3 pixels off the top and bottom, a height of 4 leaves nothing, and the height stops at
    // 0 instead of going negative. In width the bar editor gets the remaining 100 - 34 = 66, so
    // the pattern box is left with none.
    strip.setBounds(0, 0, 100, 4);
    EXPECT_EQ(strip.patternBox.getWidth(), 0);
    EXPECT_EQ(strip.barEditor.getBounds(), juce::Rectangle<int>(34, 3, 66, 0));
}

// Follows one cue from the arranger to the strip: unselected, selected, then being dragged. Each
// change in the arranger reaches the strip by another call of syncCueProperties.
TEST(CuePropertiesStrip, SyncShowsTheArrangersSelectedCueAtItsPendingBar)
{
    TestServices seams;
    ArrangerView arranger(seams.services);
    arranger.setBounds(0, 0, 800, ArrangerView::defaultHeight);
    Arrangement song;
    // The second cue starts at beat 16, which is bar 5, and plays slot 2. That slot's label is
    // A03, the key under which the name "Verse" is stored.
    song.cues[0] = {0.0, 0};
    song.cues[1] = {16.0, 2};
    song.count = 2;
    arranger.setArrangement(song);
    arranger.setNames(R"({"A03": "Verse"})");
    CuePropertiesStrip strip;

    syncCueProperties(strip, &arranger, 1, rytm, 4.0);
    EXPECT_TRUE(strip.hintLabel.isVisible()) << "no cue selected";
    arranger.select(1);
    syncCueProperties(strip, &arranger, 1, rytm, 4.0);
    EXPECT_EQ(strip.barEditor.getText(), "5");
    EXPECT_EQ(strip.nameEditor.getText(), "Verse");
    EXPECT_EQ(strip.patternBox.getSelectedId(), 3);

    // The press takes hold of cue 1 and the 100 pixel drag carries it from bar 5 to bar 7. The
    // button is not released, so the strip has to show the pending position and not the one in the
    // arrangement.
    const juce::Point<float> down(225.0f, 110.0f);
    arranger.mouseDownOnCue(mouseAt(arranger, down, down), 1);
    arranger.mouseDrag(mouseAt(arranger, down.translated(100.0f, 0.0f), down));
    syncCueProperties(strip, &arranger, 1, rytm, 4.0);
    EXPECT_EQ(strip.barEditor.getText(), "7") << "the pending bar of the drag";

    // No arranger and a lane of -1 both mean that there is nothing to show, even though the
    // arranger still has a cue selected.
    syncCueProperties(strip, nullptr, 1, rytm, 4.0);
    EXPECT_TRUE(strip.hintLabel.isVisible());
    syncCueProperties(strip, &arranger, -1, rytm, 4.0);
    EXPECT_TRUE(strip.hintLabel.isVisible());
}

// Checks the small controls one after another by their titles, by the pixels they paint and by
// their callbacks.
TEST(DetailViewControls, TheToggleThePointsTheWayTheEditorGoes)
{
    DetailViewToggle toggle;
    toggle.setSize(30, 28);
    EXPECT_EQ(toggle.getTitle(), "Toggle lane details");
    EXPECT_EQ(toggle.getTooltip(), "Show or hide the lower editor.");
    // Paints into a fresh transparent image each time, so an alpha of 0 means the pixel was not
    // drawn. The state is set without a notification, which leaves painting as the only thing
    // exercised.
    const auto paint = [&](bool on)
    {
        toggle.setToggleState(on, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 30, 28, true);
        juce::Graphics g(image);
        toggle.paintButton(g, false, false);
        return image;
    };
    const auto down = paint(true);
    // The two sampled points lie near the left corners of the triangle. A triangle pointing down
    // covers the upper one and misses the lower one; pointing up, it is the other way round.
    EXPECT_EQ(down.getPixelAt(9, 8).getAlpha(), 255) << "base along the top";
    EXPECT_EQ(down.getPixelAt(9, 19).getAlpha(), 0);
    EXPECT_EQ(down.getPixelAt(15, 8), ui::mutedColour);
    const auto up = paint(false);
    EXPECT_EQ(up.getPixelAt(9, 8).getAlpha(), 0);
    EXPECT_EQ(up.getPixelAt(9, 19).getAlpha(), 255) << "base along the bottom";

    DetailViewClose close;
    EXPECT_EQ(close.getTitle(), "Close lane details");
    EXPECT_EQ(close.getTooltip(),
              "Hide the lower editor. Reopen with the bottom-right triangle or double-click a cue.");

    DetailViewDivider divider;
    divider.setSize(400, 8);
    EXPECT_EQ(divider.getName(), "Resize lower editor");
    EXPECT_EQ(divider.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
    std::vector<int> moves;
    auto starts = 0;
    // This first press comes before the callbacks are set and must pass without calling anything;
    // the count of one start below belongs to the second press.
    divider.mouseDown(mouseAt(divider, {20.0f, 4.0f}, {20.0f, 4.0f}));
    divider.onDragStart = [&] { ++starts; };
    divider.onDrag = [&](int dy) { moves.push_back(dy); };
    divider.mouseDown(mouseAt(divider, {20.0f, 4.0f}, {20.0f, 4.0f}));
    // Distances are measured from the press and not from the previous event: -36 - 4 = -40, then
    // 14 - 4 = 10, where steps between events would give 50. The sideways movement is ignored.
    divider.mouseDrag(mouseAt(divider, {25.0f, -36.0f}, {20.0f, 4.0f}));
    divider.mouseDrag(mouseAt(divider, {25.0f, 14.0f}, {20.0f, 4.0f}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(moves, (std::vector<int>{-40, 10}));
    juce::Image line(juce::Image::ARGB, 400, 8, true);
    juce::Graphics g(line);
    divider.paint(g);
    EXPECT_EQ(line.getPixelAt(200, 4), ui::lineColour);
    EXPECT_EQ(line.getPixelAt(200, 2).getAlpha(), 0);

    LiveTransportButton play(true), stop(false);
    EXPECT_EQ(play.getTitle(), "Play Ableton");
    EXPECT_EQ(stop.getName(), "Stop Ableton");
    ASSERT_NE(play.getNormalImage(), nullptr);
    ASSERT_NE(play.getDownImage(), nullptr);
    // Scales an icon into a 24 by 24 image and reads one pixel that lies inside both the play and
    // the stop shape, so its colour is the icon's fill.
    const auto colourOf = [](const juce::Drawable* drawable)
    {
        juce::Image image(juce::Image::ARGB, 24, 24, true);
        juce::Graphics icon(image);
        drawable->drawWithin(icon, {0.0f, 0.0f, 24.0f, 24.0f}, juce::RectanglePlacement::centred, 1.0f);
        return image.getPixelAt(10, 12);
    };
    EXPECT_EQ(colourOf(play.getNormalImage()), juce::Colour(0xffedf3f5));
    EXPECT_EQ(colourOf(play.getDownImage()), juce::Colour(0xff67c878));
    play.setEnabled(false);
    const juce::Drawable* shown = nullptr;
    // A drawable button shows its current image as a child component, so the visible child tells
    // which image the disabled state has chosen. If none were a drawable, the pointer would stay
    // null and the assertion would end the test before it is used.
    for (auto* child : play.getChildren())
        if (child->isVisible())
            shown = dynamic_cast<const juce::Drawable*>(child);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(colourOf(shown), juce::Colour(0xff62696d)) << "the disabled image";
    EXPECT_EQ(colourOf(stop.getNormalImage()), juce::Colour(0xffedf3f5));
}

} // namespace kestrova::tamberlin::test::cue_properties_strip_test
