#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace kestrova::tamberlin::ui
{

// Wraps an action on a window for a callback that may run after the window is gone (a menu
// choice, a chosen file, clipboard text, a posted call): the action gets the window and the
// callback's arguments while the window exists, and nothing happens once it was deleted.
template <typename Window, typename Action> auto whileAlive(Window& window, Action action)
{
    return [safe = juce::Component::SafePointer<Window>(&window), action = std::move(action)](auto&&... arguments)
    {
        if (auto* alive = safe.getComponent())
            action(*alive, std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace kestrova::tamberlin::ui
