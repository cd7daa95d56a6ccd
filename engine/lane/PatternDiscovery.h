#pragma once

// A lane's pattern-library discovery: a run reads the timing of each queued Rytm slot in turn on
// the lane's Rytm worker, one read at a time, retries a missing reply once and stops on a
// failure, on host playback or when the lane changes. It sits beside the lane's pattern store and
// records each timing it reads there.

#include "engine/lane/RytmPatternStore.h"
#include "transfer/NativeRytm.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <vector>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

// Message thread only.
class PatternDiscovery
{
public:
    // Where a run stands: the Rytm slots still to read, the one read whose reply is awaited, the
    // counts of the run and the status line the lane editor shows.
    struct State
    {
        std::deque<int> queue;
        bool active = false;
        bool awaitingReply = false;
        int device = 0;
        int done = 0;
        int total = 0;
        int slot = -1;        // the slot of the last read, -1 at the start
        int retries = 0;      // retries used for slot
        int laneRevision = 0; // the lane's laneRevision when the last read was sent
        juce::String status;
    };

    // What a run reads and tells of its lane. hostPosition and auditionActive as the store's.
    struct Lane
    {
        std::function<double()> hostPosition; // quarter notes, -1 while the host stands
        std::function<bool()> auditionActive; // an audition runs on the lane's hardware port
        std::function<int()> laneRevision;
        std::function<void()> notifyHost; // the plug-in's non-parameter state changed
    };

    // Reads on the store's Rytm worker and records into the store, which must outlive the run.
    PatternDiscovery(RytmPatternStore& storeToFill, Lane lane);

    PatternDiscovery(const PatternDiscovery&) = delete;
    PatternDiscovery& operator=(const PatternDiscovery&) = delete;

    const State& state() const noexcept { return run; }

    // Queues a pattern-library timing read of the slots; the lane editor's timer sends each read.
    void startDiscovery(const std::vector<int>& slots, int device);
    // Ends the run; a reply already on its way may still arrive and is then recorded.
    void cancelDiscovery();
    // Empties the status line unless a run is active or its reply awaited.
    void clearDiscoveryStatus();
    // The lane editor's 12 Hz discovery step: cancels the run when the host plays, else sends the
    // next queued read when the worker is free; nothing while an audition runs on the lane's port.
    void stepDiscovery();
    // The part of the step before the read is queued: takes the first queued slot and marks its
    // reply awaited. Needs a queued slot.
    int takeDiscoverySlot();

    // Whether a read of the run is on its way, its reply awaited.
    bool awaitsReply() const noexcept { return run.awaitingReply; }
    // The worker's result handler: takes the result when it is the reply the run awaits (true),
    // else leaves it to the store (false).
    bool takeReply(const NativeRytm::Result& result);

private:
    void handleDiscoveryReply(const NativeRytm::Result& result);

    RytmPatternStore& store;
    const Lane lane;
    State run;

    // Puts a run into states only a device reaches.
    friend struct test::EngineHooks;
};

} // namespace kestrova::tamberlin
