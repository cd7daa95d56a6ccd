#pragma once

#include "engine/lane/Lane.h"
#include "instruments/Configuration.h"
#include "live/LiveBridge.h"
#include "ui/help/HelpView.h"
#include "ui/lane/EditorControls.h"
#include "ui/lane/ExternalSettingsChecklist.h"
#include "ui/lane/HiddenEditorClock.h"
#include "ui/lane/InstrumentStatusTexts.h"
#include "ui/lane/LanePorts.h"
#include "ui/lane/LaneStatusTexts.h"
#include "ui/lane/LiveClipTools.h"
#include "ui/lane/PresetCommands.h"
#include "ui/lane/RytmTransferTools.h"
#include "ui/lane/TimingDiscoveryPump.h"
#include "ui/lane/ViewWiring.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/seams/Services.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/BspPatternEditor.h"
#include "ui/views/PatternEditorView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova::tamberlin
{

// What decides which of the lane editor's controls an instrument shows, read from the lane.
struct InstrumentFacts
{
    int profileIndex = 0;
    bool rytm = false;          // profile 0
    bool bsp = false;           // one of the three BeatStep Pro rows
    bool transportOnly = false; // "sq1", or a definition part that takes only clock and transport
    bool hardware = false;
    const CustomProfileEntry* custom = nullptr; // a profile made from an instrument definition
    int clockGroupSize = 0;
    bool ownsClockGroup = false;
    bool directRouting = false;

    static InstrumentFacts of(const Lane& lane);
    bool operator==(const InstrumentFacts& other) const noexcept;
};

// Which fold-outs are open, whether help is shown, and the page. Lives as long as the editor;
// only the page (with the Setup section) is kept in the lane when the editor goes.
struct EditorNavigation
{
    int currentPage = 0;
    bool helpVisible = false;
    bool statusDetailsOpen = false;
    bool liveClipToolsOpen = false;
    bool transferToolsOpen = false;
};

// The editor of one lane, hosted in the master window's lower area: three pages (Arranger,
// Pattern Editor, Setup), the six sections of the Setup page, three fold-outs ("Status...",
// "Live clips...", "Transfer..."), the lane's views, the task help and the external settings
// checklist. It is always shown hosted: it paints the lane's label, shows its close button and
// keeps its arranger hidden, the master window's overview standing in for it. Pages, sections and
// fold-outs only change which controls are visible. Message thread.
class Editor : public juce::Component, public juce::Timer
{
public:
    enum Page : int
    {
        arrangerPage = 0,
        patternEditorPage = 1,
        setupPage = 2
    };

    enum SetupSection : int
    {
        playbackSection = 1,
        connectionsSection = 2,
        configurationsSection = 3,
        restPatternSection = 4,
        restoreBackupSection = 5,
        midiDiagnosticsSection = 6
    };

    static constexpr int defaultWidth = 1040;
    static constexpr int defaultHeight = 740;
    static constexpr int refreshHz = 12;

    // Builds every control and view over the lane, restores the page and section the lane's
    // previous editor was closed on, sizes itself and starts its refresh. The lane and the
    // services outlive the editor.
    Editor(Lane& lane, ui::Services& services);
    // Stores the page and section in the lane, stops a running audition and a pattern discovery,
    // and drops late Live replies.
    ~Editor() override;

    // Set by the master window; each is called only when set.
    std::function<void()> showDetailView; // the editor asks to be shown
    std::function<void()> hideDetailView; // the close button
    std::function<void()> onPageChanged;  // the end of every showPage

    // Applies the visibility rules of the page (falling back to what the instrument has), lays
    // out, repaints and tells onPageChanged.
    void showPage(int page);
    // The master window's label of the lane; its first non-empty value makes the editor hosted.
    void setInspectorLabel(const juce::String& label);
    // The master window's ways in: section 0 or below the lane's pattern details, above 0 that
    // Setup section.
    void openLaneDetails(int section);
    // Follows the arranger's selected cue with the pattern editors (Pattern Editor page only).
    void followSelectedCue();
    // Shows the task help on a topic id.
    void openHelp(const juce::String& topic);
    // The topic the Help button opens from where the editor is.
    juce::String helpTopic() const;
    // The context line of the help view.
    juce::String helpContext() const;
    // Carries out a help action code.
    void performHelpAction(int code);

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    // The 12 Hz refresh, also run at once after every command: brings every status text,
    // enabled state and view up to date with the lane, its workers and the host, and runs the
    // pattern-timing discovery. A control whose text or state is already right is not touched,
    // so a refresh that finds nothing changed repaints nothing. While the editor is hidden (a
    // master window keeps the editors of the lanes not selected), only the views and the
    // pattern-timing discovery are kept up, on the clock the hidden editors share instead of the
    // editor's own timer; the texts and states are brought up to date when it shows again.
    void timerCallback() override;
    void visibilityChanged() override;

    // Applies a configuration to the lane, then shows it in the controls; rebuilds the preset
    // list after a change of instrument. Throws the lane's refusal, with nothing changed.
    void applyProfileUI(const Configuration& configuration);

    // Where the lane's label is drawn.
    juce::Rectangle<int> inspectorLabelBounds() const;
    // The height at which the page, laid out at the editor's width, shows every item of its
    // external settings checklist without the list scrolling; 0 when the page shows no checklist.
    int heightShowingWholeChecklist() const;

    Lane& lane() noexcept { return processor; }
    const juce::String& inspectorLabel() const noexcept { return label; }
    int currentPage() const noexcept { return navigation.currentPage; }
    bool helpVisible() const noexcept { return navigation.helpVisible; }
    bool statusDetailsOpen() const noexcept { return navigation.statusDetailsOpen; }
    bool liveClipToolsOpen() const noexcept { return navigation.liveClipToolsOpen; }
    bool transferToolsOpen() const noexcept { return navigation.transferToolsOpen; }
    int selectedSection() const { return controlSet.navigation.setupSectionBox.getSelectedId(); }
    bool liveConnected() const noexcept { return clipTools != nullptr && clipTools->liveConnected(); }
    int shownProfileIndex() const noexcept { return shownProfile; }
    const Configuration& loadedConfiguration() const noexcept { return presetCommands->loadedConfiguration(); }
    // The Setup page's last action message, shown after the configuration status.
    const juce::String& configMessage() const noexcept { return viewWiring->configMessage(); }
    // The Rytm step editor's slot (0..127) and the chosen SysEx device id (0..15).
    int stepEditorSlot() const;
    int deviceId() const;

    EditorControls& controls() noexcept { return controlSet; }
    ArrangerView& arranger() noexcept { return arrangerView; }
    PatternEditorView& rytmPatternEditor() noexcept { return rytmGrid; }
    BspPatternEditor& bspPatternEditor() noexcept { return bspEditor; }
    HelpView& helpView() noexcept { return help; }
    ExternalSettingsChecklist& checklist() noexcept { return settingsChecklist; }
    LiveBridge& liveBridge() noexcept { return bridge; }
    ViewWiring& wiring() noexcept { return *viewWiring; }
    LanePorts& ports() noexcept { return lanePorts; }
    TimingDiscoveryPump& discoveryPump() noexcept { return *pump; }
    RytmTransferTools& rytmTools() noexcept { return *transferTools; }
    PresetCommands& presets() noexcept { return *presetCommands; }
    LiveClipTools& liveClipTools() noexcept { return *clipTools; }
    BrandLookAndFeel& look() noexcept { return lookAndFeel; }

private:
    // Construction steps.
    void addSetting(juce::Slider& slider, juce::Label& label, const juce::String& caption);
    void setupPlayback();
    void setupConnections();
    void setupViews();
    void setupTransfers();
    void setupUsability();
    void setupInstrumentUI();
    void setupHelp();
    void restoreSavedView();

    // Command bindings.
    void bindCommands();
    void bindTransferTools();
    void bindPresets();
    void bindLiveTools();
    void bindPlaybackControls();

    // Instrument and playback commands.
    void changeInstrument();
    void showDestination();
    void changeStartMode();
    void preparePlayback();
    void queueProgram();
    void sendProgramNow();
    void changeRouting();
    void changeOutput();
    void refreshOutputPorts();
    void changePatternLink();
    void changeNativePorts();
    bool openNativePorts(bool force);
    void showConfiguration(const Configuration& configuration);
    void showPresetList();
    void takeConfigMessage();

    // Layout (used only by resized).
    void place(juce::Rectangle<int> row, juce::Label& label, juce::Slider& slider) const;
    void nativePortBounds(juce::Rectangle<int>& area);
    void layoutSetup(juce::Rectangle<int> area);
    void layoutToolPages(juce::Rectangle<int> area);

    // Visibility steps of showPage.
    void showPageControls(int page, int section);
    void applyInstrumentRules(const InstrumentFacts& facts, int page, int section);
    void showBspPatternPage();
    void showHelpOnly(const InstrumentFacts& facts);
    void colourSelection(int page, int section);

    // Navigation.
    void bindNavigation();
    void selectSection(int section);
    void showBackups();
    void takeBackupSlot();
    void setUpRest();
    void pressHelp();
    void closeHelp();
    void selectBspPattern(int slot);

    // Refresh.
    void loadArrangement();
    void loadMarkers();
    void takeInstrument(const InstrumentFacts& facts);
    void rebuildPatternLinkBox(const InstrumentFacts& facts);
    void refreshExternalChecklist(const RefreshTerms& terms);
    // Returns whether the settings differ from the loaded configuration.
    bool refreshPlaybackTexts(const RefreshTerms& terms, InstrumentStatusChange& staged);
    void refreshEnabling(const RefreshTerms& terms, bool modified, InstrumentStatusChange& staged);
    void refreshInstrumentTexts(const RefreshTerms& terms, const InstrumentStatusChange& staged);
    void refreshBackupsWhenStale(const RefreshTerms& terms);

    // The lane outlives the editor.
    Lane& processor;
    ui::Services& services;
    BrandLookAndFeel lookAndFeel;
    juce::String label;
    EditorNavigation navigation;
    EditorControls controlSet{lookAndFeel};
    ExternalSettingsChecklist settingsChecklist;
    HelpView help;
    ArrangerView arrangerView;
    PatternEditorView rytmGrid;
    BspPatternEditor bspEditor;
    // Binds the views to the lane; built after them and gone before them.
    std::unique_ptr<ViewWiring> viewWiring;
    LanePorts lanePorts{processor};
    LiveBridge bridge;
    // The command classes behind the controls; built after the views and the bridge, gone
    // before them.
    std::unique_ptr<TimingDiscoveryPump> pump;
    std::unique_ptr<RytmTransferTools> transferTools;
    std::unique_ptr<PresetCommands> presetCommands;
    std::unique_ptr<LiveClipTools> clipTools;
    InstrumentFacts shownFacts;
    int shownProfile = -1;
    // Set once the editor has been hidden, cleared when it shows again.
    bool hidden = false;
    // Where the refresh runs while the editor is hidden.
    juce::SharedResourcePointer<HiddenEditorClock> hiddenClock;
    int seenStoreRevision = -1;
    // Whether the lane's settings differ from the loaded configuration, asked on every refresh.
    SettingsComparison settingsComparison;
    // The preparation line a refused Prepare playback was pressed over; the refusal stays shown
    // until the line changes.
    std::optional<juce::String> preparationRefusal;
    bool hosted = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> channelAttachment, programAttachment,
        leadAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};

} // namespace kestrova::tamberlin
