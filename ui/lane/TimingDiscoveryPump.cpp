/*
 * Collects Rytm slots that need a timing read and hands them to the lane's discovery as one run
 * when the lane is free. Requests and the arrangement scan only add to pending; tick, driven by
 * the editor's refresh, turns the set into a run and steps it. forced is a subset of pending, so
 * the two are filled and cleared together. The run's progress is kept by the lane and is asked for
 * anew wherever it matters.
 */
#include "ui/lane/TimingDiscoveryPump.h"

#include "engine/lane/Lane.h"
#include "instruments/ProfileFacts.h"

#include <memory>
#include <vector>

namespace kestrova::tamberlin
{

TimingDiscoveryPump::TimingDiscoveryPump(Lane& laneToServe, Hooks editorHooks)
    : lane(laneToServe), hooks(std::move(editorHooks))
{
}

TimingDiscoveryPump::~TimingDiscoveryPump()
{
    const auto& run = lane.patternDiscovery().state();
    if (run.active || run.awaitingReply)
        lane.patternDiscovery().cancelDiscovery();
}

bool TimingDiscoveryPump::confirmed(int slot) const
{
    // A record that is cached but not fresh counts as unconfirmed, so its slot is read again.
    const auto data = lane.rytmStore().patternData();
    const auto record = data->library.find(slot);
    return record != data->library.end() && record->second.fresh;
}

void TimingDiscoveryPump::tick(int device)
{
    if (lane.status().hostPosition >= 0.0)
    {
        // Only the first tick of a playback clears the sets. Slots asked for while the host plays
        // therefore stay and are read once it stands.
        if (stoppedBefore)
        {
            pending.clear();
            forced.clear();
        }
        stoppedBefore = false;
    }
    else
    {
        stoppedBefore = true;
        if (isRytm(lane.status().profileIndex))
            scanArrangement();
        startWaitingRun(device);
    }
    // The pump itself: cancels a run while the host plays, else sends its next read; nothing
    // while an audition runs on the lane's hardware port.
    lane.patternDiscovery().stepDiscovery();
}

void TimingDiscoveryPump::scanArrangement()
{
    const auto text = lane.arrangement().arrangementTextVersion();
    const int revision = lane.status().laneRevision;
    // Comparing pointers avoids building a key on every tick. keyText shares ownership of the
    // text, so a later version cannot reuse its address and pass for the old one.
    if (text == keyText && revision == keyRevision && text != nullptr)
        return;
    keyText = text;
    keyRevision = revision;
    const auto key = (text != nullptr ? *text : juce::String()) + "|" + juce::String(revision);
    // A new text object may hold the same words. The key, such as "text|7" for revision 7, then
    // matches and the parse is skipped.
    if (key == scanKey)
        return;
    scanKey = key;
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(
        text != nullptr ? std::string_view(text->toRawUTF8(), text->getNumBytesAsUTF8()) : std::string_view()));
    const auto& cues = parsed->arrangement;
    // Cues that repeat a slot add it once, as pending is a set.
    for (std::size_t i = 0; i < cues.count; ++i)
        if (!confirmed(cues.cues[i].program))
            pending.insert(cues.cues[i].program);
}

void TimingDiscoveryPump::startWaitingRun(int device)
{
    const auto& run = lane.patternDiscovery().state();
    // Any of these leaves pending as it is, so a later tick tries again.
    if (pending.empty() || lane.status().auditionActive || !isRytm(lane.status().profileIndex) || run.active ||
        run.awaitingReply || lane.rytmStore().rytmTransfer().busy() || (hooks.bridgeBusy && hooks.bridgeBusy()))
        return;

    std::vector<int> kept;
    // A slot may have been confirmed since it was queued; it is then skipped unless its read was
    // forced.
    for (const int slot : pending)
        if (forced.count(slot) != 0 || !confirmed(slot))
            kept.push_back(slot);
    // Emptied before the ports are tried, so that a failed open is not repeated on every tick.
    pending.clear();
    forced.clear();
    // Slots dropped because the ports do not open have been told about by openNativePorts.
    if (!kept.empty() && hooks.openNativePorts && hooks.openNativePorts(false))
        lane.patternDiscovery().startDiscovery(kept, device);
}

void TimingDiscoveryPump::requestTiming(int slot)
{
    if (slot >= 0 && slot <= 127 && !confirmed(slot))
        pending.insert(slot);
}

void TimingDiscoveryPump::refreshPattern(int slot)
{
    if (slot >= 0 && slot <= 127)
    {
        // Both sets are filled before the refresh, whose tick can then start the read at once.
        pending.insert(slot);
        forced.insert(slot);
    }
    if (hooks.refresh)
        hooks.refresh();
}

void TimingDiscoveryPump::readLibrary(int device)
{
    if (lane.status().hostPosition < 0.0 && hooks.openNativePorts && hooks.openNativePorts(false))
    {
        // The full run covers the waiting slots as well. They are dropped only after the ports
        // have opened, so a failure keeps them.
        forgetTimingSlots();
        std::vector<int> all(128);
        for (int slot = 0; slot < 128; ++slot)
            all[static_cast<std::size_t>(slot)] = slot;
        lane.patternDiscovery().startDiscovery(all, device);
    }
    if (hooks.refresh)
        hooks.refresh();
}

void TimingDiscoveryPump::cancelDiscovery()
{
    // The waiting slots go too, or the next tick could start another run right after the cancel.
    forgetTimingSlots();
    lane.patternDiscovery().cancelDiscovery();
}

void TimingDiscoveryPump::forgetTimingSlots()
{
    pending.clear();
    forced.clear();
}

juce::String TimingDiscoveryPump::libraryStatus() const
{
    const auto data = lane.rytmStore().patternData();
    int verified = 0;
    // With 40 records of which 12 are fresh, the text begins "40/128 cached, 12 verified this
    // session".
    for (const auto& [slot, record] : data->library)
        verified += record.fresh ? 1 : 0;
    return juce::String(static_cast<int>(data->library.size())) + "/128 cached, " + juce::String(verified) +
           " verified this session. Re-read after changing project or pattern timing on Rytm.";
}

} // namespace kestrova::tamberlin
