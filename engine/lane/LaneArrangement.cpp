// A lane's opening position and the questions the windows ask while drawing.
// Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/LanePalette.h"

#include <cmath>

namespace kestrova::tamberlin
{
using namespace lane_support;

// Answers from the lane's current state where its arrangement opens, whether its instrument may
// change and which colour it shows. The opening follows the clock group owner's switches when the
// lane is in a group, and an empty result means that a delayed start has no bar set.
std::optional<double> Lane::openingPosition() const
{
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    const bool delayed = owner->switches.delayedStart.load();
    const int bar = owner->switches.startBar.load();
    if (delayed && bar == 0)
        return std::nullopt;
    double opening = 0.0;
    if (delayed)
    {
        // Bars count from 1: with bars of 4 quarter notes, Start bar 5 opens at 16. A host already
        // at 20 moves the opening to 20, while one at 10 leaves it at 16.
        opening = shared->barLength.load() * (bar - 1);
        if (const double host = shared->hostPpq.load(); std::isfinite(host) && host > opening)
            opening = host;
    }
    return opening;
}

bool Lane::canChangeInstrument() const
{
    if (arrangementState.cueCount() != 0)
        return false;
    return !patternStore->holdsPatternData();
}

juce::Colour Lane::displayLaneColour() const
{
    // A row outside the palette counts as no override and falls through to the instrument's
    // colour.
    if (const int row = switches.colourRow.load(); row >= 0 && row < static_cast<int>(lanePalette.size()))
        return juce::Colour(lanePalette[static_cast<size_t>(row)].argb);
    const int index = profileIndex();
    if (const auto* custom = profileAt(index).custom)
        return juce::Colour(custom->colour);
    switch (index)
    {
    case bspSeq1ProfileIndex:
        return juce::Colour(0xFF67C878);
    case bspSeq2ProfileIndex:
        return juce::Colour(0xFFF0D552);
    case bspDrumProfileIndex:
        return juce::Colour(0xFFBD83ED);
    default:
        return juce::Colour(0xFF35C4D4);
    }
}

} // namespace kestrova::tamberlin
