#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kestrova::tamberlin::test
{

// Runs the message loop until done() holds; false when it did not within the time.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

} // namespace kestrova::tamberlin::test
