#pragma once

// The windows' port of one lane: LaneStatus, one immutable snapshot of what the 10 Hz and 12 Hz
// refreshes read, and LaneCommands, the operations the windows call that are not the lane's
// instrument, arrangement or transfer operations.

#include "engine/DirectMidiOutput.h"
#include "engine/TimingTypes.h"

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

    // The host as the lane's last block saw it.
    double hostPosition = -1.0; // quarter notes, -1 while the host stands
    double hostPpq = 0.0;       // NaN before a block with usable timing
    double hostTempo = 120.0;
    double barLength = 4.0;

    // Sending.
    CueStatus cueStatus = CueStatus::noRequest;
    CueStatus lastSendStatus = CueStatus::noRequest; // of the last cue sent
    int cuesSent = 0;
    int lastCue = 0; // program | channel << 7
    double lastDirectDueMs = -1.0;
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
};

// The commands of a lane that the windows call (message thread). Each refusal throws
// std::runtime_error with its user sentence and leaves the lane as it was; every change tells
// the host that the state changed.
class LaneCommands
{
public:
    explicit LaneCommands(Lane& lane) noexcept : target(lane) {}

    // The lane row's activator and solo switch.
    void setEnabled(bool enabled);
    void setSolo(bool solo);
    // Prepare playback: the lane's next stopped block resends its opening program. Refused while
    // the host plays.
    void preparePlayback();
    // The group's pattern link (a BspLinkMode); refused for a mode the instrument cannot link in.
    void setPatternLink(int mode);
    // The Stop bar (0 none, 1 to 32768) of the lane or its group owner.
    void setSongStopBar(int bar);
    // The REST slot (0 to 127); refused outside it.
    void setRestSlot(int slot);
    // The lane's Live-track assignment: a JSON object as text, or empty for none; refused when
    // the text is neither.
    void setLiveTrackAssignment(const juce::String& json);
    // The BeatStep Pro editor's velocity height (30 to 300 pixels); refused outside it and for a
    // lane that is no BeatStep Pro row.
    void setBspVelocityHeight(int pixels);
    // The lane editor's page and Setup section to restore when it opens again.
    void setEditorView(int page, int setupSection);

private:
    Lane& target;
};

} // namespace kestrova::tamberlin
