#pragma once

#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/NoteLabel.h"
#include "ui/look/TextField.h"
#include "ui/views/DetailViewControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestrova::tamberlin
{

// The controls of the lane editor, grouped by where they sit. Each group builds its controls
// with their fixed texts, items, accessible titles, tooltips, fonts and colours; the editor adds
// them, binds their commands and decides which are visible. Controls are built once per editor.
// Message thread.

// The names of the six Setup sections, in section order (ids 1 to 6): the items of the section
// box and the texts of the section buttons.
const std::array<juce::String, 6>& setupSectionNames();

// The top bar: the page buttons, Help and the cross that hides the hosted editor.
struct PageControls
{
    explicit PageControls(const BrandLookAndFeel& look);

    DetailViewClose closeButton;
    juce::TextButton helpButton{"Help"};
    juce::TextButton arrangerButton{"Arranger"};
    juce::TextButton patternEditorButton{"Pattern Editor"};
    juce::TextButton setupButton{"Setup"};
};

// The compact status row and the three detail lines under "Status...".
struct StatusControls
{
    explicit StatusControls(const BrandLookAndFeel& look);

    juce::Label compactStatusLabel;
    juce::TextButton statusDetailsButton{"Status..."};
    juce::TextButton prepareButton{"Prepare playback"};
    juce::Label connectionSummaryLabel;
    juce::Label preparationLabel;
    juce::Label syncStatusLabel;
};

// The section selector of the Setup page: a box and a column of buttons over one table of names.
struct SetupNavigationControls
{
    explicit SetupNavigationControls(const BrandLookAndFeel& look);

    juce::ComboBox setupSectionBox;
    std::array<juce::TextButton, 6> sectionButtons;
    juce::Label sectionLabel;
};

// Setup > Playback and Setup > MIDI diagnostics: the three lane parameters, the start mode, the
// BeatStep Pro pattern link and the manual program requests.
struct PlaybackControls
{
    explicit PlaybackControls(const BrandLookAndFeel& look);

    juce::ComboBox patternLinkBox;
    juce::Slider channelSlider, programSlider, leadSlider;
    juce::Label channelLabel, programLabel, leadLabel;
    juce::Label cueStatusLabel;
    juce::TextButton queueButton{"Queue program"};
    juce::TextButton sendNowButton{"Send now"};
    juce::Label deliveryLabel;
    juce::ComboBox startModeBox;
    // Wrapped into its rows with a number kept beside the word before it ("bar 1").
    ui::NoteLabel startModeNoteLabel;
    // The Start bar of a delayed start; kept hidden, the arranger's Start marker setting it.
    juce::Slider startBarSlider;
};

// Setup > Connections: instrument, routing and output, the Rytm SysEx ports and pattern library,
// and the BeatStep Pro project lengths.
struct ConnectionControls
{
    explicit ConnectionControls(const BrandLookAndFeel& look);

    juce::TextButton importBspLengthsButton{"Import BSP project lengths"};
    juce::Label bspLengthsLabel;
    juce::ComboBox routingBox;
    juce::ComboBox outputBox;
    juce::TextButton refreshPortsButton{"Refresh ports"};
    juce::Label routingStatusLabel;
    juce::ComboBox instrumentBox;
    juce::ComboBox rytmInputBox;
    juce::ComboBox rytmOutputBox;
    juce::ComboBox rytmDeviceBox;
    juce::TextButton readLibraryButton{"Read library"};
    juce::TextButton refreshPatternButton{"Refresh pattern"};
    juce::TextButton cancelDiscoveryButton{"Cancel"};
    juce::Label libraryStatusLabel;
    juce::TextButton refreshRytmPortsButton{"Refresh ports"};
};

// Setup > Configurations: the lane's presets.
struct ConfigurationControls
{
    explicit ConfigurationControls(const BrandLookAndFeel& look);

    juce::TextButton updatePresetButton{"Update preset"};
    juce::TextButton revertPresetButton{"Revert"};
    juce::Label configStatusLabel;
    juce::ComboBox presetBox;
    ui::TextField presetNameEditor;
    ui::TextField setupNotesEditor;
    juce::TextButton saveConfigButton{"Save config"};
    juce::TextButton refreshConfigsButton{"Refresh configs"};
};

// The REST pattern: its shortcut and status on the Arranger page, and Setup > REST pattern.
struct RestControls
{
    explicit RestControls(const BrandLookAndFeel& look);

    juce::TextButton setUpRestButton{"Set up REST..."};
    juce::Label restNoteLabel;
    juce::ComboBox restSlotBox;
    juce::TextButton createRestButton{"Create REST in H16"};
    juce::TextButton checkRestButton{"Check REST"};
    juce::Label restStatusLabel;
};

// Setup > Restore backup.
struct BackupControls
{
    explicit BackupControls(const BrandLookAndFeel& look);

    juce::ComboBox backupSlotBox;
    juce::TextButton restoreBackupButton{"Restore backup to Rytm"};
    juce::ComboBox backupsBox;
    juce::Label restoreNoteLabel;
};

// The Pattern Editor page's tool row, audition row and the "Transfer..." fold-out.
struct PatternToolControls
{
    explicit PatternToolControls(const BrandLookAndFeel& look);

    juce::TextButton transferToolsButton{"Transfer..."};
    juce::TextButton backupsButton{"Backups..."};
    juce::TextButton auditionButton{"Audition"};
    juce::ComboBox auditionBarsBox;
    juce::Label auditionLabel;
    juce::TextButton undoEditButton{"Undo editor edit"};
    juce::Label transferNoteLabel;
    juce::TextButton readRytmButton{"Read Rytm"};
    juce::TextButton writeRytmButton{"Write Rytm"};
    juce::Label transferStatusLabel;
};

// The Arranger page's tool row and the Live tools of the two fold-outs.
struct LiveToolControls
{
    explicit LiveToolControls(const BrandLookAndFeel& look);

    juce::TextButton destinationButton;
    juce::TextButton liveClipToolsButton{"Live clips..."};
    juce::ComboBox liveTrackBox;
    juce::TextButton connectLiveButton{"Connect Live"};
    juce::TextButton readLiveCuesButton{"Read Live cues"};
    juce::TextButton exportLiveCuesButton{"Export Live cues"};
    juce::TextButton readLiveClipButton{"Read Live Clip"};
    juce::TextButton writeLiveClipButton{"Write Live Clip"};
    juce::TextButton newLiveClipButton{"New Live Clip"};
    juce::Label liveHintLabel;
};

// Every control of the lane editor.
struct EditorControls
{
    explicit EditorControls(const BrandLookAndFeel& look)
        : pages(look), status(look), navigation(look), playback(look), connections(look), configurations(look),
          rest(look), backups(look), patternTools(look), liveTools(look)
    {
    }

    PageControls pages;
    StatusControls status;
    SetupNavigationControls navigation;
    PlaybackControls playback;
    ConnectionControls connections;
    ConfigurationControls configurations;
    RestControls rest;
    BackupControls backups;
    PatternToolControls patternTools;
    LiveToolControls liveTools;
};

} // namespace kestrova::tamberlin
