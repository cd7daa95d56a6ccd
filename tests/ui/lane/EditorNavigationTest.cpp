// Moving around the lane editor: page buttons, fold-outs, the backup and REST shortcuts, the
// master window's ways in, and the task help with its topics and action codes.

#include "tests/ui/lane/EditorRig.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::editor_navigation_test
{
namespace
{
using R = EditorRig;
} // namespace

// Counts the calls to the two callbacks while the buttons change the page. Going to the Pattern
// Editor and to Setup each asks for the window to be shown, which makes two; the Arranger button
// leaves that count alone, and only Close asks to hide.
TEST(LaneEditorNavigation, PageButtonsAskTheMasterWindowToShowOrHideTheEditor)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    int shown = 0, hidden = 0;
    editor->showDetailView = [&] { ++shown; };
    editor->hideDetailView = [&] { ++hidden; };
    auto& pages = editor->controls().pages;

    click(pages.patternEditorButton);
    EXPECT_EQ(editor->currentPage(), Editor::patternEditorPage);
    click(pages.setupButton);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_EQ(shown, 2);
    click(pages.arrangerButton);
    EXPECT_EQ(editor->currentPage(), Editor::arrangerPage);
    EXPECT_EQ(shown, 2) << "the Arranger button does not ask to be shown";
    click(pages.closeButton);
    EXPECT_EQ(hidden, 1);

    // Without callbacks set, the buttons still change the page.
    editor->showDetailView = nullptr;
    editor->hideDetailView = nullptr;
    // Both callbacks are null now, so the editor has to check them before calling. Close does not
    // change the page, which is why Setup is still current after the second click.
    click(pages.setupButton);
    click(pages.closeButton);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
}

// Each fold-out has its own open flag that its button flips. Live clips and Transfer belong to a
// page and bring the editor there, while Status opens on whichever page is current and leaves it
// as it is.
TEST(LaneEditorNavigation, FoldOutsToggleAndLeadToTheirPage)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    auto& c = editor->controls();
    click(c.pages.setupButton);
    click(c.liveTools.liveClipToolsButton); // hidden on Setup, but its command still leads to the Arranger
    EXPECT_TRUE(editor->liveClipToolsOpen());
    EXPECT_EQ(editor->currentPage(), Editor::arrangerPage);
    // The second click finds the fold-out open and closes it again.
    click(c.liveTools.liveClipToolsButton);
    EXPECT_FALSE(editor->liveClipToolsOpen());

    click(c.pages.patternEditorButton);
    click(c.patternTools.transferToolsButton);
    EXPECT_TRUE(editor->transferToolsOpen());
    EXPECT_EQ(editor->currentPage(), Editor::patternEditorPage);
    EXPECT_TRUE(c.patternTools.writeRytmButton.isVisible());

    click(c.status.statusDetailsButton);
    EXPECT_TRUE(editor->statusDetailsOpen());
    EXPECT_TRUE(c.status.syncStatusLabel.isVisible());
    EXPECT_EQ(editor->currentPage(), Editor::patternEditorPage);
    click(c.status.statusDetailsButton);
    EXPECT_FALSE(c.status.syncStatusLabel.isVisible());
}

TEST(LaneEditorNavigation, SectionBoxAndButtonsOpenTheSetupPage)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    auto& n = editor->controls().navigation;
    // The box selects by section id, and choosing an entry opens Setup by itself, without the
    // Setup button.
    choose(n.setupSectionBox, Editor::configurationsSection);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_EQ(n.sectionLabel.getText(), "Configurations");
    // Button indices start at 0 and section ids at 1, so button 5 opens section 6, MIDI
    // diagnostics.
    click(n.sectionButtons[5]);
    EXPECT_EQ(editor->selectedSection(), Editor::midiDiagnosticsSection);
    EXPECT_EQ(n.sectionLabel.getText(), "MIDI diagnostics");
}

TEST(LaneEditorNavigation, BackupsOpenRestoreBackupOnTheStepGridsSlotAndFollowIt)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    auto& c = editor->controls();
    click(c.pages.patternEditorButton);
    // Slots count from 0 with sixteen to a letter: 36 is 2 * 16 + 4, the third letter and the
    // fifth number, hence C05. The boxes use the slot plus one as their id, so this slot has id
    // 37.
    editor->rytmPatternEditor().selectSlot(36); // C05
    click(c.patternTools.backupsButton);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_EQ(editor->selectedSection(), Editor::restoreBackupSection);
    EXPECT_EQ(c.backups.backupSlotBox.getText(), "C05");

    // The link also runs the other way: a choice in the backup box moves the step grid, although
    // Setup is the page shown. Both boxes use the same ids, so 50 arrives as 50.
    choose(c.backups.backupSlotBox, 50);
    EXPECT_EQ(editor->rytmPatternEditor().slotBox.getSelectedId(), 50);
}

TEST(LaneEditorNavigation, SetUpRestOpensTheRestSection)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    // One click from the Arranger has to do three things: change the page, select the section and
    // lay out its controls, which the visible slot box confirms.
    click(editor->controls().rest.setUpRestButton);
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_EQ(editor->selectedSection(), Editor::restPatternSection);
    EXPECT_TRUE(editor->controls().rest.restSlotBox.isVisible());
}

// openLaneDetails takes a section id, or 0 for the pattern itself. With 0 the target depends on
// the lane: the step grid at the selected cue's slot, the sixteen-pattern editor, or Setup when
// the instrument has neither.
TEST(LaneEditorNavigation, LaneDetailsOpenThePatternOrTheSection)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n16 B05\n");
    rig.arrange(R::seq2, "0 A01\n");

    auto rytm = rig.open(R::rytm);
    // Cue indices start at 0, so this selects the cue at 16 with B05: slot 16 + 4 = 20, which has
    // id 21 in the slot box.
    rytm->arranger().select(1);
    rytm->openLaneDetails(0);
    EXPECT_EQ(rytm->currentPage(), Editor::patternEditorPage);
    EXPECT_EQ(rytm->rytmPatternEditor().slotBox.getSelectedId(), 21);
    rytm->openLaneDetails(Editor::restoreBackupSection);
    EXPECT_EQ(rytm->currentPage(), Editor::setupPage);
    EXPECT_EQ(rytm->selectedSection(), Editor::restoreBackupSection);

    // No cue selected: the arranger's slot box.
    auto unselected = rig.open(R::rytm);
    // Set without notification, so only openLaneDetails can carry the 8 over to the pattern
    // editor.
    unselected->arranger().slotBox.setSelectedId(8, juce::dontSendNotification);
    unselected->openLaneDetails(0);
    EXPECT_EQ(unselected->rytmPatternEditor().slotBox.getSelectedId(), 8);

    // A BeatStep Pro row: the pattern of the selected cue's slot, at most the 16th, its first step.
    auto bsp = rig.open(R::seq2);
    Arrangement beyond;
    // Slot 20 lies past the sixteen patterns the box offers, so the pattern must be limited to 16
    // rather than leave the box without a selection.
    beyond.cues[0] = {0.0, 20};
    beyond.count = 1;
    bsp->arranger().setArrangement(beyond);
    bsp->arranger().select(0);
    // A step other than 0 is selected first; otherwise the return to the first step could not be
    // seen.
    bsp->bspPatternEditor().setSelectedStep(5);
    bsp->openLaneDetails(0);
    EXPECT_EQ(bsp->currentPage(), Editor::patternEditorPage);
    EXPECT_EQ(bsp->bspPatternEditor().patternBox.getSelectedId(), 16);
    EXPECT_EQ(bsp->bspPatternEditor().selectedStep(), 0);

    // Neither: Setup, Connections.
    auto squareOne = rig.open(R::squareOne);
    squareOne->openLaneDetails(0);
    EXPECT_EQ(squareOne->currentPage(), Editor::setupPage);
    EXPECT_EQ(squareOne->selectedSection(), Editor::connectionsSection);
}

TEST(LaneEditorNavigation, PatternDetailsLeaveHelpAndSetupDetailsKeepIt)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    click(editor->controls().pages.helpButton);
    // The Setup section comes first because the call with 0 closes help, after which there would
    // be nothing left to keep open.
    editor->openLaneDetails(Editor::playbackSection);
    EXPECT_TRUE(editor->helpVisible());
    editor->openLaneDetails(0);
    EXPECT_FALSE(editor->helpVisible());
    EXPECT_EQ(editor->currentPage(), Editor::patternEditorPage);
}

// followSelectedCue copies the arranger's selection into the pattern editor, but only if that page
// is current and a cue is selected. It also leaves a pattern that is already shown untouched, so
// repeated calls do not disturb the step being edited.
TEST(LaneEditorNavigation, TheSelectedCueFollowsIntoThePatternEditors)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n16 C02\n");
    rig.arrange(R::seq1, "0 A03\n");

    auto rytm = rig.open(R::rytm);
    rytm->arranger().select(1);
    rytm->followSelectedCue();
    EXPECT_EQ(rytm->rytmPatternEditor().slotBox.getSelectedId(), 1) << "only on the Pattern Editor page";
    // Once the page is right, the same selection takes effect: C02 is slot 2 * 16 + 1 = 33, so id
    // 34.
    rytm->showPage(Editor::patternEditorPage);
    rytm->followSelectedCue();
    EXPECT_EQ(rytm->rytmPatternEditor().slotBox.getSelectedId(), 34);
    rytm->arranger().select(std::nullopt);
    // Slot 5 has id 6. If the earlier selection were still followed, the box would go back to 34.
    rytm->rytmPatternEditor().selectSlot(5);
    rytm->followSelectedCue();
    EXPECT_EQ(rytm->rytmPatternEditor().slotBox.getSelectedId(), 6) << "no cue selected: nothing follows";

    auto bsp = rig.open(R::seq1);
    bsp->showPage(Editor::patternEditorPage);
    bsp->bspPatternEditor().setSelectedStep(7);
    bsp->arranger().select(0);
    bsp->followSelectedCue();
    // A03 is pattern 3. Moving to it from another pattern puts the selected step back from 7 to 0.
    EXPECT_EQ(bsp->bspPatternEditor().patternBox.getSelectedId(), 3);
    EXPECT_EQ(bsp->bspPatternEditor().selectedStep(), 0);
    bsp->bspPatternEditor().setSelectedStep(7);
    bsp->followSelectedCue();
    EXPECT_EQ(bsp->bspPatternEditor().selectedStep(), 7) << "the pattern shown already stays as it is";
}

TEST(LaneEditorNavigation, TheHelpButtonOpensTheTopicOfWhereTheEditorIs)
{
    // One place in the editor and the help topic it should lead to. The section counts only on
    // page 2, Setup; the rows for the other pages keep it at 1.
    struct Case
    {
        const char* what;
        int lane;
        bool cues;
        int page;
        int section;
        const char* topic;
    };
    // Pages are 0 Arranger, 1 Pattern Editor and 2 Setup. The Arranger has three topics, depending
    // on whether the lane has cues and whether its instrument is transport-only. Connections,
    // Restore backup and MIDI diagnostics share the routing topic.
    const Case cases[] = {
        {"empty Arranger", R::rytm, false, 0, 1, "first"},
        {"Arranger with cues", R::rytm, true, 0, 1, "timeline"},
        {"transport-only Arranger", R::squareOne, false, 0, 1, "direction"},
        {"Pattern Editor", R::rytm, false, 1, 1, "native"},
        {"Playback", R::rytm, false, 2, 1, "start"},
        {"Connections", R::rytm, false, 2, 2, "routing"},
        {"Configurations", R::rytm, false, 2, 3, "presets"},
        {"REST pattern", R::rytm, false, 2, 4, "rest"},
        {"Restore backup", R::rytm, false, 2, 5, "routing"},
        {"MIDI diagnostics", R::rytm, false, 2, 6, "routing"},
    };
    for (const auto& c : cases)
    {
        EditorRig rig;
        if (c.cues)
            rig.arrange(c.lane, "0 A01\n");
        auto editor = rig.open(c.lane);
        int shown = 0;
        editor->showDetailView = [&] { ++shown; };
        // Silent on purpose: a notified choice would open Setup, while the page is meant to come
        // from showPage alone.
        editor->controls().navigation.setupSectionBox.setSelectedId(c.section, juce::dontSendNotification);
        editor->showPage(c.page);
        EXPECT_EQ(editor->helpTopic(), c.topic) << c.what;

        click(editor->controls().pages.helpButton);
        EXPECT_TRUE(editor->helpVisible()) << c.what;
        // A single request to be shown covers both showPage and the help click, whatever the page.
        EXPECT_EQ(shown, 1) << c.what;
        EXPECT_TRUE(editor->helpView().isVisible()) << c.what;
        // Lanes 2 to 8 show their own routing topic first: the help speaks of their virtual port.
        const auto& help = editor->helpView();
        // Stops here on a negative index, which the cast to size_t below would turn into a huge
        // one.
        ASSERT_GE(help.selectedTopic(), 0) << c.what;
        EXPECT_EQ(help.topics()[static_cast<size_t>(help.selectedTopic())].id,
                  c.lane == R::rytm ? c.topic : "master-routing")
            << c.what;

        click(editor->controls().pages.helpButton);
        EXPECT_FALSE(editor->helpVisible()) << c.what;
        // Help lies over the page without replacing it, so the second click returns to the page
        // the case started on.
        EXPECT_EQ(editor->currentPage(), c.page) << c.what;
    }
}

TEST(LaneEditorNavigation, TheHelpContextNamesTheInstrumentCuesAndBridge)
{
    EditorRig rig;
    EXPECT_EQ(rig.open(R::squareOne)->helpContext(),
              "Korg SQ-1 | 0 cues | Live clip bridge not connected | External instrument response unverified");
    // The cues are counted, not the different patterns: A01 occurs twice and the text still says
    // 3. The arrangement is set before the editor opens.
    rig.arrange(R::definition, "0 A01\n4 A02\n8 A01\n");
    auto editor = rig.open(R::definition);
    EXPECT_EQ(editor->helpContext(),
              "Mono | 3 cues | Live clip bridge not connected | External instrument response unverified");
    click(editor->controls().pages.helpButton);
    EXPECT_EQ(editor->helpView().contextLabel.getText(), editor->helpContext());
}

// Codes 1 to 6 open the Setup section of the same number. 0 leads to the Arranger, 7 does so with
// the Live clips fold-out open, and 8 and 9 lead to the Pattern Editor with the transfer tools
// closed or open.
TEST(LaneEditorNavigation, HelpActionCodesLeadToTheirPlace)
{
    struct Case
    {
        int code;
        int page;
        int section; // 0: as before
        bool liveClips;
        bool transfer;
    };
    const Case cases[] = {
        {0, 0, 0, false, true},  {1, 2, 1, false, true}, {2, 2, 2, false, true}, {3, 2, 3, false, true},
        {4, 2, 4, false, true},  {5, 2, 5, false, true}, {6, 2, 6, false, true}, {7, 0, 0, true, true},
        {8, 1, 0, false, false}, {9, 1, 0, false, true},
    };
    for (const auto& c : cases)
    {
        EditorRig rig;
        auto editor = rig.open(R::rytm);
        // Every case starts on the Pattern Editor with the transfer tools open and help on top.
        // That shows code 8 closing the tools, code 9 setting them open rather than flipping them,
        // and the other codes leaving them alone.
        editor->showPage(Editor::patternEditorPage);
        click(editor->controls().patternTools.transferToolsButton);
        click(editor->controls().pages.helpButton);
        ASSERT_TRUE(editor->helpVisible());
        editor->helpView().onAction(c.code);
        EXPECT_FALSE(editor->helpVisible()) << c.code;
        EXPECT_EQ(editor->currentPage(), c.page) << c.code;
        // A 0 in the table means the code does not choose a section, so there is nothing to
        // compare.
        if (c.section > 0)
        {
            EXPECT_EQ(editor->selectedSection(), c.section) << c.code;
        }
        EXPECT_EQ(editor->liveClipToolsOpen(), c.liveClips) << c.code;
        EXPECT_EQ(editor->transferToolsOpen(), c.transfer) << c.code;
    }
}

TEST(LaneEditorNavigation, ClosingHelpRedisplaysThePage)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    click(editor->controls().pages.setupButton);
    click(editor->controls().pages.helpButton);
    // Setup is still the current page here, but its controls are hidden as long as help is up.
    // Closing must therefore lay the page out again and not just hide the help view.
    EXPECT_FALSE(editor->controls().navigation.sectionLabel.isVisible());
    editor->helpView().onClose();
    EXPECT_FALSE(editor->helpVisible());
    EXPECT_EQ(editor->currentPage(), Editor::setupPage);
    EXPECT_TRUE(editor->controls().navigation.sectionLabel.isVisible());
    EXPECT_FALSE(editor->helpView().isVisible());
}

} // namespace kestrova::tamberlin::test::editor_navigation_test
