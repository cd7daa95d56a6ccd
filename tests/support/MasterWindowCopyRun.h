#pragma once

// One whole pattern copy through the plug-in's real master window, as a user makes it: lanes 1
// to 3 are a BeatStep Pro group routed to a simulated BeatStep Pro, lane 4 an Analog Rytm lane
// whose worker reads a simulated Rytm; slot A03 with its trigs was read from the device and has a
// cue at bar 5. The user selects the Rytm lane on the overview, opens the cue's menu on the
// overview's timeline, chooses "Copy pattern to" and the DRUM row, looks at the copy window's
// preview, changes a mapping row through its box, and presses Copy to BSP; the BeatStep Pro
// worker then reads the slot afresh, backs it up, writes, stores and verifies it against the
// simulator, and the window adds the cue.
//
// The window is at its default size on the desktop (a box's menu needs a window with the focus),
// inside this component, which the screenshots take. Menus of the window go through the test
// menu presenter; every folder a worker could touch is inside a fresh temporary folder; Live is
// not running, and the run begins once the window has found that out. Steps that do not happen
// throw std::runtime_error naming the step, so that the tests and the screenshot writer share
// them. Message thread.

#include "engine/PluginProcessor.h"
#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentLibrary.h"
#include "platform/UserFolders.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/ComboBoxClicks.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "tests/transfer/RytmFixtures.h"
#include "transfer/bsp/BspPortLease.h"
#include "ui/lane/Editor.h"
#include "ui/look/Palette.h"
#include "ui/master/MasterEditor.h"
#include "ui/master/TimelineGeometry.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

class MasterWindowCopyRun : public juce::Component
{
public:
    static constexpr int seq1Lane = 0, drumLane = 2, rytmLane = 3;
    static constexpr int sourceSlot = 2; // A03, its cue at bar 5
    static constexpr int drumItem = 2000 + drumLane;
    static constexpr const char* sourceName = "Verse groove";

    explicit MasterWindowCopyRun(InProcessMidi& midi)
    {
        plugin = std::make_unique<Processor>();
        plugin->prepareToPlay(48000.0, 512);
        auto& master = plugin->master();

        bspPorts.declare(midi);
        bspDevice = std::make_unique<BspSimulator>(midi, bspPorts);
        if (master.addLane(9) != seq1Lane || master.addSingleLane(0) != rytmLane)
            throw std::runtime_error("The lanes were not added where the run expects them.");
        lane(seq1Lane).setRouting(true, bspPorts.output);
        // Quick settling, and replies given the time a loaded machine may take: the run waits
        // for no reply that does not come.
        auto bspTiming = quickBspTiming();
        bspTiming.replyTimeoutMs = 3000.0;
        for (int index = seq1Lane; index <= drumLane; ++index)
            EngineHooks::bspLane(lane(index)).transfer().setTiming(bspTiming);
        lane(drumLane).commands().setArrangement("0 A02\n");

        midi.addInput(rytmInput, "Copy Rytm", "copy-rytm-" + rytmTag);
        midi.addOutput(rytmOutput, "Copy Rytm", "copy-rytm-" + rytmTag);
        rytmDevice = std::make_unique<RytmSimulator>(midi, rytmOutput, rytmInput, 0);
        rytmDevice->setSlot(sourceSlot, groove());
        auto& rytm = lane(rytmLane);
        rytm.rytmStore().rytmTransfer().setTiming(quickTiming(3000.0));
        rytm.rytmStore().saveNativeSettings(rytmInput, rytmOutput, 0);
        if (!rytm.rytmStore().rytmTransfer().selectPorts(rytmInput, rytmOutput, false) ||
            !rytm.rytmStore().rytmTransfer().read(sourceSlot, 0, false) ||
            !pumpUntil(
                [&] {
                    return !rytm.rytmStore().rytmTransfer().busy() &&
                           rytm.rytmStore().nativePatterns().count(sourceSlot);
                },
                10000))
            throw std::runtime_error("The Rytm lane did not read slot A03 from the device.");
        rytm.rytmStore().setPatternNames(juce::String(R"({"A03": ")") + sourceName + "\"}");
        rytm.commands().setArrangement("0 A01\n16 A03\n");

        // The bridge gives up on Live after half a second: nothing here listens for it.
        window =
            std::make_unique<MasterEditor>(*plugin, InstrumentLibrary(folder.getChildFile("library")), seams.services,
                                           LiveBridge::Timing{.replyTimeoutMs = 500.0, .waitSliceMs = 10});
        if (window->getWidth() != MasterEditor::defaultWidth || window->getHeight() != MasterEditor::defaultHeight)
            throw std::runtime_error("The master window did not open at its default size.");
        addAndMakeVisible(*window);
        setSize(window->getWidth(), window->getHeight());
        // The window's first track list, which the bridge's time limit ends as Live is not
        // running; its status line would otherwise replace the copy's in the middle of the run.
        if (!pumpUntil([&] { return window->live().state().lastTracksMs > 0.0; }, 15000))
            throw std::runtime_error("The master window's Live link did not give up on Live.");
    }

    ~MasterWindowCopyRun() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (isOnDesktop())
            removeFromDesktop();
        window.reset();
        rytmDevice.reset();
        bspDevice.reset();
        plugin.reset();
        juce::File(ProcessLease::lockPath(bspPorts.output)).deleteFile();
        folder.deleteRecursively();
    }

    // Under the window, which covers it: a desktop window that says it is opaque paints it all.
    void paint(juce::Graphics& g) override { g.fillAll(ui::backgroundColour); }

    void resized() override
    {
        if (window != nullptr)
            window->setBounds(getLocalBounds());
    }

    // The window on the desktop with the keyboard focus, as the host shows it.
    void showOnDesktop()
    {
        setOpaque(true);
        addToDesktop(0);
        setVisible(true);
        if (!focusWindowOf(*this))
            throw std::runtime_error("The master window did not get the keyboard focus.");
    }

    // A click on the Rytm row's title on the overview.
    void selectRytmLane()
    {
        auto& title = window->laneOverview().row(rytmLane).titleButton;
        click(title);
        if (window->selectedLane() != rytmLane || window->currentEditor() == nullptr)
            throw std::runtime_error("The click on the Rytm row did not select the Rytm lane.");
    }

    // A right-click on the A03 cue on the Rytm row's timeline; the cue menu is then open.
    void openCueMenu()
    {
        auto& overview = window->laneOverview();
        const auto at = cuePoint().toFloat();
        const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
        overview.mouseDown(mouseAt(overview, at, at, right));
        overview.mouseUp(mouseAt(overview, at, at));
        if (!seams.menus.hasOpenMenu())
            throw std::runtime_error("The right-click on the cue opened no menu.");
    }

    // Chooses the DRUM row in the open cue menu's "Copy pattern to".
    void chooseDrumRow() { seams.menus.choose(drumItem); }

    // Waits for the copy window that the choice opens once the drum MIDI map was read.
    PatternCopyView& waitForPreview()
    {
        if (!pumpUntil([&] { return copyWindowShown(); }, 15000))
            throw std::runtime_error("No copy window opened; the status line reads \"" +
                                     window->statusLabel.getText().toStdString() + "\".");
        if (view().rows.size() == 0)
            throw std::runtime_error("The copy window only explains: " + view().preview.getText().toStdString());
        return view();
    }

    // Chooses a destination for a source track through its row's box.
    void chooseMapping(std::size_t row, const juce::String& destination)
    {
        chooseWithClicks(view().rows.box(row), destination);
    }

    // A click on the copy button; waits until the copy has ended and its result was handled.
    void copyAndWait()
    {
        auto& button = view().copyButton;
        if (!button.isEnabled())
            throw std::runtime_error("The copy button is disabled: " + view().preview.getText().toStdString());
        click(button);
        if (!pumpUntil([&] { return !view().busy() && !lane(seq1Lane).status().bspTransferBusy; }, 30000) ||
            !pumpPostedMessages())
            throw std::runtime_error("The copy did not end.");
        window->timerCallback();
    }

    // The copy window of the A03 cue into the DRUM row, reached as the user reaches it.
    PatternCopyView& openCopyWindow()
    {
        showOnDesktop();
        selectRytmLane();
        openCueMenu();
        chooseDrumRow();
        return waitForPreview();
    }

    // Moves a row onto the first DRUM track that no row is mapped to, through its box; returns
    // that track.
    int moveToFreeTrack(std::size_t row)
    {
        const auto mapping = view().mapping();
        int free = 0;
        while (std::find(mapping.begin(), mapping.end(), free) != mapping.end())
            ++free;
        auto& box = view().rows.box(row);
        chooseMapping(row, box.getItemText(box.indexOfItemId(free + 2)));
        return free;
    }

    bool copyWindowShown() const
    {
        const auto* dialog = window->patternCopies().patternCopyDialog();
        return dialog != nullptr && dialog->isVisible();
    }
    PatternCopyView& view() { return window->patternCopies().patternCopyDialog()->view(); }

    Lane& lane(int index) { return plugin->master().lane(index); }
    MasterEditor& editor() { return *window; }
    BspSimulator& bsp() { return *bspDevice; }
    // Where the BeatStep Pro worker keeps its backups.
    static juce::File bspBackups() { return userDataFolder().getChildFile("Backups").getChildFile("BSP"); }

    static NativePattern groove() { return NativePattern::decode(threeTrackGroove().encode(-1)); }

    TestServices seams;

private:
    // A left click in the middle of a button, as the framework delivers it to the button.
    static void click(juce::Component& button)
    {
        const auto centre = button.getLocalBounds().toFloat().getCentre();
        button.mouseDown(mouseAt(button, centre, centre, juce::ModifierKeys::leftButtonModifier));
        button.mouseUp(mouseAt(button, centre, centre));
    }

    // A point on the A03 cue's box on the Rytm row, in the overview's coordinates.
    juce::Point<int> cuePoint()
    {
        auto& overview = window->laneOverview();
        const auto& view = window->sharedTimeline();
        const TimelineGeometry geometry(overview.getWidth(), view.viewStartBar, view.viewEndBar,
                                        lane(0).status().barLength);
        int row = 0;
        for (int index = 0; index < rytmLane; ++index)
            row += plugin->master().laneInUse(index) ? 1 : 0;
        const auto arrangement = lane(rytmLane).arrangement().parsedArrangement();
        const auto box = geometry.cueHandle(arrangement, 1, TimelineGeometry::rowTop(row),
                                            [](int) { return std::optional<double>(); });
        // Near the box's left end: a box reaches as far as its pattern's cycle where that is
        // known, which the overview asks of the lane.
        const juce::Point<int> point(box.getX() + 8, box.getCentreY());
        if (box.isEmpty() || overview.cursorAt(point) != grabCursor)
            throw std::runtime_error("The A03 cue is not on the overview's timeline.");
        return point;
    }

    // Port ids of this run's Rytm: a backend outlives the runs made on it.
    const juce::String rytmTag = juce::Uuid().toString().substring(0, 8);
    const juce::String rytmInput = "copy-rytm-in-" + rytmTag;
    const juce::String rytmOutput = "copy-rytm-out-" + rytmTag;

    juce::File folder = uniqueTemporaryFolder("master-window-copy");
    ScopedVariable home{"HOME", folder.getChildFile("home").getFullPathName().toRawUTF8()};
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    ScopedVariable rytmBackups{"KESTROVA_BACKUPS_DIR",
                               folder.getChildFile("rytm-backups").getFullPathName().toRawUTF8()};
    BspPorts bspPorts = uniqueBspPorts();
    std::unique_ptr<Processor> plugin;
    std::unique_ptr<BspSimulator> bspDevice;
    std::unique_ptr<RytmSimulator> rytmDevice;
    std::unique_ptr<MasterEditor> window;
};

} // namespace kestrova::tamberlin::test
