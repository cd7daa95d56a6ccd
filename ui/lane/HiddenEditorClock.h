#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace kestrova::tamberlin
{

// One timer for the refresh of every hidden lane editor. A master window keeps the editors of
// the lanes not selected hidden, and each keeps its refresh at the editors' rate (its views and
// the pattern-timing discovery follow the lane); on one clock they wake the message thread once
// a tick between them instead of once each. The editors share it through
// juce::SharedResourcePointer; it runs while it has a member. Message thread.
class HiddenEditorClock : private juce::Timer
{
public:
    static constexpr int rateHz = 12;

    ~HiddenEditorClock() override;

    // From the next tick on, calls member's timerCallback at the clock's rate; a member joins once.
    void join(juce::Timer& member);
    // The member's timerCallback is not called again by the clock.
    void leave(juce::Timer& member);
    bool holds(const juce::Timer& member) const;

private:
    void timerCallback() override;

    std::vector<juce::Timer*> members;
};

} // namespace kestrova::tamberlin
