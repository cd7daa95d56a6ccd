// The lane editor's frame: construction over a lane, hosting in the master window, the view
// state kept in the lane between editors, painting and the 12 Hz refresh.

#include "tests/support/EngineHooks.h"
#include "tests/support/RepaintCount.h"
#include "tests/ui/lane/EditorRig.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::editor_frame_test
{
namespace
{
using R = EditorRig;
} // namespace

// An editor writes its page and section into the lane as it closes, and the next editor on that
// lane starts from them. The Arranger is stored as page 1, so the lane decides at reopening: the
// Rytm and BeatStep Pro lanes come back on page 1, while SQ-1 and definition fall back to page 0.
TEST(LaneEditorFrame, ClosedOnAPageReopensWhereTheLaneAllows)
{
    struct Case
    {
        const char* what;
        int lane;
        int page;
        // Section ids start at 1, in step with the Setup section box; the matching button is at
        // index section - 1.
        int section;
        // What the second editor shows, which differs from the page that was left only where an
        // Arranger row reopens as page 1.
        int reopenedPage;
        int reopenedSection;
    };
    const Case cases[] = {
        {"Rytm on the Arranger", R::rytm, 0, 1, 1, 1},
        {"BeatStep Pro on the Arranger", R::seq2, 0, 1, 1, 1},
        {"SQ-1 on the Arranger", R::squareOne, 0, 1, 0, 1},
        {"definition on the Arranger", R::definition, 0, 3, 0, 3},
        {"Rytm on the Pattern Editor", R::rytm, 1, 2, 1, 2},
        {"Rytm on Setup, REST pattern", R::rytm, 2, 4, 2, 4},
        {"Rytm on Setup, MIDI diagnostics", R::rytm, 2, 6, 2, 6},
        {"BeatStep Pro on Setup, Configurations", R::drum, 2, 3, 2, 3},
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each row keeps the view saved by one case from deciding where the next
        // case opens.
        EditorRig rig;
        {
            auto editor = rig.open(c.lane);
            // Setup is reached through the buttons a user would click, so REST pattern, section 4,
            // is button 3. The other pages have no section buttons to click, so the section is set
            // in the box and the page is shown directly.
            if (c.page == Editor::setupPage)
            {
                click(editor->controls().pages.setupButton);
                click(editor->controls().navigation.sectionButtons[static_cast<size_t>(c.section - 1)]);
            }
            else
            {
                // Without a notification the box's change handler does not run; the choice is
                // simply there for the editor to keep when it closes.
                editor->controls().navigation.setupSectionBox.setSelectedId(c.section, juce::dontSendNotification);
                editor->showPage(c.page);
            }
        }
        // Read only after the inner scope has ended the first editor, since closing is what stores
        // the view.
        const auto saved = rig.lane(c.lane).texts().editorView();
        EXPECT_TRUE(saved.saved) << c.what;
        EXPECT_EQ(saved.page, c.page == 0 ? 1 : c.page) << c.what << ": the Arranger is kept as the Pattern Editor";
        auto reopened = rig.open(c.lane);
        EXPECT_EQ(reopened->currentPage(), c.reopenedPage) << c.what;
        EXPECT_EQ(reopened->selectedSection(), c.reopenedSection) << c.what;
    }

    // A section only the Rytm has, kept for another instrument, opens Connections.
    EditorRig rig;
    // The view is written straight into the lane, with no editor involved, to get a section that
    // this instrument's own editor would not offer. Only the section is replaced on opening; the
    // Setup page itself is kept.
    rig.lane(R::squareOne).commands().setEditorView(Editor::setupPage, Editor::restPatternSection);
    auto editor = rig.open(R::squareOne);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_EQ(editor->selectedSection(), Editor::connectionsSection);
}

// With nothing saved, the editor starts from its own defaults for page, section, size and refresh
// rate.
TEST(LaneEditorFrame, ANewLaneOpensOnTheArrangerWithPlayback)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    // Checked while the editor is open: opening alone must not mark a view as saved.
    EXPECT_FALSE(rig.lane(R::rytm).texts().editorView().saved);
    EXPECT_EQ(editor->currentPage(), Editor::arrangerPage);
    EXPECT_EQ(editor->selectedSection(), Editor::playbackSection);
    EXPECT_EQ(editor->getWidth(), 1040);
    EXPECT_EQ(editor->getHeight(), 740);
    EXPECT_TRUE(editor->isTimerRunning());
    // Integer division gives 83 ms, which is just over 12 ticks a second.
    EXPECT_EQ(editor->getTimerInterval(), 1000 / 12);
}

// A height kept in the lane is limited to 30 to 300 when the view opens. The rows sit on both
// sides of the lower edge: 29 is raised to 30 and 30 stays, while 500 comes down to 300.
TEST(LaneEditorFrame, VelocityLaneHeightOpensWithinItsRange)
{
    struct Case
    {
        int saved;
        int shown;
    };
    for (const auto& c : {Case{10, 30}, Case{29, 30}, Case{30, 30}, Case{144, 144}, Case{300, 300}, Case{500, 300}})
    {
        EditorRig rig;
        EngineHooks::bspLane(rig.lane(R::seq2)).setVelocityHeight(c.saved);
        auto editor = rig.open(R::seq2);
        EXPECT_EQ(editor->bspPatternEditor().velocityHeight(), c.shown) << c.saved;
    }
}

// The lane is filled before the editor opens, so these checks cover what construction reads from
// the lane, without any refresh tick.
TEST(LaneEditorFrame, TheViewsTakeTheLanesArrangementMarkersAndPart)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n16 B03\n");
    rig.lane(R::rytm).setDelayedStart(true, 3);
    rig.lane(R::rytm).commands().setSongStopBar(9);
    auto editor = rig.open(R::rytm);
    EXPECT_EQ(editor->arranger().cues().count, 2u);
    // Programs count from 0 with 16 to a bank: B03 is 16 for bank B plus 2 for the third slot, 18.
    EXPECT_EQ(editor->arranger().cues().cues[1].program, 18);
    EXPECT_EQ(editor->arranger().startMarkerBar(), 3);
    EXPECT_EQ(editor->arranger().stopMarkerBar(), 9);
    // Item 2 is the delayed start, matching the start at bar 3 set on the lane above.
    EXPECT_EQ(editor->controls().playback.startModeBox.getSelectedId(), 2);
    EXPECT_EQ(editor->rytmPatternEditor().slotBox.getSelectedId(), 1);

    // The three lanes share one kind of pattern view and differ in the part it edits, 0 to 2.
    for (const auto& [lane, part] : {std::pair{R::seq1, 0}, std::pair{R::seq2, 1}, std::pair{R::drum, 2}})
        EXPECT_EQ(rig.open(lane)->bspPatternEditor().part(), part) << lane;
}

// Hosting happens once, at the first non-empty label: the page is displayed again and the editor's
// own timeline and navigator go away. After that, labels change the text and the close button but
// do not rebuild the page.
TEST(LaneEditorFrame, TheFirstLabelHostsTheEditorAndLaterOnesOnlyShowTheCloseButton)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm, false);
    int pageChanges = 0;
    editor->onPageChanged = [&] { ++pageChanges; };
    EXPECT_FALSE(editor->controls().pages.closeButton.isVisible());
    EXPECT_TRUE(editor->arranger().timelineShown());

    editor->setInspectorLabel("Lane 1 / Elektron Analog Rytm");
    EXPECT_EQ(pageChanges, 1) << "the first label redisplays the page";
    EXPECT_TRUE(editor->controls().pages.closeButton.isVisible());
    EXPECT_FALSE(editor->arranger().timelineShown());
    EXPECT_FALSE(editor->arranger().timelineNavigator().isVisible());
    EXPECT_EQ(editor->inspectorLabel(), "Lane 1 / Elektron Analog Rytm");

    // Counting starts after the first label, so the repaints of hosting are left out and the
    // single one expected below belongs to the repeated label.
    RepaintCount repaints(*editor);
    editor->setInspectorLabel("Lane 1 / Elektron Analog Rytm");
    EXPECT_EQ(pageChanges, 1) << "the same label again does not redisplay";
    EXPECT_EQ(repaints.take(), 1);

    // An empty label hides the close button but does not undo hosting, which is why the next label
    // brings the button back with the page count still at 1.
    editor->setInspectorLabel({});
    EXPECT_FALSE(editor->controls().pages.closeButton.isVisible());
    EXPECT_EQ(pageChanges, 1);
    editor->setInspectorLabel("Lane 1 / Other");
    EXPECT_EQ(pageChanges, 1) << "only the first non-empty label hosts";
    EXPECT_TRUE(editor->controls().pages.closeButton.isVisible());
    EXPECT_EQ(editor->controls().pages.arrangerButton.getButtonText(), "Arranger");
}

// The label starts at x 52 and is 372 wide unless the status button stands in its way, when it
// ends 8 pixels before the button. It never gets narrower than 100 in these cases. On the BeatStep
// Pro pattern page the button moves with the right edge: from 1040 to 900 the label loses the same
// 140, 326 to 186.
TEST(LaneEditorFrame, TheLabelEndsBeforeTheTopBarStatusButtonOfABeatStepProPatternPage)
{
    struct Case
    {
        int lane;
        int width;
        int page;
        int labelWidth;
    };
    // At 800 wide, following the button would leave 326 - 240 = 86, so the minimum of 100 applies.
    // At 1200 the button is far enough right for the full 372.
    const Case cases[] = {
        {R::rytm, 1040, 1, 372}, {R::seq1, 1040, 0, 372}, {R::seq1, 1040, 2, 372}, {R::seq1, 1040, 1, 326},
        {R::seq1, 900, 1, 186},  {R::seq1, 800, 1, 100},  {R::seq1, 1200, 1, 372},
    };
    EditorRig rig;
    // The rig is shared, so a lane met again brings the view its last editor saved; setting the
    // size and page in each round makes the rows independent of their order.
    for (const auto& c : cases)
    {
        auto editor = rig.open(c.lane);
        editor->setSize(c.width, Editor::defaultHeight);
        editor->showPage(c.page);
        const auto bounds = editor->inspectorLabelBounds();
        EXPECT_EQ(bounds, juce::Rectangle<int>(52, 13, c.labelWidth, 36)) << c.lane << " " << c.width;
        const int statusX = editor->controls().status.statusDetailsButton.getX();
        // The gap of 8 holds only while neither width limit applies: 160 is 52 + 100 + 8, the
        // button position at the minimum width, and 432 is 52 + 372 + 8, the position at the full
        // width.
        if (c.lane == R::seq1 && c.page == 1 && statusX >= 160 && statusX <= 432)
        {
            EXPECT_EQ(bounds.getRight(), statusX - 8) << c.width;
        }
    }

    // With help shown the BeatStep Pro page has its status row again, and the label its width.
    auto editor = rig.open(R::seq1);
    editor->showPage(Editor::patternEditorPage);
    click(editor->controls().pages.helpButton);
    EXPECT_EQ(editor->inspectorLabelBounds().getWidth(), 372);
}

TEST(LaneEditorFrame, EveryInteractiveControlHasItsAccessibleTitle)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    auto& c = editor->controls();
    // Pairs each control with the exact title expected. The pointers lead into the editor's own
    // controls, so the editor has to outlive the table. Section buttons 0 to 5 stand for section
    // ids 1 to 6.
    const std::pair<juce::Component*, const char*> titled[] = {
        {&c.pages.helpButton, "Help"},
        {&c.pages.setupButton, "Setup"},
        {&c.pages.arrangerButton, "Arranger"},
        {&c.pages.patternEditorButton, "Pattern Editor"},
        {&c.pages.closeButton, "Close lane details"},
        {&c.playback.patternLinkBox, "Pattern linking"},
        {&c.connections.importBspLengthsButton, "Import BSP project lengths"},
        {&c.playback.channelSlider, "MIDI channel"},
        {&c.playback.programSlider, "MIDI program (1 to 128)"},
        {&c.playback.leadSlider, "Cue lead (quarter notes)"},
        {&c.playback.queueButton, "Queue program"},
        {&c.playback.sendNowButton, "Send Program Change now"},
        {&c.connections.routingBox, "MIDI routing"},
        {&c.connections.outputBox, "Direct MIDI output port"},
        {&c.connections.refreshPortsButton, "Refresh ports"},
        {&c.connections.instrumentBox, "Instrument profile"},
        {&c.liveTools.destinationButton, "Instrument destination"},
        {&c.status.statusDetailsButton, "Playback status details"},
        {&c.liveTools.liveClipToolsButton, "Live clip tools"},
        {&c.patternTools.transferToolsButton, "Pattern transfer tools"},
        {&c.patternTools.backupsButton, "Open backup recovery"},
        {&c.navigation.setupSectionBox, "Setup section"},
        {&c.backups.backupSlotBox, "Backup destination slot"},
        {&c.navigation.sectionButtons[0], "Setup: Playback"},
        {&c.navigation.sectionButtons[1], "Setup: Connections"},
        {&c.navigation.sectionButtons[2], "Setup: Configurations"},
        {&c.navigation.sectionButtons[3], "Setup: REST pattern"},
        {&c.navigation.sectionButtons[4], "Setup: Restore backup"},
        {&c.navigation.sectionButtons[5], "Setup: MIDI diagnostics"},
        {&c.status.prepareButton, "Prepare playback"},
        {&c.patternTools.auditionButton, "Audition stored Rytm pattern"},
        {&c.patternTools.auditionBarsBox, "Audition duration"},
        {&c.rest.setUpRestButton, "Set up REST"},
        {&c.patternTools.undoEditButton, "Undo editor edit"},
        {&c.backups.restoreBackupButton, "Restore Rytm backup"},
        {&c.configurations.updatePresetButton, "Update configuration"},
        {&c.configurations.revertPresetButton, "Revert configuration"},
        {&c.playback.startModeBox, "When the Rytm starts"},
        {&c.backups.backupsBox, "Rytm pattern backups"},
        {&c.configurations.presetBox, "Configuration preset"},
        {&c.configurations.presetNameEditor, "Configuration name"},
        {&c.configurations.setupNotesEditor, "Configuration setup notes"},
        {&c.configurations.saveConfigButton, "Save configuration"},
        {&c.configurations.refreshConfigsButton, "Refresh configs"},
        {&c.liveTools.liveTrackBox, "Live MIDI track"},
        {&c.connections.rytmInputBox, "Rytm SysEx input"},
        {&c.connections.rytmOutputBox, "Rytm SysEx output"},
        {&c.connections.rytmDeviceBox, "Rytm SysEx device ID"},
        {&c.liveTools.connectLiveButton, "Connect Live"},
        {&c.liveTools.readLiveCuesButton, "Live cues to Arranger"},
        {&c.liveTools.exportLiveCuesButton, "Copy cues to Live"},
        {&c.connections.readLibraryButton, "Read pattern library"},
        {&c.connections.refreshPatternButton, "Refresh pattern length"},
        {&c.connections.cancelDiscoveryButton, "Cancel pattern discovery"},
        {&c.connections.refreshRytmPortsButton, "Refresh ports"},
        {&c.patternTools.readRytmButton, "Rytm to Editor"},
        {&c.patternTools.writeRytmButton, "Editor to Rytm"},
        {&c.liveTools.readLiveClipButton, "Live clip to Editor"},
        {&c.liveTools.writeLiveClipButton, "Editor to Live clip"},
        {&c.liveTools.newLiveClipButton, "New Live clip"},
        {&c.rest.restSlotBox, "REST pattern slot"},
        {&c.rest.createRestButton, "Create REST pattern"},
        {&c.rest.checkRestButton, "Read REST slot"},
    };
    // The framework gives accessibility handlers only to components in a window.
    editor->addToDesktop(0);
    for (const auto& [control, title] : titled)
    {
        // A button without a title of its own is announced by its text; other controls by their title.
        auto* handler = control->getAccessibilityHandler();
        // An assertion rather than an expectation, because the handler is dereferenced just below
        // for buttons.
        ASSERT_NE(handler, nullptr) << title;
        const bool button = dynamic_cast<juce::Button*>(control) != nullptr;
        EXPECT_EQ(button ? handler->getTitle() : control->getTitle(), juce::String(title));
    }
    editor->removeFromDesktop();
}

// Texts, item lists and starting choices as they stand right after opening. The REST slot and
// device ID are stored in the lane first, because the boxes are expected to show the lane's values
// and not defaults.
TEST(LaneEditorFrame, TheFixedTextsAndItemsAreTheLanesOwn)
{
    EditorRig rig;
    rig.lane(R::rytm).commands().setRestSlot(100);
    rig.lane(R::rytm).rytmStore().saveNativeSettings("in", "out", 7);
    auto editor = rig.open(R::rytm);
    auto& c = editor->controls();
    EXPECT_EQ(c.rest.restSlotBox.getNumItems(), 128);
    // Slot 100 counts from 0: 6 full banks of 16 make 96, which leads to bank G, and the remaining
    // 4 is the fifth slot, G05.
    EXPECT_EQ(c.rest.restSlotBox.getText(), "REST: G05");
    EXPECT_EQ(c.connections.rytmDeviceBox.getText(), "Device ID 7");
    EXPECT_EQ(c.connections.instrumentBox.getNumItems(), 12);
    EXPECT_EQ(c.connections.instrumentBox.getItemText(8), "Korg SQ-1");
    // Item ids are the profile index plus 1, so the Rytm at index 0 is id 1, while getItemText
    // above takes an index from 0.
    EXPECT_EQ(c.connections.instrumentBox.getSelectedId(), 1);
    EXPECT_EQ(c.patternTools.auditionBarsBox.getItemText(0), "1 bar");
    EXPECT_EQ(c.patternTools.auditionBarsBox.getItemText(3), "8 bars");
    // The item id carries the number of bars itself, not the position: the fourth item has id 8.
    EXPECT_EQ(c.patternTools.auditionBarsBox.getItemId(3), 8);
    EXPECT_EQ(c.navigation.setupSectionBox.getItemText(3), "REST pattern");
    // The last of 128 slots, index 127, is the sixteenth of the eighth bank.
    EXPECT_EQ(c.backups.backupSlotBox.getItemText(127), "H16");
    EXPECT_EQ(c.configurations.saveConfigButton.getButtonText(), "Save as new...");
    EXPECT_EQ(c.connections.routingBox.getSelectedId(), 1) << "the Rytm routes through Live until set direct";
    EXPECT_EQ(rig.open(R::seq2)->controls().connections.routingBox.getSelectedId(), 2) << "a clock group is direct";
    EXPECT_EQ(c.patternTools.writeRytmButton.findColour(juce::TextButton::textColourOffId), juce::Colour(0xffff9999));
    EXPECT_EQ(c.status.prepareButton.findColour(juce::TextButton::buttonColourId), ui::accentColour);
    EXPECT_EQ(c.playback.leadSlider.getTextFromValue(c.playback.leadSlider.getValue()), "1.000");
    EXPECT_EQ(c.playback.leadSlider.getTextFromValue(1.5), "1.500") << "the cue lead shows three decimals";
}

// Guards the cost of the 12 Hz refresh: an idle editor must not repaint, on five kinds of lane and
// each of the three pages.
TEST(LaneEditorFrame, ARefreshThatFindsNothingChangedRepaintsNothingOnAnyPage)
{
    EditorRig rig;
    rig.arrange(R::seq1, "0 A01\n");
    for (const int lane : {R::rytm, R::seq1, R::squareOne, R::definition, R::groupPart})
        for (const int page : {0, 1, 2})
        {
            auto editor = rig.open(lane);
            editor->showPage(page);
            // The first tick may still settle what opening and showing the page left to do, so it
            // runs before the counting starts. Ticks are called by hand and need no waiting for
            // the timer.
            editor->timerCallback();
            RepaintCount repaints(*editor);
            for (int tick = 0; tick < 3; ++tick)
                editor->timerCallback();
            EXPECT_EQ(repaints.take(), 0) << "lane " << lane << ", page " << page;
        }
}

// The refresh notices a change made in the lane behind the editor's back, takes it over once and
// is then quiet again.
TEST(LaneEditorFrame, ARefreshFindsAnArrangementChangedElsewhere)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n");
    auto editor = rig.open(R::rytm);
    int pageChanges = 0;
    editor->onPageChanged = [&] { ++pageChanges; };
    // One tick to settle, so that the five counted ones start from an editor that already matches
    // its lane.
    editor->timerCallback();
    RepaintCount repaints(*editor);
    for (int tick = 0; tick < 5; ++tick)
        editor->timerCallback();
    EXPECT_EQ(repaints.take(), 0);
    EXPECT_EQ(pageChanges, 0);

    // An arrangement changed elsewhere reaches the arranger on the next tick.
    EngineHooks::removeCopiedCue(rig.lane(R::rytm), {0.0, 0});
    editor->timerCallback();
    EXPECT_EQ(editor->arranger().cues().count, 0u);
    // New cues go into the existing view; they do not redisplay the page.
    EXPECT_EQ(pageChanges, 0);
    // Taking the count also clears it, so the repaints caused by the removed cue are not charged
    // to the quiet tick that follows.
    repaints.take();
    editor->timerCallback();
    EXPECT_EQ(repaints.take(), 0);
}

// A master window keeps the editors of the lanes not selected, hidden: their refresh keeps the
// views (which the overview reads) following the lane and leaves the texts, which are brought up
// to date the moment the editor shows again.
TEST(LaneEditorFrame, AHiddenEditorFollowsTheLaneInItsViewsAndCatchesUpItsTextsWhenShown)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n");
    auto editor = rig.open(R::rytm);
    editor->setVisible(true);
    editor->timerCallback();
    const auto& status = editor->controls().configurations.configStatusLabel;
    // The starting text has to be right before hiding; otherwise finding it again later would not
    // show that the hidden refresh left it alone.
    ASSERT_TRUE(status.getText().contains(" - unchanged")) << status.getText();

    editor->setVisible(false);
    // Changing the channel makes the configuration differ from its saved state, which gives the
    // status text something to be out of date about.
    setParameter(rig.lane(R::rytm), "channel", 3.0f);
    EngineHooks::removeCopiedCue(rig.lane(R::rytm), {0.0, 0});
    editor->timerCallback();
    EXPECT_EQ(editor->arranger().cues().count, 0u) << "the arranger follows the lane while hidden";
    EXPECT_TRUE(status.getText().contains(" - unchanged")) << "no text work while hidden";

    // Showing the editor updates the text by itself: the check comes before any further tick.
    editor->setVisible(true);
    EXPECT_TRUE(status.getText().contains(" - modified")) << status.getText();
    RepaintCount repaints(*editor);
    editor->timerCallback();
    EXPECT_EQ(repaints.take(), 0) << "shown again, the editor is up to date";
}

// A changed profile is a reason to redisplay the page, unlike a changed arrangement. The editor is
// first put on REST pattern, a section the new instrument lacks, so the fallback to Connections is
// tested along with it.
TEST(LaneEditorFrame, AnInstrumentChangedElsewhereBringsItsPageOnTheNextRefresh)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    click(editor->controls().pages.setupButton);
    click(editor->controls().navigation.sectionButtons[3]);
    int pageChanges = 0;
    editor->onPageChanged = [&] { ++pageChanges; };
    auto& destination = editor->controls().liveTools.destinationButton;
    EXPECT_EQ(destination.getButtonText(), "Pattern library...");

    rig.lane(R::rytm).selectInstrument(5);
    // A single tick has to bring the page, section, arranger, instrument box and destination
    // button into line with the new profile.
    editor->timerCallback();
    EXPECT_EQ(pageChanges, 1);
    EXPECT_EQ(editor->shownProfileIndex(), 5);
    EXPECT_EQ(editor->selectedSection(), Editor::connectionsSection) << "REST pattern is the Rytm's";
    EXPECT_FALSE(editor->controls().navigation.sectionButtons[3].isVisible());
    EXPECT_EQ(editor->arranger().instrument(), 5);
    // Profile index 5 is item id 6, as the box ids start at 1.
    EXPECT_EQ(editor->controls().connections.instrumentBox.getSelectedId(), 6);
    EXPECT_EQ(destination.getButtonText(), "Instrument setup");
    EXPECT_EQ(destination.getTooltip(), "Roland Cloud TR-808 - open instrument setup");
    // The second tick finds the profile already shown and must not report another page change.
    editor->timerCallback();
    EXPECT_EQ(pageChanges, 1);
}

// The discovery belongs to the lane and would outlast the editor, so closing has to stop it and
// empty its queue.
TEST(LaneEditorFrame, ClosingCancelsARunningDiscovery)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    {
        auto editor = rig.open(R::rytm);
        lane.patternDiscovery().startDiscovery({1, 2, 3}, 0);
        // Proves that the discovery was running; without this the checks after closing would also
        // pass if it had never started.
        ASSERT_TRUE(lane.patternDiscovery().state().active);
    }
    EXPECT_FALSE(lane.patternDiscovery().state().active);
    EXPECT_TRUE(lane.patternDiscovery().state().queue.empty());
}

} // namespace kestrova::tamberlin::test::editor_frame_test
