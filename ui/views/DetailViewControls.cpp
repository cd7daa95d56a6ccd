/*
 * Draws the small controls around the lower editor and passes on the divider's drags. None of them
 * shows, hides or resizes the editor itself; the divider only calls its two callbacks, first for
 * the start of a drag and then for its movement.
 */
#include "ui/views/DetailViewControls.h"

#include "ui/look/Palette.h"

#include <algorithm>

namespace kestrova::tamberlin
{

DetailViewToggle::DetailViewToggle()
{
    setTitle("Toggle lane details");
    setTooltip("Show or hide the lower editor.");
}

void DetailViewToggle::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour(highlighted || down ? juce::Colour(0xffedf3f5) : ui::mutedColour);
    const auto inner = juce::Rectangle<float>(7.0f, 7.0f, std::max(static_cast<float>(getWidth()) - 14.0f, 0.0f),
                                              std::max(static_cast<float>(getHeight()) - 14.0f, 0.0f));
    juce::Path triangle;
    // Both triangles fill the same box, so the icon keeps its place and size when it flips.
    if (getToggleState())
        triangle.addTriangle(inner.getTopLeft(), inner.getTopRight(), {inner.getCentreX(), inner.getBottom()});
    else
        triangle.addTriangle(inner.getBottomLeft(), inner.getBottomRight(), {inner.getCentreX(), inner.getY()});
    g.fillPath(triangle);
}

DetailViewDivider::DetailViewDivider()
{
    setName("Resize lower editor");
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

void DetailViewDivider::mouseDown(const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
}

void DetailViewDivider::mouseDrag(const juce::MouseEvent& e)
{
    // This is the whole distance since the press, not the step since the last call. A handler has
    // to add it to the size noted in onDragStart, or the movement would pile up.
    if (onDrag)
        onDrag(e.getDistanceFromDragStartY());
}

void DetailViewDivider::paint(juce::Graphics& g)
{
    g.setColour(ui::lineColour);
    g.drawHorizontalLine(getHeight() / 2, 0.0f, static_cast<float>(getWidth()));
}

DetailViewClose::DetailViewClose()
{
    setTitle("Close lane details");
    setTooltip("Hide the lower editor. Reopen with the bottom-right triangle or double-click a cue.");
}

void DetailViewClose::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    if (highlighted || down)
    {
        const auto back = juce::Rectangle<float>(3.0f, 3.0f, std::max(bounds.getWidth() - 6.0f, 0.0f),
                                                 std::max(bounds.getHeight() - 6.0f, 0.0f));
        g.setColour(ui::lineColour);
        g.fillRoundedRectangle(back, 4.0f);
        // The background used the line colour, so the cross needs its own set again.
        g.setColour(ui::textColour);
    }
    else
    {
        g.setColour(ui::mutedColour);
    }
    // The cross stays 10 by 10 and centred, whatever the button's size.
    const auto cross = juce::Rectangle<float>(10.0f, 10.0f).withCentre(bounds.getCentre());
    g.drawLine({cross.getTopLeft(), cross.getBottomRight()}, 1.6f);
    g.drawLine({cross.getTopRight(), cross.getBottomLeft()}, 1.6f);
}

} // namespace kestrova::tamberlin
