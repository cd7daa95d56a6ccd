#pragma once

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneCount.h"
#include "instruments/InstrumentLibrary.h"
#include "ui/copy/MasterWindowState.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/help/AboutDialog.h"
#include "ui/help/SupportReportDialog.h"
#include "ui/look/AccentButton.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/look/Shortcuts.h"
#include "ui/master/ClickFocusKeeper.h"
#include "ui/master/HoverHints.h"
#include "ui/master/InstrumentChooser.h"
#include "ui/master/InstrumentLibraryModel.h"
#include "ui/master/LaneMenu.h"
#include "ui/master/LaneSetCommands.h"
#include "ui/master/LiveLink.h"
#include "ui/master/Overview.h"
#include "ui/seams/Services.h"
#include "ui/views/CuePropertiesStrip.h"
#include "ui/views/DetailViewControls.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kestrova::tamberlin
{

class Editor;

// The lane editors a master window has built, one per lane, each with the lane revision it was
// built for and whether the lane's default details were opened once in it. An entry whose
// revision differs from its lane's is stale and is rebuilt at the next selection. Message thread.
class LaneEditorCache
{
public:
    LaneEditorCache();
    ~LaneEditorCache();

    Editor* editor(int lane) const noexcept;
    // Whether the lane's entry exists and was built for the lane's current revision.
    bool current(int lane, int laneRevision) const noexcept;
    // Replaces the lane's entry (the old editor is deleted) and records the revision it is for.
    Editor& store(int lane, std::unique_ptr<Editor> editor, int laneRevision, bool detailsOpened);
    // Deletes the lane's entry.
    void forget(int lane);
    // Deletes every entry, lane 0 first.
    void clear();

    int revision(int lane) const noexcept { return revisions[static_cast<size_t>(lane)]; }
    bool detailsOpened(int lane) const noexcept { return opened[static_cast<size_t>(lane)]; }
    void markDetailsOpened(int lane) noexcept { opened[static_cast<size_t>(lane)] = true; }

    // Calls visit for every built editor, lane 0 first.
    template <typename Visit> void forEach(Visit&& visit) const
    {
        for (int lane = 0; lane < laneCount; ++lane)
            if (auto* e = editor(lane))
                visit(lane, *e);
    }

private:
    std::array<std::unique_ptr<Editor>, laneCount> editors;
    std::array<int, laneCount> revisions{};
    std::array<bool, laneCount> opened{};
};

// The plug-in's window: a header band (logo, song position, Live play and stop, About, Help),
// the command row (instrument chooser, Add lane, Options), the status line with Cancel transfer,
// the selected cue's properties, the overview of every lane over the shared timeline with its
// scroll-and-zoom strip, and below a divider the selected lane's own editor. A 10 Hz tick keeps
// it current by polling the lanes; a tick that finds nothing changed touches no control. The view
// state (lower editor shown, its height, the selected lane) is kept in the master between
// openings. Message thread.
class MasterEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 850;
    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 800;
    static constexpr int maximumWidth = 1700;
    static constexpr int maximumHeight = 1200;

    // The window over the plug-in with the library folder and the desktop seams, which outlive it,
    // and the waits of its Live link's bridges (the bridge's own without them).
    MasterEditor(Processor& plugin, InstrumentLibrary library, const ui::Services& services,
                 std::optional<LiveBridge::Timing> liveTiming = std::nullopt);
    // The window as the plug-in opens it: the library's default folder and the framework's seams.
    explicit MasterEditor(Processor& plugin);
    ~MasterEditor() override;

    // The window's own keys: Command+Option+L (further modifiers are not looked at) toggles the
    // lower editor. Every other key is left to the components.
    enum KeyCommand : int
    {
        toggleLowerEditorKey = 1
    };
    static const ui::ShortcutTable& shortcuts();

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    // The 10 Hz refresh; also run once at construction and after every change of the chooser.
    void timerCallback() override;

    // Selects lane 0..7 and shows its editor below; refused while the selected lane is busy.
    void selectLane(int lane);
    // Selects the lowest lane in use, or clears the selection when there is none.
    void selectFirstLane();
    // Fills the cue strip from the selected lane's arranger.
    void syncCueProperties();
    // Whether the selected lane runs a transfer, a Live request, a discovery or an audition.
    bool selectedLaneBusy() const;
    // Shows or hides the lower editor, as the toggle below the overview does.
    void toggleDetails();
    // Deletes a lane's cached editor (its lane was removed); it leaves the lower area if shown.
    void forgetEditor(int lane);
    // Clears the selection and closes the lower editor.
    void clearSelection();
    // Opens the lane menu under the Options button.
    void openLaneMenu();
    void openAbout();
    void openSupport();
    void cancelTransfers();

    // The "Copy pattern to" flow bound into every hosted arranger (the window's pattern copies);
    // while one is empty the menus offer nothing and a choice does nothing.
    std::function<juce::PopupMenu(int lane)> copyMenu;
    std::function<void(int lane, int itemId)> openPatternCopy;

    // State others read.
    Master& master() noexcept { return processor; }
    int selectedLane() const noexcept { return selection; }
    bool detailsVisible() const noexcept { return showDetails; }
    int detailHeight() const noexcept { return dividerHeight; }
    Editor* currentEditor() const noexcept { return shownEditor; }
    Editor* cachedEditor(int lane) const noexcept { return editors.editor(lane); }
    const LaneEditorCache& editorCache() const noexcept { return editors; }
    SharedTimeline& sharedTimeline() noexcept { return timeline; }
    InstrumentLibraryModel& instrumentLibrary() noexcept { return libraryModel; }
    LiveLink& live() noexcept { return *liveLink; }
    LaneSetCommands& laneSetCommands() noexcept { return *laneCommands; }
    Overview& laneOverview() noexcept { return *overview; }
    PatternCopyFlows& patternCopies() noexcept { return *copies; }
    LaneMenu& laneMenu() noexcept { return *menu; }
    InstrumentChooser& instrumentChooser() noexcept { return *chooser; }
    AboutDialog* aboutWindow() const noexcept { return aboutDialog.get(); }
    SupportReportDialog* supportWindow() const noexcept { return supportDialog.get(); }
    // The lower editor's wanted height for the current editor's page and fold-outs.
    int wantedEditorHeight() const;
    // The inspector label of a lane: "Lane 2 / Elektron Analog Rytm".
    juce::String inspectorLabelFor(int lane) const;
    // The timeline's length in bars from every lane's cues (at least 64).
    double timelineBars();
    // Shows a result or refusal in the status line.
    void showStatus(const juce::String& text);

    // The controls, for the window's tests and the pieces that bind them.
    BrandLookAndFeel lookAndFeel;
    CuePropertiesStrip cueStrip;
    DetailViewToggle detailToggle;
    DetailViewDivider detailDivider;
    juce::ComboBox instrumentBox;
    juce::Label newLaneLabel;
    juce::Label emptyLanesLabel;
    juce::Label songPositionLabel;
    juce::TextButton cancelTransferButton{"Cancel transfer"};
    juce::TextButton optionsButton{"Options..."};
    // Teal with dark text while an instrument is chosen; plain while it cannot add one.
    ui::AccentButton addLaneButton{"Add lane", ui::accentColour, ui::backgroundColour};
    juce::TextButton removeLaneButton{"Remove lane"};
    juce::TextButton undoRemoveButton{"Undo remove"};
    juce::TextButton helpButton{"Help"};
    juce::TextButton refreshLiveButton{"Refresh Live"};
    juce::Label statusLabel;
    juce::Viewport overviewViewport;
    juce::Viewport detailViewport;
    TimelineNavigator navigator;
    LiveTransportButton playButton{true};
    LiveTransportButton stopButton{false};
    juce::TextButton aboutButton{"About"};

private:
    MasterEditor(Processor& plugin, InstrumentLibrary library, std::unique_ptr<ui::FrameworkServices> owned,
                 const ui::Services* services, std::optional<LiveBridge::Timing> liveTiming);

    // Construction (MasterEditor.cpp).
    void buildControls();
    void bindControls();
    void buildCommands();
    void buildOverview();
    void restoreView();

    // Selection and hosting (MasterSelection.cpp).
    Lane* usedLane(int lane) noexcept;
    const Lane* usedLane(int lane) const noexcept;
    bool laneBusy(Editor& editor) const;
    void bindEditor(Editor& editor, int lane);
    void applySharedView(Editor& editor);
    void reselectIfStale();
    void openCueDetails(int lane);
    void openDefaultDetails(int lane);
    void syncOverview();
    void detailDragStarted();
    void detailDragged(int dy);
    void helpClicked();
    void barEntered(const juce::String& text);
    void nameEntered(const juce::String& text);
    void patternChosen(int slot);
    void rangeChanged(double startBar, double lengthBars);
    void takeEditorOutOfView();

    // Refresh (MasterRefresh.cpp).
    void showSongPosition();
    void showTransfers();
    void enableControls();
    void sizeTimeline();
    // Lays the window out again when the lower editor's wanted height, or the height the shown
    // page's checklist needs, is no longer the one it was laid out for.
    void relayoutIfEditorHeightsChanged();

    // The cursor text under the overview, painted only while the lower editor is closed: its
    // area, the text the window paints now (none while open), and a repaint of its area when
    // that differs from what the window last asked to have painted there.
    juce::Rectangle<int> cursorTextArea() const;
    std::optional<juce::String> cursorText() const;
    void showCursorText();

    // Layout (MasterLayout.cpp).
    int presentLanes() const;
    void layoutDetails(juce::Rectangle<int> middle, int areaWidth);

    Processor& plugin;
    // The lanes; the framework's AudioProcessorEditor::processor, which this name hides, is plugin.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow-field"
#endif
    Master& processor;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    std::unique_ptr<ui::FrameworkServices> ownedServices;
    ui::Services services;
    std::unique_ptr<juce::Drawable> logo;
    LaneEditorCache editors;
    Editor* shownEditor = nullptr;
    int dividerHeight = 0;
    int detailDragStart = 0;
    InstrumentLibraryModel libraryModel;
    SharedTimeline timeline;
    int selection = -1;
    bool showDetails = false;
    int seenLayoutRevision = 0;
    int laidOutWantedHeight = -1;
    int laidOutChecklistHeight = -1; // what the shown page's checklist needed at the last layout
    std::optional<juce::String> shownCursorText;
    // The last arrangement text of each lane read for the timeline's length, and where its last
    // cue ends in quarter notes (-1 without cues): a text seen before is not parsed again.
    std::array<std::shared_ptr<const juce::String>, laneCount> measuredTexts;
    std::array<double, laneCount> lastCuePositions{};
    // The range last given to the navigator, which repaints whenever it is given one.
    std::array<double, 3> navigatorRange{-1.0, -1.0, -1.0};
    // The BeatStep Pro transfer whose progress the status line last showed: its lane and the
    // line. Once the transfer ends, a line still showing it gives way to the transfer's outcome.
    struct ShownTransfer
    {
        int lane = -1;
        juce::String line;
    };
    std::optional<ShownTransfer> shownTransfer;
    // Built once the window's controls are, so that its first request can show its status.
    std::unique_ptr<LiveLink> liveLink;
    std::unique_ptr<Overview> overview;
    std::unique_ptr<PatternCopyFlows> copies;
    std::unique_ptr<InstrumentChooser> chooser;
    std::unique_ptr<LaneSetCommands> laneCommands;
    std::unique_ptr<LaneMenu> menu;
    std::unique_ptr<AboutDialog> aboutDialog;
    std::unique_ptr<SupportReportDialog> supportDialog;
    ui::HoverHints hoverHints{*this};
    ui::ClickFocusKeeper clickFocus{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MasterEditor)
};

} // namespace kestrova::tamberlin
