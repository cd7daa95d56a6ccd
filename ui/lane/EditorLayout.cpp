// Which of the lane editor's controls each page, Setup section, fold-out and instrument shows,
// and where they sit.

#include "ui/lane/Editor.h"

#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
// The editor's margin on every side of what it lays out.
constexpr int margin = 14;

// Takes base-class pointers, so controls of different classes can share one list. It only switches
// visibility and leaves bounds alone, so a layout pass has to follow before a newly shown control
// sits where it belongs.
void show(std::initializer_list<juce::Component*> controls, bool visible = true)
{
    for (auto* control : controls)
        control->setVisible(visible);
}

void hide(std::initializer_list<juce::Component*> controls)
{
    show(controls, false);
}

void colourSelected(juce::TextButton& button, bool selected)
{
    button.setColour(juce::TextButton::buttonColourId, selected ? ui::accentColour : ui::lineColour);
    button.setColour(juce::TextButton::textColourOffId, selected ? ui::backgroundColour : ui::textColour);
}

// A routing choice is offered only when the definition allows both routes. With one route there is
// nothing to choose, and applyInstrumentRules hides the routing box.
bool bothRoutes(const CustomProfileEntry& entry)
{
    return entry.directRoute && entry.dawRoute;
}

// The same test for the start mode box: it stays only if playback can begin from a start cue as
// well as from the host.
bool bothEntries(const CustomProfileEntry& entry)
{
    return entry.startCueEntry && entry.hostEntry;
}

// Takes a slot of a width from the left of a row, then a gap.
juce::Rectangle<int> take(juce::Rectangle<int>& row, int width, int gap = 0)
{
    // JUCE clamps what it removes to what is left. A 132 pixel slot from a row with 100 left
    // becomes 100 wide, the next one 0, and no width goes negative.
    auto slot = row.removeFromLeft(width);
    row.removeFromLeft(gap);
    return slot;
}

// Takes a row of a height from the top of an area, then a gap.
juce::Rectangle<int> row(juce::Rectangle<int>& area, int height, int gap = 0)
{
    // Shrinks the caller's area in place, so successive calls stack downwards. With height 30 and
    // gap 8, the next row starts 38 pixels lower.
    auto taken = area.removeFromTop(height);
    area.removeFromTop(gap);
    return taken;
}
} // namespace

// Rebuilds the whole editor for a page, also when only a fold-out or the help flag has changed.
// Each step overrides the one before: the page's full set of controls, then the instrument's
// exceptions, then help. Layout comes last because resized() reads visibility to decide which
// controls get a slot. Callers set the navigation flags first.
void Editor::showPage(int page)
{
    auto& c = controlSet;
    const auto facts = InstrumentFacts::of(processor);
    auto& sectionBox = c.navigation.setupSectionBox;

    // 1. Requests the instrument has no page or section for fall back.
    if (!facts.rytm)
    {
        if (page == patternEditorPage && !facts.bsp)
            page = arrangerPage;
        // Sections from REST onwards exist only for the Rytm. The id changes without notification
        // because the box's onChange calls showPage itself, which would start a second pass inside
        // this one.
        if (sectionBox.getSelectedId() >= restPatternSection)
            sectionBox.setSelectedId(connectionsSection, juce::dontSendNotification);
    }
    // Any other number is forced onto one of the three pages: 7 becomes 2 and -1 becomes 0. The
    // section is read after the fallback above, so the later steps see the corrected one.
    page = juce::jlimit(0, 2, page);
    const int section = sectionBox.getSelectedId();

    // 2.
    if (page != patternEditorPage)
        processor.commands().stopAudition();

    // 3. to 7.
    navigation.currentPage = page;
    showPageControls(page, section);

    // 8. to 16.
    colourSelection(page, section);
    applyInstrumentRules(facts, page, section);

    // 17.
    c.pages.helpButton.setVisible(true);

    // 18.
    if (navigation.helpVisible)
        showHelpOnly(facts);

    // 19. Hosted: the master window's overview shows the lane's cues.
    hide({&c.pages.arrangerButton, &arrangerView});
    // Set after the help step, which hides every child, so that the close button can also appear
    // while help is open.
    c.pages.closeButton.setVisible(label.isNotEmpty());

    // 20.
    resized();
    repaint();
    // The callback is optional and runs last, when visibility and bounds are both settled and can
    // be read by whoever listens.
    if (onPageChanged)
        onPageChanged();
}

// Starts from nothing: every child is hidden, then the page's own controls are switched on. A
// control that no list names therefore stays hidden until applyInstrumentRules or showPage shows
// it, as with the instrument box and the help button. The lists here describe the Rytm's full set,
// which the rules then trim for other instruments.
void Editor::showPageControls(int page, int section)
{
    auto& c = controlSet;
    for (auto* child : getChildren())
        child->setVisible(false);

    show({&c.pages.arrangerButton, &c.pages.patternEditorButton, &c.pages.setupButton, &c.status.compactStatusLabel,
          &c.status.statusDetailsButton, &c.status.prepareButton});
    if (navigation.statusDetailsOpen)
        show({&c.status.connectionSummaryLabel, &c.status.preparationLabel, &c.status.syncStatusLabel});

    if (page == setupPage)
    {
        const auto& names = setupSectionNames();
        // Section ids count from 1 and the names from 0, so id 4 reads names[3]. Id 0, which a
        // JUCE combo box returns with nothing selected, gives an empty heading instead of an index
        // out of range.
        c.navigation.sectionLabel.setText(section >= 1 && section <= 6 ? names[static_cast<size_t>(section - 1)]
                                                                       : juce::String(),
                                          juce::dontSendNotification);
        c.navigation.sectionLabel.setVisible(true);
        for (auto& button : c.navigation.sectionButtons)
            button.setVisible(true);
        auto& p = c.playback;
        auto& n = c.connections;
        // With an id that matches no case, the page keeps just its heading and section buttons.
        switch (section)
        {
        case playbackSection:
            show({&p.startModeBox, &p.startModeNoteLabel, &settingsChecklist, &p.channelSlider, &p.channelLabel,
                  &p.leadSlider, &p.leadLabel});
            break;
        case connectionsSection:
            show({&settingsChecklist, &n.routingBox, &n.outputBox, &n.refreshPortsButton, &n.routingStatusLabel,
                  &n.rytmInputBox, &n.rytmOutputBox, &n.rytmDeviceBox, &n.refreshRytmPortsButton, &n.readLibraryButton,
                  &n.refreshPatternButton, &n.cancelDiscoveryButton, &n.libraryStatusLabel,
                  &c.patternTools.transferStatusLabel});
            break;
        case configurationsSection:
        {
            auto& k = c.configurations;
            show({&k.presetBox, &k.configStatusLabel, &k.presetNameEditor, &k.setupNotesEditor, &k.saveConfigButton,
                  &k.updatePresetButton, &k.revertPresetButton, &k.refreshConfigsButton});
            break;
        }
        case restPatternSection:
            show({&c.rest.restSlotBox, &c.rest.checkRestButton, &c.rest.createRestButton, &c.rest.restNoteLabel,
                  &c.patternTools.transferStatusLabel});
            break;
        case restoreBackupSection:
            show({&c.backups.backupSlotBox, &c.patternTools.readRytmButton, &c.backups.backupsBox,
                  &c.backups.restoreBackupButton, &c.backups.restoreNoteLabel, &c.patternTools.transferStatusLabel});
            break;
        case midiDiagnosticsSection:
            show({&p.programSlider, &p.programLabel, &p.queueButton, &p.sendNowButton, &p.cueStatusLabel,
                  &p.deliveryLabel});
            break;
        default:
            break;
        }
    }
    else if (page == patternEditorPage)
    {
        // A BeatStep Pro row passes through here too, but showBspPatternPage later clears these
        // controls and puts its own editor in their place.
        auto& t = c.patternTools;
        auto& l = c.liveTools;
        show({&rytmGrid, &t.transferToolsButton, &t.undoEditButton, &t.backupsButton, &t.transferStatusLabel,
              &t.auditionButton, &t.auditionBarsBox, &t.auditionLabel});
        // The fold-out's state lives in navigation, not in the controls, so it survives the hiding
        // above and is applied again on every pass.
        if (navigation.transferToolsOpen)
            show({&l.connectLiveButton, &l.liveTrackBox, &l.liveHintLabel, &t.readRytmButton, &t.writeRytmButton,
                  &l.readLiveClipButton, &l.writeLiveClipButton, &l.newLiveClipButton, &t.transferNoteLabel});
    }
    else
    {
        auto& l = c.liveTools;
        show({&arrangerView, &l.liveClipToolsButton, &c.rest.setUpRestButton, &c.rest.restStatusLabel});
        if (navigation.liveClipToolsOpen)
            show({&l.connectLiveButton, &l.liveTrackBox, &l.readLiveCuesButton, &l.exportLiveCuesButton,
                  &l.liveHintLabel});
    }
}

// Colours follow the page and section after any fallback, so the highlighted button matches what
// is shown. Button 0 stands for section 1, hence i + 1.
void Editor::colourSelection(int page, int section)
{
    auto& pages = controlSet.pages;
    colourSelected(pages.arrangerButton, page == arrangerPage);
    colourSelected(pages.patternEditorButton, page == patternEditorPage);
    colourSelected(pages.setupButton, page == setupPage);
    for (int i = 0; i < 6; ++i)
        colourSelected(controlSet.navigation.sectionButtons[static_cast<size_t>(i)], i + 1 == section);
}

// Adjusts the page's controls in numbered steps whose order matters, since a later step may undo
// an earlier one. Take a definition that is transport-only with just a direct route, in
// Connections: step 9 hides the routing box, step 11 shows it again, and step 15 hides it for
// good.
void Editor::applyInstrumentRules(const InstrumentFacts& facts, int page, int section)
{
    auto& c = controlSet;
    auto& p = c.playback;
    auto& n = c.connections;
    auto& l = c.liveTools;
    // Showing a control needs these page and section tests, or it would appear on a page it does
    // not belong to. Hiding needs none, because hiding something already hidden changes nothing.
    const bool inPlayback = page == setupPage && section == playbackSection;
    const bool inConnections = page == setupPage && section == connectionsSection;
    // The array behind this list lives as long as the variable, so the steps below can pass it on
    // repeatedly.
    const std::initializer_list<juce::Component*> liveTools{&l.liveClipToolsButton,  &l.connectLiveButton,
                                                            &l.liveTrackBox,         &l.readLiveCuesButton,
                                                            &l.exportLiveCuesButton, &l.liveHintLabel};

    // 9. Only the Rytm has the Pattern Editor's step grid, Prepare playback, REST and the SysEx tools.
    if (!facts.rytm)
    {
        hide({&c.pages.patternEditorButton, &c.status.prepareButton, &c.rest.setUpRestButton, &p.leadSlider,
              &p.leadLabel});
        // Clears the port, library and transfer controls that showPageControls listed for the
        // Rytm. Steps 10 to 12 bring back the few that the instrument at hand uses.
        if (inConnections)
        {
            hide({&n.routingBox, &n.outputBox, &n.refreshPortsButton, &n.rytmInputBox, &n.rytmOutputBox,
                  &n.rytmDeviceBox, &n.refreshRytmPortsButton, &c.patternTools.transferStatusLabel,
                  &n.readLibraryButton, &n.refreshPatternButton, &n.cancelDiscoveryButton, &n.libraryStatusLabel});
            settingsChecklist.setVisible(true);
        }
    }

    // 10. An instrument definition.
    if (facts.custom != nullptr)
    {
        const auto& entry = *facts.custom;
        show(liveTools, false);
        c.status.prepareButton.setVisible(false);
        // In a clock group the port controls follow the group rather than the lane's own routing.
        // A member that does not own the group loses the output box and its refresh button further
        // down.
        const bool inGroup = facts.clockGroupSize > 0;
        if (inConnections)
        {
            if (bothRoutes(entry))
                n.routingBox.setVisible(true);
            if (!inGroup)
            {
                // Outside a group, an output can be picked only for hardware that is routed
                // directly. In every other case both port controls are switched off.
                const bool direct = facts.hardware && facts.directRouting;
                show({&n.outputBox, &n.refreshPortsButton}, direct);
                if (direct)
                    n.routingStatusLabel.setVisible(true);
            }
            else
            {
                show({&n.outputBox, &n.refreshPortsButton, &n.routingStatusLabel});
            }
        }
        if (inPlayback)
        {
            // Step 9 hid the lead for everything but the Rytm. It returns for a hardware lane
            // outside a group, unless the definition is transport-only.
            if (facts.hardware && !inGroup && !entry.transportOnly)
                show({&p.leadSlider, &p.leadLabel});
            if (!bothEntries(entry))
                p.startModeBox.setVisible(false);
            if (inGroup && entry.linkModes != 1)
                p.patternLinkBox.setVisible(true);
        }
        if (inGroup)
        {
            hide({&p.queueButton, &p.sendNowButton});
            if (!facts.ownsClockGroup)
                hide({&n.outputBox, &n.refreshPortsButton});
        }
    }

    // 11. An instrument that takes only clock and transport.
    if (facts.transportOnly)
    {
        // An instrument without notes or programs of its own to address gets no channel setting
        // and no REST status.
        hide({&c.rest.restStatusLabel, &p.channelSlider, &p.channelLabel});
        show(liveTools, false);
        if (inConnections)
            show({&n.routingBox, &n.outputBox, &n.refreshPortsButton, &n.routingStatusLabel});
    }

    // 12. to 14. A BeatStep Pro row.
    if (facts.bsp)
    {
        if (inPlayback)
            p.patternLinkBox.setVisible(true);
        show(liveTools, false);
        if (inConnections)
            show({&n.routingBox, &n.outputBox, &n.refreshPortsButton, &n.routingStatusLabel, &n.importBspLengthsButton,
                  &n.bspLengthsLabel});
        // This discards whatever the earlier steps showed on the page. The steps that follow still
        // apply, and showPage adds the help button after them.
        if (page == patternEditorPage)
            showBspPatternPage();
        c.pages.patternEditorButton.setVisible(true);
    }

    // 15.
    if (facts.custom != nullptr)
    {
        // Has to come after step 11, which shows the routing box for any transport-only instrument
        // without looking at the definition's routes.
        if (!bothRoutes(*facts.custom))
            n.routingBox.setVisible(false);
        if (!bothEntries(*facts.custom))
            p.startModeBox.setVisible(false);
    }

    // 16.
    if (inConnections)
        n.instrumentBox.setVisible(true);
    // Buttons 3 to 5 stand for sections 4 to 6, the ones showPage refuses for other instruments.
    // Testing the page as well keeps this loop from revealing them outside Setup.
    for (int i = 3; i < 6; ++i)
        c.navigation.sectionButtons[static_cast<size_t>(i)].setVisible(page == setupPage && facts.rytm);
    if (page == arrangerPage)
        l.destinationButton.setVisible(true);
}

// Replaces the Rytm grid with the BeatStep Pro editor. All children are hidden again first,
// because showPageControls has already switched on the grid and its tools.
void Editor::showBspPatternPage()
{
    auto& c = controlSet;
    for (auto* child : getChildren())
        child->setVisible(false);
    show({&c.pages.arrangerButton, &c.pages.patternEditorButton, &c.pages.setupButton, &c.status.statusDetailsButton,
          &bspEditor});
    // The compact status label belongs to the details on this page. The status button sits in the
    // top bar here, so with the details closed no status row is needed and the editor gains the
    // height.
    if (navigation.statusDetailsOpen)
        show({&c.status.compactStatusLabel, &c.status.connectionSummaryLabel, &c.status.preparationLabel,
              &c.status.syncStatusLabel});
    const auto key = profileAt(processor.status().profileIndex).key;
    // The profile key picks the part being edited, and any key other than these two falls to the
    // first sequencer.
    bspEditor.setPart(key == "bsp-seq2"   ? BspPatternEditor::seq2Part
                      : key == "bsp-drum" ? BspPatternEditor::drumPart
                                          : BspPatternEditor::seq1Part);
    // A pending message takes precedence over the draft summary, which fills the line when the
    // message is empty.
    const auto& message = viewWiring->bspMessage();
    bspEditor.setStatus(message.isNotEmpty() ? message : processor.bsp().bspDraftSummary());
    bspEditor.refresh();
}

// Runs after the instrument rules and hides their result, so the condition for the pattern editor
// button has to be repeated here.
void Editor::showHelpOnly(const InstrumentFacts& facts)
{
    auto& c = controlSet;
    for (auto* child : getChildren())
        child->setVisible(false);
    show({&c.pages.arrangerButton, &c.pages.setupButton, &c.status.compactStatusLabel, &c.pages.helpButton, &help});
    c.pages.patternEditorButton.setVisible(facts.rytm || facts.bsp);
    // Passing false raises the help without giving it the keyboard. openHelp asks for the focus
    // itself once the help is showing.
    help.toFront(false);
}

// Runs on every size change and at the end of showPage. It works from navigation.currentPage and
// the controls' visibility, so both must be settled beforehand. Each part cuts its rows from one
// shrinking area, which makes the order of the calls the order on screen. The 28 below is the
// margin on both sides.
void Editor::resized()
{
    auto& c = controlSet;
    const auto facts = InstrumentFacts::of(processor);
    const int page = navigation.currentPage;
    // Help takes precedence: while it is open, a BeatStep Pro lane uses the ordinary status row,
    // as the other instruments do.
    const bool bspPatternPage = facts.bsp && page == patternEditorPage && !navigation.helpVisible;

    // 1. The hidden arranger's width scales the events the master overview forwards to it.
    arrangerView.setBounds(0, 0, std::max(getWidth() - 28, 1), 200);

    // 2.
    auto area = getLocalBounds().reduced(margin);
    c.pages.closeButton.setBounds(margin, margin, 30, 30);

    // 3. The top bar, from the right.
    auto bar = row(area, 46);
    // Controls are placed from right to left, each followed by a gap of 8. They are at most 30
    // high in a bar of 46, which leaves 16 pixels free beneath them.
    const auto fromRight = [&bar](juce::Component& control, int width)
    {
        control.setBounds(bar.removeFromRight(width).withHeight(std::min(30, bar.getHeight())));
        bar.removeFromRight(8);
    };
    fromRight(c.pages.helpButton, 132);
    fromRight(c.pages.setupButton, 132);
    // A hidden pattern editor button takes no slot, so the buttons left of it move 140 pixels to
    // the right and close the gap.
    if (c.pages.patternEditorButton.isVisible())
        fromRight(c.pages.patternEditorButton, 132);
    fromRight(c.pages.arrangerButton, 132);

    // 4. and 5. The status rows.
    if (bspPatternPage)
    {
        fromRight(c.status.statusDetailsButton, 80);
        if (navigation.statusDetailsOpen)
            c.status.compactStatusLabel.setBounds(row(area, 24));
    }
    else
    {
        auto status = row(area, 30, 6);
        c.status.statusDetailsButton.setBounds(status.removeFromRight(132));
        status.removeFromRight(8);
        // The slot is set aside even when the button is hidden, which keeps the status text the
        // same width for every instrument.
        c.status.prepareButton.setBounds(status.removeFromRight(132));
        status.removeFromRight(8);
        c.status.compactStatusLabel.setBounds(status);
    }
    // Opening the details pushes everything below down by 78 pixels: three rows of 24 and a gap of
    // 6. The BeatStep Pro page adds its own 24 for the compact label.
    if (navigation.statusDetailsOpen)
    {
        c.status.connectionSummaryLabel.setBounds(row(area, 24));
        c.status.preparationLabel.setBounds(row(area, 24));
        c.status.syncStatusLabel.setBounds(row(area, 24, 6));
    }

    // 6. and 7.
    if (navigation.helpVisible)
    {
        // The page's controls keep their old bounds while help covers the area. Closing help goes
        // through showPage, which lays them out again.
        help.setBounds(area);
        return;
    }
    if (bspPatternPage)
    {
        bspEditor.setBounds(area);
        return;
    }

    if (page == setupPage)
        layoutSetup(area);
    else
        layoutToolPages(area);
}

// Takes the area by value, so cutting rows from it leaves the caller's copy alone. The branch must
// match the section that showPageControls showed, and both get it from the section box.
void Editor::layoutSetup(juce::Rectangle<int> area)
{
    auto& c = controlSet;
    const auto facts = InstrumentFacts::of(processor);

    // The column of section buttons.
    auto column = take(area, 168, 22);
    // Hidden buttons are skipped and leave no hole. Without the Rytm's three, the rest sit at
    // offsets 0, 38 and 76.
    for (auto& button : c.navigation.sectionButtons)
        if (button.isVisible())
            button.setBounds(row(column, 30, 8));

    c.navigation.sectionLabel.setBounds(row(area, 32, 18));
    auto& p = c.playback;
    auto& n = c.connections;
    switch (c.navigation.setupSectionBox.getSelectedId())
    {
    case playbackSection:
    {
        p.startModeBox.setBounds(row(area, 32).withWidth(std::min(330, area.getWidth())));
        p.startModeNoteLabel.setBounds(row(area, 48, 8 + 12));
        auto settings = row(area, 32);
        // The channel gets up to 270 pixels and the lead whatever remains, down to nothing in a
        // narrow window.
        place(take(settings, std::min(270, settings.getWidth())), p.channelLabel, p.channelSlider);
        place(settings, p.leadLabel, p.leadSlider);
        // Only a visible link box takes its 42 pixels, so the checklist moves up when there is
        // none. It starts 148 pixels below the section heading's gap without the box and 190 with
        // it.
        if (p.patternLinkBox.isVisible())
        {
            area.removeFromTop(10);
            p.patternLinkBox.setBounds(row(area, 32).withWidth(std::min(330, area.getWidth())));
        }
        area.removeFromTop(16);
        settingsChecklist.setBounds(area);
        break;
    }
    case connectionsSection:
    {
        n.instrumentBox.setBounds(row(area, 32, 12).withWidth(std::min(400, area.getWidth())));
        // The fixed controls and their gaps take 647 pixels of this row, and the status label gets
        // the remaining width.
        if (facts.hardware)
        {
            auto routing = row(area, 30);
            n.routingBox.setBounds(take(routing, 180, 6));
            n.outputBox.setBounds(take(routing, 315, 6));
            n.refreshPortsButton.setBounds(take(routing, 132, 8));
            n.routingStatusLabel.setBounds(routing);
        }
        // The first match wins. A definition for hardware stops here with a plain gap, and does
        // not reserve rows for library controls that step 9 has hidden.
        if (facts.transportOnly || facts.custom != nullptr)
        {
            area.removeFromTop(16);
        }
        else if (facts.bsp)
        {
            area.removeFromTop(12);
            n.importBspLengthsButton.setBounds(row(area, 30, 8).withWidth(std::min(260, area.getWidth())));
            n.bspLengthsLabel.setBounds(row(area, 90, 12));
        }
        else if (facts.hardware)
        {
            area.removeFromTop(24);
            // Passed by reference: the call also removes the port row, 36 pixels with its gap, so
            // the library row lands beneath it.
            nativePortBounds(area);
            auto library = row(area, 30, 8);
            n.readLibraryButton.setBounds(take(library, 132, 8));
            n.refreshPatternButton.setBounds(take(library, 132, 8));
            n.cancelDiscoveryButton.setBounds(take(library, 132));
            n.libraryStatusLabel.setBounds(row(area, 38));
            c.patternTools.transferStatusLabel.setBounds(row(area, 40, 12));
        }
        settingsChecklist.setBounds(area);
        break;
    }
    case configurationsSection:
    {
        auto& k = c.configurations;
        k.presetBox.setBounds(row(area, 32).withWidth(std::min(380, area.getWidth())));
        k.configStatusLabel.setBounds(row(area, 30, 8));
        k.presetNameEditor.setBounds(row(area, 32, 8).withWidth(std::min(380, area.getWidth())));
        auto buttons = row(area, 30, 12);
        k.saveConfigButton.setBounds(take(buttons, 132, 8));
        k.updatePresetButton.setBounds(take(buttons, 132, 8));
        k.revertPresetButton.setBounds(take(buttons, 132, 8));
        k.refreshConfigsButton.setBounds(take(buttons, 132));
        k.setupNotesEditor.setBounds(row(area, std::min(130, area.getHeight())));
        break;
    }
    case restPatternSection:
    {
        auto& r = c.rest;
        auto tools = row(area, 30);
        r.restSlotBox.setBounds(take(tools, 170, 6));
        r.checkRestButton.setBounds(take(tools, 132, 6));
        r.createRestButton.setBounds(take(tools, 132));
        r.restNoteLabel.setBounds(row(area, 40, 6));
        c.patternTools.transferStatusLabel.setBounds(row(area, 40));
        break;
    }
    case restoreBackupSection:
    {
        auto& b = c.backups;
        // Rows take only height from the area, so its width is the same at every call.
        const auto widthOf = [&area](int width) { return std::min(width, area.getWidth()); };
        b.backupSlotBox.setBounds(row(area, 32, 8).withWidth(widthOf(200)));
        c.patternTools.readRytmButton.setBounds(row(area, 30, 8).withWidth(widthOf(132)));
        b.backupsBox.setBounds(row(area, 32, 8).withWidth(widthOf(520)));
        b.restoreBackupButton.setBounds(row(area, 30).withWidth(widthOf(160))); // as wide as its text
        b.restoreNoteLabel.setBounds(row(area, 48));
        c.patternTools.transferStatusLabel.setBounds(row(area, 40));
        break;
    }
    case midiDiagnosticsSection:
    {
        auto program = row(area, 32, 12);
        // The slider's slot stops at 420 so that the two buttons fit beside it: the full row needs
        // 700 pixels.
        place(take(program, std::min(420, program.getWidth()), 8), p.programLabel, p.programSlider);
        p.queueButton.setBounds(take(program, 132, 8));
        p.sendNowButton.setBounds(take(program, 132));
        p.deliveryLabel.setBounds(row(area, 30));
        p.cueStatusLabel.setBounds(row(area, 30));
        break;
    }
    default:
        break;
    }
}

// Lays out the arranger's tools or the Rytm's pattern page. The BeatStep Pro's pattern page never
// gets here, as resized returns before.
void Editor::layoutToolPages(juce::Rectangle<int> area)
{
    auto& c = controlSet;
    auto& t = c.patternTools;
    auto& l = c.liveTools;
    const auto facts = InstrumentFacts::of(processor);
    const int page = navigation.currentPage;

    auto tools = row(area, 30, 8);
    if (page == patternEditorPage)
    {
        t.transferToolsButton.setBounds(take(tools, 132, 8));
        t.undoEditButton.setBounds(take(tools, 132, 8));
        t.backupsButton.setBounds(take(tools, 132, 8));
        t.transferStatusLabel.setBounds(tools);

        auto audition = row(area, 30, 8);
        t.auditionButton.setBounds(take(audition, 132, 8));
        t.auditionBarsBox.setBounds(take(audition, 95, 8));
        t.auditionLabel.setBounds(audition);
    }
    else
    {
        l.liveClipToolsButton.setBounds(take(tools, 132, 8));
        l.destinationButton.setBounds(take(tools, 132, 8));
        c.rest.setUpRestButton.setBounds(take(tools, 164, 8)); // "REST H16: setup / check..." whole
        c.rest.restStatusLabel.setBounds(tools);
    }

    // A transport-only instrument has no Live tools, so an open fold-out reserves no row for it on
    // the arranger page.
    const bool liveRow = (page == arrangerPage && navigation.liveClipToolsOpen && !facts.transportOnly) ||
                         (page == patternEditorPage && navigation.transferToolsOpen);
    if (liveRow)
    {
        auto live = row(area, 30);
        l.connectLiveButton.setBounds(take(live, 132, 6));
        l.liveTrackBox.setBounds(take(live, 316)); // its text with nothing chosen fits
        if (page == arrangerPage)
        {
            live.removeFromLeft(6);
            l.readLiveCuesButton.setBounds(take(live, 140, 6)); // as wide as its text
            l.exportLiveCuesButton.setBounds(take(live, 132));
        }
        l.liveHintLabel.setBounds(row(area, 34, 6));
        // The pattern page has a second row of tools and a note. Its open fold-out lowers the grid
        // by 146 pixels in all: 70 for the part shared with the arranger and 76 for this one.
        if (page == patternEditorPage)
        {
            auto transfers = row(area, 30);
            for (juce::Component* button :
                 std::initializer_list<juce::Component*>{&t.readRytmButton, &t.writeRytmButton, &l.readLiveClipButton,
                                                         &l.writeLiveClipButton, &l.newLiveClipButton})
                button->setBounds(take(transfers, 132, 6));
            t.transferNoteLabel.setBounds(row(area, 40, 6));
        }
    }

    // The arranger keeps the bounds of step 1: hosted, it is hidden, and the master overview's
    // events are scaled by its width, which must never become 0.
    if (page == patternEditorPage)
        rytmGrid.setBounds(area);
}

int Editor::heightShowingWholeChecklist() const
{
    // The checklist takes the rest of its section under rows of fixed heights.
    if (!settingsChecklist.isVisible())
        return 0;
    // Valid only after a layout pass, since it builds on the checklist's current top edge. In
    // Playback with details closed and no link box, that edge is at 294 if the window is tall
    // enough, so a checklist of 200 needs 294 + 200 + 14 = 508.
    return settingsChecklist.getY() + settingsChecklist.wholeHeight() + margin;
}

// Splits a slot between a caption as wide as its text plus 12 pixels and a slider that fills the
// rest. A text of 80 in a slot of 270 leaves the slider 178. A caption wider than the slot is cut
// to it, and the slider gets no width.
void Editor::place(juce::Rectangle<int> slot, juce::Label& caption, juce::Slider& slider) const
{
    const auto textWidth = static_cast<int>(std::lround(ui::textWidth(caption.getFont(), caption.getText())));
    const int width = std::min(textWidth + 12, slot.getWidth());
    const auto captionBounds = slot.removeFromLeft(width);
    // The caption is attached to the slider and follows it when it moves: the slider goes first.
    slider.setBounds(slot);
    caption.setBounds(captionBounds);
}

// Consumes its row from the caller's area. The four controls need 750 pixels side by side, and in
// a narrower area the rightmost shrink first.
void Editor::nativePortBounds(juce::Rectangle<int>& area)
{
    auto& n = controlSet.connections;
    auto ports = row(area, 30, 6);
    n.rytmInputBox.setBounds(take(ports, 235, 6));
    n.rytmOutputBox.setBounds(take(ports, 235, 6));
    n.rytmDeviceBox.setBounds(take(ports, 130, 6));
    n.refreshRytmPortsButton.setBounds(take(ports, 132));
}

} // namespace kestrova::tamberlin
