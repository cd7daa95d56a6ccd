// How the user moves around the lane editor: the page buttons, the Setup sections, the
// fold-outs, the backup and REST shortcuts, the master window's ways in and the task help.

#include "ui/lane/Editor.h"

#include "engine/lane/LaneTexts.h"
#include "ui/help/HelpTopics.h"

namespace kestrova::tamberlin
{

// Connects each control to a change of navigation state followed by showPage. The state has to
// change first, because showPage reads it: with helpVisible still set, a page button would bring
// the help straight back.
void Editor::bindNavigation()
{
    auto& c = controlSet;
    c.pages.arrangerButton.onClick = [this]
    {
        navigation.helpVisible = false;
        showPage(arrangerPage);
    };
    c.pages.patternEditorButton.onClick = [this]
    {
        // The callback is optional, and calling an empty one would throw if it is a std::function,
        // hence the test.
        if (showDetailView)
            showDetailView();
        navigation.helpVisible = false;
        showPage(patternEditorPage);
    };
    c.pages.setupButton.onClick = [this]
    {
        if (showDetailView)
            showDetailView();
        navigation.helpVisible = false;
        showPage(setupPage);
    };

    c.status.statusDetailsButton.onClick = [this]
    {
        navigation.statusDetailsOpen = !navigation.statusDetailsOpen;
        showPage(navigation.currentPage);
    };
    c.liveTools.liveClipToolsButton.onClick = [this]
    {
        navigation.liveClipToolsOpen = !navigation.liveClipToolsOpen;
        // Names the arranger page outright, since this fold-out's button is shown on that page
        // alone.
        showPage(arrangerPage);
    };
    c.patternTools.transferToolsButton.onClick = [this]
    {
        navigation.transferToolsOpen = !navigation.transferToolsOpen;
        showPage(navigation.currentPage);
    };

    for (int i = 0; i < 6; ++i)
        c.navigation.sectionButtons[static_cast<size_t>(i)].onClick = [this, i]
        {
            // Index 0 is section 1. selectSection stays silent, so the showPage below is the
            // single pass; a choice made in the box itself arrives through onChange instead.
            selectSection(i + 1);
            showPage(setupPage);
        };
    c.navigation.setupSectionBox.onChange = [this] { showPage(setupPage); };

    c.patternTools.backupsButton.onClick = [this] { showBackups(); };
    c.backups.backupSlotBox.onChange = [this] { takeBackupSlot(); };
    c.rest.setUpRestButton.onClick = [this] { setUpRest(); };

    c.pages.helpButton.onClick = [this] { pressHelp(); };
    help.onClose = [this] { closeHelp(); };
    help.onAction = [this](int code) { performHelpAction(code); };
}

void Editor::selectSection(int section)
{
    controlSet.navigation.setupSectionBox.setSelectedId(section, juce::dontSendNotification);
}

void Editor::showBackups()
{
    // Carries the grid's slot over to the backup section. Without notification, the change does
    // not run takeBackupSlot.
    controlSet.backups.backupSlotBox.setSelectedId(rytmGrid.slotBox.getSelectedId(), juce::dontSendNotification);
    selectSection(restoreBackupSection);
    showPage(setupPage);
}

void Editor::takeBackupSlot()
{
    // Item ids count from 1 and slots from 0, so id 5 is slot 4. The grid and the backup list are
    // then both moved to that slot.
    const int slot = controlSet.backups.backupSlotBox.getSelectedId() - 1;
    rytmGrid.selectSlot(slot);
    lanePorts.refreshBackups(controlSet.backups.backupsBox, slot);
    timerCallback();
}

void Editor::setUpRest()
{
    selectSection(restPatternSection);
    showPage(setupPage);
    // showPage may have fallen back to Connections, and JUCE can only focus a component that is on
    // screen.
    if (controlSet.rest.restSlotBox.isShowing())
        controlSet.rest.restSlotBox.grabKeyboardFocus();
}

// A section above 0 opens that part of Setup. With 0, a lane that has a pattern editor opens it at
// the selected cue's pattern, and any other lane opens Connections.
void Editor::openLaneDetails(int section)
{
    const auto facts = InstrumentFacts::of(processor);
    if (section > 0 || !(facts.rytm || facts.bsp))
    {
        selectSection(section > 0 ? section : static_cast<int>(connectionsSection));
        showPage(setupPage);
        timerCallback();
        return;
    }

    // The arranger's slot box is the fallback. A selected cue within the current count replaces
    // it: with the box at id 5 and a cue for program 9, slot 9 opens.
    int slot = arrangerView.slotBox.getSelectedId() - 1;
    if (const auto selected = arrangerView.selection(); selected && *selected < arrangerView.cues().count)
        slot = arrangerView.cues().cues[*selected].program;
    rytmGrid.selectSlot(slot);
    if (facts.bsp)
        selectBspPattern(slot);
    navigation.helpVisible = false;
    showPage(patternEditorPage);
    timerCallback();
}

void Editor::selectBspPattern(int slot)
{
    // Limits the slot to the box's 16 patterns: slot 40 becomes 15, which is id 16. The step
    // selection returns to the first step before the redraw.
    bspEditor.patternBox.setSelectedId(juce::jlimit(0, 15, slot) + 1, juce::dontSendNotification);
    bspEditor.setSelectedStep(0);
    bspEditor.refresh();
}

// Keeps an open pattern editor on the selected cue's pattern. Another page, no selection or an
// index beyond the cue count leaves everything as it is.
void Editor::followSelectedCue()
{
    if (navigation.currentPage != patternEditorPage)
        return;
    const auto selected = arrangerView.selection();
    if (!selected || *selected >= arrangerView.cues().count)
        return;
    const int slot = arrangerView.cues().cues[*selected].program;
    const auto facts = InstrumentFacts::of(processor);
    if (facts.bsp)
    {
        // Reselecting the same pattern would throw away the user's selected step, so only a
        // different one is passed on.
        if (bspEditor.patternBox.getSelectedId() != slot + 1)
            selectBspPattern(slot);
    }
    else if (facts.rytm)
    {
        if (rytmGrid.slotBox.getSelectedId() != slot + 1)
            rytmGrid.selectSlot(slot);
    }
}

// Picks the help topic from where the user is. An arranger without cues gets the introductory
// topic, and Setup sections without a case of their own share the routing one.
juce::String Editor::helpTopic() const
{
    const auto facts = InstrumentFacts::of(processor);
    switch (navigation.currentPage)
    {
    case arrangerPage:
        if (facts.transportOnly)
            return "direction";
        return processor.status().cueCount == 0 ? "first" : "timeline";
    case patternEditorPage:
        return "native";
    default:
        break;
    }
    switch (selectedSection())
    {
    case playbackSection:
        return "start";
    case configurationsSection:
        return "presets";
    case restPatternSection:
        return "rest";
    default:
        return "routing";
    }
}

juce::String Editor::helpContext() const
{
    const auto& profile = profileAt(processor.status().profileIndex);
    // The temporary std::string supplies the terminating zero the pointer needs and lives until
    // the statement ends, by when juce::String has copied the text.
    return juce::String(juce::CharPointer_UTF8(std::string(profile.name).c_str())) + " | " +
           juce::String(processor.status().cueCount) + " cues | " +
           (liveConnected() ? "Live clip bridge connected" : "Live clip bridge not connected") +
           " | External instrument response unverified";
}

void Editor::pressHelp()
{
    if (navigation.helpVisible)
    {
        navigation.helpVisible = false;
        showPage(navigation.currentPage);
        return;
    }
    openHelp(helpTopic());
}

void Editor::openHelp(const juce::String& topic)
{
    if (showDetailView)
        showDetailView();
    // Configured before it is shown, with the virtual port applied on top of the chosen topic.
    // Focus comes last, as the help must be on screen to receive it.
    help.configure(processor.status().profileIndex, topic, helpContext());
    // Lanes 2 to 8 play through a virtual port of their own (lane 1 has none).
    if (const auto port = processor.texts().lanePortName(); port.isNotEmpty())
        help.useVirtualRoute(port);
    navigation.helpVisible = true;
    showPage(navigation.currentPage);
    if (help.isShowing())
        help.grabKeyboardFocus();
}

void Editor::closeHelp()
{
    navigation.helpVisible = false;
    showPage(navigation.currentPage);
    // Hands the keyboard back to the button that opens help, so that keyboard users do not lose
    // their place.
    if (controlSet.pages.helpButton.isShowing())
        controlSet.pages.helpButton.grabKeyboardFocus();
}

// Any action closes the help first, then goes to its target. Codes without a case are read as
// Setup section ids, so an action code must not share a number with a section. An unknown code
// simply returns to the current page.
void Editor::performHelpAction(int code)
{
    navigation.helpVisible = false;
    switch (code)
    {
    case helpAction::arranger:
        showPage(arrangerPage);
        break;
    case helpAction::liveClipTools:
        navigation.liveClipToolsOpen = true;
        showPage(arrangerPage);
        break;
    case helpAction::patternEditor:
        // Starts with the transfer tools folded away, unlike the next case, which opens the same
        // page with them unfolded.
        navigation.transferToolsOpen = false;
        showPage(patternEditorPage);
        break;
    case helpAction::transferTools:
        navigation.transferToolsOpen = true;
        showPage(patternEditorPage);
        break;
    default:
        if (code >= playbackSection && code <= midiDiagnosticsSection)
        {
            selectSection(code);
            showPage(setupPage);
        }
        else
        {
            showPage(navigation.currentPage);
        }
        break;
    }
}

} // namespace kestrova::tamberlin
