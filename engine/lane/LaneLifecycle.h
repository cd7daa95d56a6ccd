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
class LaneArrangementText;
class LaneBsp;
class LaneNeighbours;
class LaneTexts;
class PatternDiscovery;
class RytmPatternStore;
struct LaneShared;
struct LaneSwitches;

// The lane set's hands on one lane: bringing it into use and out of it, ending its threads,
// making it part of a group, its saved state and the monitor's error counts. Built and owned by
// the lane; only the lane set, the master and the monitor reach it (Lane::lifecycle()), and the
// lane set builds the lane's audio side over what it shares with it.
//
// Every function runs on the message thread unless its comment says otherwise.
class LaneLifecycle
{
public:
    // The lane's operations that its lifecycle uses: its settings' publication for the audio
    // thread, the change of its profile, and its routing, routed as a lane in use or not.
    struct Hooks
    {
        std::function<void()> publishSettings;
        std::function<void(int)> takeProfile;
        std::function<void(bool direct, const juce::String& outputId, bool present)> route;
    };

    // The parts of its lane, which outlive it.
    struct Parts
    {
        Lane& lane;
        LaneNeighbours& neighbours;
        LaneShared& shared;
        LaneSwitches& switches;
        LaneTexts& texts;
        LaneArrangementText& arrangement;
        RytmPatternStore& store;
        PatternDiscovery& discovery;
        LaneBsp& bsp;
    };

    LaneLifecycle(Parts parts, Hooks hooks) noexcept;
    LaneLifecycle(const LaneLifecycle&) = delete;
    LaneLifecycle& operator=(const LaneLifecycle&) = delete;

    // What the lane shares with its audio side, for the LaneAudio built over it.
    LaneShared& sharedWithAudio() noexcept { return parts.shared; }

    // Restores the lane to the state of a lane just constructed, in use or not as its slot is.
    void resetToBlank();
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
    // Restores the lane from its saved state in the framework's binary form; why not, when it
    // holds no state of ours.
    std::optional<juce::String> restoreBinary(const void* data, size_t size, bool present);
    // The lifecycle of the lane's clock group's owner; its own for a lane of no group.
    const LaneLifecycle& groupOwner() const noexcept;

    const Parts parts;
    const Hooks hooks;
};

} // namespace kestrova::tamberlin
