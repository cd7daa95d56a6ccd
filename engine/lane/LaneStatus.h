#pragma once

// The windows' port of one lane: LaneStatus, one immutable snapshot of what the 10 Hz and 12 Hz
// refreshes read, and LaneCommands, every write a window makes of the lane's settings, its
// requests and its arrangement. The texts, the pattern edits and the BeatStep Pro draft and
// transfers have role objects of their own (engine/lane/LaneRoles.h).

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
    // The lane's instrument profile (refusals in Lane::selectInstrument).
    void selectInstrument(int profileIndex);
    // A preset (refusals in Lane::applyConfiguration).
    void applyConfiguration(const Configuration& preset);
    // Direct hardware output with that id, or host routing; a group part forwards to its owner.
    void setRouting(bool direct, const juce::String& outputId);
    // Delayed start with its Start bar (clamped to 0..32768), on the lane or its group owner.
    void setDelayedStart(bool on, int bar);
    // The lane colour's palette row, -1 for the instrument's own; a row outside the palette gives
    // -1. Returns whether it changed.
    bool setLaneColourOverride(int row);
    // The REST slot is no longer known to hold a one-bar rest.
    void forgetRestVerification();
    // A manual cue and an immediate program change for the lane's next block (formats in
    // engine/timing/CueWords.h).
    void queueManualCue(std::uint32_t word);
    void queueSendNow(std::uint32_t word);
    // The arrangement text: 0 when it was installed for the audio thread, else the refused line
    // (or, for a lane of another profile than the Rytm, the first cue whose slot the profile
    // lacks). Does not tell the host.
    int setArrangement(const juce::String& text);
    // A pattern audition on the lane's hardware port; false when it does not start. Stopping
    // one that runs, nothing otherwise.
    bool audition(const PatternAudition& request);
    void stopAudition();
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
