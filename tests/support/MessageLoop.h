#pragma once

#include "tools/FrameworkInternals.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// The framework is built without modal loops, so MessageManager::runDispatchLoopUntil does
// not exist in it; tests drive the message queue through the function that loop is built on
// (quillmarch::host::dispatchNextMessage).

namespace kestrova::tamberlin::test
{

// Dispatches the messages that arrive within the given time, on the calling (message) thread.
inline void pumpFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!quillmarch::host::dispatchNextMessage(true))
            juce::Thread::sleep(1);
}

// Runs the message loop until done() holds; false when it did not within the time.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pumpFor(2);
    }
    return true;
}

// Dispatches every message posted before the call: a marker posted now comes round after them,
// as the queue keeps its order. Once no thread is left that could post, what has not happened
// by then never will. False when the marker did not come round within the time.
inline bool pumpPostedMessages(int timeoutMs = 5000)
{
    const auto reached = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return pumpUntil([&] { return *reached; }, timeoutMs);
}

} // namespace kestrova::tamberlin::test
