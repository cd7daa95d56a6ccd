#pragma once

// The commands of a lane that the windows call: every write a window makes of the lane's
// settings, its requests and its arrangement.

#include "engine/lane/DirectMidiOutput.h"
#include "instruments/Configuration.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace kestrova::tamberlin
{
class Lane;
class LaneArrangementText;
class LaneNeighbours;
class LaneTexts;
struct LaneShared;
struct LaneSwitches;

// The commands of a lane that the windows call (message thread). Each refusal throws
// std::runtime_error with its user sentence and leaves the lane as it was; every change tells
// the host that the state changed.
//
// Built and owned by the lane; the commands of a clock group's settings act on the group's owner.
class LaneCommands
{
public:
    // publishSettings hands the lane's settings to its audio thread.
    LaneCommands(Lane& lane, LaneNeighbours& neighbours, LaneShared& shared, LaneSwitches& switches, LaneTexts& texts,
                 LaneArrangementText& arrangement, std::function<void()> publishSettings);
    LaneCommands(const LaneCommands&) = delete;
    LaneCommands& operator=(const LaneCommands&) = delete;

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
    // A preset: its instrument, routing, Rytm port settings, channel, lead, name, notes and
    // delayed start. Refused while Live plays or a Rytm transfer runs, and for a preset of another
    // custom instrument than the lane's.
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
    Lane& lane;
    LaneNeighbours& neighbours;
    LaneShared& shared;
    LaneSwitches& switches;
    LaneTexts& texts;
    LaneArrangementText& arrangement;
    const std::function<void()> publishSettings;

    // The commands of the lane's clock group's owner; its own for a lane of no group.
    LaneCommands& groupOwner() noexcept;
};

} // namespace kestrova::tamberlin
