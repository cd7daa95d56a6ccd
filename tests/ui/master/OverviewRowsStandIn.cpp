// The rows half of the overview as the timeline's tests need it, linked into the test target
// only: a constructor that builds no controls, a refresh and a layout that do nothing, and the
// slot labels and own-colour rule the timeline draws with.

#include "ui/master/Overview.h"

#include "engine/Master.h"
#include "ui/views/ArrangerView.h"

namespace kestrova::tamberlin
{

Overview::Overview(Master& lanes, SharedTimeline& shared, const LiveLinkState& liveLink, Owner window)
    : master(lanes), timeline(shared), live(liveLink), owner(std::move(window))
{
    setName("All instrument timelines");
    setWantsKeyboardFocus(true);
}

Overview::~Overview() = default;

void Overview::sync() {}

void Overview::resized() {}

juce::String Overview::patternLabel(int profileIndex, int slot)
{
    return kestrova::tamberlin::patternLabel(profileIndex, slot);
}

bool Overview::laneHasOwnColour(const Lane& lane)
{
    const auto* custom = profileAt(lane.profileIndex()).custom;
    return lane.clockGroupSize() > 0 || lane.laneColourOverride() >= 0 || (custom != nullptr && custom->hasColour);
}

} // namespace kestrova::tamberlin
