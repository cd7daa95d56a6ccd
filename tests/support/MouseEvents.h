#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

// A synthetic mouse event on a component, in its own coordinates, as the framework would deliver
// it: the position now and where the button went down.
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::Point<float> downAt = {},
                                juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, downAt, now, 1, position != downAt);
}

// Presses at x, drags to each of the further x, releases at the last; y in the middle.
inline void dragAcross(juce::Component& component, float fromX, std::initializer_list<float> toX)
{
    const juce::Point<float> down(fromX, static_cast<float>(component.getHeight()) / 2.0f);
    component.mouseDown(mouseAt(component, down, down));
    auto last = down;
    for (const auto x : toX)
    {
        last = {x, down.y};
        component.mouseDrag(mouseAt(component, last, down));
    }
    component.mouseUp(mouseAt(component, last, down));
}

} // namespace kestrova::tamberlin::test
