/*
 * Decides which MIDI port a lane sends on and runs the shared clock of a group of lanes. Routing
 * records the wanted output, then opens or closes the hardware port by profile; for a clock group
 * it must first win the output's claim. The group run copies the parts into its state, lets the
 * clock turn a block into events and queues them on that same port. Atomic flags link the two: a
 * claim lost in routing keeps the clock from running, and a refused send blocks it until playback
 * stops or the clock is reset.
 */
#include "engine/lane/LaneRouting.h"

#include "engine/lane/LaneSupport.h"

#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

LaneRouting::LaneRouting(DirectMidiOutput::Opener laneOpener, DirectMidiOutput::Opener hardwareOpener,
                         const MillisecondClock& clock)
    : laneOutput(std::in_place, std::move(laneOpener), clock),
      hardwareOutput(std::in_place, std::move(hardwareOpener), clock)
{
}

LaneRouting::~LaneRouting()
{
    // Each port stops and joins its thread and sends what it owes its instrument (the Stop after
    // a Start, a run note) before it goes; only then may another group claim the output.
    signalPortThreadsToEnd();
    joinPortThreads();
    laneOutput.reset();
    hardwareOutput.reset();
    bspLease.clear();
}

// The id is stored before any decision, so outputId() returns the last one asked for even when the
// port stays closed. The lock is held throughout, so a reader on another thread waits until the
// routing is settled.
void LaneRouting::route(int profileIndex, bool direct, const juce::String& outputId, bool present)
{
    const juce::ScopedLock lock(outputIdLock);
    midiOutputId = outputId;
    const auto& profile = profileAt(profileIndex);
    auto& port = hardwarePort();

    if (ClockGroups::sizeOf(profileIndex) == 0)
    {
        bspLease.clear();
        bool request = direct;
        // A direct request needs the definition's directRoute. Without one, the lane still goes
        // direct if the definition has no dawRoute: dawRoute false and directRoute true give true,
        // dawRoute true gives false.
        if (profile.custom != nullptr)
            request =
                direct ? profile.custom->directRoute : (profile.custom->dawRoute ? false : profile.custom->directRoute);

        // This profile is direct whatever was requested; only the presence of the lane decides
        // whether its port opens.
        if (profileIndex == sq1ProfileIndex)
        {
            routedDirect.store(true);
            port.selectPort(present ? outputId : juce::String());
        }
        else
        {
            // A transport-only definition goes direct even when the request above came out false;
            // any other profile needs both the request and hardware().
            const bool goDirect =
                (profile.custom != nullptr && profile.custom->transportOnly) || (request && profile.hardware());
            if (profileIndex == unresolvedProfileIndex)
            {
                // Saved back unchanged, but an instrument that is not known gets no port.
                port.selectPort({});
                routedDirect.store(goDirect);
            }
            else if (goDirect)
            {
                port.selectPort(present ? outputId : juce::String());
                routedDirect.store(true);
            }
            else
            {
                port.selectPort({});
                routedDirect.store(false);
            }
        }
        return;
    }

    // A clock group always sends directly, on the output its owner claims within the process.
    const bool claimed = bspLease.select(outputId);
    // An empty id claims nothing but is no conflict, so the flag stays false; it is set only when
    // a named output could not be claimed.
    outputClaimedElsewhere.store(outputId.isNotEmpty() && !claimed);
    if (!claimed)
    {
        bspLease.clear();
        port.selectPort({});
    }
    else
    {
        port.selectPort(present ? outputId : juce::String());
    }
    routedDirect.store(true);
}

// For a lane whose group owner does the sending: it drops its own claim and port, yet counts as
// direct and shows the given output id.
void LaneRouting::followGroupOwner(const juce::String& outputId)
{
    bspLease.clear();
    hardwarePort().selectPort({});
    routedDirect.store(true);
    const juce::ScopedLock lock(outputIdLock);
    midiOutputId = outputId;
}

void LaneRouting::openLanePort(const juce::String& name)
{
    portName = name;
    lanePort().selectPort("virtual:" + name);
}

// Both ports are deselected before either thread is waited for. The output claim is left alone;
// releaseClaim() gives that up.
void LaneRouting::closePorts()
{
    lanePort().selectPort({});
    hardwarePort().selectPort({});
    joinPortThreads();
}

void LaneRouting::signalPortThreadsToEnd() noexcept
{
    lanePort().signalThreadToEnd();
    hardwarePort().signalThreadToEnd();
}

void LaneRouting::joinPortThreads()
{
    lanePort().joinThread();
    hardwarePort().joinThread();
}

void LaneRouting::holdPortThreads() noexcept
{
    lanePort().holdThread();
    hardwarePort().holdThread();
}

void LaneRouting::releasePortThreads() noexcept
{
    lanePort().releaseThread();
    hardwarePort().releaseThread();
}

void LaneRouting::closeHardwarePort()
{
    bspLease.clear();
    auto& port = hardwarePort();
    // Cancelling and stopping come before the port is deselected, while it still has its output to
    // work with.
    port.cancel();
    port.stopTransport();
    port.selectPort({});
    port.joinThread();
}

void LaneRouting::releaseClaim()
{
    bspLease.clear();
}

juce::String LaneRouting::outputId() const
{
    const juce::ScopedLock lock(outputIdLock);
    return midiOutputId;
}

// Only the clock is reset; the copied parts and the event buffer stay, since each run writes the
// events anew.
void LaneRouting::resetClockGroup() noexcept
{
    if (auto* state = groupRun.state())
        resetInPlace(state->clock);
    clockGroupBlocked.store(false);
}

ClockGroupOutcome LaneRouting::runClockGroup(const ClockGroupBlock& block) noexcept
{
    ClockGroupOutcome outcome;
    auto* state = groupRun.state();
    // Parts beyond maxClockGroupParts are ignored, which keeps every index below inside the fixed
    // arrays.
    const auto size = std::min(block.parts.size(), maxClockGroupParts);
    if (state == nullptr || size == 0)
        return outcome;
    auto& port = hardwarePort();

    for (size_t part = 0; part < size; ++part)
    {
        const auto& given = block.parts[part];
        if (given.arrangement == nullptr || given.profile == nullptr)
            continue;
        auto& target = state->parts[part];
        target.arrangement = *given.arrangement;
        target.channel = given.channel;
        target.patternCount = given.profile->patternCount;
    }

    const auto& transport = block.context.transport;
    const bool offline = block.context.offline;
    const bool playing = transport.has_value() && transport->playing;
    // A block lasts as long as playback does, so a group refused in mid-song does not start again
    // by itself in the next block.
    if (!playing)
        clockGroupBlocked.store(false);
    if (block.resetClock)
    {
        resetInPlace(state->clock);
        clockGroupBlocked.store(false);
    }

    bool anyMayPlay = false;
    for (size_t part = 0; part < size; ++part)
        if (block.parts[part].profile != nullptr && block.parts[part].mayPlay)
            anyMayPlay = true;
    // One part that may play is enough to run the group. When this is false the clock is still
    // processed below, so it learns that it must not run.
    const bool run = block.complete && anyMayPlay && !offline && !outputClaimedElsewhere.load() &&
                     port.status() == DirectMidiOutput::ready && !clockGroupBlocked.load() && !block.transferBusy;
    // Clamped before the cast to the link mode: a stored 5 becomes 2 and -1 becomes 0.
    const int link = juce::jlimit(0, 2, bspPatternLink.load());

    const auto count = state->clock.process({.run = run,
                                             .startPosition = block.startPosition,
                                             .stopPosition = block.stopPosition,
                                             .parts = std::span<const BspPatternLane>(state->parts.data(), size),
                                             .block = block.context,
                                             .mode = static_cast<BspLinkMode>(link)},
                                            state->events);
    // Offline, the events the clock produced are dropped and the port's transport is stopped.
    if (offline)
    {
        port.stopTransport();
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            const auto& event = state->events[i];
            // Stays -1 for a transport event, which belongs to no single part; a refusal of one
            // reports part -1.
            int target = -1;
            juce::MidiMessage message;
            int slot = -1;
            if (event.kind == programChange)
            {
                // The last part on the event's channel that may play takes it.
                for (size_t part = 0; part < size; ++part)
                {
                    const auto& candidate = block.parts[part];
                    if (candidate.profile != nullptr && candidate.mayPlay && candidate.channel == event.channel)
                        target = static_cast<int>(part);
                }
                if (target < 0)
                    continue;
                slot = event.program;
                // A slot the profile has no value for is skipped without a refusal, and the later
                // events still go out.
                const int value = cueValue(*block.parts[static_cast<size_t>(target)].profile, slot);
                if (value < 0 || event.channel < 1 || event.channel > 16)
                    continue;
                message = juce::MidiMessage::programChange(event.channel, value);
            }
            else
            {
                message = transportMessage(event.kind);
            }

            const int queued =
                port.enqueueMessage(message, dueTime(block.context.nowMs, event.offset, block.sampleRate));
            if (queued != DirectMidiOutput::queued)
            {
                // The first refusal ends the block: later events are dropped, and the clock is
                // reset so that it does not carry on as if they had been sent. Cues queued before
                // it remain counted in the outcome.
                outcome.refusal = ClockGroupOutcome::Refusal{target, queued};
                port.stopTransport();
                clockGroupBlocked.store(playing);
                resetInPlace(state->clock);
                break;
            }
            if (target >= 0)
            {
                ++outcome.cuesSent[static_cast<size_t>(target)];
                // Slot and channel share one integer: slot 5 on channel 2 gives 5 + 256 = 261.
                outcome.lastCue[static_cast<size_t>(target)] = slot | (event.channel << 7);
            }
        }
    }
    // The clock can also block itself; the port is then stopped and the group held as after a
    // refusal, but the outcome carries none.
    if (state->clock.blocked)
    {
        port.stopTransport();
        clockGroupBlocked.store(playing);
    }
    outcome.transportStarted = state->clock.transport.started;
    return outcome;
}

} // namespace kestrova::tamberlin
