/*
 * Looks through the desktop's dragging mouse sources and leaves the timer alone if one is over a
 * component outside the closing window; otherwise an interval of zero stops it.
 */
#include "ui/look/DragAutoRepeat.h"

namespace kestrova::tamberlin::ui
{

void endDragAutoRepeat(const juce::Component& closingWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int index = 0; index < desktop.getNumDraggingMouseSources(); ++index)
        if (const auto* source = desktop.getDraggingMouseSource(index))
            if (const auto* dragged = source->getComponentUnderMouse();
                dragged != nullptr && dragged != &closingWindow && !closingWindow.isParentOf(dragged))
                return;
    desktop.beginDragAutoRepeat(0);
}

} // namespace kestrova::tamberlin::ui
