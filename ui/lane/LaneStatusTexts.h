#pragma once

// The lane editor's status texts in the Analog Rytm's wording, and the terms its refresh reads
// them from. The refresh writes these first; the texts of the other instruments
// (InstrumentStatusTexts) replace some of them afterwards. Pure: they read only the terms given
// (any thread).

#include "engine/lane/LaneStatus.h"
#include "instruments/InstrumentProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin
{
class Lane;

// What one refresh knows of the lane, taken once at its start.
struct RefreshTerms
{
    LaneStatus status;
    InstrumentProfile profile = unresolvedProfile;
    double channel = 1.0;    // the raw "channel" parameter
    double lead = 0.0;       // the raw "lead" parameter, quarter notes
    int openingProgram = -1; // -1 when no cue opens the song
    double nowMs = 0.0;      // the lane's millisecond clock
    bool discoveryRunning = false;
    bool bridgeBusy = false;

    bool stopped() const noexcept { return status.hostPosition < 0.0; }
    bool inGroup() const noexcept { return status.clockGroupSize > 0; }
    bool transportOnly() const noexcept { return profile.transportOnly(); }
    bool sendsDirect() const noexcept { return inGroup() || (profile.hardware() && status.directRouting); }
    bool delayed() const noexcept { return status.delayedStart; }
    // A transfer, a discovery, the editor's Live bridge or an audition.
    bool busy() const noexcept;
    bool idle() const noexcept { return stopped() && !busy(); }
    bool outputReady() const noexcept;
    bool openingCueSent() const noexcept;
    bool preparationElapsed() const noexcept;
    bool atSongStart() const noexcept;
    // "queued to MIDI port" or "submitted to Live track".
    juce::String deliveryWord() const;

    // The terms of the lane now; bridgeBusy is the editor's to set. Message thread (the opening
    // program is read under the lane's arrangement lock).
    static RefreshTerms of(const Lane& lane);
};

// The line under "Prepare playback".
juce::String preparationText(const RefreshTerms& terms);

// The compact playback line of the top bar.
juce::String compactStatusText(const RefreshTerms& terms);

// "Rytm output: ..." with the route state line and whether Live's bridge answered.
juce::String connectionSummaryText(const juce::String& routingStatus, bool liveConnected);

// The note under the start mode box.
juce::String startModeNoteText(bool delayed);

// The MIDI diagnostics line of the last Program Change attempt.
juce::String deliveryText(const RefreshTerms& terms);

// The configuration line: the comparison base's name, whether the settings differ from it, and
// the section's last message.
juce::String configStatusText(const juce::String& loadedName, bool modified, const juce::String& message);

struct CueStatusLine
{
    juce::String text;
    juce::Colour colour;
};

// The cue status of the Playback section.
CueStatusLine cueStatusLine(const LaneStatus& status);

} // namespace kestrova::tamberlin
