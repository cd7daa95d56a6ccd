// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/lane/LaneShared.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/LaneReport.h"
#include "engine/lane/LaneRouting.h"
#include "engine/lane/LaneSettings.h"
#include "engine/timing/TimingTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

namespace kestrova::tamberlin
{

// The arrangement as the audio thread takes it: the message thread writes pending under lock and
// counts each install in generation, which the audio thread reads first so that it leaves the lock
// alone while nothing new came; the audio thread only tries the lock.
struct ArrangementHandOff
{
    juce::SpinLock lock;
    Arrangement pending;
    std::atomic<uint64_t> generation{0};
};

// What a lane and its audio side share: the values one side writes and the other reads, and the
// queues between them. The lane owns it and outlives its audio side, which holds it by reference.
// Each member says which side writes it; every member may be read on any thread.
struct LaneShared
{
    // The routing's ports read their due times on clock, which must outlive the lane.
    LaneShared(DirectMidiOutput::Opener laneOpener, DirectMidiOutput::Opener hardwareOpener,
               const MillisecondClock& clock)
        : routing(std::move(laneOpener), std::move(hardwareOpener), clock)
    {
    }
    LaneShared(const LaneShared&) = delete;
    LaneShared& operator=(const LaneShared&) = delete;

    // Published by the message thread, taken by the audio thread once per callback.
    LaneSettingsHandOff settings;
    // The "channel" and "lead" parameters' raw values, which a host may automate from its audio
    // thread; they live as long as the lane's parameters.
    const std::atomic<float>* channel = nullptr;
    const std::atomic<float>* lead = nullptr;
    // The hardware port and the lane port, whose rings the audio thread fills (routed on the
    // message thread).
    LaneRouting routing;

    // Written by the audio thread.
    LaneReport report;
    std::atomic<double> hostPosition{-1.0}; // quarter notes, -1 while the host stands
    std::atomic<double> barLength{4.0};
    std::atomic<double> hostPpq{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<double> hostTempo{120.0};
    std::atomic<int> cueAttempts{0};
    std::atomic<int> lastCueWord{0};
    std::atomic<bool> groupBlocked{false};
    // The refusals of a send, by LaneMidiError (engine/lane/LaneAudio.h); the monitor takes them.
    std::array<std::atomic<int>, 3> midiErrors{};

    // Counted by the message thread on each reset and restore of the lane.
    std::atomic<int> laneRevision{0};

    // Written by the message thread: the arrangement, and the requests the next block takes (cue
    // words as engine/timing/CueWords.h has them).
    ArrangementHandOff arrangement;
    std::atomic<uint32_t> manualCue{0};
    std::atomic<uint32_t> sendNow{0};
    std::atomic<bool> preparePlayback{false};
    std::atomic<bool> clockReset{false};
};

} // namespace kestrova::tamberlin
