// A lane's status snapshot, read in one call on any thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneStatus.h"
#include "engine/lane/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

// Gathers what the windows show of a lane into one value, copied field by field from the lane's
// switches, its shared audio state, its routing and its clock group's owner. The atomics are
// loaded one after another without a lock, so two fields can come from slightly different moments
// while audio runs. Nothing is changed or consumed by reading, so it can be called as often as a
// window likes.
LaneStatus Lane::status() const
{
    const auto& report = shared->report;
    const auto& routing = shared->routing;
    LaneStatus status;
    status.profileIndex = profileIndex();
    status.laneRevision = shared->laneRevision.load();
    // The sum of two counters, so a change of either the pattern store or the BeatStep Pro timing
    // gives a new number. Only a difference from the last reading has meaning.
    status.patternStoreRevision = patternStore->revision() + bspTimingChanges.load();
    status.enabled = switches.enabled.load();
    status.solo = switches.solo.load();
    // Depends on the other lanes too: an enabled lane reports false here while another lane in use
    // is soloed and it is not.
    status.playingEnabled = lanePlayingEnabled();
    status.colourOverride = switches.colourRow.load();
    status.secondaryLane = !isPrimary();
    status.bsp = isBsp();
    // Looks up the index stored above, so this flag matches the profile reported even if the
    // instrument changes during the call.
    status.transportOnly = profileAt(status.profileIndex).transportOnly();
    status.clockPart = clockPart();
    status.channel = static_cast<double>(shared->channel->load());
    status.program = static_cast<double>(programValue->load());
    status.lead = static_cast<double>(shared->lead->load());

    status.hostPosition = shared->hostPosition.load();
    status.hostPpq = shared->hostPpq.load();
    status.hostTempo = shared->hostTempo.load();
    status.barLength = shared->barLength.load();
    status.hostRendersOffline = neighbours.hostRendersOffline();

    status.cueStatus = static_cast<CueStatus>(report.cueStatus.load());
    status.lastSendStatus = static_cast<CueStatus>(report.lastSendStatus.load());
    status.cuesSent = shared->cueAttempts.load();
    status.lastCue = shared->lastCueWord.load();
    status.lastDirectDueMs = routing.lastDirectDue();
    status.clockMs = neighbours.laneClock().now();
    status.transportStarted = report.transportStarted.load();
    status.startBlocked = report.startBlocked.load();
    status.queuedCueWord = shared->manualCue.load();
    status.sendNowWord = shared->sendNow.load();
    status.preparePlaybackPending = shared->preparePlayback.load();

    // A clock group's start, stop and link and its hardware output are its owner's.
    const auto* owner = bspOwner();
    status.clockGroupBlocked = owner->shared->groupBlocked.load();
    // The direct flag is the lane's own, while the claim on the output and the port counts below
    // are the owner's.
    status.directRouting = routing.direct();
    status.outputOwnedElsewhere = owner->shared->routing.outputElsewhere();
    const auto& port = owner->shared->routing.hardwarePort();
    status.hardwarePortStatus = static_cast<DirectMidiOutput::PortStatus>(port.status());
    status.hardwareDispatched = port.dispatchedCount.load();
    status.hardwareCanceled = port.canceledCount.load();
    // Auditions run on the lane's own port, so this does not use the owner's port taken above.
    status.auditionActive = routing.hardwarePort().auditionActive.load();
    status.lanePortStatus = static_cast<DirectMidiOutput::PortStatus>(routing.lanePort().status());

    status.delayedStart = owner->switches.delayedStart.load();
    status.startBar = owner->switches.startBar.load();
    status.stopBar = owner->switches.stopBar.load();
    status.restSlot = switches.restSlot.load();
    status.restIsOneBar = switches.restVerified.load();
    status.cueCount = arrangementState.cueCount();
    status.arrangementEditCount = arrangementState.arrangementEditCount();

    status.bspGroup = routing.groupId();
    status.clockGroupSize = clockGroupSize();
    status.ownsClockGroup = ownsClockGroup();
    status.bspPatternLink = owner->shared->routing.patternLink();
    status.rytmTransferBusy = patternStore->rytmTransfer().busy();
    status.bspTransferBusy = bspSide->bspTransferBusy();
    status.transportResetCount = bspSide->transportResetCount();
    return status;
}

} // namespace kestrova::tamberlin
