/*
 * Turns a lane's state into the wording and enabled states its editor shows for each instrument
 * family, then writes them to the controls. instrumentStatusFacts gathers the inputs, and Terms
 * reduces them to yes or no answers that the families share. The family functions return an
 * InstrumentStatusChange in which an unset member means leave the control alone, and then() lays a
 * later family over an earlier one. Only the applyChange overloads touch components. The caller
 * fills busy, bspMessage and configMessage after gathering the facts and before asking for texts,
 * because they feed both enabling and wording.
 */
#include "ui/lane/InstrumentStatusTexts.h"

#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneTexts.h"
#include "ui/lane/LanePorts.h"
#include "ui/look/Palette.h"

namespace kestrova::tamberlin
{
namespace
{
// The terms of the editor's refresh, taken from the facts.
struct Terms
{
    // A clock group counts as direct whatever the lane's own routing flag says; outside a group it
    // takes a hardware profile with directRouting set. A port that reports ready still counts as
    // not ready when the lane is in a group whose output is owned elsewhere, while outside a group
    // that ownership flag is ignored. A negative hostPosition is how the snapshot says the host is
    // stopped, so position 0.0 already counts as playing.
    explicit Terms(const InstrumentStatusFacts& facts)
        : status(facts.status), profile(facts.profile), stopped(status.hostPosition < 0.0),
          inGroup(status.clockGroupSize > 0), transportOnly(profile.transportOnly()),
          sendsDirect(inGroup || (profile.hardware() && status.directRouting)), delayed(status.delayedStart),
          outputReady(status.hardwarePortStatus == DirectMidiOutput::ready &&
                      !(inGroup && status.outputOwnedElsewhere)),
          idle(stopped && !facts.busy)
    {
    }

    // Playing past the bar before the song's Stop cue.
    bool pastStopCue() const
    {
        // Bars count from 1 and a stopBar of 0 means no cue. With stopBar 5 and barLength 4 the
        // limit is (5 - 1) * 4 = 16, so position 15.9 gives false and 16 gives true.
        return !stopped && status.stopBar > 0 && (status.stopBar - 1) * status.barLength <= status.hostPosition;
    }

    // References into the facts, so a Terms must not outlive them. Members are initialised in the
    // order they are declared here, not in the order of the initialiser list: status and profile
    // have to stay first, and stopped, inGroup and transportOnly before the members computed from
    // them.
    const LaneStatus& status;
    const InstrumentProfile& profile;
    const bool stopped;
    const bool inGroup;
    const bool transportOnly;
    const bool sendsDirect;
    const bool delayed;
    const bool outputReady;
    const bool idle;
};

// The length is passed along with the data, so the name need not end in a null character.
juce::String statusDisplayName(const InstrumentProfile& profile)
{
    return juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size()));
}

// An unset later value can't clear an earlier one; it only leaves it in place. A later value that
// is set but holds an empty string or false does replace it.
template <typename T> void take(std::optional<T>& into, const std::optional<T>& later)
{
    if (later.has_value())
        into = later;
}

// The inner calls pass optionals and so pick the template above. A field added to LabelChange
// needs its own line here, or merging loses the later value.
void take(LabelChange& into, const LabelChange& later)
{
    take(into.text, later.text);
    take(into.tooltip, later.tooltip);
    take(into.colour, later.colour);
}

// The same holds for ControlChange: a field without a line here keeps the earlier family's value.
void take(ControlChange& into, const ControlChange& later)
{
    take(into.enabled, later.enabled);
    take(into.title, later.title);
    take(into.tooltip, later.tooltip);
    take(into.selectedId, later.selectedId);
}

// The first matching line wins, so the order is the priority. A lane without cues says so even
// while the host is stopped, and a missing Start cue is reported before any playback state.
juce::String softwareCompactLine(const InstrumentStatusFacts& facts, const Terms& terms)
{
    const auto& status = facts.status;
    if (status.cueCount == 0)
        return "No variation cues | Add cues or read Live variation clips";
    if (terms.delayed && status.startBar == 0)
        return "Waiting | Add a Start cue";
    // Asked before transportStarted, so that once the song has reached its Stop cue the line says
    // stopped even if the snapshot still has the transport as started.
    if (terms.pastStopCue())
        return "Stopped at song Stop cue | Live continues";
    if (!terms.stopped && status.transportStarted)
        return "Native sequencer: start submitted | Variation cues follow Live";
    if (!terms.stopped)
        return "Waiting | Native sequencer starts at the song cue";
    // Reached only with the host stopped, as both tests above cover the playing states.
    return statusDisplayName(facts.profile) + " | Stopped | Output via Live; instrument response unverified";
}

// The wording about start mode depends only on delayed start; the compact line is chosen last from
// the port and playback state.
InstrumentStatusChange transportOnlyTexts(const InstrumentStatusFacts& facts, const Terms& terms)
{
    const auto& status = facts.status;
    InstrumentStatusChange change;
    change.startModeBox.title = "When the SQ-1 starts";
    change.startModeBox.tooltip = "Play with Live, or wait for a Start cue.";
    change.startModeNoteLabel.text =
        terms.delayed
            ? "Live plays the intro. Place a Start cue on the SQ-1 lane to start its hardware sequence at that bar."
            : "Quillmarch starts the SQ-1 with Live. Add a Stop cue to end its sequence while Live keeps playing.";
    change.connectionSummaryLabel.text = "SQ-1 USB MIDI output | " + facts.routingStatus;
    change.preparationLabel.text = "Set the steps, step resolution and playback direction on the SQ-1.";
    change.syncStatusLabel.text = "Check playback on the SQ-1 to confirm it is receiving clock and transport.";
    change.compactStatusLabel.tooltip = "Open Status for connection and playback details.";

    // The tests run from what the user must settle first to plain waiting. Without a ready port
    // nothing else is worth reporting, and from the third test on the host is known to be playing.
    // A delayed lane with startBar 0 asks for a cue, whereas one with startBar 9 that has not
    // started falls through to the last line.
    if (!terms.outputReady)
        change.compactStatusLabel.text = "Choose SQ-1 CTRL in Setup > Connections";
    else if (terms.stopped)
        change.compactStatusLabel.text = "SQ-1 output ready | Start Live to send clock and transport";
    else if (status.transportStarted)
        change.compactStatusLabel.text = "SQ-1 transport queued | Hardware response unverified";
    else if (terms.delayed && status.startBar == 0)
        change.compactStatusLabel.text = "SQ-1 waiting | Set a Start cue";
    else if (terms.pastStopCue())
        change.compactStatusLabel.text = "SQ-1 stopped at song cue | Live continues";
    else
        change.compactStatusLabel.text = "SQ-1 waiting for Start cue";
    return change;
}

// The profile must have a custom definition, as it is dereferenced at once; instrumentFamilyTexts
// checks that before calling. The first half describes a lane on its own, and the second
// overwrites parts of it for a lane in a clock group.
InstrumentStatusChange definitionTexts(const InstrumentStatusFacts& facts, const Terms& terms)
{
    const auto& entry = *facts.profile.custom;
    const auto& status = facts.status;
    InstrumentStatusChange change;

    if (terms.sendsDirect)
        change.compactStatusLabel.text = facts.routingStatus;
    else
        change.compactStatusLabel.text = terms.stopped ? "Stopped | MIDI via Live" : "Following Live | MIDI via Live";
    change.startModeBox.title = "Instrument start";
    // The start mode is a choice only when the definition allows both ways of starting. With
    // startCueEntry true and hostEntry false the box stays disabled, still showing the mode in
    // force. It is also locked while the host plays.
    change.startModeBox.enabled = terms.stopped && entry.startCueEntry && entry.hostEntry;
    change.startModeBox.selectedId = terms.delayed ? 2 : 1;
    // These enable the two routing items one by one, so a definition that supports a single route
    // leaves the other visible but not selectable.
    change.routingViaLiveEnabled = entry.dawRoute;
    change.routingDirectEnabled = entry.directRoute;
    change.routingBox.selectedId = terms.sendsDirect ? 2 : 1;
    change.startModeNoteLabel.text =
        entry.startCueEntry
            ? "Use the Start marker for cued entry."
            : "Cues follow the Live timeline. Start the instrument with its own transport or sync source.";
    if (terms.sendsDirect)
        change.connectionSummaryLabel.text = facts.routingStatus;
    else
        change.connectionSummaryLabel.text =
            facts.secondaryLane ? "MIDI source: " + facts.lanePortName : juce::String("MIDI via plug-in output");
    change.preparationLabel.text = "Loaded JSON instrument definition";

    // A lane in a group has sendsDirect true, so the direct wording and routing id 2 set above
    // already hold. What follows locks or replaces what the group decides for all its lanes.
    if (!terms.inGroup)
        return change;

    // The link mode counts from 0 but a combo box reserves id 0 for no selection, so mode 0 is
    // item 1 and mode 2 is item 3.
    change.patternLinkBox.selectedId = status.bspPatternLink + 1;
    change.patternLinkBox.enabled = terms.stopped;
    change.routingBox.enabled = false;
    change.queueButton.enabled = false;
    change.sendNowButton.enabled = false;
    // Only the lane that owns the clock group may change the output, and only while stopped, since
    // the other lanes play through the same port.
    change.outputBox.enabled = terms.stopped && status.ownsClockGroup;
    change.refreshPortsButton.enabled = change.outputBox.enabled;
    // Replaces the compact line set above, with the most specific problem first. The plain routing
    // status shows only when there is no link warning, no foreign owner and no block.
    if (facts.bspPatternLinkWarning.isNotEmpty())
        change.compactStatusLabel.text = facts.bspPatternLinkWarning;
    else if (status.outputOwnedElsewhere)
        change.compactStatusLabel.text = "Shared MIDI output already in use";
    else if (status.clockGroupBlocked)
        change.compactStatusLabel.text = "Clock group blocked. Check channels and output, then stop Live.";
    else
        change.compactStatusLabel.text = facts.routingStatus;
    change.startModeNoteLabel.text = terms.delayed ? "Place a shared Start marker in the arranger."
                                                   : "All lanes follow the same clock and Start/Stop.";
    return change;
}

// Takes the link mode itself, not the combo box id, which is one higher. Mode 0 and any value not
// listed read as unlinked.
juce::String linkTooltip(int mode)
{
    switch (mode)
    {
    case 1:
        return "A cue on any BSP row selects the same pattern number on all three.";
    case 2:
        return "Move all three BSP pattern numbers by the same amount.";
    default:
        return "Each BSP row follows its own pattern cues.";
    }
}

// Problems come before playback states, so a blocked group is never shown as ready or queued. The
// ownership test stands before the port test because an output held elsewhere needs a different
// remedy from one that is not connected.
juce::String bspCompactLine(const InstrumentStatusFacts& facts, const Terms& terms)
{
    const auto& status = facts.status;
    if (facts.bspPatternLinkWarning.isNotEmpty())
        return "BSP linking blocked | " + facts.bspPatternLinkWarning;
    if (status.outputOwnedElsewhere)
        return "BSP OUTPUT IN USE by another Quillmarch group / instance - choose a dedicated output";
    if (status.hardwarePortStatus != DirectMidiOutput::ready)
        return "BSP disconnected | Choose the regular BSP output in Connections";
    if (status.clockGroupBlocked)
        return "BSP STOPPED / channel conflict or output failure. Stop Live, check three distinct receive channels "
               "and reconnect.";
    // The host being stopped outranks transportStarted, so a start left set in the snapshot is not
    // reported as queued while nothing plays.
    if (terms.stopped)
        return "BSP shared output ready | Read and Write BSP in Pattern Editor";
    if (status.transportStarted)
        return "BSP Start/clock queued | Shared by all three sequencers";
    return "BSP stopped / waiting for shared Start cue";
}

// The three rows share one transport and output, so routing, queueing and sending are switched off
// for the single lane, and what remains editable waits for the host to stop.
InstrumentStatusChange bspTexts(const InstrumentStatusFacts& facts, const Terms& terms)
{
    const auto& status = facts.status;
    const juce::Colour setupGrey{0xff9da3ab};
    InstrumentStatusChange change;

    change.destinationButton.text = "BSP setup";
    change.destinationButton.buttonColour = setupGrey.darker(0.7f);
    change.destinationButton.textColour = setupGrey;
    change.startModeBox.title = "When all three BSP sequencers start";
    change.startModeBox.tooltip = "Play with Live, or wait for a Start cue.";
    change.startModeBox.enabled = terms.stopped;
    change.routingBox.enabled = false;
    change.queueButton.enabled = false;
    change.sendNowButton.enabled = false;
    // A running transfer also locks the output, so the port can't be changed under it. The refresh
    // button follows the same rule.
    change.outputBox.enabled = terms.stopped && !status.bspTransferBusy;
    change.refreshPortsButton.enabled = change.outputBox.enabled;
    change.startModeNoteLabel.text =
        "Shared BSP transport: Start and Stop affect SEQ 1, SEQ 2 and DRUM together. Start when cued waits for the "
        "shared green Start marker; locating or looping into the region restarts at step 1.";
    change.patternLinkBox.selectedId = status.bspPatternLink + 1;
    change.patternLinkBox.enabled = terms.stopped;
    change.patternLinkBox.tooltip = linkTooltip(status.bspPatternLink);
    // A colour is set in both cases, so the line goes back to the normal text colour once the
    // warning is gone.
    change.compactStatusLabel.colour = facts.bspPatternLinkWarning.isNotEmpty() ? ui::stopColour : ui::textColour;
    change.compactStatusLabel.text = bspCompactLine(facts, terms);
    // The editor's latest message takes precedence; the draft summary shows only while that
    // message is empty.
    change.bspEditorStatus = facts.bspMessage.isNotEmpty() ? facts.bspMessage : facts.bspDraftSummary;
    change.importBspLengthsButton.enabled = terms.stopped;
    // The timing summary always stays on the first line, and a Setup message is added below it
    // instead of replacing it.
    change.bspLengthsLabel.text =
        facts.configMessage.isNotEmpty() ? facts.bspTimingSummary + "\n" + facts.configMessage : facts.bspTimingSummary;
    change.connectionSummaryLabel.text = "BSP shared output | " + facts.routingStatus;
    change.preparationLabel.text =
        "Patterns stay on the BSP. Each row's channel must match its receive channel. Pattern changes are sent at the "
        "cue; validate Wait to Load Pattern and Preset Link behavior.";
    change.syncStatusLabel.text = facts.bspTimingSummary;
    change.restStatusLabel.text = facts.bspTimingSummary;
    return change;
}

// Compares keys only, so other fields of the profile have no say in whether it counts as
// unresolved.
bool unresolved(const InstrumentProfile& profile)
{
    return profile.key == unresolvedProfile.key;
}

} // namespace

// The profile, routing status and group size come from the snapshot passed in, while secondaryLane
// and the other texts are read from the lane at the time of the call.
InstrumentStatusFacts instrumentStatusFacts(const Lane& lane, const LaneStatus& status)
{
    InstrumentStatusFacts facts;
    facts.status = status;
    facts.profile = profileAt(status.profileIndex);
    facts.secondaryLane = lane.status().secondaryLane;
    facts.lanePortName = lane.texts().lanePortName();
    facts.routingStatus = LanePorts::routingStatus(status);
    // Only the families that show them read the texts that take locks or build summaries.
    if (unresolved(facts.profile))
        facts.definitionProblem = lane.texts().definitionProblem();
    // Depends on the group and not on the profile, because definitionTexts shows the warning for
    // custom instruments in a group too.
    if (status.clockGroupSize > 0)
        facts.bspPatternLinkWarning = lane.bsp().bspPatternLinkWarning();
    if (facts.profile.bsp())
    {
        facts.bspTimingSummary = lane.bsp().bspTimingSummary();
        facts.bspDraftSummary = lane.bsp().bspDraftSummary();
    }
    return facts;
}

// Works on a copy, so neither operand changes and calls can be chained. A member added to
// InstrumentStatusChange needs a take() here, or a later family's value for it is dropped without
// notice.
InstrumentStatusChange InstrumentStatusChange::then(const InstrumentStatusChange& later) const
{
    auto merged = *this;
    take(merged.compactStatusLabel, later.compactStatusLabel);
    take(merged.startModeNoteLabel, later.startModeNoteLabel);
    take(merged.preparationLabel, later.preparationLabel);
    take(merged.connectionSummaryLabel, later.connectionSummaryLabel);
    take(merged.restStatusLabel, later.restStatusLabel);
    take(merged.syncStatusLabel, later.syncStatusLabel);
    take(merged.bspLengthsLabel, later.bspLengthsLabel);
    take(merged.startModeBox, later.startModeBox);
    take(merged.routingBox, later.routingBox);
    take(merged.routingViaLiveEnabled, later.routingViaLiveEnabled);
    take(merged.routingDirectEnabled, later.routingDirectEnabled);
    take(merged.outputBox, later.outputBox);
    take(merged.refreshPortsButton, later.refreshPortsButton);
    take(merged.queueButton, later.queueButton);
    take(merged.sendNowButton, later.sendNowButton);
    take(merged.patternLinkBox, later.patternLinkBox);
    take(merged.importBspLengthsButton, later.importBspLengthsButton);
    take(merged.readLiveCuesButton, later.readLiveCuesButton);
    // ButtonLook has no take() of its own, so its three parts are merged one at a time.
    take(merged.destinationButton.text, later.destinationButton.text);
    take(merged.destinationButton.buttonColour, later.destinationButton.buttonColour);
    take(merged.destinationButton.textColour, later.destinationButton.textColour);
    take(merged.bspEditorStatus, later.bspEditorStatus);
    return merged;
}

// Returns before building the terms for hardware, so a hardware lane gets a change with nothing
// set and keeps the texts it had.
InstrumentStatusChange softwareInstrumentTexts(const InstrumentStatusFacts& facts)
{
    InstrumentStatusChange change;
    if (facts.profile.hardware())
        return change;
    const Terms terms(facts);

    change.startModeNoteLabel.text =
        terms.delayed ? "Live runs the intro; the Start cue launches the loaded native variation at step 1. No start "
                        "cue means waiting."
                      : "The native sequencer starts with Live when an assigned variation is available. Cues select "
                        "variations at their exact timeline boundaries.";
    // Uses idle rather than stopped: the mode is also locked while the editor is busy, even with
    // the host stopped.
    change.startModeBox.enabled = terms.idle;
    change.compactStatusLabel.text = softwareCompactLine(facts, terms);
    change.preparationLabel.text =
        "Software variations use boundary-timed MIDI notes. Manual Rytm opening preparation is not used.";
    change.connectionSummaryLabel.text =
        facts.secondaryLane ? "Output: dedicated virtual MIDI input to a separately routed Roland track. The Live clip "
                              "bridge transfers data; it does not route playback."
                            : "Output: host MIDI to a separately routed Roland track. The Live clip bridge transfers "
                              "data; it does not route playback.";
    change.restStatusLabel.text = "Native variations only | Edit notes and load patterns in Roland";
    change.readLiveCuesButton.tooltip = "Replace this lane's cues with the selected Live track's cue clips.";
    return change;
}

// The families are not exclusive: a profile with a custom definition may also be transport-only or
// BSP. Each change is laid over the one before, so for a custom BSP profile bspTexts has the last
// word on the compact line, while routingDirectEnabled, which it leaves unset, keeps the
// definition's value.
InstrumentStatusChange instrumentFamilyTexts(const InstrumentStatusFacts& facts)
{
    const Terms terms(facts);
    InstrumentStatusChange change;
    if (terms.transportOnly)
        change = change.then(transportOnlyTexts(facts, terms));
    if (facts.profile.custom != nullptr)
        change = change.then(definitionTexts(facts, terms));
    else if (unresolved(facts.profile))
        change.compactStatusLabel.text = "Playback inactive | " + facts.definitionProblem;
    if (facts.profile.bsp())
        change = change.then(bspTexts(facts, terms));
    return change;
}

// For example, a lane with profileIndex 0 outside a group needs directRouting and delayedStart
// both set; with delayedStart off the answer is false. A group lane passes whatever its profile.
bool hardwareStopEditable(const InstrumentStatusFacts& facts)
{
    const Terms terms(facts);
    return terms.sendsDirect &&
           (terms.inGroup || terms.transportOnly || (facts.status.profileIndex == 0 && terms.delayed));
}

// No value tells the caller to keep the compact line it has, which an empty string would not.
std::optional<juce::String> lanePortLine(const InstrumentStatusFacts& facts)
{
    const Terms terms(facts);
    if (!facts.secondaryLane || terms.inGroup || terms.sendsDirect || terms.transportOnly)
        return std::nullopt;
    return statusDisplayName(facts.profile) + " | " + facts.lanePortName + " | " +
           (facts.status.lanePortStatus == DirectMidiOutput::ready ? "Port open; instrument response unverified"
                                                                   : "OUTPUT UNAVAILABLE - reload instance");
}

// Unset members are skipped, so the label keeps what it shows. The text is set without
// notification so that its listeners don't take the refresh for an edit.
void applyChange(const LabelChange& change, juce::Label& label)
{
    if (change.text.has_value())
        label.setText(*change.text, juce::dontSendNotification);
    if (change.tooltip.has_value())
        label.setTooltip(*change.tooltip);
    if (change.colour.has_value())
        label.setColour(juce::Label::textColourId, *change.colour);
}

// A button has no items, so a selectedId in the change has no effect here.
void applyChange(const ControlChange& change, juce::Button& button)
{
    if (change.enabled.has_value())
        button.setEnabled(*change.enabled);
    if (change.title.has_value())
        button.setTitle(*change.title);
    if (change.tooltip.has_value())
        button.setTooltip(*change.tooltip);
}

// The selection is made without notification; otherwise showing the current mode would run the
// box's change handler as if the user had picked it.
void applyChange(const ControlChange& change, juce::ComboBox& box)
{
    if (change.enabled.has_value())
        box.setEnabled(*change.enabled);
    if (change.title.has_value())
        box.setTitle(*change.title);
    if (change.tooltip.has_value())
        box.setTooltip(*change.tooltip);
    if (change.selectedId.has_value())
        box.setSelectedId(*change.selectedId, juce::dontSendNotification);
}

// The text colour is set for the button's untoggled state only; a toggled button takes its text
// colour from another id.
void applyChange(const ButtonLook& look, juce::TextButton& button)
{
    if (look.text.has_value())
        button.setButtonText(*look.text);
    if (look.buttonColour.has_value())
        button.setColour(juce::TextButton::buttonColourId, *look.buttonColour);
    if (look.textColour.has_value())
        button.setColour(juce::TextButton::textColourOffId, *look.textColour);
}

} // namespace kestrova::tamberlin
