// The windows' doors of a lane: its status snapshot, read in one call on any thread, its commands
// and its role objects of texts and pattern edits (message thread), each reaching the lane's own
// operations.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneRoles.h"
#include "engine/lane/LaneStatus.h"
#include "engine/lane/LaneSupport.h"
#include "platform/Json.h"

#include <juce_events/juce_events.h>

namespace kestrova::tamberlin
{
using namespace lane_support;

LaneStatus Lane::status() const
{
    LaneStatus status;
    status.profileIndex = profileIndex();
    status.laneRevision = laneRevision();
    status.patternStoreRevision = patternStoreRevision();
    status.enabled = laneEnabled();
    status.solo = laneSolo();
    status.playingEnabled = lanePlayingEnabled();
    status.colourOverride = laneColourOverride();
    status.secondaryLane = secondaryLane();
    status.bsp = isBsp();
    status.transportOnly = transportOnly();
    status.clockPart = clockPart();

    status.hostPosition = hostPosition();
    status.hostPpq = hostPpq();
    status.hostTempo = hostTempo();
    status.barLength = barLength();
    status.hostRendersOffline = hostRendersOffline();

    status.cueStatus = cueStatus();
    status.lastSendStatus = static_cast<CueStatus>(lastSendStatus());
    status.cuesSent = cuesSent();
    status.lastCue = lastCue();
    status.lastDirectDueMs = lastDirectDueMs();
    status.clockMs = millisecondClock().now();
    status.transportStarted = transportStarted();
    status.startBlocked = startBlocked();
    status.queuedCueWord = queuedCueWord();
    status.sendNowWord = sendNowWord();
    status.preparePlaybackPending = preparePlaybackPending();

    const auto* owner = bspOwner();
    status.clockGroupBlocked = owner->clockGroupBlocked();
    status.directRouting = directRouting();
    status.outputOwnedElsewhere = owner->outputOwnedElsewhere();
    const auto& port = owner->hardwarePort();
    status.hardwarePortStatus = static_cast<DirectMidiOutput::PortStatus>(port.status());
    status.hardwareDispatched = port.dispatchedCount.load();
    status.hardwareCanceled = port.canceledCount.load();
    status.auditionActive = hardwarePort().auditionActive.load();
    status.lanePortStatus = static_cast<DirectMidiOutput::PortStatus>(lanePort().status());

    status.delayedStart = owner->delayedRytmStart();
    status.startBar = owner->rytmStartCueBar();
    status.stopBar = owner->songStopCueBar();
    status.restSlot = restSlot();
    status.restIsOneBar = restIsOneBar();
    status.cueCount = arrangementState.cueCount();
    status.arrangementEditCount = arrangementState.arrangementEditCount();

    status.bspGroup = bspGroup();
    status.clockGroupSize = clockGroupSize();
    status.ownsClockGroup = ownsClockGroup();
    status.bspPatternLink = owner->bspPatternLink();
    status.rytmTransferBusy = rytmTransferBusy();
    status.bspTransferBusy = bspSide->bspTransferBusy();
    status.transportResetCount = bspSide->transportResetCount();
    return status;
}

LaneCommands Lane::commands()
{
    return LaneCommands(*this);
}

LaneTexts Lane::texts() const
{
    return LaneTexts(*this);
}

LanePatterns Lane::patterns()
{
    return LanePatterns(*this);
}

void LaneCommands::setEnabled(bool enabled)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.setLaneEnabled(enabled);
}

void LaneCommands::setSolo(bool solo)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (target.laneSolo() == solo)
        return;
    target.setLaneSolo(solo);
    target.stateChanged();
}

void LaneCommands::preparePlayback()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (target.hostPosition() >= 0.0)
        refuse("Stop Live before preparing playback.");
    target.requestPreparePlayback();
}

void LaneCommands::setPatternLink(int mode)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.setBspPatternLink(mode);
}

void LaneCommands::setSongStopBar(int bar)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (bar < 0 || bar > maxCueBar)
        refuse("Choose a Stop bar from 1 to 32768, or none.");
    target.setSongStopCueBar(bar);
}

void LaneCommands::setRestSlot(int slot)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (slot < 0 || slot > 127)
        refuse("Choose a REST slot from A01 to H16.");
    // Another slot than before is not verified.
    if (target.restPatternSlot.exchange(slot) == slot)
        return;
    target.restVerified.store(false);
    target.stateChanged();
}

void LaneCommands::selectInstrument(int profileIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.selectInstrument(profileIndex);
}

void LaneCommands::applyConfiguration(const Configuration& preset)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.applyConfiguration(preset);
}

void LaneCommands::setRouting(bool direct, const juce::String& outputId)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.setRouting(direct, outputId);
}

void LaneCommands::setDelayedStart(bool on, int bar)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.setDelayedStart(on, bar);
}

bool LaneCommands::setLaneColourOverride(int row)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return target.setLaneColourOverride(row);
}

void LaneCommands::forgetRestVerification()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.forgetRestVerification();
}

void LaneCommands::queueManualCue(std::uint32_t word)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.queueManualCue(word);
}

void LaneCommands::queueSendNow(std::uint32_t word)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.queueSendNow(word);
}

int LaneCommands::setArrangement(const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return target.arrangementState.setArrangement(text);
}

bool LaneCommands::audition(const PatternAudition& request)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return target.hardwarePort().audition(request);
}

void LaneCommands::stopAudition()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.hardwarePort().stopAudition();
}

void LaneCommands::setLiveTrackAssignment(const juce::String& json)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // The door of the record's readers: a text stored here reads back as a record.
    if (json.isNotEmpty() && !OutsideJson::readObject({json.toRawUTF8(), json.getNumBytesAsUTF8()}))
        refuse("The Live track assignment is not a JSON object.");
    target.setLiveTrackAssignment(json);
}

void LaneCommands::setBspVelocityHeight(int pixels)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!target.isBsp())
        refuse("Only a BeatStep Pro row has a velocity lane.");
    if (pixels < 30 || pixels > 300)
        refuse("Choose a velocity height from 30 to 300 pixels.");
    if (target.bsp().velocityHeight() == pixels)
        return;
    target.bsp().setVelocityHeight(pixels);
    target.stateChanged();
}

void LaneCommands::setEditorView(int page, int setupSection)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    target.setEditorView({true, page, setupSection});
}

Configuration LaneTexts::configuration() const
{
    return source.configuration();
}

juce::String LaneTexts::instrumentDefinition() const
{
    return source.instrumentDefinition();
}

juce::String LaneTexts::instrumentDefinitionDigest() const
{
    return source.instrumentDefinitionDigest();
}

juce::String LaneTexts::instrumentSlotIds() const
{
    return source.instrumentSlotIds();
}

juce::String LaneTexts::definitionProblem() const
{
    return source.definitionProblem();
}

juce::StringArray LaneTexts::setupLines() const
{
    return source.setupLines();
}

juce::String LaneTexts::midiOutputId() const
{
    return source.midiOutputId();
}

juce::String LaneTexts::lanePortName() const
{
    return source.lanePortName();
}

juce::String LaneTexts::liveTrackAssignment() const
{
    return source.liveTrackAssignment();
}

LaneEditorView LaneTexts::editorView() const
{
    return source.editorView();
}

bool LanePatterns::undoPatternEdit()
{
    return target.undoPatternEdit();
}

bool LanePatterns::applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied)
{
    return target.applyRytmCopy(cue, base, copied);
}

void LanePatterns::applyLiveClip(int slot, const NativePattern& clip)
{
    target.applyLiveClip(slot, clip);
}

std::optional<double> LanePatterns::patternCycle(int slot)
{
    return target.patternCycle(slot);
}

} // namespace kestrova::tamberlin
