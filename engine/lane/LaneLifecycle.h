// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/lane/LaneLifecycle.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/lane/LaneAudio.h"
#include "instruments/InstrumentDefinition.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace kestrova::tamberlin
{
class Lane;

// The lane set's hands on one lane: bringing it into use and out of it, preparing it with its
// audio side, ending its threads, making it part of a group, its saved state and the monitor's
// error counts. Only the lane set and the master hold one.
//
// Every function runs on the message thread unless its comment says otherwise.
class LaneLifecycle
{
public:
    // The lane's audio side goes with it: preparing the lane prepares that.
    LaneLifecycle(Lane& lane, LaneAudio& audio) noexcept;
    LaneLifecycle(const LaneLifecycle&) = delete;
    LaneLifecycle& operator=(const LaneLifecycle&) = delete;

    // What the lane shares with its audio side, for the LaneAudio built over it.
    static LaneShared& sharedWithAudio(Lane& lane) noexcept;

    // Restores the lane to the state of a lane just constructed, in use or not as its slot is.
    void resetToBlank();
    // Prepares the lane at the master's rate and block size, or at these; the audio thread is
    // outside the lane meanwhile.
    void prepareForUse();
    void prepare(double sampleRate, int samplesPerBlock);
    // Takes the lane out of use once the audio thread has left it: releases its output claim and
    // closes its ports; lane 1 (whose lane port is never opened) closes its hardware port only.
    void leaveUse(bool primary);
    // Gives up the lane's claim on a hardware output (before a restore claims outputs anew).
    void releaseOutputClaim();
    // A lane brought back by undo takes its direct route again.
    void routeAsBeforeRemoval();
    // The two steps of ending the lane's threads (its ports' and its transfer workers'), so that
    // the master ends the threads of all its lanes together: tell every thread to end, then wait
    // for each.
    void signalThreadsToEnd() noexcept;
    void joinThreads();
    // For an operation that closes the lane's ports and may open them again at once (a restore):
    // the ports keep their threads until the release, which tells the thread of each port left
    // closed to end; joinPortThreads then waits for those.
    void holdPortThreads() noexcept;
    void releasePortThreads() noexcept;
    void joinPortThreads();
    // Makes a row just added one of a BeatStep Pro group's rows on the channel.
    void joinBspGroup(int group, float channel);
    // Makes a lane just added a part of the definition group.
    void joinDefinitionGroup(int group);
    // Gives a lane just added the texts, the channel and the lead of a part of its definition
    // (the setup lines from the definition's first part's profile).
    void setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile);
    // Opens the virtual lane port of lanes 2 to 8, named after the master and the lane number.
    void openLanePort(int laneNumber);
    // Stops the lane's hardware transport and, for a note-pulse instrument on a lane port, its
    // note (the host released the plug-in).
    void release(bool primary);

    // The saved state (any thread the host saves on, under the master's state lock). saveTree
    // writes the lane's tree, addFirst adding what goes before the lane's own properties; restore
    // reads one back (damaged values fall back as the restore table says), routed as a lane in
    // use or not (present). A restore knows nothing of a master.
    juce::ValueTree saveTree(const std::function<void(juce::ValueTree&)>& addFirst = {}) const;
    void restore(juce::ValueTree tree, bool present);
    // The lane's saved state in the framework's binary form, and a secondary lane's restore from
    // its text in the framework's base-64 form; why not, when it holds no state of ours.
    void saveBinary(juce::MemoryBlock& dest) const;
    std::optional<juce::String> restoreBase64(const juce::String& encoded);

    // The refusals counted since the last call, taken out; the monitor logs them.
    LaneMidiErrorCounts takeMidiErrorCounts() noexcept;
    // The counters start from nothing (a lane out of use).
    void clearMidiErrorCounts() noexcept;

private:
    Lane& lane;
    LaneAudio& audio;
};

} // namespace kestrova::tamberlin
