/*
 * Runs a queue of pattern slots through the store's transfer worker, one read in flight at a time,
 * and records the timing decoded from each reply. startDiscovery fills the queue, repeated calls
 * of stepDiscovery send the reads, and takeReply claims the matching result and leads to a record,
 * a retry or the end of the run. `active` says that the run goes on and `awaitingReply` that a
 * read is out; they are separate because a canceled run can still be owed a reply. Everything
 * shares the one State without a lock, so all calls belong on the message thread.
 */
#include "engine/lane/PatternDiscovery.h"

#include "platform/SlotLabel.h"
#include "transfer/rytm/NativePattern.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace kestrova::tamberlin
{
namespace pattern_discovery
{
namespace
{
bool validSlot(int slot) noexcept
{
    return slot >= 0 && slot <= 127;
}
} // namespace
} // namespace pattern_discovery

PatternDiscovery::PatternDiscovery(RytmPatternStore& storeToFill, Lane laneToServe)
    : store(storeToFill), lane(std::move(laneToServe))
{
}

void PatternDiscovery::startDiscovery(const std::vector<int>& slots, int device)
{
    // A start that does not fit is ignored without a status line. A canceled run whose reply is
    // still out blocks a new one too, since that late reply would otherwise be counted in the new
    // run. Position 0.0 already counts as playing.
    if (run.active || run.awaitingReply || store.rytmTransfer().busy() || device < 0 || device > 15 ||
        lane.hostPosition() >= 0.0)
        return;

    run.queue.clear();
    // Slots outside 0 to 127 and repeats are dropped, and the first order is kept: {3, 200, 3, 5}
    // queues 3 and 5, for a total of 2.
    for (const int slot : slots)
        if (pattern_discovery::validSlot(slot) &&
            std::find(run.queue.begin(), run.queue.end(), slot) == run.queue.end())
            run.queue.push_back(slot);
    if (run.queue.empty())
        return;

    run.device = device;
    run.done = 0;
    run.slot = -1;
    run.retries = 0;
    run.total = static_cast<int>(run.queue.size());
    run.active = true;
    run.status = "Pattern library queued (read only)";
}

void PatternDiscovery::cancelDiscovery()
{
    // awaitingReply stays set, so that a reply already on its way is still claimed by takeReply
    // and not passed on to the store as an ordinary read.
    run.queue.clear();
    run.active = false;
    if (run.awaitingReply)
        store.rytmTransfer().requestCancel();
    run.status = "Pattern discovery canceled. Completed timing records kept; current reply may finish.";
}

void PatternDiscovery::clearDiscoveryStatus()
{
    if (!run.active && !run.awaitingReply)
        run.status.clear();
}

int PatternDiscovery::takeDiscoverySlot()
{
    const int slot = run.queue.front();
    run.queue.pop_front();
    // A retry puts the same slot back at the front, so its count survives here; a different slot
    // starts again at 0.
    if (slot != run.slot)
        run.retries = 0;
    run.awaitingReply = true;
    run.slot = slot;
    run.laneRevision = lane.laneRevision();
    return slot;
}

void PatternDiscovery::stepDiscovery()
{
    // Tested before the host position, so an audition pauses the run with its queue intact,
    // whereas host playback ends it.
    if (lane.auditionActive())
        return;
    if (lane.hostPosition() >= 0.0 && run.active)
    {
        cancelDiscovery();
        return;
    }
    if (!run.active || store.rytmTransfer().busy() || run.awaitingReply || run.queue.empty())
        return;
    const int slot = takeDiscoverySlot();
    if (store.rytmTransfer().read(slot, run.device, true))
    {
        run.status = "Reading pattern library " + juce::String(run.done + 1) + "/" + juce::String(run.total) + " - " +
                     slotLabel(slot) + " (read only)";
    }
    else
    {
        // A refused read brings no reply, so the mark set by takeDiscoverySlot is withdrawn; left
        // set, it would block this run and any later start.
        run.awaitingReply = false;
        run.queue.clear();
        run.active = false;
        run.status = store.rytmTransfer().status();
    }
}

bool PatternDiscovery::takeReply(const NativeRytm::Result& result)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!run.awaitingReply || run.slot != result.slot)
        return false;
    handleDiscoveryReply(result);
    return true;
}

void PatternDiscovery::handleDiscoveryReply(const NativeRytm::Result& result)
{
    run.awaitingReply = false;
    // The reply belongs to a lane that has changed since the read was sent, so it is dropped
    // unrecorded and the run ends.
    if (run.laneRevision != lane.laneRevision())
    {
        run.queue.clear();
        run.active = false;
        return;
    }

    if (result.ok)
    {
        try
        {
            store.recordTiming(result.slot, RytmPatternStore::libraryRecordOf(NativePattern::decode(result.syx)));
        }
        catch (const std::exception& error)
        {
            run.queue.clear();
            run.active = false;
            run.status = error.what();
            return;
        }
        ++run.done;
        lane.notifyHost();
        // The reply that was in flight when the run was canceled is kept too; the run's last
        // line then says it was canceled, with what it read.
        if (run.queue.empty())
        {
            // With the queue empty, `active` tells the two endings apart: still true after the
            // last slot, already false after a cancel. With slots left, the next stepDiscovery
            // goes on.
            const bool finished = run.active;
            run.active = false;
            run.status = juce::String(finished ? "Pattern library: " : "Pattern discovery canceled: ") +
                         juce::String(run.done) + "/" + juce::String(run.total) +
                         " read. Hardware and local drafts unchanged.";
        }
        return;
    }

    // The first failure of a slot is tried again ahead of the rest of the queue; a second one ends
    // the whole run. A canceled run does not retry.
    if (run.active && run.retries < 1)
    {
        ++run.retries;
        run.queue.push_front(result.slot);
        run.status = "Retrying pattern timing read after missing reply";
        return;
    }
    run.queue.clear();
    const bool stopped = run.active;
    run.active = false;
    run.status = (stopped ? "Pattern discovery stopped: " : "Pattern discovery canceled: ") + result.message;
}

} // namespace kestrova::tamberlin
