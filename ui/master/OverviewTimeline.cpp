// The overview's timeline: every present lane's strip of the shared view with its cues, loop
// guides, markers, cursor and play position, the hit tests of its boxes, and the mouse and key
// handlers that hand presses, drags and keys to the selected lane's arranger in the arranger's
// own coordinates. Message thread.

#include "ui/master/Overview.h"

#include "engine/Master.h"
#include "engine/lane/LanePatterns.h"
#include "platform/ExactlyEqual.h"
#include "ui/lane/Editor.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/TimelineNavigator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrova::tamberlin
{
namespace
{
using Geometry = TimelineGeometry;

constexpr int overviewLeft = Geometry::timelineLeft;
constexpr int bandHeight = Geometry::rowHeight;
constexpr int controlWidth = 303;
// The largest whole number a double holds exactly: loop indices beyond it no longer step.
constexpr double largestExactWhole = 9007199254740991.0;
// A cue whose view would hold more repetitions than this gets no guides at all, rather than the
// first 512.
constexpr double maxLoopSegments = 512.0;
// How many of the following cues are looked at for boxes that cover a cue's box, and how many
// of them are clipped away at most.
constexpr std::size_t coveringCues = 12;
constexpr int maxExclusions = 6;
// Cue boxes: a label box, and a tall box of a known cycle; both have rounded ends this wide.
constexpr int labelBoxHeight = 22;
// Only the lowest 12 rows, 22 to 33, show below the label box. paintLane tells the two kinds of
// box apart by these heights, so they must agree with what the geometry's cueHandle returns.
constexpr int tallBoxHeight = 34;
constexpr int cornerWidth = 3;
// The shadings of tall boxes kept before they are all dropped and made afresh.
constexpr std::size_t maxShadings = 32;

const juce::Colour plainCueColour{0xffeef3f6};
const juce::Colour plainCueShade{0xffaebcc5};
const juce::Colour selectedControlColour{0xff25363c};
const juce::Colour selectedTimelineColour{0xff1d292f};
const juce::Colour timelineColour{0xff191c20};
const juce::Colour beatLineColour{0xff24282d};
const juce::Colour barLineColour{0xff535b62};
const juce::Colour subBarLineColour{0xff30363c};

// Ctrl with any button counts as a popup click as well as the right button, so callers must test
// this before they start a drag.
bool timelinePopupClick(const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

// The pattern cycles of one lane's slots, each asked of the lane once per paint or hit test.
class Cycles
{
public:
    explicit Cycles(Lane& cueLane) : lane(cueLane) {}

    // Returns the lane's answer for a slot, from the cache when it was asked before. A slot
    // outside the array is still passed on to the lane, just not remembered.
    std::optional<double> of(int slot)
    {
        if (slot < 0 || slot >= static_cast<int>(known.size()))
            return lane.patterns().patternCycle(slot);
        auto& entry = known[static_cast<std::size_t>(slot)];
        if (!entry.has_value())
            entry = lane.patterns().patternCycle(slot);
        return *entry;
    }

    // The returned function captures this object by pointer, so it must not be kept longer than
    // the Cycles it came from. The callers here build both on the stack for one call or one paint.
    Geometry::CycleOf function()
    {
        return [this](int slot) { return of(slot); };
    }

private:
    Lane& lane;
    // Two layers of optional: the outer one says whether the lane has been asked, the inner one is
    // its answer. That way "no cycle" is remembered too and not asked again.
    std::array<std::optional<std::optional<double>>, maxPatternSlots> known{};
};

// A known cycle of some length, in quarter notes.
bool known(const std::optional<double>& cycle)
{
    // Callers divide by the cycle or scale widths with it, so zero, negative, infinite and NaN
    // lengths count as unknown.
    return cycle.has_value() && std::isfinite(*cycle) && *cycle > 0.0;
}

// A whole number as text, however far the view has been scrolled.
juce::String wholeText(double value)
{
    // Just inside the range of a 64-bit integer, about 9.22e18. Converting a double beyond that
    // range would be undefined, hence the clamp before the cast.
    constexpr double limit = 9.0e18;
    return juce::String(static_cast<juce::int64>(std::clamp(std::round(value), -limit, limit)));
}

// The step of the row's bar lines: 1, grown by 4 until lines lie 10 pixels apart.
double barLineStep(double pixelsPerBar)
{
    double step = 1.0;
    // At 3 pixels per bar one step to 4 gives 12 pixels and stops; at 0.5 it takes three, to 64.
    // The finite test ends the loop when pixelsPerBar is zero, where no step would ever be wide
    // enough.
    while (pixelsPerBar * step < 10.0 && std::isfinite(step * 4.0))
        step *= 4.0;
    return step;
}

// The loop guides of one cue: the repetitions of its pattern from its start (or the Start bar a
// delayed start waits for) up to the next cue, the Stop bar and the view's end.
struct LoopSegment
{
    double start = 0.0;
    double end = 0.0;
};

// Positions, cycle and results are in quarter notes, while startBar and stopBar are bar numbers
// counted from 1. With 4 quarter notes to a bar, a cue at 0, a cycle of 4 and the next cue at 16,
// the guides are 4-8, 8-12 and 12-16; a Stop bar of 4 ends them at 12.
std::vector<LoopSegment> loopSegments(double position, double next, double cycle, bool delayed, int startBar,
                                      int stopBar, const Geometry& geometry)
{
    std::vector<LoopSegment> segments;
    const auto L = geometry.barLength();
    // A delayed start without a Start bar has no known beginning, so there is nothing to repeat
    // from.
    if (delayed && startBar <= 0)
        return segments;
    const auto startPosition = L * (startBar - 1.0);
    // The origin of the repetitions. A delayed cue before the Start bar counts from that bar; a
    // cue at or after it counts from its own position.
    const auto n = delayed && position < startPosition ? startPosition : position;
    const auto m = geometry.viewStart() * L;
    const auto e0 = geometry.viewEnd() * L;
    // The negated comparisons also turn away NaN, which would pass a plain "less or equal" test.
    if (!(cycle > 0.0) || !std::isfinite(n) || !std::isfinite(m) || !std::isfinite(e0) || !(e0 > m))
        return segments;
    auto end = std::min(next, e0);
    if (stopBar >= 1)
        end = std::min(end, L * (stopBar - 1.0));
    // Nothing is left to draw when the view starts at or after the end, or when the next cue or
    // the Stop bar lies at or before the origin.
    if (!(m < end) || exactlyEqual(end, n) || n > end)
        return segments;
    // The first pass from the cue's own position is left out, as the cue's box stands there, so
    // counting starts at 1. When the origin was moved to the Start bar, that first pass is a guide
    // too and counting starts at 0. A scrolled view skips ahead: with the view at 18, origin 0 and
    // cycle 4, it starts at 4, the pass 16-20 that the view's edge cuts.
    const auto first = std::max(position < n ? 0.0 : 1.0, std::floor((m - n) / cycle));
    const auto last = std::ceil((end - n) / cycle);
    // Past the largest exact whole number, adding 1 could leave j unchanged and the loop below
    // would not end.
    if (!std::isfinite(first) || !std::isfinite(last) || first > largestExactWhole || last - first > maxLoopSegments)
        return segments;
    for (auto j = first; j < last; j += 1.0)
    {
        const auto s = n + j * cycle;
        if (s >= end)
            break;
        // The last repetition is cut short at the end: with a cycle of 4 and an end of 10, the
        // pass that starts at 8 becomes 8-10.
        const auto e = std::min(end, s + cycle);
        if (m < e)
            segments.push_back({s, e});
    }
    return segments;
}

} // namespace

// Built afresh on each call from the current width and view, so painting and hit testing agree.
// Lane 0's bar length serves every row; showSharedView converts for an arranger that counts its
// bars differently.
TimelineGeometry Overview::geometry() const
{
    return TimelineGeometry(getWidth(), timeline.viewStartBar, timeline.viewEndBar, master.lane(0).status().barLength);
}

// Lane numbers in ascending order. A lane's row is its place in this list, not its number: with
// lanes 0, 2 and 5 in use, lane 5 is drawn in the third row.
std::vector<int> Overview::presentLanes() const
{
    std::vector<int> present;
    for (int k = 0; k < laneCount; ++k)
        if (master.laneInUse(k))
            present.push_back(k);
    return present;
}

int Overview::laneAtY(int y) const
{
    return TimelineGeometry::laneAtY(y, presentLanes());
}

// Null for no lane, for a missing callback and for a lane without a cached editor. Callers then
// draw from the lane's stored state or ignore the input.
ArrangerView* Overview::arrangerOf(int lane) const
{
    if (lane < 0 || !owner.cachedEditor)
        return nullptr;
    auto* editor = owner.cachedEditor(lane);
    return editor != nullptr ? &editor->arranger() : nullptr;
}

// The lane's cues as they should appear now. During a drag the moved cue is shown at its drag
// position in this copy alone, and its place in the list stays the same even if it passes a
// neighbour.
Arrangement Overview::drawnArrangement(int lane) const
{
    if (const auto* arranger = arrangerOf(lane))
    {
        auto cues = arranger->cues();
        const auto& drag = arranger->currentCueDrag();
        // The index is checked against the current count, as the list may have become shorter
        // since the drag began.
        if (drag && drag->moved && drag->index < cues.count)
            cues.cues[drag->index].position = drag->position;
        return cues;
    }
    return master.lane(lane).arrangement().parsedArrangement();
}

// The Start and Stop bars, in that order, from the editor's arranger if there is one, else from
// the status of the lane that bspOwner names.
std::pair<int, int> Overview::markerBars(int lane) const
{
    if (const auto* arranger = arrangerOf(lane))
        return {arranger->startMarkerBar(), arranger->stopMarkerBar()};
    const auto& owning = *master.lane(lane).bspOwner();
    return {owning.status().startBar, owning.status().stopBar};
}

const juce::var& Overview::patternNamesOf(int lane, const std::shared_ptr<const void>& version,
                                          const juce::String& namesText) const
{
    // The parsed names are kept per lane and parsed again only when the version pointer changes,
    // so namesText is ignored while it is the same. Keeping the shared pointer holds the old data
    // alive, so newer data cannot turn up at the same address and be taken for it.
    auto& entry = patternNames[static_cast<std::size_t>(lane)];
    if (entry.version != version)
    {
        entry.names = juce::JSON::parse(namesText);
        entry.version = version;
    }
    return entry.names;
}

juce::Colour Overview::cueColour(int lane) const
{
    const auto& processor = master.lane(lane);
    return laneHasOwnColour(processor) ? processor.displayLaneColour() : plainCueColour;
}

juce::Rectangle<int> Overview::cueHandle(const Arrangement& arrangement, std::size_t cue, int rowTop, int lane) const
{
    Cycles cycles(master.lane(lane));
    return geometry().cueHandle(arrangement, cue, rowTop, cycles.function());
}

// True for the Stop marker, false for the Start marker, empty for neither. Test has_value() before
// reading the value, since a found Start marker is itself false.
std::optional<bool> Overview::markerAt(juce::Point<int> point, int lane, int rowTop) const
{
    const auto view = geometry();
    const auto [startBar, stopBar] = markerBars(lane);
    // Stop is tested first because it is painted after Start, so where the boxes overlap the press
    // goes to the one on top.
    if (view.markerBox(stopBar, rowTop, startBar == stopBar).contains(point))
        return true;
    if (view.markerBox(startBar, rowTop, false).contains(point))
        return false;
    return std::nullopt;
}

// Gives the arranger the range shown here, converted to its own quarter notes per bar. This must
// come before any x is mapped to the arranger, or the same pixel would mean another bar there.
void Overview::showSharedView(ArrangerView& arranger) const
{
    const auto shared = geometry().arrangerView(arranger.quarterNotesInBar());
    arranger.setVisibleRange(shared.viewStart, shared.visibleBars);
}

// Rebuilds an event as if it had happened on the selected lane's arranger. It relies on
// pressedLane and pressX, so mouseDown sets both first and mouseUp clears pressedLane only
// afterwards. Without an arranger the event comes back unchanged.
juce::MouseEvent Overview::mapped(const juce::MouseEvent& event) const
{
    auto* arranger = arrangerOf(owner.selectedLane ? owner.selectedLane() : -1);
    if (arranger == nullptr)
        return event;
    showSharedView(*arranger);
    const auto e = event.getEventRelativeTo(const_cast<Overview*>(this));
    const auto view = geometry();
    const auto width = arranger->getWidth();
    // The row's height has no counterpart in the arranger, so y becomes one of two fixed values:
    // in the band while the pointer is over the pressed lane's row, below it otherwise.
    const juce::Point<float> position{view.arrangerX(e.x, width), laneAtY(e.y) == pressedLane
                                                                      ? TimelineGeometry::arrangerBandY
                                                                      : TimelineGeometry::arrangerBelowY};
    const juce::Point<float> downAt{view.arrangerX(pressX, width), TimelineGeometry::arrangerBandY};
    return juce::MouseEvent(e.source, position, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                            arranger, arranger, e.eventTime, downAt, e.mouseDownTime, e.getNumberOfClicks(),
                            e.mouseWasDraggedSinceMouseDown());
}

// The reference points into the kept list, which the next call may clear or grow, so use it before
// asking for another pair of colours.
const std::vector<juce::Colour>& Overview::shadingOf(juce::Colour top, juce::Colour bottom) const
{
    for (const auto& kept : shadings)
        if (kept.top == top && kept.bottom == bottom)
            return kept.rows;
    if (shadings.size() >= maxShadings)
        shadings.clear();
    // A box with a straight middle, filled as every tall box is; its rows hold one colour each.
    constexpr int width = 16;
    juce::Image sample(juce::Image::ARGB, width, tallBoxHeight, true);
    {
        juce::Graphics sg(sample);
        sg.setGradientFill(juce::ColourGradient::vertical(top, 0.0f, bottom, static_cast<float>(tallBoxHeight)));
        sg.fillRoundedRectangle(juce::Rectangle<float>(0.0f, 0.0f, width, tallBoxHeight), 3.0f);
    }
    BoxShading made{top, bottom, {}};
    // The column at half the width lies clear of the rounded corners, so each pixel holds the pure
    // gradient colour of its row.
    for (int row = 0; row < tallBoxHeight; ++row)
        made.rows.push_back(sample.getPixelAt(width / 2, row));
    // A translucent row read back from the sample would not blend as the real fill does. The empty
    // list is kept as well, so such a pair is not rendered again, and fillTallBox sees the wrong
    // size and uses the gradient.
    if (!std::all_of(made.rows.begin(), made.rows.end(), [](juce::Colour c) { return c.isOpaque(); }))
        made.rows.clear();
    shadings.push_back(std::move(made));
    return shadings.back().rows;
}

void Overview::fillTallBox(juce::Graphics& g, juce::Rectangle<int> box, juce::Colour top, juce::Colour bottom) const
{
    // The label box covers the upper part but for its rounded ends.
    const juce::Graphics::ScopedSaveState underLabel(g);
    g.excludeClipRegion(box.withHeight(labelBoxHeight).reduced(cornerWidth, 0));
    const auto middle = box.reduced(cornerWidth, 0);
    // The kept rows are used only at a scale of exactly 1, where one row is one device pixel. At
    // other scales a row spans a different number of pixels and the gradient would show as bands.
    const auto* shading =
        g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f ? &shadingOf(top, bottom) : nullptr;
    if (!middle.isEmpty() && shading != nullptr && shading->size() == static_cast<std::size_t>(box.getHeight()))
    {
        // The straight middle row by row in the colours the gradient gives them, the rounded
        // ends as the box's own fill.
        for (int row = labelBoxHeight; row < box.getHeight(); ++row)
        {
            g.setColour((*shading)[static_cast<std::size_t>(row)]);
            g.fillRect(middle.getX(), box.getY() + row, middle.getWidth(), 1);
        }
        // With the middle already filled, the gradient below reaches only the rounded ends. When
        // no shading was usable this step is skipped and the gradient fills the whole visible
        // part.
        g.excludeClipRegion(middle);
    }
    g.setGradientFill(juce::ColourGradient::vertical(top, static_cast<float>(box.getY()), bottom,
                                                     static_cast<float>(box.getBottom())));
    g.fillRoundedRectangle(box.toFloat(), 3.0f);
}

void Overview::paint(juce::Graphics& g)
{
    const auto view = geometry();
    const auto W = getWidth();
    const auto present = presentLanes();
    {
        // A playing lane's row fills its areas opaque; the background shows only between them
        // and under a faded row.
        const juce::Graphics::ScopedSaveState clip(g);
        for (std::size_t row = 0; row < present.size(); ++row)
        {
            // A muted row is blended at 0.4 over what lies beneath it, so the background has to be
            // painted there.
            if (!master.lane(present[row]).status().playingEnabled)
                continue;
            const auto top = Geometry::rowTop(static_cast<int>(row));
            g.excludeClipRegion({0, top, controlWidth, bandHeight});
            g.excludeClipRegion({overviewLeft, top, W - overviewLeft, bandHeight});
        }
        g.fillAll(ui::backgroundColour);
    }

    g.setColour(ui::mutedColour);
    g.setFont(ui::makeFont(12.0f));
    ui::drawText(g, "ARRANGER / INSTRUMENT", juce::Rectangle<int>(8, 0, 290, Geometry::rulerHeight),
                 juce::Justification::centredLeft, true);
    // Bars are counted from 0 in the view and shown from 1, so bar 0 is labelled "1".
    for (const auto bar : view.rulerBars())
        ui::drawText(g, wholeText(bar + 1.0),
                     juce::Rectangle<int>(view.offsetOfBar(bar) + overviewLeft + 4, 0, 65, Geometry::rulerHeight),
                     juce::Justification::centredLeft, false);

    int row = 0;
    for (const auto lane : present)
    {
        // The row is counted before the clip test, so a row skipped because it needs no repaint
        // still keeps its place for the rows after it.
        const auto top = Geometry::rowTop(row++);
        if (!g.clipRegionIntersects({0, top, W, bandHeight}))
            continue;
        const juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(0, top, W, bandHeight);
        // A layer of full opacity changes no pixel, so only a muted lane needs one.
        const auto muted = !master.lane(lane).status().playingEnabled;
        if (muted)
            g.beginTransparencyLayer(0.4f);
        paintLane(g, lane, top);
        if (muted)
            g.endTransparencyLayer();
    }
}

// Paints one row from back to front: areas, grid, loop guides, cues, markers, cursor and play
// position. The caller has clipped to the row, so guides and dashed lines may run to its edges.
void Overview::paintLane(juce::Graphics& g, int lane, int top) const
{
    auto& processor = master.lane(lane);
    const auto view = geometry();
    const auto W = getWidth();
    const auto bottom = top + bandHeight;
    const auto L = view.barLength();
    const auto selectedLane = owner.selectedLane ? owner.selectedLane() : -1;
    const auto selected = lane == selectedLane;
    const auto profile = processor.status().profileIndex;
    const auto ownColour = laneHasOwnColour(processor);
    const auto colour = ownColour ? processor.displayLaneColour() : plainCueColour;

    // Areas and the lane stripe.
    g.setColour(selected ? selectedControlColour : ui::panelColour);
    g.fillRect(0, top, controlWidth, bandHeight);
    g.setColour(selected ? selectedTimelineColour : timelineColour);
    g.fillRect(overviewLeft, top, W - overviewLeft, bandHeight);
    if (ownColour)
    {
        g.setColour(colour);
        g.fillRect(0, top, 5, bandHeight);
    }
    else if (selected)
    {
        g.setColour(processor.displayLaneColour());
        g.fillRect(0, top, 3, bandHeight);
    }

    // Beat and bar lines.
    g.setColour(beatLineColour);
    for (const auto q : view.beatLinePositions())
        g.drawVerticalLine(view.xOfPosition(q), static_cast<float>(top), static_cast<float>(bottom));
    const auto step = barLineStep(view.pixelsPerBar());
    // Brighter lines fall on every fourth bar while the step is 1. With a step of 4 or more, each
    // multiple of the step is bright.
    const auto major = std::max(step, 4.0);
    for (const auto bar : view.barLineBars())
    {
        g.setColour(std::fmod(bar, major) < 0.001 ? barLineColour : subBarLineColour);
        g.drawVerticalLine(view.xOfBar(bar), static_cast<float>(top), static_cast<float>(bottom));
    }

    const auto* arranger = arrangerOf(lane);
    const auto arrangement = drawnArrangement(lane);
    const auto [startBar, stopBar] = markerBars(lane);
    // Bounds every index into the fixed array of cues below.
    const auto count = std::min(arrangement.count, maxArrangementCues);
    Cycles cycles(processor);
    // One copy of the pattern data serves the names here and the library look-up below, so both
    // describe the same state throughout this paint.
    const auto patterns = processor.rytmStore().patternData();
    const auto& names = patternNamesOf(lane, patterns, patterns->names);

    if (view.placesPositions())
    {
        // Loop guides.
        const auto& entry = profileAt(profile);
        const auto grouped = processor.status().bsp || (entry.custom != nullptr && entry.custom->partCount > 0);
        // A grouped lane takes its delayed start from its owner, just as its marker bars come from
        // there.
        const auto delayed = (grouped ? *processor.bspOwner() : processor).status().delayedStart;
        const auto guide = ui::mutedColour;
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto& cue = arrangement.cues[k];
            const auto cycle = cycles.of(cue.program);
            // Repetitions under 4 pixels wide would run together and are left out: at 20 pixels
            // per bar, a cycle of 0.5 in a bar of 4 quarter notes is 2.5 pixels.
            if (!known(cycle) || !(view.pixelsPerBar() * *cycle / L >= 4.0))
                continue;
            // The last cue has no follower, so its repetitions run to the end of the view.
            const auto next = k + 1 < count ? arrangement.cues[k + 1].position : view.viewEnd() * L;
            const auto y = static_cast<float>(TimelineGeometry::cueLineY(top, k));
            for (const auto& segment : loopSegments(cue.position, next, *cycle, delayed, startBar, stopBar, view))
            {
                // A repetition that began before the view is drawn from the view's left edge.
                const auto x0 = view.exactXOfBar(std::max(segment.start / L, view.viewStart()));
                const auto w = std::max(view.exactXOfBar(segment.end / L) - x0, 0.0);
                // The half pixel centres the one-pixel outline on whole pixels, and the width less
                // one keeps it inside the repetition.
                const juce::Rectangle<float> box(static_cast<float>(x0) + 0.5f, y + 0.5f,
                                                 static_cast<float>(std::max(w - 1.0, 0.0)), 33.0f);
                g.setColour(guide.withAlpha(0.1f));
                g.fillRoundedRectangle(box, 3.0f);
                g.setColour(guide.withAlpha(0.38f));
                g.drawRoundedRectangle(box, 3.0f, 1.0f);
                // The dashed line marks a true start, so a repetition cut off by the left edge has
                // none.
                if (view.viewStart() <= segment.start / L)
                    g.drawDashedLine(juce::Line<float>(static_cast<float>(x0), static_cast<float>(top + 38),
                                                       static_cast<float>(x0), static_cast<float>(bottom)),
                                     dashPattern, 2, 1.0f);
                if (w > 48.0)
                {
                    g.setColour(guide.withAlpha(0.55f));
                    g.setFont(ui::makeFont(11.0f));
                    ui::drawText(g, "Loop " + patternLabel(profile, cue.program),
                                 juce::Rectangle<int>(static_cast<int>(std::lround(x0)) + 5, static_cast<int>(y),
                                                      static_cast<int>(std::lround(w)) - 10, 34),
                                 juce::Justification::centredLeft, true);
                }
            }
        }

        // Cues. Their boxes are opaque, so what a later box covers of an earlier one is never
        // seen: each cue is drawn clipped clear of the inner parts of the next boxes over it.
        const auto shade = ownColour ? colour.darker(0.3f) : plainCueShade;
        // Clipping earlier cues is right only if later boxes hide what is under them. With a
        // translucent colour the cue below must be drawn in full.
        const auto opaque = colour.isOpaque() && shade.isOpaque();
        const auto selection = selected && arranger != nullptr ? arranger->selection() : std::nullopt;
        const auto bsp = processor.status().bsp;
        // All boxes are worked out before any cue is drawn, since each cue needs those of its
        // followers. An empty box marks a cue out of view.
        std::vector<juce::Rectangle<int>> boxes(count);
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto bar = arrangement.cues[k].position / L;
            const auto cycle = cycles.of(arrangement.cues[k].program);
            if (!(bar < view.viewEnd()))
                continue;
            // A cue that starts before the view is kept if its first cycle reaches into it. With 4
            // quarter notes to a bar, a cue at bar 3 with a cycle of 8 ends at bar 5: it shows in
            // a view from bar 4, but not in one from bar 5.
            if (bar < view.viewStart() && !(known(cycle) && view.viewStart() < bar + *cycle / L))
                continue;
            boxes[k] = view.cueHandle(arrangement, k, top, cycles.function());
        }
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto& cue = arrangement.cues[k];
            const auto box = boxes[k];
            if (box.isEmpty())
                continue;
            const juce::Graphics::ScopedSaveState clip(g);
            if (opaque)
            {
                int excluded = 0;
                // The two limits bound the cost of the clip. A covering box beyond them is simply
                // painted over this cue later, so the picture is the same.
                for (auto later = k + 1; later < count && later <= k + coveringCues && excluded < maxExclusions;
                     ++later)
                {
                    // Clear of the rounded ends and of a selection's outline.
                    const auto inner = boxes[later].reduced(3, 0);
                    if (!inner.isEmpty() && inner.intersects(box))
                    {
                        g.excludeClipRegion(inner);
                        ++excluded;
                    }
                }
            }
            if (box.getHeight() == 34)
                fillTallBox(g, box, colour, shade);

            juce::String label;
            // A narrow box has no room for the full label, so it shows only the number counted
            // from 1: program 4 reads "P5".
            if (bsp && box.getWidth() <= 99)
                label = "P" + juce::String(cue.program + 1);
            else
            {
                label = patternLabel(profile, cue.program);
                // The low box means the cycle is not known, which the question mark tells the
                // user.
                if (box.getHeight() == 22)
                    label << " [?]";
                else if (bsp)
                    label << " [read]";
                else if (const auto record = patterns->library.find(cue.program);
                         record == patterns->library.end() || !record->second.fresh)
                    label << " [cached]";
            }
            // Names are looked up by the label of profile 0, whatever the lane's own profile. Text
            // that did not parse to an object adds no name.
            if (names.isObject())
                if (const auto name = names[juce::Identifier(patternLabel(0, cue.program))].toString();
                    name.isNotEmpty())
                    label << "  " << name;
            events.draw(g, view.xOfPosition(cue.position), box.withHeight(22), bottom, label, colour, selection == k);
        }
    }

    // Markers.
    const auto markerWidth = view.markerWidth();
    const auto markerX = view.markerMaxX();
    // Bars are numbered from 1 here, and 0 or less means the marker is not set. Bar 5 is 4 in the
    // view's count, so it shows in a view from 4 to 8 but not in one that ends at 4.
    const auto drawMarker = [&](int bar, int y, const juce::String& text, juce::Colour markerColour)
    {
        if (bar <= 0 || !(view.viewStart() <= bar - 1.0 && bar - 1.0 < view.viewEnd()))
            return;
        const auto offset = view.offsetOfBar(bar - 1.0);
        const auto x = offset + overviewLeft;
        // The line stays at the bar's true x while the box is held between the timeline's left
        // edge and the last x where it still fits.
        events.draw(g, x, {offset < 0 ? overviewLeft : std::min(markerX, x), y, markerWidth, 22}, bottom, text,
                    markerColour, false);
    };
    drawMarker(startBar, top + 3, "START", ui::startColour);
    // On a shared bar the Stop box moves down 24 pixels, clear of the 22-pixel Start box.
    drawMarker(stopBar, startBar == stopBar ? top + 27 : top + 3, "STOP", ui::stopColour);

    // The cursor of the selected lane, then the play position.
    const auto cursorBar = timeline.cursorBar - 1.0;
    if (selected && view.placesBars() && view.viewStart() <= cursorBar && cursorBar < view.viewEnd())
    {
        const auto x = static_cast<float>(view.exactXOfBar(cursorBar));
        g.setColour(ui::textColour.withAlpha(0.65f));
        g.drawDashedLine(juce::Line<float>(x, static_cast<float>(top), x, static_cast<float>(bottom)), dashPattern, 2,
                         1.0f);
    }
    if (view.placesPositions())
    {
        // The play position is in quarter notes, so it is divided by the shared bar length and
        // falls at the same x in every row.
        const auto play = shownPlayPosition / L;
        if (view.viewStart() <= play && play < view.viewEnd())
        {
            g.setColour(ui::accentColour);
            g.drawVerticalLine(view.xOfBar(play), static_cast<float>(top), static_cast<float>(bottom));
        }
    }
}

juce::MouseCursor::StandardCursorType Overview::cursorAt(juce::Point<int> point) const
{
    const auto lane = laneAtY(point.y);
    if (lane < 0 || point.x < overviewLeft)
        return juce::MouseCursor::NormalCursor;
    const auto arrangement = master.lane(lane).arrangement().parsedArrangement();
    Cycles cycles(master.lane(lane));
    return geometry().cueAt(point, arrangement, TimelineGeometry::rowTopAtY(point.y), cycles.function())
               ? grabCursor
               : juce::MouseCursor::NormalCursor;
}

void Overview::mouseMove(const juce::MouseEvent& event)
{
    setTooltip({});
    setMouseCursor(cursorAt(event.getEventRelativeTo(this).getPosition()));
}

// Selects the pressed lane, then passes the press on in order of priority: lane menu, marker menu,
// marker drag, cue or empty space. The later drag and release follow the lane and x recorded here.
void Overview::mouseDown(const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo(this);
    const auto lane = laneAtY(e.y);
    if (lane < 0)
        return;
    if (owner.selectLane)
        owner.selectLane(lane);
    // The owner may not have taken the selection. The press is then dropped, because everything
    // below acts on the selected lane's arranger.
    if (!owner.selectedLane || owner.selectedLane() != lane)
        return;

    if (isShowing())
        grabKeyboardFocus();
    pressedLane = lane;
    pressX = static_cast<float>(e.x);

    const auto view = geometry();
    if (e.x < overviewLeft && timelinePopupClick(e))
    {
        if (owner.openLaneMenu)
            owner.openLaneMenu();
        return;
    }
    if (e.x >= overviewLeft && e.x < view.timelineRight())
    {
        timeline.cursorBar = view.cursorBarAtX(e.x);
        if (auto* arranger = arrangerOf(lane))
        {
            // The arranger must show the shared range before a marker drag can begin, as that path
            // does not go through mapped().
            showSharedView(*arranger);
            const auto top = TimelineGeometry::rowTopAtY(e.y);
            const auto marker = markerAt(e.getPosition(), lane, top);
            if (timelinePopupClick(e) && marker.has_value())
            {
                const auto [startBar, stopBar] = markerBars(lane);
                // The arranger's cursor goes to the marker's bar before its menu opens, not to the
                // bar under the pointer.
                arranger->setCursorBar(*marker ? stopBar : startBar);
                arranger->openCueMenu(*marker ? ArrangerView::MenuTarget::stopMarker
                                              : ArrangerView::MenuTarget::startMarker);
                return;
            }
            // If the arranger declines to drag the marker, the press goes on to the cues below.
            if (!timelinePopupClick(e) && marker.has_value() && arranger->beginMarkerDrag(*marker))
            {
                repaint();
                return;
            }
            Cycles cycles(master.lane(lane));
            // The hit test uses the same arrangement and cycles as the painting, so the cue
            // pressed is the one seen there. An empty result is passed on too, as a press on no
            // cue.
            const auto cue = view.cueAt(e.getPosition(), drawnArrangement(lane), top, cycles.function());
            arranger->setCursorBar(timeline.cursorBar);
            arranger->mouseDownOnCue(mapped(e), cue);
            if (owner.repaintWindow)
                owner.repaintWindow();
        }
    }
    if (owner.syncCueProperties)
        owner.syncCueProperties();
    sync();
}

void Overview::mouseDrag(const juce::MouseEvent& event)
{
    // A press that began in the controls left of the timeline does not become a drag, even if the
    // pointer moves into the timeline.
    if (pressedLane < 0 || pressX < overviewLeft)
        return;
    if (auto* arranger = arrangerOf(owner.selectedLane ? owner.selectedLane() : -1))
    {
        arranger->mouseDrag(mapped(event));
        repaint();
    }
}

void Overview::mouseUp(const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo(this);
    if (pressedLane >= 0 && pressX >= overviewLeft)
    {
        if (auto* arranger = arrangerOf(owner.selectedLane ? owner.selectedLane() : -1))
        {
            // A dragged marker is dropped only when released over its own row within the timeline;
            // anywhere else the drag is cancelled. Without a marker, the release always reaches
            // the arranger so that a cue drag can finish.
            const auto overRow =
                laneAtY(e.y) == pressedLane && e.x > overviewLeft - 1 && e.x < geometry().timelineRight();
            if (arranger->markerBeingDragged() == 0 || overRow)
                arranger->mouseUp(mapped(e));
            else
                arranger->cancelMarkerDrag();
        }
    }
    // Cleared last, since mapped() compares the pointer's row with it.
    pressedLane = -1;
    sync();
}

// The presses of the double click have already gone through mouseDown, so the selection tells what
// was hit: a selected cue opens the lane's details, none adds a cue at the cursor.
void Overview::mouseDoubleClick(const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo(this);
    const auto lane = owner.selectedLane ? owner.selectedLane() : -1;
    auto* arranger = arrangerOf(lane);
    if (laneAtY(e.y) < 0 || e.x <= overviewLeft - 1 || arranger == nullptr)
        return;
    if (arranger->selection().has_value())
    {
        if (owner.openLaneDetails)
            owner.openLaneDetails(lane);
    }
    else
    {
        // The new cue is placed by the arranger's own cursor, so that is set to the shared one
        // before the button's action runs.
        arranger->setCursorBar(timeline.cursorBar);
        if (arranger->addCueButton.onClick)
            arranger->addCueButton.onClick();
    }
    if (owner.syncCueProperties)
        owner.syncCueProperties();
    sync();
}

// Returns whether the arranger used the key, so that an unused one can go on to the parent
// component. The view is synchronised in both cases.
bool Overview::keyPressed(const juce::KeyPress& key)
{
    auto* arranger = arrangerOf(owner.selectedLane ? owner.selectedLane() : -1);
    if (arranger == nullptr)
        return false;
    const auto used = arranger->keyPressed(key);
    sync();
    return used;
}

} // namespace kestrova::tamberlin
