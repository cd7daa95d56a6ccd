/*
 * Puts the lane editor's controls into their starting state. Button captions come from the member
 * initialisers in the header. The constructors then add titles, tooltips, fonts, colours and box
 * items through the small helpers below. The groups share no mutable state, so none depends on
 * another having been built first, and the look is read for fonts during construction without
 * being stored. The item ids given to the boxes here are what code reading a selection has to map
 * back to a slot, device, profile or bar count.
 */
#include "ui/lane/EditorControls.h"

#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "ui/look/Palette.h"

namespace kestrova::tamberlin
{
namespace
{
// Packed as alpha, red, green, blue: the leading ff makes the colour fully opaque.
const juce::Colour quietText(0xffb8c7d1);
// Pale red caption that sets apart the three buttons that overwrite a pattern on the instrument:
// create REST, restore backup and write Rytm.
const juce::Colour hardwareWriteText(0xffff9999);

// Leaving out the text gives an empty label, which suits status lines that have nothing to report
// yet. The text is set without a notification, so building a label triggers no change callback.
void label(juce::Label& target, const BrandLookAndFeel& look, float height, const juce::String& text = {})
{
    target.setFont(look.text(height));
    target.setText(text, juce::dontSendNotification);
    target.setColour(juce::Label::textColourId, ui::textColour);
}

// Sets the component name only. The visible text and the accessible title are separate properties
// and stay as they are.
void named(juce::Label& target, const juce::String& name)
{
    target.setName(name);
}

// Colours the normal, untoggled state as dark-on-accent. Both colours are set together because the
// caption uses the background colour and relies on the accent fill behind it to be readable.
void primary(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    button.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
}

void quiet(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, ui::panelColour);
    button.setColour(juce::TextButton::textColourOffId, quietText);
}

// Changes the caption colour alone and keeps whatever fill the button has. Calling primary or
// quiet afterwards would overwrite the warning colour, so this has to come last on a button that
// uses both.
void writesHardware(juce::TextButton& button)
{
    button.setColour(juce::TextButton::textColourOffId, hardwareWriteText);
}

// The title is assigned even when empty, while an empty tooltip is skipped and leaves any earlier
// one in place. Callers pass {} as the title when only the tooltip matters; a JUCE button without
// a title is announced by its caption.
void titled(juce::Component& component, const juce::String& title, const juce::String& tooltip = {})
{
    component.setTitle(title);
    // Component itself has no tooltip setter, so the cast looks for the mixin that does. A
    // component lacking it still gets its title, and the tooltip is dropped silently.
    if (tooltip.isNotEmpty())
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&component))
            client->setTooltip(tooltip);
}
} // namespace

// The table is built on the first call and lives until the program exits, so the returned
// reference can be kept. Its order fixes the section ids, and its size must match the button array
// in SetupNavigationControls, which is indexed by the same positions.
const std::array<juce::String, 6>& setupSectionNames()
{
    static const std::array<juce::String, 6> names{"Playback",     "Connections",    "Configurations",
                                                   "REST pattern", "Restore backup", "MIDI diagnostics"};
    return names;
}

PageControls::PageControls(const BrandLookAndFeel&)
{
    titled(helpButton, "Help", "Search task instructions for this instrument. No MIDI is sent.");
    quiet(helpButton);
    titled(setupButton, "Setup");
}

StatusControls::StatusControls(const BrandLookAndFeel& look)
{
    // No text is passed for the labels of this group, so all four start out blank.
    label(compactStatusLabel, look, 13.0f);
    named(compactStatusLabel, "Compact playback status");
    titled(statusDetailsButton, "Playback status details");
    quiet(statusDetailsButton);
    titled(prepareButton, "Prepare playback",
           "Resend the opening pattern while Live is stopped. Wait for preparation time before pressing Live Play. "
           "Does not start either transport.");
    primary(prepareButton);
    label(connectionSummaryLabel, look, 13.0f);
    named(connectionSummaryLabel, "Connection summary");
    label(preparationLabel, look, 13.0f);
    named(preparationLabel, "Playback preparation status");
    label(syncStatusLabel, look, 13.0f);
    named(syncStatusLabel, "External sync status");
}

SetupNavigationControls::SetupNavigationControls(const BrandLookAndFeel& look)
{
    setupSectionBox.setTitle("Setup section");
    const auto& names = setupSectionNames();
    // One pass fills the box and the buttons so that they cannot drift apart. Ids are the index
    // plus one because JUCE reserves id 0 for "nothing selected": index 0, "Playback", gets id 1
    // and index 5, "MIDI diagnostics", gets id 6.
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
    {
        setupSectionBox.addItem(names[static_cast<size_t>(i)], i + 1);
        auto& button = sectionButtons[static_cast<size_t>(i)];
        button.setButtonText(names[static_cast<size_t>(i)]);
        // The "Setup: " prefix gives a screen reader the context that the short caption gets from
        // its place on the page.
        button.setTitle("Setup: " + names[static_cast<size_t>(i)]);
    }
    // Selects "Playback" without firing the box's change callback. The section label below is
    // still blank at this point, so selecting here does not fill it.
    setupSectionBox.setSelectedId(1, juce::dontSendNotification);
    label(sectionLabel, look, 20.0f);
}

PlaybackControls::PlaybackControls(const BrandLookAndFeel& look)
{
    // Ids 1 to 3 stand for off, absolute and relative. No item is selected here, so the box reads
    // as id 0 until a choice is set.
    patternLinkBox.addItem("Link: Off - independent changes", 1);
    patternLinkBox.addItem("Link: Absolute - same number", 2);
    patternLinkBox.addItem("Link: Relative - keep pattern spacing", 3);
    titled(patternLinkBox, "Pattern linking", "Choose whether BSP pattern cues change one sequencer or all three.");
    // The empty title leaves the slider without an accessible name of its own; only the tooltip is
    // added.
    titled(channelSlider, {}, "Match this to the hardware MIDI channel that receives pattern changes.");
    titled(leadSlider, {},
           "Send Rytm pattern changes early enough to catch the next change point. This does not align audio.");
    label(cueStatusLabel, look, 15.0f);
    titled(sendNowButton, "Send Program Change now",
           "Send the selected MIDI program immediately, without waiting for an arrangement cue. Does not start the "
           "Rytm.");
    label(deliveryLabel, look, 12.0f);
    named(deliveryLabel, "MIDI delivery status");
    startModeBox.addItem("Start with Ableton", 1);
    startModeBox.addItem("Start when cued", 2);
    titled(startModeBox, "When the Rytm starts", "Play with Live, or wait for a Start cue.");
    label(startModeNoteLabel, look, 15.0f);
    startModeNoteLabel.setMinimumHorizontalScale(1.0f); // wraps within its rows instead of squashing
    // The step of 1 keeps the value on whole bars, and the lower limit reflects that bars are
    // counted from 1, not 0.
    startBarSlider.setRange(1.0, 32768.0, 1.0);
    startBarSlider.setTitle("Start bar");
}

ConnectionControls::ConnectionControls(const BrandLookAndFeel& look)
{
    titled(importBspLengthsButton, "Import BSP project lengths",
           "Import pattern lengths from an MCC project file. This does not change the BSP.");
    label(bspLengthsLabel, look, 14.0f);
    bspLengthsLabel.setTitle("BSP pattern length provenance");
    // Anchors the text to the top, so a report of several lines grows downwards instead of being
    // centred vertically.
    bspLengthsLabel.setJustificationType(juce::Justification::topLeft);
    routingBox.addItem("Via Live MIDI track", 1);
    routingBox.addItem("Direct MIDI", 2);
    titled(routingBox, "MIDI routing",
           "Send pattern changes straight to the hardware, or through a separate MIDI track in Live.");
    // Shown while the box has no selection, which is how it starts: ports are not listed here.
    outputBox.setTextWhenNothingSelected("Choose a MIDI output");
    outputBox.setTitle("Direct MIDI output port");
    quiet(refreshPortsButton);
    label(routingStatusLabel, look, 13.0f);
    routingStatusLabel.setMinimumHorizontalScale(1.0f); // wraps within its rows instead of squashing
    // The id is the profile's index plus one, so reordering the profile table changes what a given
    // id means. The name is copied into a std::string to guarantee a terminating null, and that
    // temporary lives until the juce::String has taken its own copy. Decoding as UTF-8 keeps
    // accented characters intact.
    for (int index = 0; index < builtInProfileCount; ++index)
        instrumentBox.addItem(juce::String(juce::CharPointer_UTF8(
                                  std::string(instrumentProfiles[static_cast<size_t>(index)].name).c_str())),
                              index + 1);
    titled(instrumentBox, "Instrument profile",
           "Choose an instrument in an empty lane while stopped. Use one master lane per destination; existing "
           "musical data is never reinterpreted.");
    rytmInputBox.setTextWhenNothingSelected("Rytm MIDI input");
    titled(rytmInputBox, "Rytm SysEx input",
           "USB MIDI input receiving native Rytm pattern dumps. Keep Overbridge USB mode.");
    rytmOutputBox.setTextWhenNothingSelected("Rytm MIDI output");
    titled(rytmOutputBox, "Rytm SysEx output", "USB MIDI output sending native Rytm requests and writes.");
    // Device IDs run from 0 to 15 but item ids must not be 0, so they are shifted by one: "Device
    // ID 0" is item 1 and "Device ID 15" is item 16. Subtract one from the selected id to get the
    // device ID.
    for (int device = 0; device < 16; ++device)
        rytmDeviceBox.addItem("Device ID " + juce::String(device), device + 1);
    titled(rytmDeviceBox, "Rytm SysEx device ID",
           "Rytm SysEx device ID (0-15). This is separate from Program Change MIDI channel 16.");
    titled(readLibraryButton, "Read pattern library",
           "Read all 128 Rytm slots for native length, scale and change timing. Read only: does not replace local "
           "drafts or write hardware. Stop Live first.");
    titled(refreshPatternButton, "Refresh pattern length",
           "Refresh timing for the pattern currently selected in the arranger. Preserves local drafts and hardware.");
    // The caption is just "Cancel", so the title spells out what is being cancelled.
    titled(cancelDiscoveryButton, "Cancel pattern discovery");
    label(libraryStatusLabel, look, 12.0f);
    libraryStatusLabel.setTitle("Pattern library status");
    titled(refreshRytmPortsButton, {}, "Refresh connected MIDI input and output devices.");
    quiet(refreshRytmPortsButton);
}

ConfigurationControls::ConfigurationControls(const BrandLookAndFeel& look)
{
    titled(updatePresetButton, "Update configuration");
    titled(revertPresetButton, "Revert configuration");
    label(configStatusLabel, look, 13.0f);
    named(configStatusLabel, "Configuration status");
    titled(presetBox, "Configuration preset",
           "Reuse connection and playback settings between songs. Save the Live Set to keep your cues.");
    presetNameEditor.setTitle("Configuration name");
    // Limits typed names to 80 characters without restricting which characters may be used.
    presetNameEditor.setInputRestrictions(80);
    presetNameEditor.setFont(look.text(15.0f));
    presetNameEditor.setIndents(8, 8);
    setupNotesEditor.setTitle("Configuration setup notes");
    // The second flag turns on word wrap, so long notes stay within the width. Multi-line mode
    // alone does not make Return insert a line break; the next call does that.
    setupNotesEditor.setMultiLine(true, true);
    setupNotesEditor.setReturnKeyStartsNewLine(true);
    setupNotesEditor.setFont(look.text(15.0f));
    setupNotesEditor.setIndents(8, 8);
    titled(saveConfigButton, "Save configuration",
           "Save current settings under the name beside the preset selector. Saving the same name updates that "
           "preset, with a backup of its previous contents.");
    primary(saveConfigButton);
}

RestControls::RestControls(const BrandLookAndFeel& look)
{
    titled(setUpRestButton, "Set up REST");
    // Coloured directly because this shortcut should look like neither a primary nor a quiet
    // button: it has normal text on the line colour.
    setUpRestButton.setColour(juce::TextButton::buttonColourId, ui::lineColour);
    setUpRestButton.setColour(juce::TextButton::textColourOffId, ui::textColour);
    label(restNoteLabel, look, 13.0f);
    restNoteLabel.setMinimumHorizontalScale(1.0f); // wraps within its rows instead of squashing
    // Slots count from 0 and item ids from 1, so slot 0 is id 1. Nothing is preselected, unlike
    // the backup slot box.
    for (int slot = 0; slot < maxPatternSlots; ++slot)
        restSlotBox.addItem("REST: " + slotLabel(slot), slot + 1);
    restSlotBox.setTitle("REST pattern slot");
    titled(createRestButton, "Create REST pattern",
           "Replace the chosen hardware slot with a blank pattern. The original is backed up first.");
    writesHardware(createRestButton);
    titled(checkRestButton, "Read REST slot",
           "Read the reserved REST slot without writing. Enables Add REST if it is still a blank one-bar pattern.");
    label(restStatusLabel, look, 12.0f);
}

BackupControls::BackupControls(const BrandLookAndFeel& look)
{
    for (int slot = 0; slot < maxPatternSlots; ++slot)
        backupSlotBox.addItem(slotLabel(slot), slot + 1);
    // Starts on id 1, which is slot 0, so a destination is already selected before the user
    // touches the box. Anything acting on this box should subtract one to get the slot.
    backupSlotBox.setSelectedId(1, juce::dontSendNotification);
    backupSlotBox.setTitle("Backup destination slot");
    titled(restoreBackupButton, "Restore Rytm backup");
    writesHardware(restoreBackupButton);
    backupsBox.setTitle("Rytm pattern backups");
    label(restoreNoteLabel, look, 13.0f,
          "Restore writes the selected slot on the Rytm, backs up its current pattern, then verifies. Read that slot "
          "first.");
}

PatternToolControls::PatternToolControls(const BrandLookAndFeel& look)
{
    titled(transferToolsButton, "Pattern transfer tools");
    titled(backupsButton, "Open backup recovery");
    quiet(backupsButton);
    // Shared by the button and the label beside it, so hovering over either gives the same
    // explanation.
    const juce::String auditionTip =
        "Hear the stored Rytm pattern selected in the Pattern Editor. No pattern is written.";
    titled(auditionButton, "Audition stored Rytm pattern", auditionTip);
    // Here the item id is the bar count itself, not an index plus one: choosing "4 bars" yields id
    // 4. The ids are therefore 1, 2, 4 and 8 with gaps, and a new duration must be a unique,
    // nonzero number of bars.
    for (const int bars : {1, 2, 4, 8})
        auditionBarsBox.addItem(juce::String(bars) + (bars == 1 ? " bar" : " bars"), bars);
    auditionBarsBox.setSelectedId(1, juce::dontSendNotification);
    auditionBarsBox.setTitle("Audition duration");
    label(auditionLabel, look, 13.0f,
          "Audition: Overbridge Sync = NO SYNC | Live output Sync OFF | Rytm Clock + Transport Receive ON");
    auditionLabel.setTooltip(auditionTip);
    titled(undoEditButton, "Undo editor edit");
    quiet(undoEditButton);
    label(transferNoteLabel, look, 13.0f,
          "Rytm to Editor replaces the local draft (Undo available). Live clip to Editor also clears locks, "
          "conditions and FX trigs. Neither writes hardware.");
    titled(readRytmButton, {},
           "Read the selected stored Rytm pattern into the editor. Replaces this slot's local draft.");
    titled(writeRytmButton, {},
           "With Live stopped: check the Rytm has not changed, back up its pattern, write your draft and verify by "
           "reading it back.");
    // Reading only replaces the local draft, so of the two transfer buttons just this one carries
    // the hardware warning colour.
    writesHardware(writeRytmButton);
    label(transferStatusLabel, look, 13.0f);
    named(transferStatusLabel, "Native transfer status");
}

LiveToolControls::LiveToolControls(const BrandLookAndFeel& look)
{
    // The button has no caption in its declaration and gets none here, so until one is set only
    // this title identifies it.
    destinationButton.setTitle("Instrument destination");
    titled(liveClipToolsButton, "Live clip tools");
    liveTrackBox.setTextWhenNothingSelected("Connect Live, then choose a MIDI track");
    liveTrackBox.setTitle("Live MIDI track");
    titled(connectLiveButton, {},
           "Refresh MIDI tracks in the open Live Set using the included Control Surface bridge.");
    titled(readLiveCuesButton, {}, "Replace this lane's cues with the selected Live track's cue clips.");
    // The one accented button among the Live tools. The clip-writing buttons below keep the
    // default colours, since they change the Live Set and not the instrument.
    primary(readLiveCuesButton);
    titled(exportLiveCuesButton, {}, "Copy cues to a muted reference track in Live. Existing clips stay unchanged.");
    titled(readLiveClipButton, {},
           "Replace this local draft with notes from the selected Live clip. The Rytm stays unchanged.");
    titled(writeLiveClipButton, {},
           "Replace notes in the last imported Live clip. Stops if it changed externally. Uses one Live Undo step.");
    titled(newLiveClipButton, {},
           "Create a new MIDI clip on the chosen Live track at Live's current cursor. Existing clips are protected.");
    label(liveHintLabel, look, 13.0f,
          "Enable QuillmarchBridge as a Live Control Surface once, then Connect Live. No Max required.");
}

} // namespace kestrova::tamberlin
