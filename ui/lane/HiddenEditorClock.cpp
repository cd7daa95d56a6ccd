#include "ui/lane/HiddenEditorClock.h"

#include <algorithm>

namespace kestrova::tamberlin
{

HiddenEditorClock::~HiddenEditorClock()
{
    stopTimer();
}

void HiddenEditorClock::join(juce::Timer& member)
{
    if (holds(member))
        return;
    members.push_back(&member);
    if (!isTimerRunning())
        startTimerHz(rateHz);
}

void HiddenEditorClock::leave(juce::Timer& member)
{
    members.erase(std::remove(members.begin(), members.end(), &member), members.end());
    if (members.empty())
        stopTimer();
}

bool HiddenEditorClock::holds(const juce::Timer& member) const
{
    return std::find(members.begin(), members.end(), &member) != members.end();
}

void HiddenEditorClock::timerCallback()
{
    // A member's refresh may make members leave (an editor shown or destroyed by what it did):
    // each is ticked only while it is still a member.
    const auto ticked = members;
    for (auto* member : ticked)
        if (holds(*member))
            member->timerCallback();
}

} // namespace kestrova::tamberlin
