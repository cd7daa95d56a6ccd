/*
 * Turns the editor's current page of sixteen steps into a keyboard, note rows and velocity bars,
 * and turns mouse gestures on them into edits of the draft. The geometry methods map between
 * pixels and steps, pitches or velocities; painting and hit testing share them, so both must
 * change together. Pressing the button picks one kind of drag, dragging updates a preview held in
 * the roll, and releasing writes the result through the owner. Notes are read afresh from the
 * owner each time, while the selection, pitch view and drag state live here. A press first
 * synchronises the pattern and ends old drags, since selected steps mean nothing in another
 * pattern.
 */
#include "ui/views/BspPatternEditor.h"

#include "ui/look/Drawing.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrova::tamberlin
{
namespace
{
// The bands fill the note rows and the keys fill the keyboard column; paint picks the pair for
// each pitch through isWhiteKey.
const juce::Colour whiteBand{0xff2b2e33};
const juce::Colour blackBand{0xff202328};
const juce::Colour whiteKey{0xffc2c7ca};
const juce::Colour blackKey{0xff25282c};
const juce::Colour barLine{0xff626870};
const juce::Colour stepLine{0xff383c42};
const juce::Colour stepText{0xffd3d3d3};

// Counts semitones from C, so remainder 0 is a C: pitch 60 gives 0 and is white, 61 gives 1 and is
// black.
bool isWhiteKey(int pitch)
{
    switch (pitch % 12)
    {
    case 0:
    case 2:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11:
        return true;
    default:
        return false;
    }
}

// The grab zone reaches just under 5 pixels to both sides of the divider, so it overlaps the note
// area and the velocity lane. With height 400 and lane 30 the divider is at 370, and y 366 hits
// while 365 does not.
bool nearDivider(float y, int height, int lane)
{
    return std::abs(y - static_cast<float>(height - lane)) < 5.0f;
}
} // namespace

// The roll is itself a member of the editor and is built before the editor's combo boxes, so the
// constructor may store the reference but must not ask the owner for its page or pattern.
BspPatternEditor::PianoRoll::PianoRoll(BspPatternEditor& editor) : owner(editor)
{
    setName("BSP piano roll");
    setTitle("BSP piano roll");
    // Without this the component would not accept the focus that mouseDown grabs, and its keys
    // would not arrive.
    setWantsKeyboardFocus(true);
}

BspPatternEditor::PianoRoll::~PianoRoll() = default;

// Limits the owner's saved height to the current size without changing the saved value. At height
// 400 a saved 350 gives 280; at height 100 the upper bound is raised to 30, because clamp needs
// its bounds in order.
int BspPatternEditor::PianoRoll::laneHeight() const
{
    return std::clamp(owner.velocityHeight(), 30, std::max(30, getHeight() - 120));
}

// The rows end 2 pixels above the divider: height 400 with lane 30 gives 370 - 24 = 346, starting
// at 22 and ending at 368. The result is at least 1, so callers may divide by it in a tiny window.
float BspPatternEditor::PianoRoll::noteAreaHeight() const
{
    auto grid = getHeight() - laneHeight();

    if (grid < 26)
        grid = 25;

    return static_cast<float>(std::max(grid - 24, 1));
}

float BspPatternEditor::PianoRoll::rowHeight() const
{
    return noteAreaHeight() / static_cast<float>(pitchRange);
}

float BspPatternEditor::PianoRoll::columnWidth() const
{
    return static_cast<float>(getWidth() - noteLeft) / 16.0f;
}

// Points left of the grid count as column 0 and points right of it as column 15, which lets drags
// run past the edges.
int BspPatternEditor::PianoRoll::columnAt(float x) const
{
    const auto c = columnWidth();
    return c > 0.0f ? std::clamp(static_cast<int>(std::floor((x - static_cast<float>(noteLeft)) / c)), 0, 15) : 0;
}

// The result is limited to valid pitches and not to the visible rows, so a drag beyond the view
// keeps counting. With top pitch 72 and rows of 10 pixels, y 47 is 25 pixels below the header, two
// full rows down, and gives 70.
int BspPatternEditor::PianoRoll::pitchAt(float y) const
{
    return std::clamp(topPitch - static_cast<int>((y - static_cast<float>(headerHeight)) / rowHeight()), 0, 127);
}

// The inverse of the bar height in paintNote, with 4 pixels kept free at both ends of the lane.
// For height 400 and lane 30, y 374 gives 22 * 127 / 22 = 127 and y 396 gives 0, raised to 1. The
// lane is at least 30, so the divisor is at least 22.
int BspPatternEditor::PianoRoll::velocityAt(float y) const
{
    const auto lane = laneHeight();
    const auto v = std::round((static_cast<float>(getHeight()) - y - 4.0f) * 127.0f / static_cast<float>(lane - 8));
    return std::clamp(static_cast<int>(v), 1, 127);
}

// A step on another page yields a rectangle outside the columns, so callers pass steps of the
// shown page. The gate sets the width as a percentage of the column less its margins: a 40 pixel
// column at gate 50 gives 18 pixels, and short gates still get 4.
juce::Rectangle<float> BspPatternEditor::PianoRoll::noteBounds(const Note& note) const
{
    const auto c = columnWidth();
    const auto a = noteAreaHeight();
    const auto x = static_cast<float>(noteLeft) + static_cast<float>(note.step - firstShownStep()) * c + 2.0f;
    const auto y = static_cast<float>(headerHeight) +
                   a * static_cast<float>(topPitch - note.pitch) / static_cast<float>(pitchRange) + 1.0f;
    return {x, y, std::max((c - 4.0f) * static_cast<float>(note.gate) / 100.0f, 4.0f),
            std::max(a / static_cast<float>(pitchRange) - 2.0f, 1.0f)};
}

juce::Rectangle<float> BspPatternEditor::PianoRoll::noteArea() const
{
    return {static_cast<float>(noteLeft), static_cast<float>(headerHeight),
            static_cast<float>(std::max(getWidth() - noteLeft, 0)), noteAreaHeight()};
}

int BspPatternEditor::PianoRoll::firstShownStep() const
{
    return owner.page() * 16;
}

// Track -1 stands for no drum track, as the SEQ parts have none.
juce::String BspPatternEditor::PianoRoll::keyOf(int param, int step) const
{
    return owner.keyOf(param, -1, step);
}

int BspPatternEditor::PianoRoll::value(int param, int step) const
{
    return owner.read(keyOf(param, step));
}

bool BspPatternEditor::PianoRoll::holdsNote(int step) const
{
    return value(noteOnParam, step) != 0;
}

BspPatternEditor::PianoRoll::Note BspPatternEditor::PianoRoll::readNote(int step) const
{
    return {step, value(pitchParam, step), value(velocityParam, step), value(gateParam, step)};
}

// The set is ordered, so the notes come out by ascending step. Steps whose note has since gone are
// skipped but stay in the selection.
std::vector<BspPatternEditor::PianoRoll::Note> BspPatternEditor::PianoRoll::selectedNotes() const
{
    std::vector<Note> notes;

    for (const auto step : selected)
        if (holdsNote(step))
            notes.push_back(readNote(step));

    return notes;
}

void BspPatternEditor::PianoRoll::setSelection(std::set<int> steps)
{
    selected = std::move(steps);
    repaint();
}

// Whatever paint shows outside a drag belongs in this list, or a change to it would not trigger a
// repaint on refresh. Drag previews are left out because the mouse handlers repaint for
// themselves.
std::vector<int> BspPatternEditor::PianoRoll::shownState() const
{
    const bool canChange = owner.editable();
    std::vector<int> state{canChange ? 1 : 0, shownPattern, owner.page(), owner.selectedStep(), topPitch,
                           pitchRange,        laneHeight(), getWidth(),   getHeight()};
    state.insert(state.end(), selected.begin(), selected.end());
    // The selection varies in length, so -1, which is no step, marks its end and keeps it apart
    // from the values that follow.
    state.push_back(-1);

    if (canChange)
    {
        state.push_back(owner.read(owner.keyOf(lengthParam, -1, -1)));

        for (int step = firstShownStep(); step < firstShownStep() + 16; ++step)
        {
            const auto note = readNote(step);
            state.insert(state.end(), {holdsNote(step) ? 1 : 0, note.pitch, note.velocity, note.gate});
        }
    }

    return state;
}

void BspPatternEditor::PianoRoll::endDrags()
{
    moving = boxSelecting = velocityDragging = dividerDragging = false;
    dragStepDelta = dragPitchDelta = 0;
    dragNotes.clear();
    box = {};
}

// Callers may repeat this freely: the same identity keeps the selection and any drag. mouseDown
// builds the identity as part * 16 + pattern.
void BspPatternEditor::PianoRoll::showPattern(int identity)
{
    if (identity == shownPattern)
        return;

    shownPattern = identity;
    selected.clear();
    const bool resizing = dividerDragging;
    endDrags();
    dividerDragging = resizing; // resizing the lane belongs to no pattern
}

// Looks at all 64 steps, not just the shown page, and falls back to pitches 49 to 72 when there
// are no notes or editing is off.
void BspPatternEditor::PianoRoll::fit()
{
    pitchRange = 24;
    topPitch = 72;

    if (owner.editable())
    {
        int highest = -1, lowest = 128;

        for (int step = 0; step < 64; ++step)
            if (holdsNote(step))
            {
                const auto pitch = value(pitchParam, step);
                highest = std::max(highest, pitch);
                lowest = std::min(lowest, pitch);
            }

        if (highest >= 0)
        {
            const auto span = highest - lowest;
            // Notes from 36 to 84 span 48 and get 53 rows; a span below 19 gets 24 rows, and one
            // of 123 or more gets all 128.
            pitchRange = span < 19 ? 24 : span < 123 ? span + 5 : 128;
            // Centres the view on the middle of the notes: for 36 to 84 that is 26 + 60 = 86,
            // showing 34 to 86. The lower bound keeps the bottom row at pitch 0 or above.
            topPitch = std::clamp(pitchRange / 2 + (highest + lowest) / 2, pitchRange - 1, 127);
        }
    }

    repaint();
}

// All targets are checked before anything changes, so a refused move leaves both the draft and the
// selection as they were.
void BspPatternEditor::PianoRoll::moveNotes(const std::vector<Note>& notes, int stepDelta, int pitchDelta)
{
    for (const auto& note : notes)
    {
        const auto target = note.step + stepDelta;
        const auto pitch = note.pitch + pitchDelta;

        if (target < 0 || target > 63 || pitch < 0 || pitch > 127)
            return;
    }

    // The map holds one value per key, so a later entry replaces an earlier one. Sources are
    // switched off first and targets on second: moving steps 0 and 1 by one sets step 1 to 0 and
    // then to 127, and it stays on. Swapping the two loops would lose that note.
    std::map<juce::String, int> edits;

    for (const auto& note : notes)
        edits[keyOf(noteOnParam, note.step)] = 0;

    selected.clear();

    for (const auto& note : notes)
    {
        const auto target = note.step + stepDelta;
        edits[keyOf(pitchParam, target)] = note.pitch + pitchDelta;
        edits[keyOf(noteOnParam, target)] = 127;
        edits[keyOf(velocityParam, target)] = note.velocity;
        edits[keyOf(gateParam, target)] = note.gate;
        selected.insert(target);
    }

    owner.write(Edits(edits.begin(), edits.end()));

    if (!selected.empty())
        owner.setSelectedStep(*selected.begin() - firstShownStep());
}

void BspPatternEditor::PianoRoll::mouseMove(const juce::MouseEvent& event)
{
    setMouseCursor(nearDivider(event.position.y, getHeight(), laneHeight()) ? juce::MouseCursor::UpDownResizeCursor
                                                                            : juce::MouseCursor::NormalCursor);
}

void BspPatternEditor::PianoRoll::mouseDown(const juce::MouseEvent& event)
{
    // Must come before any use of the selection, which may still belong to a pattern shown
    // earlier.
    showPattern(owner.part() * 16 + owner.pattern());
    endDrags();
    const auto x = event.position.x;
    const auto y = event.position.y;
    const auto lane = laneHeight();

    if (event.mods.isPopupMenu())
    {
        if (x >= static_cast<float>(noteLeft))
            owner.setSelectedStep(columnAt(x));
        showMenu();
        return;
    }

    // Tested before the editable check, so the lane can be resized while editing is off, and
    // before the lane and note tests, whose areas the grab zone overlaps.
    if (nearDivider(y, getHeight(), lane))
    {
        dividerDragging = true;
        dividerStartHeight = lane;
        dragStartY = juce::roundToInt(y);
        return;
    }

    if (!owner.editable() || x < static_cast<float>(noteLeft) || y < static_cast<float>(headerHeight))
        return;

    // Only a component on screen can take the keyboard focus.
    if (isShowing())
        grabKeyboardFocus();
    // currentStep is derived from the selected column, so the column has to be set before the step
    // is read.
    owner.setSelectedStep(columnAt(x));
    const auto step = owner.currentStep();
    owner.refresh();

    if (y > static_cast<float>(getHeight() - lane))
    {
        if (!holdsNote(step))
            return;

        // A velocity drag concerns one step, so the rest of the selection is dropped. A plain
        // press jumps to the pointer's velocity, while Shift starts from the stored one.
        selected = {step};
        velocityDragging = true;
        dragStartY = juce::roundToInt(y);
        velocityStart = value(velocityParam, step);
        velocityValue = event.mods.isShiftDown() ? velocityStart : velocityAt(y);
        repaint();
        return;
    }

    boxStart = event.position;
    dragStartPitch = pitchAt(y);
    dragStartStep = step;
    dragStepDelta = dragPitchDelta = 0;
    const bool adding = event.mods.isShiftDown() || event.mods.isCommandDown();

    // A hit needs only the same step and pitch, so a note with a short gate can be grabbed
    // anywhere in its cell. Pressing an already selected note keeps the whole selection, so that
    // the group can be dragged.
    if (holdsNote(step) && value(pitchParam, step) == dragStartPitch)
    {
        if (adding)
        {
            // Pressing a selected note with Shift or Command takes it out of the selection and
            // starts no drag.
            if (selected.erase(step) > 0)
            {
                repaint();
                return;
            }
            selected.insert(step);
        }
        else if (selected.count(step) == 0)
            selected = {step};

        // The drag works on a copy of the notes taken here, including selected notes on other
        // pages.
        dragNotes = selectedNotes();
        moving = true;
        repaint();
        return;
    }

    if (!adding)
        selected.clear();

    // Remembers what was selected before the box, which is empty unless a modifier is held.
    boxBase = selected;
    boxSelecting = true;
    box = {event.position, event.position};
    repaint();
}

void BspPatternEditor::PianoRoll::mouseDrag(const juce::MouseEvent& event)
{
    const auto y = event.position.y;

    if (dividerDragging)
    {
        // Dragging up enlarges the lane: from 30, a move from y 370 to 350 gives 50. The owner's
        // height changes at once, but its callback waits for mouseUp.
        owner.setVelocityHeight(
            std::clamp(dividerStartHeight + dragStartY - juce::roundToInt(y), 30, std::max(30, getHeight() - 120)));
        repaint();
        return;
    }

    if (!owner.editable())
        return;

    if (velocityDragging)
    {
        // Shift moves the velocity by a tenth per pixel from its starting value, so 30 pixels up
        // from 100 gives 103.
        const auto fine = static_cast<int>(
            std::round(static_cast<float>(velocityStart) + (static_cast<float>(dragStartY) - y) * 0.1f));
        velocityValue = std::clamp(event.mods.isShiftDown() ? fine : velocityAt(y), 1, 127);
        repaint();
    }
    else if (boxSelecting)
    {
        box = juce::Rectangle<float>(boxStart, event.position).getIntersection(noteArea());
        // Rebuilt from the starting selection on each move, so notes leave the selection again
        // when the box shrinks.
        selected = boxBase;

        for (int step = firstShownStep(); step < firstShownStep() + 16; ++step)
            if (!box.isEmpty() && holdsNote(step) && noteBounds(readNote(step)).intersects(box))
                selected.insert(step);

        repaint();
    }
    else if (moving && !dragNotes.empty())
    {
        int lowStep = 63, highStep = 0, lowPitch = 127, highPitch = 0;

        for (const auto& note : dragNotes)
        {
            lowStep = std::min(lowStep, note.step);
            highStep = std::max(highStep, note.step);
            lowPitch = std::min(lowPitch, note.pitch);
            highPitch = std::max(highPitch, note.pitch);
        }

        // The limits come from the outermost notes, so the group stops as a whole, keeps its shape
        // and is not refused by moveNotes. Pitches 60 and 120 can move between -60 and +7.
        dragPitchDelta = std::clamp(pitchAt(y) - dragStartPitch, -lowPitch, 127 - highPitch);
        dragStepDelta =
            std::clamp(firstShownStep() + columnAt(event.position.x) - dragStartStep, -lowStep, 63 - highStep);
        repaint();
    }
}

void BspPatternEditor::PianoRoll::mouseUp(const juce::MouseEvent&)
{
    if (dividerDragging)
    {
        dividerDragging = false;

        if (owner.onVelocityHeightChanged)
            owner.onVelocityHeightChanged(owner.velocityHeight());
        return;
    }

    if (velocityDragging)
    {
        velocityDragging = false;

        if (owner.editable())
        {
            // The velocity reaches the draft here, once per drag; until then it is just a preview
            // in velocityValue.
            owner.write({{owner.keyOf(velocityParam, owner.drumTrack(), owner.currentStep()), velocityValue}});
            owner.refresh();
        }
        repaint();
        return;
    }

    if (boxSelecting)
    {
        boxSelecting = false;
        box = {};
        repaint();
        return;
    }

    if (moving)
    {
        // endDrags clears the notes and both offsets, so they are taken out first.
        const auto notes = std::move(dragNotes);
        const auto steps = dragStepDelta, pitches = dragPitchDelta;
        endDrags();

        // A click without movement has zero offsets and writes nothing.
        if (owner.editable() && (steps != 0 || pitches != 0))
            moveNotes(notes, steps, pitches);

        owner.refresh();
        repaint();
    }
}

// Toggles or retunes the note of a step. With 60 stored, a double-click on row 60 switches the
// note off, one on row 64 changes its pitch to 64, and on an empty step it switches a note on.
// Velocity and gate are not written, so the step keeps its values.
void BspPatternEditor::PianoRoll::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (moving || boxSelecting)
    {
        moving = boxSelecting = false;
        dragNotes.clear();
        dragStepDelta = dragPitchDelta = 0;
        box = {};
    }

    const auto x = event.position.x;
    const auto y = event.position.y;

    if (!owner.editable() || event.mods.isPopupMenu() || x < static_cast<float>(noteLeft) ||
        y < static_cast<float>(headerHeight) || y >= static_cast<float>(getHeight() - laneHeight() - 4))
        return;

    owner.setSelectedStep(columnAt(x));
    const auto step = owner.currentStep();
    const auto pitch = pitchAt(y);
    const bool remove = holdsNote(step) && value(pitchParam, step) == pitch;

    owner.write({{keyOf(pitchParam, step), pitch}, {keyOf(noteOnParam, step), remove ? 0 : 127}});
    selected.clear();

    if (!remove)
        selected.insert(step);

    owner.refresh();
    repaint();
}

// With Command the wheel zooms by 4 rows between 8 and 128; otherwise it scrolls by 3 semitones.
// Just the sign of the movement counts. The top pitch never drops below range - 1, so at 128 rows
// the view cannot scroll.
void BspPatternEditor::PianoRoll::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    if (event.mods.isCommandDown())
    {
        const auto oldRange = pitchRange;
        const auto newRange = std::clamp(pitchRange + (wheel.deltaY > 0.0f ? -4 : 4), 8, 128);
        // The fraction keeps the pitch under the pointer in place. Halfway down 24 rows from 72
        // the pitch is 60; zooming in to 20 rows sets the top to 60 + 10 = 70, and 60 is again
        // halfway. Near pitch 0 or 127 the limits win and the pitch may shift.
        const auto f = std::clamp((event.position.y - static_cast<float>(headerHeight)) / noteAreaHeight(), 0.0f, 1.0f);
        const auto anchored =
            std::clamp(topPitch - static_cast<int>(std::floor(f * static_cast<float>(oldRange))), 0, 127);
        topPitch =
            std::clamp(anchored + static_cast<int>(std::floor(f * static_cast<float>(newRange))), newRange - 1, 127);
        pitchRange = newRange;
    }
    else
        topPitch = std::clamp(topPitch + (wheel.deltaY > 0.0f ? 3 : -3), pitchRange - 1, 127);

    repaint();
}

// The velocity is passed apart from the note so that a velocity drag can show a value not yet
// written.
void BspPatternEditor::PianoRoll::paintNote(juce::Graphics& g, const Note& note, int column, bool selectedNote,
                                            int velocity) const
{
    const auto colour = partColour(owner.part());
    const auto h = static_cast<float>(getHeight());
    const auto lane = static_cast<float>(laneHeight());
    const auto c = columnWidth();
    const auto x = static_cast<float>(noteLeft) + static_cast<float>(column) * c;

    // A note scrolled out of view loses its rectangle, but its velocity bar is still drawn below.
    if (note.pitch > topPitch - pitchRange && note.pitch <= topPitch)
    {
        const auto bounds = noteBounds({firstShownStep() + column, note.pitch, note.velocity, note.gate});
        g.setColour(colour.darker(0.2f));
        g.fillRect(bounds);

        if (selectedNote)
        {
            g.setColour(juce::Colours::white);
            g.drawRect(bounds, 1.0f);
        }
    }

    const auto bar = (lane - 8.0f) * static_cast<float>(velocity) / 127.0f;
    g.setColour(selectedNote ? juce::Colours::white : colour);
    g.fillRect(x + 0.45f * c, h - 4.0f - bar, 3.0f, bar);

    if (selectedNote && lane >= 54.0f)
    {
        // Above the bar while it leaves room below the divider and its handle; a taller bar
        // carries its value beside its top instead, clear of the handle.
        const auto barTop = h - 4.0f - bar;
        const auto highest = h - lane + 6.0f;

        // For height 400 and lane 54 the limit is 352. Velocity 64 puts the bar top near 373, so
        // the text fits above it from 357; velocity 100 puts it near 360, which would need 344, so
        // the text goes beside the bar.
        if (barTop - 16.0f >= highest)
            ui::drawText(g, juce::String(velocity), juce::Rectangle<float>(x, barTop - 16.0f, c, 15.0f),
                         juce::Justification::centred, false);
        else
            ui::drawText(
                g, juce::String(velocity),
                juce::Rectangle<float>(x + 0.45f * c + 6.0f, std::max(barTop, highest), 0.55f * c - 6.0f, 15.0f),
                juce::Justification::centredLeft, false);
    }
}

void BspPatternEditor::PianoRoll::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto lane = static_cast<float>(laneHeight());
    const auto r = rowHeight();
    const auto c = columnWidth();
    const auto colour = partColour(owner.part());
    const bool canChange = owner.editable();

    g.fillAll(juce::Colour(backgroundArgb));
    g.setFont(owner.font(11.0f));

    const auto noteBottom = static_cast<float>(headerHeight) + noteAreaHeight();
    // Clips the rows to the note area; the state is restored before the step numbers and the lane,
    // which lie outside it.
    g.saveState();
    g.reduceClipRegion(
        juce::Rectangle<float>(0.0f, static_cast<float>(headerHeight), w, noteBottom - headerHeight).toNearestInt());

    for (int i = 0; i < pitchRange; ++i)
    {
        const auto pitch = topPitch - i;

        if (pitch < 0)
            break;

        const auto y = static_cast<float>(headerHeight) + static_cast<float>(i) * r;
        const bool white = isWhiteKey(pitch);
        g.setColour(white ? whiteBand : blackBand);
        g.fillRect(static_cast<float>(noteLeft), y, w - static_cast<float>(noteLeft), r);
        g.setColour(white ? whiteKey : blackKey);
        g.fillRect(0.0f, y, static_cast<float>(keyboardWidth), std::max(r - 1.0f, 0.0f));

        // Labels each C with its octave, counted so that pitch 60 reads C3 and pitch 0 reads C-2.
        if (pitch % 12 == 0)
        {
            g.setColour(juce::Colours::black);
            ui::drawText(g, "C" + juce::String(pitch / 12 - 2), juce::Rectangle<float>(1.0f, y, 48.0f, r),
                         juce::Justification::centredRight, false);
        }
    }

    g.restoreState();

    const auto first = firstShownStep();
    // When editing is off no values are read, and 64 keeps every step within the length.
    const auto length = canChange ? owner.read(owner.keyOf(lengthParam, -1, -1)) : 64;

    for (int column = 0; column < 16; ++column)
    {
        const auto step = first + column;
        const auto x = static_cast<float>(noteLeft) + static_cast<float>(column) * c;
        g.setColour(column % 4 == 0 ? barLine : stepLine);
        g.drawVerticalLine(static_cast<int>(x), static_cast<float>(headerHeight), h);
        g.setColour(stepText);
        ui::drawText(g, juce::String(step + 1), juce::Rectangle<float>(x, 0.0f, c, 21.0f), juce::Justification::centred,
                     false);

        if (!canChange)
            continue;

        // Steps count from 0, so length 10 shades from the column labelled 11. The shade goes down
        // before the notes, which stay bright on top of it.
        if (step >= length)
        {
            g.setColour(juce::Colours::black.withAlpha(0.32f));
            g.fillRect(x, static_cast<float>(headerHeight), c, h - static_cast<float>(headerHeight));
        }

        const bool dragging = velocityDragging && column == owner.selectedStep();

        // During a move the notes appear at their targets, including ones arriving from another
        // page.
        if (moving)
        {
            bool drawn = false;

            for (const auto& note : dragNotes)
                if (note.step + dragStepDelta == step)
                {
                    paintNote(g, {step, note.pitch + dragPitchDelta, note.velocity, note.gate}, column, true,
                              note.velocity);
                    drawn = true;
                }

            // Hides the origins of the moved notes, which are selected, and any note lying under a
            // moved one, since the drop will overwrite it.
            if (!drawn && holdsNote(step) && selected.count(step) == 0)
            {
                const auto note = readNote(step);
                paintNote(g, note, column, false, note.velocity);
            }
        }
        else if (holdsNote(step))
        {
            const auto note = readNote(step);
            paintNote(g, note, column, selected.count(step) != 0, dragging ? velocityValue : note.velocity);
        }
    }

    if (boxSelecting)
    {
        g.setColour(colour.withAlpha(0.15f));
        g.fillRect(box);
        g.setColour(colour);
        g.drawRect(box, 1.0f);
    }

    g.setColour(barLine);
    g.drawHorizontalLine(static_cast<int>(h - lane), 0.0f, w);
    g.fillRoundedRectangle(w / 2.0f - 18.0f, h - lane - 2.0f, 36.0f, 4.0f, 2.0f);
    g.setColour(stepText);
    ui::drawText(g, "Vel", juce::Rectangle<float>(2.0f, h - lane + 3.0f, 48.0f, 25.0f),
                 juce::Justification::centredLeft, false);
}

} // namespace kestrova::tamberlin
