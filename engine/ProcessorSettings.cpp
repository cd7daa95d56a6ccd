// The lane's own settings and their publication for the audio thread. Message thread.

#include "engine/PluginProcessor.h"
#include "instruments/LanePalette.h"

namespace kestrova::tamberlin
{

// Copies the lane's current settings into one LaneSettings and hands it over whole, so the audio
// thread does not see half of a change. Setters that alter a published value call publishSettings
// after storing it.
void Processor::publishSettings()
{
    LaneSettings settings;
    settings.profileIndex = profileIndex();
    settings.profile = &profileAt(settings.profileIndex);
    settings.kind = profileKind(settings.profileIndex);
    settings.channel = channelParameter();
    settings.lead = leadParameter();
    settings.direct = directRouting();
    settings.delayedStart = delayedRytmStart();
    settings.startBar = rytmStartCueBar();
    settings.stopBar = songStopCueBar();
    settings.enabled = laneEnabled.load();
    settings.solo = laneSolo();
    settings.group = bspGroup();
    settings.groupSize = clockGroupSize();
    settings.groupPart = clockPart();
    settings.ownsGroup = ownsClockGroup();
    settings.groupFamily = clockFamily(settings.profileIndex);
    settingsHandOff.publish(settings);
}

void Processor::setLaneSolo(bool on)
{
    soloOn.store(on);
    publishSettings();
}

bool Processor::setLaneColourOverride(int row)
{
    // A row outside the palette becomes -1, which means no override. The result tells whether the
    // stored row changed, so setting -1 twice returns false the second time.
    const int kept = row >= 0 && row < static_cast<int>(lanePalette.size()) ? row : -1;
    return colourRow.exchange(kept) != kept;
}

void Processor::setRestSlot(int slot)
{
    const int kept = juce::jlimit(0, 127, slot);
    // Only a real change drops the verification: slot 200 is kept as 127 and leaves it intact if
    // 127 was already set.
    if (restPatternSlot.exchange(kept) != kept)
        restVerified.store(false);
}

} // namespace kestrova::tamberlin
