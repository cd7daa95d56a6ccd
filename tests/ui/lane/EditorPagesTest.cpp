// The lane editor's pages: which controls each page, Setup section, fold-out and instrument
// shows, and where the layout puts them.

#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/EditorRig.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kestrova::tamberlin::test::editor_pages_test
{
namespace
{
using R = EditorRig;

// The strings from here to help are lists of control names that names() splits for comparison.
// Each ends in a space so that another list can be appended directly. The order of the names does
// not matter: the lists give the same controls in different orders.
const std::string top = "closeButton helpButton setupButton compactStatusLabel statusDetailsButton ";
// Built from top, which is safe because constants in one source file are initialised in the order
// they are written; keep top above it.
const std::string rytmTop = top + "patternEditorButton prepareButton ";
// Lanes other than the Rytm offer only the first three section buttons; column6 adds the three
// that only the Rytm has.
const std::string column3 = "sectionLabel sectionButtons[0] sectionButtons[1] sectionButtons[2] ";
const std::string column6 = column3 + "sectionButtons[3] sectionButtons[4] sectionButtons[5] ";
// While help is open the Status button disappears too, which is why this list does not start from
// top. Rows whose instrument has a Pattern Editor add that button themselves.
const std::string help = "closeButton setupButton compactStatusLabel helpButton helpView ";

// Goes to a Setup section the way a user does, by the page button and then the section button. Ids
// start at 1 and button indices at 0, hence the id - 1; an id of 0 would wrap to a huge index.
void section(Editor& e, int id)
{
    click(e.controls().pages.setupButton);
    click(e.controls().navigation.sectionButtons[static_cast<size_t>(id - 1)]);
}

// Asks through showPage instead of the button, so a lane whose Pattern Editor button is hidden can
// be asked as well. Such a lane stays on the Arranger, as the SQ-1 row expects.
void patternPage(Editor& e)
{
    e.showPage(Editor::patternEditorPage);
}

// One row of the page table. act brings a newly opened editor into the state to check, shown lists
// every control that must then be visible, and page is where the editor must end up, which need
// not be the page act asked for.
struct Case
{
    const char* what;
    int lane;
    std::function<void(Editor&)> act;
    std::string shown;
    int page;
};
} // namespace

// Compares the complete set of visible controls, so a control too many fails just like a missing
// one. Anyone who adds a control to the editor has to add its name to each row where it appears.
TEST(LaneEditorPages, EachPageSectionFoldOutAndInstrumentShowsItsControls)
{
    EditorRig rig;
    const auto nothing = [](Editor&) {};
    // Grouped by instrument, because what the instrument can do decides which controls exist on a
    // page. All rows share one rig, so a change that a row makes to its lane is still there for
    // later rows on the same lane.
    const Case cases[] = {
        // The Rytm.
        {"Rytm, Arranger", R::rytm, nothing,
         rytmTop + "liveClipToolsButton setUpRestButton restStatusLabel destinationButton", 0},
        {"Rytm, Arranger with Live clips", R::rytm,
         [](Editor& e) { click(e.controls().liveTools.liveClipToolsButton); },
         rytmTop + "liveClipToolsButton setUpRestButton restStatusLabel destinationButton connectLiveButton "
                   "liveTrackBox readLiveCuesButton exportLiveCuesButton liveHintLabel",
         0},
        {"Rytm, Pattern Editor", R::rytm, patternPage,
         rytmTop + "rytmPatternEditor transferToolsButton undoEditButton backupsButton transferStatusLabel "
                   "auditionButton auditionBarsBox auditionLabel",
         1},
        {"Rytm, Pattern Editor with Transfer and Status", R::rytm,
         [](Editor& e)
         {
             // The page comes first; the two fold-outs then open on it side by side, and the
             // expected list holds the controls of both.
             click(e.controls().pages.patternEditorButton);
             click(e.controls().patternTools.transferToolsButton);
             click(e.controls().status.statusDetailsButton);
         },
         rytmTop + "rytmPatternEditor transferToolsButton undoEditButton backupsButton transferStatusLabel "
                   "auditionButton auditionBarsBox auditionLabel connectLiveButton liveTrackBox liveHintLabel "
                   "readRytmButton writeRytmButton readLiveClipButton writeLiveClipButton newLiveClipButton "
                   "transferNoteLabel connectionSummaryLabel preparationLabel syncStatusLabel",
         1},
        {"Rytm, Playback", R::rytm, [](Editor& e) { section(e, 1); },
         rytmTop + column6 +
             "startModeBox startModeNoteLabel checklist channelSlider channelLabel leadSlider leadLabel",
         2},
        {"Rytm, Connections", R::rytm, [](Editor& e) { section(e, 2); },
         rytmTop + column6 +
             "checklist instrumentBox routingBox outputBox refreshPortsButton routingStatusLabel rytmInputBox "
             "rytmOutputBox rytmDeviceBox refreshRytmPortsButton readLibraryButton refreshPatternButton "
             "cancelDiscoveryButton libraryStatusLabel transferStatusLabel",
         2},
        {"Rytm, Configurations", R::rytm, [](Editor& e) { section(e, 3); },
         rytmTop + column6 +
             "presetBox configStatusLabel presetNameEditor setupNotesEditor saveConfigButton updatePresetButton "
             "revertPresetButton refreshConfigsButton",
         2},
        {"Rytm, REST pattern", R::rytm, [](Editor& e) { section(e, 4); },
         rytmTop + column6 + "restSlotBox checkRestButton createRestButton restNoteLabel transferStatusLabel", 2},
        {"Rytm, Restore backup", R::rytm, [](Editor& e) { section(e, 5); },
         rytmTop + column6 +
             "backupSlotBox readRytmButton backupsBox restoreBackupButton restoreNoteLabel transferStatusLabel",
         2},
        {"Rytm, MIDI diagnostics", R::rytm, [](Editor& e) { section(e, 6); },
         rytmTop + column6 + "programSlider programLabel queueButton sendNowButton cueStatusLabel deliveryLabel", 2},
        {"Rytm, help", R::rytm, [](Editor& e) { click(e.controls().pages.helpButton); }, help + "patternEditorButton",
         0},

        // A BeatStep Pro row.
        {"BeatStep Pro, Arranger", R::seq2, nothing, top + "patternEditorButton restStatusLabel destinationButton", 0},
        {"BeatStep Pro, Pattern Editor", R::seq2, patternPage,
         "closeButton helpButton patternEditorButton setupButton statusDetailsButton bspPatternEditor", 1},
        {"BeatStep Pro, Pattern Editor with Status", R::seq2,
         [](Editor& e)
         {
             // On this page the status row is folded away completely: without Status even the
             // compact status label is missing, and opening it brings that label back together
             // with the three detail labels.
             patternPage(e);
             click(e.controls().status.statusDetailsButton);
         },
         "closeButton helpButton patternEditorButton setupButton statusDetailsButton bspPatternEditor "
         "compactStatusLabel connectionSummaryLabel preparationLabel syncStatusLabel",
         1},
        {"BeatStep Pro, Playback", R::seq2, [](Editor& e) { section(e, 1); },
         top + "patternEditorButton " + column3 +
             "startModeBox startModeNoteLabel checklist channelSlider channelLabel patternLinkBox",
         2},
        {"BeatStep Pro, Connections", R::drum, [](Editor& e) { section(e, 2); },
         top + "patternEditorButton " + column3 +
             "checklist instrumentBox routingBox outputBox refreshPortsButton routingStatusLabel "
             "importBspLengthsButton bspLengthsLabel",
         2},
        {"BeatStep Pro, help", R::seq1, [](Editor& e) { click(e.controls().pages.helpButton); },
         help + "patternEditorButton", 0},

        // A transport-only instrument.
        {"SQ-1, Arranger", R::squareOne, nothing, top + "destinationButton", 0},
        {"SQ-1 asked for the Pattern Editor", R::squareOne, patternPage, top + "destinationButton", 0},
        {"SQ-1, Playback", R::squareOne, [](Editor& e) { section(e, 1); },
         top + column3 + "startModeBox startModeNoteLabel checklist", 2},
        {"SQ-1, Connections", R::squareOne, [](Editor& e) { section(e, 2); },
         top + column3 + "checklist instrumentBox routingBox outputBox refreshPortsButton routingStatusLabel", 2},
        {"SQ-1, help", R::squareOne, [](Editor& e) { click(e.controls().pages.helpButton); }, help, 0},

        // An instrument definition of one part: both routes, host entry only, routed through Live.
        {"definition, Arranger", R::definition, nothing, top + "restStatusLabel destinationButton", 0},
        {"definition, Playback", R::definition, [](Editor& e) { section(e, 1); },
         top + column3 + "startModeNoteLabel checklist channelSlider channelLabel leadSlider leadLabel", 2},
        {"definition, Connections via Live", R::definition, [](Editor& e) { section(e, 2); },
         top + column3 + "checklist instrumentBox routingBox routingStatusLabel", 2},
        {"definition, Connections direct", R::definition,
         [](Editor& e)
         {
             // Switches the lane itself to the direct route, which adds the output box and its
             // refresh button to the list. The rig keeps this routing, so the row that expects the
             // route via Live has to stand before this one.
             e.lane().setRouting(true, "out-1");
             // The routing was changed on the lane, behind the editor's back; this tick lets the
             // editor take it in before the section is shown.
             e.timerCallback();
             section(e, 2);
         },
         top + column3 + "checklist instrumentBox routingBox outputBox refreshPortsButton routingStatusLabel", 2},

        // The parts of a definition's clock group: direct route only, both entries, link off or absolute.
        {"group owner, Playback", R::groupOwner, [](Editor& e) { section(e, 1); },
         top + column3 + "startModeBox startModeNoteLabel checklist channelSlider channelLabel patternLinkBox", 2},
        {"group owner, Connections", R::groupOwner, [](Editor& e) { section(e, 2); },
         top + column3 + "checklist instrumentBox outputBox refreshPortsButton routingStatusLabel", 2},
        {"group part, Connections", R::groupPart, [](Editor& e) { section(e, 2); },
         top + column3 + "checklist instrumentBox routingStatusLabel", 2},
    };
    for (const auto& c : cases)
    {
        EngineHooks::setEditorView(rig.lane(c.lane), {}); // the previous case's editor kept its page in the lane
        // The view has to be reset before this line, because the new editor starts from the page
        // stored in the lane. Opening one for each case also means that no fold-out stays open
        // from the row before.
        auto editor = rig.open(c.lane);
        c.act(*editor);
        EXPECT_EQ(visibleControls(*editor), names(c.shown)) << c.what;
        EXPECT_EQ(editor->currentPage(), c.page) << c.what;
    }
}

TEST(LaneEditorPages, SectionsOnlyTheRytmHasFallBackToConnections)
{
    EditorRig rig;
    // One lane of each kind without the extra sections: a pattern sequencer, a transport-only
    // instrument and an instrument definition.
    for (const int lane : {R::seq1, R::squareOne, R::definition})
    {
        auto editor = rig.open(lane);
        auto& box = editor->controls().navigation.setupSectionBox;
        // Puts the box on section 4 silently, so the correction has to come from showPage. It
        // falls back to Connections, section 2, and not to the first section.
        box.setSelectedId(Editor::restPatternSection, juce::dontSendNotification);
        editor->showPage(Editor::setupPage);
        EXPECT_EQ(editor->selectedSection(), Editor::connectionsSection) << lane;
        EXPECT_EQ(editor->controls().navigation.sectionLabel.getText(), "Connections") << lane;
    }
    // The counterpart: the Rytm has section 6, so the same steps must leave the selection where it
    // is.
    auto rytm = rig.open(R::rytm);
    rytm->controls().navigation.setupSectionBox.setSelectedId(Editor::midiDiagnosticsSection,
                                                              juce::dontSendNotification);
    rytm->showPage(Editor::setupPage);
    EXPECT_EQ(rytm->selectedSection(), Editor::midiDiagnosticsSection);
}

TEST(LaneEditorPages, PageAndSectionButtonsShowTheSelection)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    // Restore backup is section 5, so the button expected in the accent colour is the one at index
    // 4.
    section(*editor, Editor::restoreBackupSection);
    auto& c = editor->controls();
    const auto colour = [](juce::TextButton& b) { return b.findColour(juce::TextButton::buttonColourId); };
    EXPECT_EQ(colour(c.pages.setupButton), ui::accentColour);
    EXPECT_EQ(colour(c.pages.patternEditorButton), ui::lineColour);
    // Checks all six buttons, so a highlight left behind on another section would be noticed too.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colour(c.navigation.sectionButtons[static_cast<size_t>(i)]),
                  i == 4 ? ui::accentColour : ui::lineColour)
            << i;
    // The selected button also changes its text to the background colour, which sets it off
    // against the accent fill.
    EXPECT_EQ(c.navigation.sectionButtons[4].findColour(juce::TextButton::textColourOffId), ui::backgroundColour);
}

// The numbers follow from a 14-pixel margin in an editor 1040 wide. The buttons at the right are
// 132 wide with gaps of 8, so their left edges step by 140 from 894 to 754 and 614, and the first
// one ends at 1026, the right margin.
TEST(LaneEditorLayout, TopBarAndStatusRowSitWhereTheLayoutPutsThem)
{
    EditorRig rig;
    auto rytm = rig.open(R::rytm);
    auto& c = rytm->controls();
    EXPECT_EQ(c.pages.closeButton.getBounds(), juce::Rectangle<int>(14, 14, 30, 30));
    EXPECT_EQ(c.pages.helpButton.getBounds(), juce::Rectangle<int>(894, 14, 132, 30));
    EXPECT_EQ(c.pages.setupButton.getBounds(), juce::Rectangle<int>(754, 14, 132, 30));
    EXPECT_EQ(c.pages.patternEditorButton.getBounds(), juce::Rectangle<int>(614, 14, 132, 30));
    EXPECT_EQ(c.status.statusDetailsButton.getBounds(), juce::Rectangle<int>(894, 60, 132, 30));
    EXPECT_EQ(c.status.prepareButton.getBounds(), juce::Rectangle<int>(754, 60, 132, 30));
    // The label fills what the buttons leave free: from 14 it is 732 wide and ends at 746, 8
    // pixels before the Prepare button at 754.
    EXPECT_EQ(c.status.compactStatusLabel.getBounds(), juce::Rectangle<int>(14, 60, 732, 30));
    EXPECT_EQ(c.liveTools.liveClipToolsButton.getBounds(), juce::Rectangle<int>(14, 96, 132, 30));

    // A BeatStep Pro row's Pattern Editor: "Status..." 80 wide, left of the Arranger button's place.
    auto bsp = rig.open(R::drum);
    bsp->showPage(Editor::patternEditorPage);
    auto& b = bsp->controls();
    EXPECT_EQ(b.pages.arrangerButton.getBounds(), juce::Rectangle<int>(474, 14, 132, 30));
    // The Arranger button takes the fourth place, at 474. Less the gap of 8 and the width of 80,
    // that puts Status at 386.
    EXPECT_EQ(b.status.statusDetailsButton.getBounds(), juce::Rectangle<int>(386, 14, 80, 30));
    // With Status moved to the top row, the pattern editor can start at 60, where the status row
    // would be. It fills the space down to 726 and across to 1026, 14 pixels short of the edges.
    EXPECT_EQ(bsp->bspPatternEditor().getBounds(), juce::Rectangle<int>(14, 60, 1012, 666));
}

TEST(LaneEditorLayout, LabelledSlidersTakeTheirCaptionsWidth)
{
    EditorRig rig;
    auto editor = rig.open(R::rytm);
    section(*editor, Editor::playbackSection);
    auto& p = editor->controls().playback;
    // Measures the caption in the label's own font and rounds to the nearest pixel. The expected
    // positions depend on the layout rounding in the same way, and they follow the font instead of
    // being fixed numbers.
    const auto caption = [](juce::Label& l)
    { return static_cast<int>(std::lround(ui::textWidth(l.getFont(), l.getText()))); };
    // The Setup content starts right of the 168-pixel section column and its 22-pixel gap.
    EXPECT_EQ(p.channelSlider.getX(), 204 + caption(p.channelLabel) + 12);
    // The first slider has a fixed right edge: 204 + 270 = 474, which is where the caption of the
    // second one starts. A longer caption therefore shortens its slider and does not push the
    // neighbour along.
    EXPECT_EQ(p.channelSlider.getRight(), 204 + 270);
    EXPECT_EQ(p.leadSlider.getX(), 474 + caption(p.leadLabel) + 12);
    // The second slider takes the rest of the row, up to the right margin at 1040 - 14 = 1026.
    EXPECT_EQ(p.leadSlider.getRight(), 1026);
    EXPECT_EQ(p.channelSlider.getTextBoxWidth(), 64);
}

// An editor 28 pixels wide or high has a working area of nothing: every control laid out in it
// gets no width (or no height), none reaches outside it.
TEST(LaneEditorLayout, TinyEditorsLayOutInAnEmptyWorkingArea)
{
    EditorRig rig;
    // 28 is twice the 14-pixel margin, so 28 - 14 - 14 leaves 0. The three sizes empty the width
    // alone, the height alone and then both.
    for (const auto& size : {juce::Point<int>(28, 740), juce::Point<int>(1040, 28), juce::Point<int>(28, 28)})
        for (const int lane : {R::rytm, R::seq1, R::squareOne})
        {
            // The editor opens at its usual size and is shrunk afterwards, so controls that
            // already had proper bounds have to give them up.
            auto editor = rig.open(lane);
            editor->setSize(size.x, size.y);
            for (const int page : {0, 1, 2})
                for (const int id : {1, 2, 3, 4, 5, 6})
                {
                    // Selected silently and then laid out by showPage, so each page is tried with
                    // each section. Ids that a lane does not have are included on purpose and must
                    // not upset the layout.
                    editor->controls().navigation.setupSectionBox.setSelectedId(id, juce::dontSendNotification);
                    editor->showPage(page);
                    for (const auto& [name, control] : namedControls(*editor))
                    {
                        // Hidden controls are skipped, as only those shown have to fit. The close
                        // button is not held to the empty area either.
                        if (!control->isVisible() || name == "closeButton")
                            continue;
                        const auto where = std::string(" of ") + name + " on page " + std::to_string(page);
                        // Reads as "if the editor is 28 wide, the control has no width". At 1040
                        // by 28 the first half is already true, so only the height check below has
                        // any effect.
                        EXPECT_TRUE(size.x != 28 || control->getWidth() == 0) << "width" << where;
                        EXPECT_TRUE(size.y != 28 || control->getHeight() == 0) << "height" << where;
                    }
                    // The arranger is the exception: it keeps a width of 1 where the working area
                    // has none. At full width it gets 1040 - 28 = 1012. This holds on all pages,
                    // not only on its own.
                    EXPECT_EQ(editor->arranger().getWidth(), size.x == 28 ? 1 : 1012);
                }
        }
}

} // namespace kestrova::tamberlin::test::editor_pages_test
