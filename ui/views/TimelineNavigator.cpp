/*
 * Keeps one visible range, start to end in bars within a song of total bars, and converts it to a
 * thumb and mouse movement back to a range. A press records a drag mode and the range at that
 * moment; each drag event works from that record, then publish redraws and reports. setRange
 * writes the same fields without reporting, so calling it from onRangeChanged starts no loop.
 */
#include "ui/views/TimelineNavigator.h"

#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
constexpr int handleWidth = 11;
constexpr float minimumThumbWidth = 32.0f;
} // namespace

TimelineNavigator::TimelineNavigator()
{
    setName("Timeline scroll and zoom");
    setTooltip("Drag the middle to scroll. Drag either end handle to zoom; the opposite end stays fixed.");
}

void TimelineNavigator::setRange(double totalBars, double startBar, double lengthBars)
{
    // Each limit needs the one before it: total bounds the length, and both bound the start.
    // setRange(8, 6, 4) keeps 4 bars and moves the start back to 4.
    total = std::max(totalBars, 1.0);
    const auto length = std::clamp(lengthBars, 1.0, total);
    start = std::clamp(startBar, 0.0, total - length);
    end = start + length;
    repaint();
}

juce::Rectangle<float> TimelineNavigator::thumb() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto length = end - start;
    const auto tw = std::min(std::max(static_cast<float>(length * w / total), minimumThumbWidth), w);
    // The free range maps onto the free pixels, so a widened thumb still reaches both ends. With
    // 16 of 640 bars on 640 pixels it grows from 16 to 32 pixels, and start 624 gives x 608. With
    // the whole song visible the divisor would be 0.
    const auto x = total > length ? static_cast<float>(start / (total - length)) * (w - tw) : 0.0f;
    return {x, 2.0f, tw, h - 4.0f};
}

void TimelineNavigator::publish()
{
    repaint();
    if (onRangeChanged)
        onRangeChanged(start, end - start);
}

juce::MouseCursor::StandardCursorType TimelineNavigator::cursorAt(juce::Point<float> position) const
{
    const auto t = thumb();
    const auto x = std::round(position.x); // the whole-pixel x
    const auto onThumb = t.getX() <= position.x && position.x < t.getRight() && 2.0f <= position.y &&
                         position.y < static_cast<float>(getHeight()) - 2.0f;
    const auto nearHandle = x <= t.getX() + handleWidth || x >= t.getRight() - handleWidth;
    return onThumb && nearHandle ? juce::MouseCursor::LeftRightResizeCursor : grabCursor;
}

void TimelineNavigator::mouseMove(const juce::MouseEvent& event)
{
    setMouseCursor(cursorAt(event.position));
}

void TimelineNavigator::mouseDown(const juce::MouseEvent& event)
{
    const auto t = thumb();
    const auto x = static_cast<float>(event.x);
    if (t.getX() <= x && x <= t.getRight())
    {
        // The left handle is tested first, so it wins where a narrow thumb makes both overlap. A
        // 32 pixel thumb at 0 scrolls from x 12 to 20.
        dragMode = x <= t.getX() + handleWidth       ? DragMode::leftHandle
                   : x >= t.getRight() - handleWidth ? DragMode::rightHandle
                                                     : DragMode::middle;
        dragFromStart = start;
        dragFromEnd = end;
        return;
    }

    const auto length = end - start;
    // With 16 of 64 bars on 640 pixels, a click at 480 gives 48 - 8 = 40; one at 630 gives 55,
    // held at 48.
    const auto s = std::clamp(total * event.x / std::max(getWidth(), 1) - length / 2.0, 0.0, total - length);
    start = s;
    end = s + length;
    publish();
    dragMode = DragMode::middle;
    dragFromStart = start;
    dragFromEnd = end;
}

void TimelineNavigator::mouseDrag(const juce::MouseEvent& event)
{
    // Measured from the press, not the last event, so rounding does not add up over a drag.
    const auto d = total * (event.x - event.getMouseDownX()) / std::max(getWidth(), 1);
    switch (dragMode)
    {
    case DragMode::rightHandle:
        end = std::min(std::max(dragFromEnd + d, dragFromStart + 1.0), total);
        break;
    case DragMode::middle:
    {
        const auto length = dragFromEnd - dragFromStart;
        start = std::clamp(dragFromStart + d, 0.0, total - length);
        end = start + length;
        break;
    }
    case DragMode::leftHandle:
        start = std::clamp(dragFromStart + d, 0.0, dragFromEnd - 1.0);
        break;
    case DragMode::none:
        break;
    }
    publish();
}

void TimelineNavigator::mouseUp(const juce::MouseEvent&)
{
    dragMode = DragMode::none;
}

void TimelineNavigator::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(ui::panelColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(ui::lineColour);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 4.0f, 1.0f);

    const auto t = thumb();
    g.setColour(ui::lineColour.brighter(0.35f));
    g.fillRoundedRectangle(t, 4.0f);

    g.setColour(ui::textColour);
    const auto top = 6.0f;
    const auto bottom = h - 6.0f;
    for (const auto gripX : {t.getX() + 7.0f, t.getX() + 9.0f, t.getRight() - 7.0f, t.getRight() - 5.0f})
        g.drawVerticalLine(static_cast<int>(std::round(gripX)), top, bottom);
}

} // namespace kestrova::tamberlin
