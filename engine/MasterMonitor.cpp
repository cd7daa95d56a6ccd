// The master's 4 Hz monitor: turns changes of the host transport, of each lane and the audio
// thread's error counters into activity-log events. Message thread.

#include "engine/Master.h"

#include "engine/LaneSet.h"

namespace kestrova::tamberlin
{

namespace
{
// An unlisted status reads "unknown" instead of failing, so the log gets an entry for whatever
// number a lane reports.
juce::String routeText(int status)
{
    switch (status)
    {
    case DirectMidiOutput::unselected:
        return "unselected";
    case DirectMidiOutput::connecting:
        return "connecting";
    case DirectMidiOutput::ready:
        return "ready";
    case DirectMidiOutput::unavailable:
        return "unavailable";
    default:
        return "unknown";
    }
}

// Indexed by a counter's place in takeMidiErrorCounts, so this order must stay that of the
// counters: counts {0, 2, 0} are logged as portUnavailable with " (2)".
constexpr CueStatus errorStatuses[] = {CueStatus::hostBufferRejected, CueStatus::portUnavailable,
                                       CueStatus::portQueueFull};
} // namespace

void Master::timerCallback()
{
    // A standing host is shown as -1, so position 0.0 already counts as playing.
    const bool playing = primary.hostPosition() >= 0.0;
    if (playing != hostWasPlaying)
    {
        hostWasPlaying = playing;
        // Lane numbers start at 1; the 0 marks an event that belongs to no lane.
        activity.add("host transport", playing ? "started" : "stopped", 0);
    }

    // A lane out of use is passed as null even if its object still exists, which is how
    // monitorLane learns of a removal.
    for (int index = 0; index < laneCount; ++index)
        monitorLane(index + 1, laneInUse(index) ? laneAt(index) : nullptr);
}

// Compares the lane with the record of the previous tick, logs each difference and then overwrites
// the record. A change that is undone between two ticks leaves no event.
void Master::monitorLane(int laneNumber, Lane* lane)
{
    auto& record = laneMonitor[static_cast<size_t>(laneNumber - 1)];
    auto* lifecycle = lanes->lifecycleAt(laneNumber - 1);
    if (lifecycle == nullptr)
        return; // never in use
    auto reportErrors = [this, laneNumber, lifecycle]
    {
        const auto counts = lifecycle->takeMidiErrorCounts();
        for (size_t i = 0; i < counts.size(); ++i)
            if (const int count = counts[i]; count != 0)
                activity.add("MIDI error", statusText(errorStatuses[i]) + " (" + juce::String(count) + ")", laneNumber);
    };

    if (lane == nullptr)
    {
        if (record.known)
        {
            // Refusals counted in the lane's last blocks before it went are still reported.
            reportErrors();
            activity.add("lane", "removed", laneNumber);
            record.known = false;
        }
        else
        {
            // Counts left over while no lane is reported are dropped, so a lane added here later
            // is not charged with them.
            lifecycle->clearMidiErrorCounts();
        }
        return;
    }

    const int profile = lane->profileIndex();
    const auto laneStatus = lane->status();
    const auto status = laneStatus.cueStatus;
    bool direct = false;
    int route = 0;
    // The status's hardware output is the group owner's; a lane of no group is its own owner.
    if (laneStatus.clockGroupSize > 0 && laneStatus.bspGroup > 0)
    {
        direct = true;
        route = laneStatus.outputOwnedElsewhere ? DirectMidiOutput::unavailable : laneStatus.hardwarePortStatus;
    }
    else if (profileAt(profile).hardware() && laneStatus.directRouting)
    {
        direct = true;
        route = laneStatus.hardwarePortStatus;
    }
    else
    {
        // Lane 1 outside direct routing plays into the host's buffer and has no port status; the
        // constant 0 keeps its route from appearing to change.
        route = laneNumber == 1 ? 0 : laneStatus.lanePortStatus;
    }

    if (!record.known)
        activity.add("lane", "added", laneNumber);
    else if (profile != record.profile)
        activity.add("lane", "profile changed", laneNumber);
    if (!record.known || status != record.cueStatus)
        activity.add("cue", statusText(status), laneNumber);
    if (!record.known || route != record.route || direct != record.direct)
        activity.add("MIDI route", laneNumber == 1 && !direct ? juce::String("host-midi") : routeText(route),
                     laneNumber);
    // Runs after the lane events, so on a lane's first tick "added" precedes its errors.
    reportErrors();

    record.profile = profile;
    record.cueStatus = status;
    record.route = route;
    record.direct = direct;
    record.known = true;
}

} // namespace kestrova::tamberlin
