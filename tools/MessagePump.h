#pragma once

#include "tools/FrameworkInternals.h"

#include <juce_events/juce_events.h>

// The framework is built without modal loops (a plug-in must not run one inside its host), so
// MessageManager::runDispatchLoopUntil does not exist in it; the host dispatches through the
// function that loop is built on.

namespace quillmarch::host
{

// Dispatches the messages that arrive within the given time, on the calling (message) thread.
inline void dispatchMessagesFor(int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    do
    {
        if (!dispatchNextMessage(true))
            juce::Thread::sleep(1);
    } while (juce::Time::currentTimeMillis() < end);
}

} // namespace quillmarch::host
