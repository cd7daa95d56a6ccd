#pragma once

// LaneStatus, the one immutable snapshot of a lane that the windows' 10 Hz and 12 Hz refreshes
// read. The lane's commands, texts and pattern edits and its BeatStep Pro side are objects of
// their own (engine/lane/LaneCommands.h, LaneTexts.h, LanePatterns.h, LaneBsp.h).

#include "engine/lane/DirectMidiOutput.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/Configuration.h"

#include <cstdint>

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin
{
class Lane;

// Every atomic and counter of a lane that a refresh reads, taken by Lane::status() in one call
// that reads atomics only: it locks nothing the audio thread takes, nor any other lock. Values of
// a clock group (start, stop and link, the hardware output's state) are the group owner's.
struct LaneStatus
{
    // The lane and its instrument.
    int profileIndex = 0;
    int laneRevision = 0;
    int patternStoreRevision = 0;
    bool enabled = true;
    bool solo = false;
    bool playingEnabled = true; // enabled, and soloed while any lane of the master is soloed
    int colourOverride = -1;
    bool secondaryLane = false; // one of lanes 2 to 8, which have a lane port of their own
    bool bsp = false;           // a BeatStep Pro row
    bool transportOnly = false; // the instrument takes transport and clock only
    int clockPart = 0;          // the lane's part of its clock group
    // The "channel", "program" and "lead" parameters' values, as a host may have automated them.
    double channel = 1.0;
    double program = 1.0;
    double lead = 1.0;

    // The host as the lane's last block saw it.
    double hostPosition = -1.0; // quarter notes, -1 while the host stands
    double hostPpq = 0.0;       // NaN before a block with usable timing
    double hostTempo = 120.0;
    double barLength = 4.0;
    bool hostRendersOffline = false; // the host's last audio callback

    // Sending.
    CueStatus cueStatus = CueStatus::noRequest;
    CueStatus lastSendStatus = CueStatus::noRequest; // of the last cue sent
    int cuesSent = 0;
    int lastCue = 0; // program | channel << 7
    double lastDirectDueMs = -1.0;
    double clockMs = 0.0; // the lane ports' clock when the status was taken
    bool transportStarted = false;
    bool startBlocked = false;
    bool clockGroupBlocked = false;
    std::uint32_t queuedCueWord = 0;
    std::uint32_t sendNowWord = 0;
    bool preparePlaybackPending = false;

    // Routing and ports (the hardware output's and the lane port's state; dispatched and canceled
    // counts).
    bool directRouting = false;
    bool outputOwnedElsewhere = false;
    DirectMidiOutput::PortStatus hardwarePortStatus = DirectMidiOutput::unselected;
    DirectMidiOutput::PortStatus lanePortStatus = DirectMidiOutput::unselected;
    int hardwareDispatched = 0;
    int hardwareCanceled = 0;
    bool auditionActive = false;

    // Start, stop, REST and the arrangement.
    bool delayedStart = false;
    int startBar = 0;
    int stopBar = 0;
    int restSlot = 127;
    bool restIsOneBar = false;
    int cueCount = 0;
    int arrangementEditCount = 0;

    // The clock group and the transfers.
    int bspGroup = 0;
    int clockGroupSize = 0;
    bool ownsClockGroup = false;
    int bspPatternLink = 0;
    bool rytmTransferBusy = false;
    bool bspTransferBusy = false;
    int transportResetCount = 0; // BeatStep Pro transfers that stopped this owner's transport
};

// The lane editor's page and Setup section to restore, saved with the lane.
struct LaneEditorView
{
    bool saved = false;
    int page = 1;
    int setupSection = 2;
};

} // namespace kestrova::tamberlin
