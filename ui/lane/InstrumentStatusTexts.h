#pragma once

// The lane editor's status texts for the instruments other than the Analog Rytm. The editor's
// refresh first writes every text in the Rytm's wording; these functions give what replaces them
// for software instruments, transport-only instruments, instrument definitions, the unresolved
// profile and the BeatStep Pro rows, as plain values the refresh assigns. Pure: they read only
// the facts given (any thread).

#include "engine/lane/LaneStatus.h"
#include "instruments/InstrumentProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kestrova::tamberlin
{
class Lane;

// What the texts are made from: the lane's status snapshot and the few texts of the lane and the
// editor that a snapshot does not carry.
struct InstrumentStatusFacts
{
    LaneStatus status;
    InstrumentProfile profile = unresolvedProfile; // the profile of status.profileIndex
    bool secondaryLane = false;                    // lanes 2 to 8
    juce::String lanePortName;
    juce::String routingStatus; // LanePorts::routingStatus of the status
    juce::String definitionProblem;
    juce::String bspPatternLinkWarning;
    juce::String bspTimingSummary;
    juce::String bspDraftSummary;
    // The editor's: busy as its refresh counts it (transfers, discovery, its Live bridge, an
    // audition), and its last BeatStep Pro and Setup messages.
    bool busy = false;
    juce::String bspMessage;
    juce::String configMessage;
};

// The facts of the lane as they are now; the editor's fields are left at their defaults.
// Message thread (the lane's texts are copied under its locks).
InstrumentStatusFacts instrumentStatusFacts(const Lane& lane, const LaneStatus& status);

// What one family sets on a label; unset members stay as the refresh had them.
struct LabelChange
{
    std::optional<juce::String> text;
    std::optional<juce::String> tooltip;
    std::optional<juce::Colour> colour; // the label's text colour
};

// What one family sets on a control.
struct ControlChange
{
    std::optional<bool> enabled;
    std::optional<juce::String> title;
    std::optional<juce::String> tooltip;
    std::optional<int> selectedId; // combo boxes: selected without change notification
};

struct ButtonLook
{
    std::optional<juce::String> text;
    std::optional<juce::Colour> buttonColour;
    std::optional<juce::Colour> textColour;
};

// Every text and state the families may set, by the editor's control names. A later family's
// change overwrites an earlier one's (InstrumentStatusChange::then).
struct InstrumentStatusChange
{
    LabelChange compactStatusLabel;
    LabelChange startModeNoteLabel;
    LabelChange preparationLabel;
    LabelChange connectionSummaryLabel;
    LabelChange restStatusLabel;
    LabelChange syncStatusLabel;
    LabelChange bspLengthsLabel;
    ControlChange startModeBox;
    ControlChange routingBox;
    std::optional<bool> routingViaLiveEnabled; // routingBox item 1 "Via Live MIDI track"
    std::optional<bool> routingDirectEnabled;  // routingBox item 2 "Direct MIDI"
    ControlChange outputBox;
    ControlChange refreshPortsButton;
    ControlChange queueButton;
    ControlChange sendNowButton;
    ControlChange patternLinkBox;
    ControlChange importBspLengthsButton;
    ControlChange readLiveCuesButton;
    ButtonLook destinationButton;
    // The BeatStep Pro editor's status line; the refresh passes it to BspPatternEditor::setStatus
    // and refreshes the editor only while the editor is visible.
    std::optional<juce::String> bspEditorStatus;

    // This change with every member that later sets replaced by later's.
    InstrumentStatusChange then(const InstrumentStatusChange& later) const;
};

// Software instruments (a profile that is not hardware): what the refresh sets before its route
// state line and its queue and send enabling. Nothing for hardware profiles.
InstrumentStatusChange softwareInstrumentTexts(const InstrumentStatusFacts& facts);

// What the refresh sets after its queue and send enabling, family after family: transport-only
// instruments, instrument definitions (with their clock groups), the unresolved profile and the
// BeatStep Pro rows. Nothing for the Rytm and the software instruments of the built-in table.
InstrumentStatusChange instrumentFamilyTexts(const InstrumentStatusFacts& facts);

// Whether the arranger lets the user place a hardware Stop: the lane sends direct and is in a
// group, transport-only, or a Rytm with delayed start.
bool hardwareStopEditable(const InstrumentStatusFacts& facts);

// The compact line of a lane 2 to 8 that plays through its own lane port (no group, not direct,
// not transport-only), which replaces every family's compact line; none for other lanes.
std::optional<juce::String> lanePortLine(const InstrumentStatusFacts& facts);

// Sets what a change holds on the editor's controls (message thread).
void applyChange(const LabelChange& change, juce::Label& label);
void applyChange(const ControlChange& change, juce::Button& button);
void applyChange(const ControlChange& change, juce::ComboBox& box);
void applyChange(const ButtonLook& look, juce::TextButton& button);

} // namespace kestrova::tamberlin
