#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <set>

namespace kestrova::tamberlin
{
class Lane;

// The lane editor's part of the Analog Rytm pattern-timing discovery: which slots still need a
// timing read (the slots of the arrangement's cues without a confirmed record, and those asked
// for), the start of a run in the lane's pattern store when the lane is idle, and the step that
// sends the run's next read, at most one per tick. A run started here lives in the lane, so a
// new editor of the lane sees it going; the pump cancels it when the host starts playing and
// when the pump itself goes with its editor.
//
// Message thread only.
class TimingDiscoveryPump
{
public:
    // What the pump asks of its editor.
    struct Hooks
    {
        // Stores the chosen Rytm ports and device id in the lane and opens them in its worker;
        // false (having said why) without both ports.
        std::function<bool(bool force)> openNativePorts;
        // Whether the editor's Live bridge has a request in flight.
        std::function<bool()> bridgeBusy;
        // The editor's refresh, which runs tick().
        std::function<void()> refresh;
    };

    TimingDiscoveryPump(Lane& lane, Hooks hooks);
    // Cancels a discovery that is running or awaiting its reply.
    ~TimingDiscoveryPump();

    TimingDiscoveryPump(const TimingDiscoveryPump&) = delete;
    TimingDiscoveryPump& operator=(const TimingDiscoveryPump&) = delete;

    // The refresh's timing step: while the host plays, a run is canceled and the slots waiting
    // are dropped once; while it stands, the arrangement is scanned when its text or the lane
    // revision changed, a run of the waiting slots starts on `device` (0..15) when the lane is
    // idle, and the run's next read is sent.
    void tick(int device);

    // The arranger selected a cue of that slot: it waits for a timing read unless its record is
    // confirmed.
    void requestTiming(int slot);
    // "Refresh pattern": the slot waits for a timing read even when its record is confirmed;
    // then the editor refreshes.
    void refreshPattern(int slot);
    // "Read library": while the host stands and the ports open, a run over all 128 slots starts
    // on `device` in place of the waiting slots. The editor refreshes in every case.
    void readLibrary(int device);
    // "Cancel": drops the waiting slots and cancels the lane's run.
    void cancelDiscovery();
    // Drops the waiting slots (a change of the Rytm ports or device id).
    void forgetTimingSlots();

    // The library summary of `libraryStatusLabel`.
    juce::String libraryStatus() const;

    const std::set<int>& pendingTimingSlots() const noexcept { return pending; }
    const std::set<int>& forcedTimingSlots() const noexcept { return forced; }
    const juce::String& timingScanKey() const noexcept { return scanKey; }
    bool stoppedAtLastRefresh() const noexcept { return stoppedBefore; }

private:
    bool confirmed(int slot) const;
    void scanArrangement();
    void startWaitingRun(int device);

    Lane& lane;
    const Hooks hooks;
    std::set<int> pending; // Rytm slots 0..127 waiting for a timing read
    std::set<int> forced;  // the pending slots to read although their record is confirmed
    juce::String scanKey;  // the arrangement text, "|" and the lane revision at the last scan
    // The arrangement version and lane revision the key was last made for, so that a tick that
    // finds both unchanged makes no key.
    std::shared_ptr<const juce::String> keyText;
    int keyRevision = -1;
    bool stoppedBefore = true;
};

} // namespace kestrova::tamberlin
