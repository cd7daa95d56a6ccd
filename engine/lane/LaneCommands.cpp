// The commands of a lane that the windows call. Message thread.

#include "engine/lane/LaneCommands.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneArrangementText.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneSwitches.h"
#include "engine/lane/LaneTexts.h"
#include "instruments/LanePalette.h"
#include "platform/Json.h"

#include <juce_events/juce_events.h>

namespace kestrova::tamberlin
{
using namespace lane_support;

// Carries out the windows' writes to one lane. Most commands check their input first and refuse by
// throwing, then store the value in state the lane shares with its audio thread, and where it
// counts as saved state they tell the host. A value equal to the stored one returns early in
// several of them, so repeated clicks cause no new host notice. Settings that belong to a clock
// group go through groupOwner(), so a command given on any row of the group changes the one copy
// its owner holds.
LaneCommands::LaneCommands(Lane& owningLane, LaneNeighbours& laneNeighbours, LaneShared& laneShared,
                           LaneSwitches& laneSwitches, LaneTexts& laneTexts, LaneArrangementText& laneArrangement,
                           std::function<void()> publish)
    : lane(owningLane), neighbours(laneNeighbours), shared(laneShared), switches(laneSwitches), texts(laneTexts),
      arrangement(laneArrangement), publishSettings(std::move(publish))
{
}

// bspOwner() gives the lane itself when it owns its group or when no owner is in use, so the
// result is never null. With an owner on lane 2 and a part on lane 3, lane 3's command works on
// lane 2's members.
LaneCommands& LaneCommands::groupOwner() noexcept
{
    return lane.clockGroupSize() > 0 ? lane.bspOwner()->commands() : *this;
}

void LaneCommands::setEnabled(bool enabled)
{
    // The assertion checks the calling thread in debug builds only; it takes no lock.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (switches.enabled.exchange(enabled) == enabled)
        return;
    publishSettings();
    lane.stateChanged();
}

// Solo reaches beyond this lane: while any lane in use is soloed, lanes without solo do not play,
// even when enabled.
void LaneCommands::setSolo(bool solo)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (switches.solo.load() == solo)
        return;
    switches.solo.store(solo);
    publishSettings();
    lane.stateChanged();
}

void LaneCommands::preparePlayback()
{
    // Position 0.0 already counts as playing; only a negative position means stopped.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (shared.hostPosition.load() >= 0.0)
        refuse("Stop Live before preparing playback.");
    shared.preparePlayback.store(true);
}

void LaneCommands::setPatternLink(int mode)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!lane.supportsPatternLink(mode))
        refuse("This instrument cannot link its patterns that way.");
    auto& routing = groupOwner().shared.routing;
    if (routing.patternLink() == mode)
        return;
    // The group pass reads the link from the owner's routing at its next block.
    routing.setPatternLink(mode);
    lane.stateChanged();
}

void LaneCommands::setSongStopBar(int bar)
{
    // 0 passes the check because it stands for no Stop bar.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (bar < 0 || bar > maxCueBar)
        refuse("Choose a Stop bar from 1 to 32768, or none.");
    auto& owner = groupOwner();
    if (owner.switches.stopBar.exchange(bar) == bar)
        return;
    owner.publishSettings();
    lane.stateChanged();
}

void LaneCommands::setRestSlot(int slot)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (slot < 0 || slot > 127)
        refuse("Choose a REST slot from A01 to H16.");
    // Another slot than before is not verified.
    if (switches.restSlot.exchange(slot) == slot)
        return;
    // Reached only for a different slot, so choosing the current slot again keeps its
    // verification.
    switches.restVerified.store(false);
    lane.stateChanged();
}

void LaneCommands::selectInstrument(int profileIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    lane.selectInstrument(profileIndex);
}

void LaneCommands::applyConfiguration(const Configuration& given)
{
    // Both positions are asked, the neighbours' and the lane's own, and either one at 0.0 or later
    // refuses the preset.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (neighbours.playPosition() >= 0.0 || shared.hostPosition.load() >= 0.0 || lane.rytmStore().rytmTransfer().busy())
        refuse("Stop Live and finish the transfer before switching configurations.");
    // The preset goes out as JSON and back through the parser, so the values applied below are the
    // parser's and not the caller's raw fields.
    const auto preset = Configuration::parse(given.toJSON());
    if (profileAt(preset.profileIndex).custom != nullptr && preset.profileIndex != lane.profileIndex())
        refuse("Load the matching instrument JSON before applying this preset.");

    // Comes first for two reasons: it can still refuse, and then nothing else has changed; and for
    // an instrument other than the Rytm it resets routing, delayed start, lead and channel, which
    // would overwrite the preset's values if it ran later.
    lane.selectInstrument(preset.profileIndex);
    lane.setRouting(preset.direct, preset.output);
    lane.rytmStore().saveNativeSettings(preset.nativeInput, preset.nativeOutput, preset.device);
    setParameterValue(lane.parameterState(), "channel", static_cast<float>(preset.channel));
    setParameterValue(lane.parameterState(), "lead", static_cast<float>(preset.lead));
    texts.setConfigurationNameAndNotes(preset.name, preset.notes);
    // The preset supplies only the switch. The Start bar is the one already held by the group's
    // owner, looked up after the instrument change.
    lane.setDelayedStart(preset.delayedStart, groupOwner().switches.startBar.load());
}

void LaneCommands::setRouting(bool direct, const juce::String& outputId)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    lane.setRouting(direct, outputId);
}

void LaneCommands::setDelayedStart(bool on, int bar)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    lane.setDelayedStart(on, bar);
}

bool LaneCommands::setLaneColourOverride(int row)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const int kept = row >= 0 && row < static_cast<int>(lanePalette.size()) ? row : -1;
    // The exchange stores and compares in one step. A row past the palette becomes -1, so it
    // returns false when the lane already had no override.
    return switches.colourRow.exchange(kept) != kept;
}

void LaneCommands::forgetRestVerification()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    switches.restVerified.store(false);
}

void LaneCommands::queueManualCue(std::uint32_t word)
{
    // There is one word and no queue: a second cue stored before the first is taken replaces it.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    shared.manualCue.store(word);
}

void LaneCommands::queueSendNow(std::uint32_t word)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    shared.sendNow.store(word);
}

int LaneCommands::setArrangement(const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return arrangement.setArrangement(text);
}

bool LaneCommands::audition(const PatternAudition& request)
{
    // Uses the lane's own hardware port, not the group owner's; the status reads its audition flag
    // from the same port.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return shared.routing.hardwarePort().audition(request);
}

void LaneCommands::stopAudition()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    shared.routing.hardwarePort().stopAudition();
}

void LaneCommands::setLiveTrackAssignment(const juce::String& json)
{
    // Empty text skips the check, since it clears the assignment. The length is given in UTF-8
    // bytes, so text with non-ASCII characters is read to its end.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // The door of the record's readers: a text stored here reads back as a record.
    if (json.isNotEmpty() && !OutsideJson::readObject({json.toRawUTF8(), json.getNumBytesAsUTF8()}))
        refuse("The Live track assignment is not a JSON object.");
    if (texts.setLiveTrackAssignment(json))
        lane.stateChanged();
}

void LaneCommands::setBspVelocityHeight(int pixels)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!lane.isBsp())
        refuse("Only a BeatStep Pro row has a velocity lane.");
    if (pixels < 30 || pixels > 300)
        refuse("Choose a velocity height from 30 to 300 pixels.");
    if (lane.bsp().velocityHeight() == pixels)
        return;
    lane.bsp().setVelocityHeight(pixels);
    lane.stateChanged();
}

void LaneCommands::setEditorView(int page, int setupSection)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    texts.setEditorView({true, page, setupSection});
}

} // namespace kestrova::tamberlin
