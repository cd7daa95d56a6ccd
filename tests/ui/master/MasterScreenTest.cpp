// What the master window really shows on the X server after each thing that changes it, against
// a full paint of the window in the same state: the demo song restored, the window at its default
// size on the desktop with the lower editor open or closed, the user acting through the server's
// pointer and keyboard, the host playing through the plug-in's audio side, Live answering from a
// script simulator. An area that differs was drawn anew in the window's state but never repainted
// on the screen.

#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/sim/LiveScriptSimulator.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/ComboBoxClicks.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ScreenTruth.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "transfer/bsp/BspPortLease.h"
#include "ui/master/LaneMenu.h"
#include "ui/master/Overview.h"
#include "ui/master/TimelineGeometry.h"
#include "ui/views/ArrangerView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::master_screen_test
{
namespace
{
constexpr const char* screenBridgeToken = "5c4ee9700d5c4ee9700d5c4ee9700d5c";

// The demo song as a host restores it from its saved project.
juce::MemoryBlock demoSongPluginState()
{
    juce::MemoryBlock hostState;
    if (!juce::File(QUILLMARCH_SOURCE_DIR).getChildFile("tools/demo-song.state").loadFileAsData(hostState))
        return {};
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock state;
    if (xml != nullptr)
        if (const auto* component = xml->getChildByName("IComponent"))
            state.fromBase64Encoding(component->getAllSubText());
    return state;
}

// One thing the user or the host does to the window, and what shows that it happened.
struct ScreenEvent
{
    const char* name;
    std::function<void()> act;
};

class MasterScreenDesktop : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        startLive();
        const auto song = demoSongPluginState();
        ASSERT_GT(song.getSize(), 0u) << "tools/demo-song.state";
        rig.rig->plugin->setStateInformation(song.getData(), static_cast<int>(song.getSize()));
        ASSERT_TRUE(rig.master().laneInUse(0) && rig.master().laneInUse(1)) << "the demo song's two lanes";
        rig.rig->stopped(0.0);

        auto& window = rig.open();
        ASSERT_EQ(window.getWidth(), MasterEditor::defaultWidth);
        ASSERT_EQ(window.getHeight(), MasterEditor::defaultHeight);
        if (window.detailsVisible() != GetParam())
            window.toggleDetails();
        window.setTopLeftPosition(24, 16);
        window.addToDesktop(0);
        window.setVisible(true);
        ASSERT_TRUE(focusWindowOf(window));
        ASSERT_TRUE(pumpUntil([&] { return window.live().state().lastTracksMs > 0.0; }, 8000)) << "Live's answer";
        tick();
        ASSERT_EQ(truth.staleAreas(window), "") << "the window as it opened";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (rig.window != nullptr && rig.window->isOnDesktop())
            rig.window->removeFromDesktop();
        rig.close();
        live.reset();
    }

    MasterEditor& window() { return rig.editor(); }
    Overview& overview() { return window().laneOverview(); }

    void startLive()
    {
        for (int attempt = 0; attempt < 20 && live == nullptr; ++attempt)
        {
            bridgePort = LiveScriptSimulator::pickFreePort();
            LiveScriptSimulator::writeBridgeFile(bridgeFile(), screenBridgeToken, bridgePort);
            try
            {
                live = std::make_unique<LiveScriptSimulator>(bridgeFile());
            }
            catch (const std::runtime_error&)
            {
            }
        }
        ASSERT_NE(live, nullptr);
    }
    juce::File bridgeFile() const { return rig.folder.getChildFile("live-bridge.json"); }

    // The window's 10 Hz refresh and the shown lane editor's 12 Hz one, twice each in turn as
    // their timers would run in a fifth of a second; the timers themselves are stopped, so that
    // nothing changes while the screen is read.
    void tick()
    {
        for (int round = 0; round < 2; ++round)
        {
            window().editorCache().forEach([](int, Editor& editor) { editor.stopTimer(); });
            window().timerCallback();
            if (auto* editor = window().currentEditor())
                editor->timerCallback();
        }
    }

    // The host plays on for a while from where it stands (bar 3.2.2 at first), at 120 BPM in 4/4.
    void play(double seconds)
    {
        TransportStream stream(48000.0);
        stream.tempo(120.0).meter(4, 4).jump(playedTo).play(static_cast<int64_t>(seconds * 48000.0));
        rig.rig->run(stream.fixedBlocks(512));
        playedTo = stream.position();
    }
    void stopHost()
    {
        TransportStream stream(48000.0);
        stream.tempo(120.0).meter(4, 4).jump(playedTo).stop(2048);
        rig.rig->run(stream.fixedBlocks(512));
    }

    // Clicks at the middle of a control, as the user does.
    void clickOn(juce::Component& control, bool right = false)
    {
        ASSERT_TRUE(control.isShowing()) << control.getName() << " " << control.getTitle();
        truth.click(control, control.getLocalBounds().getCentre(), right);
    }

    // A point on lane 1's (row 0) strip of the shared timeline at a bar, and the middle of the
    // label box of its k-th cue.
    juce::Point<int> onStrip(double bar, int row = 0)
    {
        const auto& timeline = window().sharedTimeline();
        const TimelineGeometry view(overview().getWidth(), timeline.viewStartBar, timeline.viewEndBar,
                                    rig.lane(0).status().barLength);
        return {view.xOfBar(bar - 1.0), TimelineGeometry::rowTop(row) + 130};
    }
    juce::Point<int> onCue(std::size_t cue, int row = 0)
    {
        const auto& timeline = window().sharedTimeline();
        const TimelineGeometry view(overview().getWidth(), timeline.viewStartBar, timeline.viewEndBar,
                                    rig.lane(0).status().barLength);
        const auto arrangement = rig.lane(row).arrangement().parsedArrangement();
        const auto box = view.cueHandle(arrangement, cue, TimelineGeometry::rowTop(row),
                                        [this, row](int slot) { return rig.lane(row).patterns().patternCycle(slot); });
        return box.withHeight(22).getCentre();
    }

    // Turns the wheel over the overview until the row's title shows in its viewport, as the user
    // scrolls to a lane below the visible ones.
    void scrollToRow(int row)
    {
        using Button = quillmarch::host::DesktopInput::Button;
        auto& viewport = window().overviewViewport;
        auto& title = overview().row(row).titleButton;
        const auto visible = [&]
        {
            const auto area = viewport.getLocalArea(&title, title.getLocalBounds());
            return viewport.getLocalBounds().contains(area);
        };
        for (int step = 0; step < 40 && !visible(); ++step)
        {
            const auto before = viewport.getViewPosition();
            truth.input().moveTo((viewport.localPointToGlobal(viewport.getLocalBounds().getCentre().toFloat()) *
                                  juce::Desktop::getInstance().getGlobalScaleFactor())
                                     .roundToInt());
            truth.input().press(Button::wheelDown, true);
            truth.input().press(Button::wheelDown, false);
            if (!pumpUntil([&] { return viewport.getViewPosition() != before; }, 5000))
                break;
        }
        ASSERT_TRUE(visible()) << "row " << row << " scrolled into the overview";
    }

    // Waits for what shows that an event happened.
    void await(const std::function<bool()>& happened, const char* what)
    {
        ASSERT_TRUE(pumpUntil(happened, 5000)) << what;
    }
    // Refreshes both timers until what shows that a transfer moved on holds: the status lines
    // follow a worker only on their refresh. line is the status line the failure quotes.
    void awaitRefreshed(const std::function<bool()>& shown, const char* what, const std::function<juce::String()>& line)
    {
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                tick();
                return shown();
            },
            40000))
            << what << "; the line shows \"" << line() << "\"";
    }

    // Runs each event, then refreshes, and compares the screen with a full paint of the desktop
    // window that shows the editor (the editor itself unless a host's view holds it).
    void runEvents(const std::vector<ScreenEvent>& events, juce::Component* shown = nullptr)
    {
        for (const auto& event : events)
        {
            SCOPED_TRACE(event.name);
            event.act();
            if (testing::Test::HasFatalFailure())
                return;
            tick();
            EXPECT_EQ(truth.staleAreas(shown != nullptr ? *shown : window()), "") << event.name;
        }
    }

    juce::String patternNames(int lane) { return rig.lane(lane).rytmStore().patternNames(); }

    MasterWindowRig rig;
    ScreenTruth truth;
    std::unique_ptr<LiveScriptSimulator> live;
    int bridgePort = 0;
    double playedTo = 9.25; // 3.2.2
};

TEST_P(MasterScreenDesktop, TheHostPlaying)
{
    const auto position = [this] { return window().songPositionLabel.getText(); };
    runEvents({
        {"one second of transport", [&] { play(1.0); }},
        {"two seconds of transport", [&] { play(1.0); }},
        {"the host stops", [&] { stopHost(); }},
    });
    EXPECT_EQ(position(), "1.1.1") << "stopped, the cursor's position";
}

TEST_P(MasterScreenDesktop, CueEditsOnTheOverviewAndInTheCueStrip)
{
    auto& strip = window().cueStrip;
    auto& lane = rig.lane(0);
    runEvents({
        {"a cue added by a double click at bar 10",
         [&]
         {
             truth.doubleClick(overview(), onStrip(10.2));
             await([&] { return lane.status().cueCount == 5; }, "the fifth cue");
         }},
        {"the cue at bar 3 selected",
         [&]
         {
             truth.click(overview(), onCue(1));
             await([&] { return strip.barEditor.isShowing(); }, "the selected cue's properties");
         }},
        {"the cue at bar 3 dragged to bar 4",
         [&]
         {
             truth.drag(overview(), onCue(1), onCue(1) + juce::Point<int>(onStrip(4.0).x - onStrip(3.0).x, 0));
             await([&] { return lane.arrangement().parsedArrangement().cues[1].position > 8.0; }, "the cue moved on");
         }},
        {"the cue moved to bar 6 in the bar field",
         [&]
         {
             clickOn(strip.barEditor);
             truth.input().key("a", false, true);
             truth.input().type("6\n");
             await(
                 [&]
                 {
                     const auto cues = lane.arrangement().parsedArrangement();
                     for (std::size_t k = 0; k < cues.count; ++k)
                         if (cues.cues[k].position == 20.0)
                             return true;
                     return false;
                 },
                 "a cue at bar 6");
         }},
        {"the cue renamed in the name field",
         [&]
         {
             clickOn(strip.nameEditor);
             truth.input().key("a", false, true);
             truth.input().type("Chorus\n");
             await([&] { return patternNames(0).contains("Chorus"); }, "the new name");
         }},
        {"the cue removed with the Delete key",
         [&]
         {
             truth.click(overview(), onCue(2));
             await([&] { return overview().hasKeyboardFocus(false); }, "the overview's focus");
             truth.input().key("Delete");
             await([&] { return lane.status().cueCount == 4; }, "one cue fewer");
         }},
    });
}

TEST_P(MasterScreenDesktop, TheLaneSet)
{
    auto& menus = rig.seams.menus;
    // With the lower editor open the overview has room for its ruler and one lane row: the user
    // rolls the mouse wheel over it until the row's title button shows whole, then clicks it.
    auto& rows = window().overviewViewport;
    const auto inView = [&](juce::Component& control)
    {
        const auto area = rows.getLocalArea(&control, control.getLocalBounds());
        return area.getY() >= 0 && area.getBottom() <= rows.getMaximumVisibleHeight();
    };
    const auto scrollTo = [&](juce::Component& control)
    {
        for (int notch = 0; notch < 16 && !inView(control); ++notch)
        {
            const int before = rows.getViewPositionY();
            const bool down = rows.getLocalArea(&control, control.getLocalBounds()).getY() > 0;
            truth.wheel(rows, rows.getLocalBounds().getCentre(), down);
            await([&] { return rows.getViewPositionY() != before; }, "the overview scrolled");
            if (testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_TRUE(inView(control)) << control.getTitle() << " in the overview";
    };
    const auto selectFromTitle = [&](int row)
    {
        auto& title = overview().row(row).titleButton;
        scrollTo(title);
        if (testing::Test::HasFatalFailure())
            return;
        clickOn(title);
        await([&] { return window().selectedLane() == row; }, "the lane selected");
        if (testing::Test::HasFatalFailure())
            return;
        clickOn(title, true);
        await([&] { return menus.hasOpenMenu(); }, "the lane menu");
    };
    runEvents({
        {"a lane added with the chooser and Add lane",
         [&]
         {
             chooseWithClicks(window().instrumentBox, "Roland Cloud TR-808");
             clickOn(window().addLaneButton);
             await([&] { return rig.master().laneInUse(2); }, "lane 3");
         }},
        {"lane 2 re-coloured from its menu",
         [&]
         {
             selectFromTitle(1);
             if (testing::Test::HasFatalFailure())
                 return;
             menus.choose(LaneMenu::firstPaletteItem + 3);
             await([&] { return rig.lane(1).status().colourOverride == 3; }, "the lane's colour");
         }},
        {"lane 3 removed from its menu",
         [&]
         {
             selectFromTitle(2);
             if (testing::Test::HasFatalFailure())
                 return;
             menus.choose(LaneMenu::removeItem);
             await([&] { return !rig.master().laneInUse(2); }, "lane 3 gone");
         }},
    });
}

TEST_P(MasterScreenDesktop, TheLowerEditorOpenedClosedAndResized)
{
    const bool open = GetParam();
    runEvents({
        {"the toggle clicked",
         [&]
         {
             clickOn(window().detailToggle);
             await([&] { return window().detailsVisible() != open; }, "the lower editor toggled");
         }},
        {"the toggle clicked again",
         [&]
         {
             clickOn(window().detailToggle);
             await([&] { return window().detailsVisible() == open; }, "the lower editor toggled back");
         }},
        {"Ctrl+Alt+L",
         [&]
         {
             // A click on the header band between the logo and the song position gives the
             // window the keyboard focus.
             truth.click(window(), {380, 36});
             await([&] { return window().hasKeyboardFocus(true); }, "the window's focus");
             truth.input().key("l", false, true, true);
             await([&] { return window().detailsVisible() != open; }, "the lower editor toggled by the keys");
         }},
        {"Ctrl+Alt+L again",
         [&]
         {
             truth.input().key("l", false, true, true);
             await([&] { return window().detailsVisible() == open; }, "the lower editor toggled back by the keys");
         }},
    });
    if (!open)
        return;
    auto& divider = window().detailDivider;
    runEvents({
        {"the divider dragged up",
         [&]
         {
             const auto middle = divider.getLocalBounds().getCentre();
             truth.drag(divider, middle, middle - juce::Point<int>(0, 80));
             await([&] { return window().detailHeight() > 0; }, "a divider height");
         }},
        {"the divider dragged down",
         [&]
         {
             const auto before = window().detailHeight();
             const auto middle = divider.getLocalBounds().getCentre();
             truth.drag(divider, middle, middle + juce::Point<int>(0, 120));
             await([&] { return window().detailHeight() < before; }, "a lower divider");
         }},
    });
}

TEST_P(MasterScreenDesktop, TheLaneEditorsPagesAndSetupSections)
{
    if (!GetParam())
    {
        clickOn(window().detailToggle);
        await([&] { return window().detailsVisible(); }, "the lower editor");
    }
    auto* editor = window().currentEditor();
    ASSERT_NE(editor, nullptr);
    auto& pages = editor->controls().pages;
    std::vector<ScreenEvent> events{
        {"the Pattern Editor page",
         [&]
         {
             clickOn(pages.patternEditorButton);
             await([&] { return editor->currentPage() == Editor::patternEditorPage; }, "the Pattern Editor");
         }},
        {"the Setup page",
         [&]
         {
             clickOn(pages.setupButton);
             await([&] { return editor->currentPage() == Editor::setupPage; }, "Setup");
         }},
    };
    for (int section = 0; section < 6; ++section)
        events.push_back({setupSectionNames()[static_cast<std::size_t>(section)].toRawUTF8(), [&, section]
                          {
                              auto& button =
                                  editor->controls().navigation.sectionButtons[static_cast<std::size_t>(section)];
                              clickOn(button);
                              await([&] { return editor->selectedSection() == section + 1; }, "the section");
                          }});
    events.push_back({"the lane details closed with the cross", [&]
                      {
                          clickOn(pages.closeButton);
                          await([&] { return !window().detailsVisible(); }, "the lower editor closed");
                      }});
    runEvents(events);
}

TEST_P(MasterScreenDesktop, MenusLiveAndTheWindowsSize)
{
    auto& menus = rig.seams.menus;
    const auto refreshLive = [&]
    {
        const auto before = window().live().state().lastTracksMs;
        clickOn(overview().row(0).titleButton, true);
        await([&] { return menus.hasOpenMenu(); }, "the lane menu");
        menus.choose(LaneMenu::refreshLiveItem);
        await([&] { return window().live().state().lastTracksMs > before; }, "Live's answer");
    };
    runEvents({
        {"a pattern box's menu closed with Escape",
         [&]
         {
             auto& box = overview().row(0).patternBox;
             clickOn(box);
             await([&] { return box.isPopupActive(); }, "the box's menu");
             truth.input().key("Escape");
             await([&] { return !box.isPopupActive(); }, "the menu closed");
         }},
        {"Live offline",
         [&]
         {
             // The script now wants another token: it answers the window's requests with a refusal.
             LiveScriptSimulator::writeBridgeFile(bridgeFile(), "00000000000000000000000000000000", bridgePort);
             refreshLive();
             EXPECT_FALSE(window().live().state().bridgeOnline);
         }},
        {"Live online again",
         [&]
         {
             LiveScriptSimulator::writeBridgeFile(bridgeFile(), screenBridgeToken, bridgePort);
             refreshLive();
             EXPECT_TRUE(window().live().state().bridgeOnline);
         }},
    });
}

// The view a host's plug-in window holds, as the plug-in's VST3 side makes it: the view is the
// window on the desktop, the editor fills it, and the host resizes the view (IPlugView::onSize),
// which lays the editor out anew.
class HostView : public juce::Component
{
public:
    explicit HostView(juce::Component& editorToHold) : editor(editorToHold)
    {
        setOpaque(true);
        setSize(editor.getWidth(), editor.getHeight());
        addAndMakeVisible(editor);
    }
    ~HostView() override { removeChildComponent(&editor); }

    void resized() override { editor.setBounds(getLocalBounds()); }
    // The editor covers the view; an opaque component paints its whole area.
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // What the host's onSize does with the view.
    void resizeByHost(int width, int height)
    {
        setSize(width, height);
        if (auto* peer = getPeer())
            peer->updateBounds();
    }

private:
    juce::Component& editor;
};

TEST_P(MasterScreenDesktop, TheWindowResizedByTheHost)
{
    window().removeFromDesktop();
    HostView view(window());
    view.setTopLeftPosition(24, 16);
    view.addToDesktop(0);
    view.setVisible(true);
    ASSERT_TRUE(focusWindowOf(view));
    tick();
    ASSERT_EQ(truth.staleAreas(view), "") << "the window in the host's view";
    runEvents(
        {
            {"the window made larger", [&] { view.resizeByHost(1240, 990); }},
            {"the window made its smallest",
             [&] { view.resizeByHost(MasterEditor::minimumWidth, MasterEditor::minimumHeight); }},
        },
        &view);
    EXPECT_EQ(window().getBounds(),
              juce::Rectangle<int>(0, 0, MasterEditor::minimumWidth, MasterEditor::minimumHeight));
}

// The demo song's Rytm lane (lane 1) with an Analog Rytm answering on the in-process backend:
// its ports found with Refresh ports, a library read cancelled, a pattern read with "Read Rytm"
// and a write the device does not keep. Each transfer is compared while the device holds back
// its reply and the progress shows, and again once its outcome has replaced the progress line.
// With the lower editor closed at first, the editor is opened to start the read and closed while
// the read runs; the master window shows the lane busy and, once the read ends, idle again.
TEST_P(MasterScreenDesktop, ATransfersProgressAndItsEnd)
{
    const bool open = GetParam();
    auto& midi = rig.rig->ports.midi();
    midi.addInput("screen-rytm-in", "Rytm", "rytm");
    midi.addOutput("screen-rytm-out", "Rytm", "rytm");
    RytmSimulator device(midi, "screen-rytm-out", "screen-rytm-in", 0);
    auto& lane = rig.lane(0);
    // Replies may take long while a reply is held and the screen is read; a write's read-back
    // follows at once.
    lane.rytmStore().rytmTransfer().setTiming(quickTiming(30000.0));
    const ScopedVariable backups("KESTROVA_BACKUPS_DIR",
                                 rig.folder.getChildFile("backups").getFullPathName().toRawUTF8());
    // The ports the lane remembers; Refresh ports finds and chooses them.
    lane.rytmStore().saveNativeSettings("screen-rytm-in", "screen-rytm-out", 0);
    ASSERT_EQ(window().selectedLane(), 0);

    Editor* editor = window().currentEditor();
    ASSERT_NE(editor, nullptr);
    auto& connections = editor->controls().connections;
    auto& tools = editor->controls().patternTools;
    const auto status = [&] { return tools.transferStatusLabel.getText(); };
    const auto idle = [&]
    {
        const auto& run = lane.patternDiscovery().state();
        return !lane.rytmStore().rytmTransfer().busy() && !run.active && !run.awaitingReply;
    };
    const auto awaitShown = [&](const std::function<bool()>& shown, const char* what)
    { awaitRefreshed(shown, what, [&] { return status(); }); };
    const auto held = [&](const char* progress)
    { return [&device, &status, progress] { return device.heldCount() == 1 && status().startsWith(progress); }; };

    std::vector<ScreenEvent> events;
    if (!open)
        events.push_back({"the lower editor opened", [&]
                          {
                              clickOn(window().detailToggle);
                              await([&] { return window().detailsVisible(); }, "the lower editor");
                          }});
    events.push_back({"Setup's Connections section", [&]
                      {
                          clickOn(editor->controls().pages.setupButton);
                          await([&] { return editor->currentPage() == Editor::setupPage; }, "Setup");
                          clickOn(editor->controls().navigation.sectionButtons[1]);
                          await([&] { return editor->selectedSection() == Editor::connectionsSection; }, "Connections");
                      }});
    events.push_back({"the Rytm's ports found with Refresh ports", [&]
                      {
                          clickOn(connections.refreshRytmPortsButton);
                          awaitShown(
                              [&] {
                                  return connections.rytmInputBox.getText().contains("Rytm") &&
                                         connections.rytmOutputBox.getText().contains("Rytm");
                              },
                              "the Rytm's ports chosen");
                      }});
    events.push_back({"a library read, its first reply held", [&]
                      {
                          device.holdRequests(true);
                          clickOn(connections.readLibraryButton);
                          awaitShown(held("Reading pattern library 1/128"), "the library read's progress");
                      }});
    events.push_back({"the library read cancelled", [&]
                      {
                          clickOn(connections.cancelDiscoveryButton);
                          // The reply asked for may still come; the device gives it now, and the
                          // canceled run's line counts it.
                          device.holdRequests(false);
                          device.release();
                          const juce::String outcome =
                              "Pattern discovery canceled: 1/128 read. Hardware and local drafts unchanged.";
                          awaitShown([&] { return idle() && status() == outcome; }, "the cancelled read's outcome");
                      }});
    events.push_back({"the Pattern Editor's transfer tools", [&]
                      {
                          clickOn(editor->controls().pages.patternEditorButton);
                          await([&] { return editor->currentPage() == Editor::patternEditorPage; },
                                "the Pattern Editor");
                          clickOn(tools.transferToolsButton);
                          await([&] { return editor->transferToolsOpen(); }, "the transfer tools");
                      }});
    events.push_back({"Read Rytm, its reply held", [&]
                      {
                          device.holdRequests(true);
                          clickOn(tools.readRytmButton);
                          awaitShown(held("Reading "), "the read's progress");
                      }});
    if (!open)
        events.push_back({"the lower editor closed while the read runs", [&]
                          {
                              clickOn(window().detailToggle);
                              await([&] { return !window().detailsVisible(); }, "the lower editor closed");
                              EXPECT_FALSE(window().instrumentBox.isEnabled()) << "no lane is added while it reads";
                          }});
    events.push_back({"the read's reply given", [&]
                      {
                          device.holdRequests(false);
                          device.release();
                          // A hidden lane editor brings its lines up to date when it shows again.
                          awaitShown([&] { return idle() && (!open || status().startsWith("Read native ")); },
                                     "the read's outcome");
                      }});
    if (!open)
        events.push_back({"the lower editor opened again", [&]
                          {
                              EXPECT_TRUE(window().instrumentBox.isEnabled()) << "the lane idle again";
                              clickOn(window().detailToggle);
                              await([&] { return window().detailsVisible(); }, "the lower editor");
                              awaitShown([&] { return status().startsWith("Read native "); }, "the read's outcome");
                          }});
    events.push_back({"Write Rytm, the destination's check held", [&]
                      {
                          device.setWriteFailure(RytmSimulator::WriteFailure::altered);
                          device.holdRequests(true);
                          clickOn(tools.writeRytmButton);
                          awaitShown(held("Checking destination "), "the write's progress");
                      }});
    events.push_back({"the write the device did not keep", [&]
                      {
                          device.holdRequests(false);
                          device.release();
                          awaitShown([&] { return idle() && status().startsWith("Write sent but read-back differs."); },
                                     "the write's outcome");
                      }});
    runEvents(events);
}

// A BeatStep Pro group added to the demo song (lanes 3 to 5), the device on the in-process
// backend: "Read BSP project" from lane 3's menu shows its progress in the master window's status
// row with Cancel transfer beside it. The device falls silent after four blocks and the read
// waits for the fifth; Cancel transfer ends it, its outcome replaces the progress line and the
// button goes.
TEST_P(MasterScreenDesktop, ABeatStepProReadCancelledFromTheStatusRow)
{
    auto& midi = rig.rig->ports.midi();
    const BspPorts ports = uniqueBspPorts();
    ports.declare(midi);
    BspSimulator device(midi, ports);
    BspSimulator::Faults silent;
    silent.silentAfterReads = 4;
    device.setFaults(silent);
    constexpr int bspLane = 2;
    ASSERT_GE(rig.master().addLane(9), 0) << "the BeatStep Pro's three lanes";
    // The read waits for its fifth block as long as the screen takes to be read.
    auto timing = quickBspTiming();
    timing.replyTimeoutMs = 60000.0;
    for (int lane = bspLane; lane < bspLane + 3; ++lane)
        EngineHooks::bspLane(rig.lane(lane)).transfer().setTiming(timing);
    rig.lane(bspLane).setRouting(true, ports.output);

    auto& menus = rig.seams.menus;
    auto& status = window().statusLabel;
    auto& cancel = window().cancelTransferButton;
    const auto awaitShown = [&](const std::function<bool()>& shown, const char* what)
    { awaitRefreshed(shown, what, [&] { return status.getText(); }); };
    runEvents({
        {"Live offline, so that its track poll leaves the status row to the transfer",
         [&]
         {
             // The script now wants another token: it refuses, and the window stops polling.
             LiveScriptSimulator::writeBridgeFile(bridgeFile(), "00000000000000000000000000000000", bridgePort);
             const auto before = window().live().state().lastTracksMs;
             clickOn(overview().row(0).titleButton, true);
             await([&] { return menus.hasOpenMenu(); }, "the lane menu");
             if (testing::Test::HasFatalFailure())
                 return;
             menus.choose(LaneMenu::refreshLiveItem);
             await([&] { return window().live().state().lastTracksMs > before; }, "Live's answer");
             EXPECT_FALSE(window().live().state().bridgeOnline);
         }},
        {"lane 3 selected",
         [&]
         {
             tick();
             scrollToRow(bspLane);
             await(
                 [&]
                 {
                     if (window().selectedLane() != bspLane)
                         clickOn(overview().row(bspLane).titleButton);
                     return window().selectedLane() == bspLane;
                 },
                 "lane 3 selected");
         }},
        {"Read BSP project, the device silent after four blocks",
         [&]
         {
             // The lane's own editor below may have another height: the row is found again.
             tick();
             scrollToRow(bspLane);
             clickOn(overview().row(bspLane).titleButton, true);
             await([&] { return menus.hasOpenMenu(); }, "the lane menu");
             if (testing::Test::HasFatalFailure())
                 return;
             menus.choose(LaneMenu::readBspProjectItem);
             awaitShown(
                 [&]
                 {
                     return device.count(BspSimulator::Kind::blockRead) == 5 &&
                            rig.lane(bspLane).status().bspTransferBusy && status.getText().startsWith("Reading BSP") &&
                            status.getText() == rig.lane(bspLane).bsp().bspTransferStatus() && cancel.isVisible();
                 },
                 "the read's progress");
         }},
        {"Cancel transfer",
         [&]
         {
             clickOn(cancel);
             awaitShown(
                 [&]
                 {
                     return !rig.lane(bspLane).status().bspTransferBusy &&
                            status.getText() == "BSP transfer cancelled; playback must remain stopped" &&
                            !cancel.isVisible();
                 },
                 "the cancelled read's outcome");
         }},
    });
    juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
}

INSTANTIATE_TEST_SUITE_P(LowerEditor, MasterScreenDesktop, testing::Bool(),
                         [](const auto& instance)
                         { return instance.param ? std::string("Open") : std::string("Closed"); });

} // namespace
} // namespace kestrova::tamberlin::test::master_screen_test
