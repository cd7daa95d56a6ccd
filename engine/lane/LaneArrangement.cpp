// A lane's opening position, configuration presets and the questions the windows ask while drawing.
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

std::optional<double> Lane::openingPosition() const
{
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    const bool delayed = owner->delayedRytmStart();
    const int bar = owner->rytmStartCueBar();
    if (delayed && bar == 0)
        return std::nullopt;
    double opening = 0.0;
    if (delayed)
    {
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

Configuration Lane::configuration() const
{
    Configuration preset;
    {
        const juce::ScopedLock lock(instrumentLock);
        preset.name = configurationName;
        preset.notes = configurationNotes;
    }
    preset.profileIndex = profileIndex();
    const bool grouped = clockGroupSize() > 0;
    preset.direct = grouped || (profileAt(preset.profileIndex).hardware() && directRouting());
    const auto* owner = bspOwner();
    preset.output = owner->midiOutputId();
    const auto settings = patternStore->nativeSettings();
    preset.nativeInput = settings["input"].toString();
    preset.nativeOutput = settings["output"].toString();
    preset.device = static_cast<int>(settings["device"]);
    preset.channel = channelParameter();
    preset.lead = leadParameter();
    preset.delayedStart = (grouped ? owner : this)->delayedRytmStart();
    return preset;
}

void Lane::applyConfiguration(const Configuration& given)
{
    if (neighbours.playPosition() >= 0.0 || shared->hostPosition.load() >= 0.0 || rytmTransferBusy())
        refuse("Stop Live and finish the transfer before switching configurations.");
    const auto preset = Configuration::parse(given.toJSON());
    if (profileAt(preset.profileIndex).custom != nullptr && preset.profileIndex != profileIndex())
        refuse("Load the matching instrument JSON before applying this preset.");

    selectInstrument(preset.profileIndex);
    setRouting(preset.direct, preset.output);
    patternStore->saveNativeSettings(preset.nativeInput, preset.nativeOutput, preset.device);
    setParameterValue("channel", static_cast<float>(preset.channel));
    setParameterValue("lead", static_cast<float>(preset.lead));
    {
        const juce::ScopedLock lock(instrumentLock);
        configurationName = preset.name;
        configurationNotes = preset.notes;
    }
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    setDelayedStart(preset.delayedStart, owner->rytmStartCueBar());
}

juce::Colour Lane::displayLaneColour() const
{
    if (const int row = colourRow.load(); row >= 0 && row < static_cast<int>(lanePalette.size()))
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
