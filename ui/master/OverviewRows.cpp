// The overview's lane rows: their controls, handlers, layout and refresh, and the labels of
// pattern slots.

#include "ui/master/Overview.h"

#include "engine/Lane.h"
#include "engine/Master.h"
#include "engine/TimingTypes.h"
#include "instruments/InstrumentProfile.h"

namespace kestrova::tamberlin
{
namespace
{
// The number of variations the letter rule can name: "Var A" to "Var Z".
constexpr int letteredSlots = 26;
} // namespace

juce::String Overview::patternLabel(int profileIndex, int slot)
{
    const auto& profile = profileAt(profileIndex);
    if (profile.custom != nullptr && slot >= 0 && slot < profile.patternCount)
        return juce::String::fromUTF8(profile.custom->slotLabels[static_cast<std::size_t>(slot)].c_str());
    if (profile.bsp())
        return "Pattern " + juce::String(slot + 1);
    // The unresolved profile stands for an instrument whose slots are unknown: its 128 slots read
    // as the Rytm's, as does any slot past the last letter.
    const bool unresolved = &profile == &unresolvedProfile;
    if (profileIndex != 0 && !unresolved)
    {
        if (profile.noteTable)
            return "Var " + juce::String(slot + 1);
        if (slot >= 0 && slot < letteredSlots)
            return "Var " + juce::String::charToString(static_cast<juce::juce_wchar>('A' + slot));
    }
    return slotLabel(slot);
}

bool Overview::laneHasOwnColour(const Lane& lane)
{
    if (lane.clockGroupSize() >= 1 || lane.laneColourOverride() >= 0)
        return true;
    const auto* custom = profileAt(lane.profileIndex()).custom;
    return custom != nullptr && custom->hasColour;
}

} // namespace kestrova::tamberlin
