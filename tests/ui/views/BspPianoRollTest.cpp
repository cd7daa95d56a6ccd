// The SEQ parts' piano roll bound to a real draft: its geometry, the fit of the pitch view, and
// what double-clicks, moves, box selections, velocity and divider drags and the wheel do, each
// checked in the draft's exported text.

#include "tests/support/BspEditorOwner.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin::test::bsp_piano_roll_test
{
namespace
{
using Note = BspPatternEditor::PianoRoll::Note;
using Values = std::map<std::string, std::string>;

struct RollFixture
{
    explicit RollFixture(std::vector<Note> notes, int length = 64) : owner(seqDraft(0, 0, notes, length)) {}

    // The centre of a note of the shown page as the roll draws it.
    juce::Point<float> at(const Note& note) const { return roll.noteBounds(note).getCentre(); }
    juce::Point<float> column(int k, float y) const
    {
        return {54.0f + (static_cast<float>(k) + 0.5f) * static_cast<float>(roll.columnWidth()), y};
    }
    // The middle of the row of a pitch.
    float rowOf(int pitch) const
    {
        return 22.0f + (static_cast<float>(roll.top() - pitch) + 0.5f) * static_cast<float>(roll.rowHeight());
    }

    void drag(juce::Point<float> from, std::initializer_list<juce::Point<float>> to, juce::ModifierKeys mods = {})
    {
        roll.mouseDown(mouseAt(roll, from, from, mods));
        auto last = from;
        for (const auto point : to)
        {
            last = point;
            roll.mouseDrag(mouseAt(roll, point, from, mods));
        }
        roll.mouseUp(mouseAt(roll, last, from, mods));
    }

    void doubleClick(juce::Point<float> point, juce::ModifierKeys mods = {})
    {
        roll.mouseDown(mouseAt(roll, point, point, mods));
        roll.mouseUp(mouseAt(roll, point, point, mods));
        roll.mouseDoubleClick(mouseAt(roll, point, point, mods));
    }

    void wheel(juce::Point<float> point, float delta, juce::ModifierKeys mods = {})
    {
        roll.mouseWheelMove(mouseAt(roll, point, point, mods), {0.0f, delta, false, false, false});
    }

    Values changes() const { return newValues(start, owner.text()); }

    // Expected new values without those the project already held (writing them changes nothing).
    Values effective(Values values) const
    {
        const auto spans = indexBspMembers(start);
        for (auto it = values.begin(); it != values.end();)
        {
            const auto& span = spans.at(it->first);
            it = start.substr(span.first, span.second - span.first) == it->second ? values.erase(it) : std::next(it);
        }
        return values;
    }

    // Undoes every step and checks that the draft is back to its first bytes.
    void expectUndoneToStart()
    {
        while (!owner.undoSteps.empty())
            owner.editor.undo();
        EXPECT_EQ(owner.text(), start);
    }

    BspEditorOwner owner;
    BspPatternEditor& editor = owner.editor;
    BspPatternEditor::PianoRoll& roll = owner.editor.pianoRoll;
    std::string start = owner.text();
};

std::string number(int n)
{
    return std::to_string(n);
}

// The four keys of a note landing at a step of SEQ 1 pattern 1.
Values landed(int step, int pitch, int velocity, int gate)
{
    const auto s = number(step + 1);
    return {{"16_104_1_" + s, number(pitch)},
            {"16_105_1_" + s, "127"},
            {"16_106_1_" + s, number(velocity)},
            {"16_107_1_" + s, number(gate)}};
}

Values merged(std::initializer_list<Values> parts)
{
    Values all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}
} // namespace

TEST(BspPianoRoll, GeometryFollowsTheSizeAndTheSavedLaneHeight)
{
    RollFixture f({});
    struct Case
    {
        int height;
        int saved;
        int lane;
    };
    const Case cases[] = {{400, 300, 280}, {140, 300, 30}, {400, 10, 30}, {492, 100, 100}};
    for (const auto& c : cases)
    {
        f.roll.setSize(996, c.height);
        f.editor.setVelocityHeight(c.saved);
        EXPECT_EQ(f.roll.laneHeight(), c.lane) << c.height << " " << c.saved;
    }

    f.roll.setSize(996, 400);
    f.editor.setVelocityHeight(100); // note area 400 - 100 - 24 = 276 px for 24 rows
    EXPECT_FLOAT_EQ(f.roll.rowHeight(), 276.0f / 24.0f);
    EXPECT_EQ(f.roll.pitchAt(22.0f), 72);
    EXPECT_EQ(f.roll.pitchAt(22.0f + 276.0f / 24.0f * 2.5f), 70);
    EXPECT_EQ(f.roll.pitchAt(-100.0f), 82) << "rows above the first count on upwards";
    EXPECT_EQ(f.roll.pitchAt(-2000.0f), 127) << "clamped";
    EXPECT_EQ(f.roll.velocityAt(400.0f - 4.0f), 1);
    EXPECT_EQ(f.roll.velocityAt(400.0f - 4.0f - 46.0f), 64);
    EXPECT_EQ(f.roll.velocityAt(300.0f), 127);
    EXPECT_EQ(f.roll.columnAt(53.0f), 0);
    EXPECT_EQ(f.roll.columnAt(54.0f + 15.5f * f.roll.columnWidth()), 15);
    EXPECT_EQ(f.roll.columnAt(5000.0f), 15);
}

TEST(BspPianoRoll, FitShowsThePatternsPitches)
{
    struct Case
    {
        std::vector<Note> notes;
        int range;
        int top;
    };
    const Case cases[] = {
        {{}, 24, 72},
        {{{0, 60, 100, 50}, {40, 64, 100, 50}}, 24, 74},
        {{{0, 0, 100, 50}, {63, 127, 100, 50}}, 128, 127},
        {{{3, 20, 100, 50}, {9, 80, 100, 50}}, 65, 82},
        {{{3, 2, 100, 50}}, 24, 23},
    };
    for (const auto& c : cases)
    {
        RollFixture f(c.notes);
        EXPECT_EQ(f.roll.range(), c.range);
        EXPECT_EQ(f.roll.top(), c.top);
    }

    RollFixture f({{0, 10, 100, 50}});
    f.owner.allowed = false;
    f.roll.fit();
    EXPECT_EQ(f.roll.range(), 24);
    EXPECT_EQ(f.roll.top(), 72);
}

TEST(BspPianoRoll, DoubleClickAddsMovesOrRemovesTheStepsNote)
{
    struct Case
    {
        const char* what;
        int column;
        int pitch;
        Values changes;
        bool selected;
    };
    // Notes at step 2 (pitch 60) and step 20 on the next page; the draft's velocity and gate of
    // step 5 (empty) are whatever the project holds there.
    const Case cases[] = {
        {"on a note at its pitch", 2, 60, {{"16_105_1_3", "0"}}, false},
        {"on another pitch of that step", 2, 63, {{"16_104_1_3", "63"}}, true},
        {"on an empty step", 5, 58, {{"16_104_1_6", "58"}, {"16_105_1_6", "127"}}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RollFixture f({{2, 60, 100, 50}, {20, 61, 90, 30}});
        f.doubleClick(f.column(c.column, f.rowOf(c.pitch)));
        EXPECT_EQ(f.changes(), f.effective(c.changes));
        ASSERT_EQ(f.owner.batches.size(), 1u);
        EXPECT_EQ(f.owner.batches[0].size(), 2u) << "only pitch and note-on are written";
        EXPECT_EQ(f.roll.selection().count(c.column), c.selected ? 1u : 0u);
        EXPECT_EQ(f.editor.selectedStep(), c.column);
        f.expectUndoneToStart();
    }

    // Not in the velocity lane, the keyboard or the header.
    RollFixture f({});
    for (const auto point :
         {f.column(3, (float)f.roll.getHeight() - 10.0f), juce::Point<float>(30.0f, 200.0f), f.column(3, 10.0f)})
        f.doubleClick(point);
    EXPECT_EQ(f.owner.text(), f.start);
}

TEST(BspPianoRoll, DraggingNotesMovesThemAsOneBatch)
{
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::vector<std::size_t> pick; // notes clicked in turn (Shift after the first)
        int toColumn, toPitchFromGrab; // where the pointer goes, in columns and pitch rows
        Values changes;
        std::set<int> selection;
    };
    const Case cases[] = {
        {"one note right and up",
         {{2, 60, 100, 50}},
         {0},
         5,
         62,
         merged({{{"16_105_1_3", "0"}}, landed(5, 62, 100, 50)}),
         {5}},
        {"onto an unselected note, which it overwrites",
         {{2, 60, 100, 50}, {4, 66, 20, 90}},
         {0},
         4,
         61,
         merged({{{"16_105_1_3", "0"}}, landed(4, 61, 100, 50)}),
         {4}},
        {"by one step onto each other's places, keeping all",
         {{2, 60, 100, 50}, {3, 61, 80, 40}},
         {0, 1},
         3,
         60,
         merged({{{"16_105_1_3", "0"}}, landed(3, 60, 100, 50), landed(4, 61, 80, 40)}),
         {3, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RollFixture f(c.notes);
        for (std::size_t i = 1; i < c.pick.size(); ++i)
        {
            const auto p = f.at(c.notes[c.pick[i]]);
            f.roll.mouseDown(mouseAt(f.roll, p, p, juce::ModifierKeys::shiftModifier));
            f.roll.mouseUp(mouseAt(f.roll, p, p, juce::ModifierKeys::shiftModifier));
        }
        const auto& grabbed = c.notes[c.pick[0]];
        if (c.pick.size() > 1)
        {
            const auto p = f.at(grabbed);
            f.roll.mouseDown(mouseAt(f.roll, p, p, juce::ModifierKeys::shiftModifier));
            f.roll.mouseUp(mouseAt(f.roll, p, p, juce::ModifierKeys::shiftModifier));
        }
        f.drag(f.at(grabbed), {f.column(c.toColumn, f.rowOf(c.toPitchFromGrab))});
        EXPECT_EQ(f.changes(), f.effective(c.changes));
        EXPECT_EQ(f.roll.selection(), c.selection);
        EXPECT_EQ(f.owner.undoSteps.size(), 1u);
        f.expectUndoneToStart();
    }
}

TEST(BspPianoRoll, MovesStayWithinTheStepsAndPitches)
{
    // A group at steps 60..62 dragged far right moves by one step.
    RollFixture f({{60, 50, 100, 50}, {61, 52, 100, 50}, {62, 54, 100, 50}});
    f.owner.show(0, 3);
    f.roll.selectAll();
    f.drag(f.at({60, 50, 100, 50}), {f.column(15, f.rowOf(50))});
    EXPECT_EQ(f.roll.selection(), (std::set<int>{61, 62, 63}));
    EXPECT_EQ(f.roll.readNote(63).pitch, 54);
    EXPECT_FALSE(f.roll.holdsNote(60));

    // A note at pitch 127 dragged up stays where it is and nothing is written.
    RollFixture top({{8, 127, 100, 50}});
    top.drag(top.at({8, 127, 100, 50}), {top.column(8, -200.0f)});
    EXPECT_EQ(top.owner.text(), top.start);
    EXPECT_TRUE(top.owner.batches.empty());

    // A move whose target would leave the pattern or the pitch range writes nothing.
    RollFixture edge({{63, 60, 100, 50}, {10, 120, 100, 50}});
    edge.roll.moveNotes({{63, 60, 100, 50}}, 1, 0);
    edge.roll.moveNotes({{10, 120, 100, 50}}, 0, 8);
    edge.roll.moveNotes({{10, 120, 100, 50}}, -11, 0);
    EXPECT_EQ(edge.owner.text(), edge.start);
    EXPECT_TRUE(edge.owner.batches.empty());
}

TEST(BspPianoRoll, BoxSelectionAddsTheNotesItTouches)
{
    RollFixture f({{1, 60, 100, 100}, {2, 62, 100, 100}, {6, 64, 100, 100}, {9, 60, 100, 100}});
    const auto a = f.roll.noteBounds({1, 60, 100, 100});
    const auto b = f.roll.noteBounds({2, 62, 100, 100});

    // From an empty place above-left of the first note to inside the second.
    f.roll.mouseDown(mouseAt(f.roll, a.getTopLeft() - juce::Point<float>(1.0f, 30.0f)));
    EXPECT_TRUE(f.roll.isBoxSelecting());
    const auto from = a.getTopLeft() - juce::Point<float>(1.0f, 30.0f);
    const juce::Point<float> to(b.getCentreX(), a.getBottom() - 1.0f);
    f.roll.mouseDrag(mouseAt(f.roll, to, from));
    EXPECT_EQ(f.roll.selection(), (std::set<int>{1, 2}));
    EXPECT_FALSE(f.roll.selectionBox().isEmpty());
    f.roll.mouseUp(mouseAt(f.roll, to, from));
    EXPECT_FALSE(f.roll.isBoxSelecting());

    // Shift keeps what was selected; a box that only touches a note's edge does not take it.
    const auto c = f.roll.noteBounds({6, 64, 100, 100});
    const auto start = juce::Point<float>(c.getX() - 20.0f, c.getY() - 20.0f);
    f.drag(start, {c.getTopLeft()}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(f.roll.selection(), (std::set<int>{1, 2}));
    f.drag(start, {c.getCentre()}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(f.roll.selection(), (std::set<int>{1, 2, 6}));

    // A press on an empty place without Shift empties the selection.
    f.drag(f.column(12, f.rowOf(70)), {});
    EXPECT_TRUE(f.roll.selection().empty());
    EXPECT_EQ(f.owner.text(), f.start) << "selecting writes nothing";
}

TEST(BspPianoRoll, VelocityDragsWriteOneValueOnRelease)
{
    RollFixture f({{3, 60, 40, 50}});
    f.editor.setVelocityHeight(136); // 128 px of bar height
    const auto h = static_cast<float>(f.roll.getHeight());
    const auto bar = f.column(3, h - 10.0f);

    f.drag(bar, {{bar.x, h - 4.0f - 64.0f}, {bar.x, h - 4.0f - 100.0f}});
    EXPECT_EQ(f.changes(), (Values{{"16_106_1_4", "99"}}));
    ASSERT_EQ(f.owner.batches.size(), 1u);
    EXPECT_EQ(f.owner.batches[0].size(), 1u);

    // Shift: 1 per 10 px from the note's own velocity.
    f.drag(bar, {{bar.x, bar.y - 50.0f}}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(f.changes(), (Values{{"16_106_1_4", "104"}}));
    EXPECT_EQ(f.owner.undoSteps.size(), 2u);

    // No note on the step: nothing starts.
    f.drag(f.column(7, h - 10.0f), {f.column(7, h - 100.0f)});
    EXPECT_FALSE(f.roll.isDraggingVelocity());
    EXPECT_EQ(f.owner.batches.size(), 2u);
    f.expectUndoneToStart();
}

TEST(BspPianoRoll, TheDividerResizesTheLaneWithoutEditPermission)
{
    RollFixture f({});
    f.owner.allowed = false;
    f.editor.refresh();
    const auto divider = static_cast<float>(f.roll.getHeight() - f.roll.laneHeight());
    f.roll.mouseDown(mouseAt(f.roll, {400.0f, divider - 4.0f}));
    EXPECT_TRUE(f.roll.isDraggingDivider());
    f.roll.mouseDrag(mouseAt(f.roll, {400.0f, divider - 104.0f}, {400.0f, divider - 4.0f}));
    f.roll.mouseDrag(mouseAt(f.roll, {400.0f, divider - 154.0f}, {400.0f, divider - 4.0f}));
    EXPECT_TRUE(f.owner.laneHeights.empty()) << "reported on release";
    f.roll.mouseUp(mouseAt(f.roll, {400.0f, divider - 154.0f}, {400.0f, divider - 4.0f}));
    EXPECT_EQ(f.owner.laneHeights, std::vector<int>{180});
    EXPECT_EQ(f.roll.laneHeight(), 180);

    // Never taller than the roll allows, never below 30.
    f.drag({400.0f, static_cast<float>(f.roll.getHeight() - 180)}, {{400.0f, -2000.0f}});
    EXPECT_EQ(f.owner.laneHeights.back(), f.roll.getHeight() - 120);
    f.drag({400.0f, 120.0f}, {{400.0f, 5000.0f}});
    EXPECT_EQ(f.owner.laneHeights.back(), 30);
}

TEST(BspPianoRoll, TheWheelScrollsAndZoomsThePitches)
{
    RollFixture f({});
    const auto middle = juce::Point<float>(400.0f, 22.0f + f.roll.noteAreaHeight() / 2.0f);
    const auto under = f.roll.pitchAt(middle.y);
    f.wheel(middle, 1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_EQ(f.roll.range(), 20);
    EXPECT_EQ(f.roll.pitchAt(middle.y), under) << "the pitch under the pointer stays";

    for (int i = 0; i < 10; ++i)
        f.wheel(middle, 1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_EQ(f.roll.range(), 8);
    for (int i = 0; i < 40; ++i)
        f.wheel(middle, -1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_EQ(f.roll.range(), 128);
    EXPECT_EQ(f.roll.top(), 127);

    RollFixture s({});
    s.wheel(middle, 1.0f);
    EXPECT_EQ(s.roll.top(), 75);
    s.wheel(middle, -1.0f);
    s.wheel(middle, -1.0f);
    EXPECT_EQ(s.roll.top(), 69);
    s.wheel(middle, 0.0f);
    EXPECT_EQ(s.roll.top(), 69);
    for (int i = 0; i < 40; ++i)
        s.wheel(middle, -1.0f);
    EXPECT_EQ(s.roll.top(), 23);
}

TEST(BspPianoRoll, AnotherPatternEmptiesTheSelection)
{
    BspEditorOwner owner(seqDraft(0, 0, {{0, 60, 100, 50}}));
    auto& roll = owner.editor.pianoRoll;
    roll.selectAll();
    ASSERT_EQ(roll.selection().size(), 1u);
    owner.show(1);
    EXPECT_TRUE(roll.selection().empty());
    EXPECT_EQ(roll.pattern(), 1);

    // A press finds the change too when no refresh ran in between.
    owner.show(0);
    roll.selectAll();
    owner.editor.patternBox.setSelectedId(3, juce::dontSendNotification);
    roll.mouseDown(mouseAt(roll, {30.0f, 100.0f}));
    EXPECT_TRUE(roll.selection().empty());
}

TEST(BspPianoRoll, PaintsNotesSelectionAndTheLengthShade)
{
    RollFixture f({{1, 62, 127, 100}, {4, 64, 60, 100}}, 8);
    f.roll.setSelection({4});
    auto image = f.roll.createComponentSnapshot(f.roll.getLocalBounds());
    const auto colour = BspPatternEditor::partColour(0);
    const auto centre = [&](const Note& note) { return f.roll.noteBounds(note).getCentre().toInt(); };
    const auto a = centre({1, 62, 127, 100});
    EXPECT_EQ(image.getPixelAt(a.x, a.y), colour.darker(0.2f));
    const auto outline = f.roll.noteBounds({4, 64, 60, 100});
    const juce::Point<int> edge((int)outline.getCentreX(), (int)outline.getY());
    f.roll.setSelection({});
    const auto unselected = f.roll.createComponentSnapshot(f.roll.getLocalBounds());
    EXPECT_GT(image.getPixelAt(edge.x, edge.y).getBrightness(), unselected.getPixelAt(edge.x, edge.y).getBrightness())
        << "the selected note's white outline";
    f.roll.setSelection({4});

    // Steps at and beyond the length of 8 are shaded.
    const auto inside = f.column(5, f.rowOf(60)).toInt();
    const auto beyond = f.column(9, f.rowOf(60)).toInt();
    EXPECT_NE(image.getPixelAt(inside.x, inside.y), image.getPixelAt(beyond.x, beyond.y));

    // The velocity bar of the selected note is white.
    const auto h = f.roll.getHeight();
    const auto barX = static_cast<int>(54.0f + 4.45f * f.roll.columnWidth()) + 1;
    EXPECT_EQ(image.getPixelAt(barX, h - 6), juce::Colours::white);
}

TEST(BspPianoRoll, TheSelectedVelocityValueStaysClearOfItsBarAndTheDivider)
{
    // Column 7 lies under the divider's handle at the roll's real width.
    RollFixture f({{3, 60, 40, 50}, {7, 62, 127, 50}});
    f.editor.setVelocityHeight(110);
    f.roll.setSelection({3, 7});
    const auto image = f.roll.createComponentSnapshot(f.roll.getLocalBounds());
    const auto h = f.roll.getHeight();
    const auto lane = f.roll.laneHeight();
    const auto c = f.roll.columnWidth();
    const auto divider = h - lane;
    ASSERT_LT(std::abs(54.0f + 7.5f * c - static_cast<float>(f.roll.getWidth()) / 2.0f), 18.0f);

    // The bright pixels of white text in an area of the picture. The framework's rasteriser of
    // JUCE 8 leaves the small digits' strokes a little below full white (at most about 0.89);
    // the roll's background, lines and handle stay far darker.
    const auto brightIn = [&](float left, float right, int top, int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = static_cast<int>(std::ceil(left)); x < static_cast<int>(right); ++x)
                count += image.getPixelAt(x, y).getBrightness() > 0.7f ? 1 : 0;
        return count;
    };
    struct Case
    {
        int column;
        int velocity;
        bool above; // the value sits above its bar, else beside the bar's top
    };
    for (const auto& k : {Case{3, 40, true}, Case{7, 127, false}})
    {
        SCOPED_TRACE(k.column);
        const auto x = 54.0f + static_cast<float>(k.column) * c;
        const auto barLeft = x + 0.45f * c;
        const auto barTop = static_cast<int>(static_cast<float>(h) - 4.0f -
                                             static_cast<float>(lane - 8) * static_cast<float>(k.velocity) / 127.0f);
        EXPECT_EQ(brightIn(x + 1.0f, barLeft - 1.0f, barTop, h - 4), 0) << "nothing left of the bar";
        EXPECT_EQ(brightIn(x + 1.0f, x + c - 1.0f, barTop - 17, barTop - 1) > 0, k.above);
        EXPECT_EQ(brightIn(barLeft + 4.0f, x + c - 1.0f, std::max(barTop, divider + 4), barTop + 22) > 0, !k.above);
        EXPECT_EQ(brightIn(x, x + c, divider - 3, divider + 4), 0) << "clear of the divider and its handle";
    }
}

} // namespace kestrova::tamberlin::test::bsp_piano_roll_test
