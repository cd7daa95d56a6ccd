#pragma once

// A master with one lane of each kind the lane editor tells apart, and lane editors over them at
// their real size: lane 1 the Rytm, lanes 2 to 4 a BeatStep Pro group (SEQ 1, SEQ 2, DRUM), lane
// 5 a Korg SQ-1 (transport only), lane 6 an instrument definition with Program Change slots and
// lanes 7 and 8 the two parts of a definition's clock group (the first owns it).
// The user data folder and the Live bridge file are a scratch folder of the test.

#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentDefinition.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

// Runs the messages already posted (a button's click, a box's change).
inline void settle()
{
    while (quillmarch::host::dispatchNextMessage(true))
    {
    }
}

// A click on a button as the user makes it: the button's own click, then its message.
inline void click(juce::Button& button)
{
    button.triggerClick();
    settle();
}

// A choice in a combo box as the user makes it.
inline void choose(juce::ComboBox& box, int itemId)
{
    box.setSelectedId(itemId, juce::sendNotificationSync);
    settle();
}

class EditorRig
{
public:
    static constexpr int rytm = 0, seq1 = 1, seq2 = 2, drum = 3, squareOne = 4, definition = 5, groupOwner = 6,
                         groupPart = 7;

    EditorRig()
    {
        rig->master->addLane(0);
        rig->master->addLane(9);
        rig->master->addLane(8);
        rig->master->loadInstrumentDefinition(InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 3))));
        // A two-part definition whose clock group the first part owns.
        rig->master->loadInstrumentDefinition(
            InstrumentDefinition::parse(edited(validatorBase, {{"playback.1", std::nullopt}})));
    }

    ~EditorRig()
    {
        rig.reset();
        folder.deleteRecursively();
    }

    Lane& lane(int laneIndex) { return rig->lane(laneIndex); }
    Master& master() { return *rig->master; }

    // An editor of a lane, hosted as the master window hosts it (labelled), at its real size.
    std::unique_ptr<Editor> open(int laneIndex, bool labelled = true)
    {
        auto editor = std::make_unique<Editor>(lane(laneIndex), seams.services);
        editor->setSize(Editor::defaultWidth, Editor::defaultHeight);
        if (labelled)
            editor->setInspectorLabel("Lane " + juce::String(laneIndex + 1) + " / " +
                                      juce::String(std::string(profileAt(lane(laneIndex).profileIndex()).name)));
        return editor;
    }

    // Sets the arrangement of a lane as the arranger publishes it.
    void arrange(int laneIndex, const juce::String& text)
    {
        ASSERT_EQ(lane(laneIndex).commands().setArrangement(text), 0);
    }

    juce::File folder = uniqueTemporaryFolder("lane-editor");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    std::unique_ptr<PluginRig> rig = std::make_unique<PluginRig>();
    TestServices seams;
};

// Every control and view of an editor by its member name.
inline std::vector<std::pair<std::string, juce::Component*>> namedControls(Editor& e)
{
    auto& c = e.controls();
    std::vector<std::pair<std::string, juce::Component*>> all{
        {"closeButton", &c.pages.closeButton},
        {"helpButton", &c.pages.helpButton},
        {"arrangerButton", &c.pages.arrangerButton},
        {"patternEditorButton", &c.pages.patternEditorButton},
        {"setupButton", &c.pages.setupButton},
        {"compactStatusLabel", &c.status.compactStatusLabel},
        {"statusDetailsButton", &c.status.statusDetailsButton},
        {"prepareButton", &c.status.prepareButton},
        {"connectionSummaryLabel", &c.status.connectionSummaryLabel},
        {"preparationLabel", &c.status.preparationLabel},
        {"syncStatusLabel", &c.status.syncStatusLabel},
        {"setupSectionBox", &c.navigation.setupSectionBox},
        {"sectionLabel", &c.navigation.sectionLabel},
        {"patternLinkBox", &c.playback.patternLinkBox},
        {"channelSlider", &c.playback.channelSlider},
        {"programSlider", &c.playback.programSlider},
        {"leadSlider", &c.playback.leadSlider},
        {"channelLabel", &c.playback.channelLabel},
        {"programLabel", &c.playback.programLabel},
        {"leadLabel", &c.playback.leadLabel},
        {"cueStatusLabel", &c.playback.cueStatusLabel},
        {"queueButton", &c.playback.queueButton},
        {"sendNowButton", &c.playback.sendNowButton},
        {"deliveryLabel", &c.playback.deliveryLabel},
        {"startModeBox", &c.playback.startModeBox},
        {"startModeNoteLabel", &c.playback.startModeNoteLabel},
        {"importBspLengthsButton", &c.connections.importBspLengthsButton},
        {"bspLengthsLabel", &c.connections.bspLengthsLabel},
        {"routingBox", &c.connections.routingBox},
        {"outputBox", &c.connections.outputBox},
        {"refreshPortsButton", &c.connections.refreshPortsButton},
        {"routingStatusLabel", &c.connections.routingStatusLabel},
        {"instrumentBox", &c.connections.instrumentBox},
        {"rytmInputBox", &c.connections.rytmInputBox},
        {"rytmOutputBox", &c.connections.rytmOutputBox},
        {"rytmDeviceBox", &c.connections.rytmDeviceBox},
        {"readLibraryButton", &c.connections.readLibraryButton},
        {"refreshPatternButton", &c.connections.refreshPatternButton},
        {"cancelDiscoveryButton", &c.connections.cancelDiscoveryButton},
        {"libraryStatusLabel", &c.connections.libraryStatusLabel},
        {"refreshRytmPortsButton", &c.connections.refreshRytmPortsButton},
        {"updatePresetButton", &c.configurations.updatePresetButton},
        {"revertPresetButton", &c.configurations.revertPresetButton},
        {"configStatusLabel", &c.configurations.configStatusLabel},
        {"presetBox", &c.configurations.presetBox},
        {"presetNameEditor", &c.configurations.presetNameEditor},
        {"setupNotesEditor", &c.configurations.setupNotesEditor},
        {"saveConfigButton", &c.configurations.saveConfigButton},
        {"refreshConfigsButton", &c.configurations.refreshConfigsButton},
        {"setUpRestButton", &c.rest.setUpRestButton},
        {"restNoteLabel", &c.rest.restNoteLabel},
        {"restSlotBox", &c.rest.restSlotBox},
        {"createRestButton", &c.rest.createRestButton},
        {"checkRestButton", &c.rest.checkRestButton},
        {"restStatusLabel", &c.rest.restStatusLabel},
        {"backupSlotBox", &c.backups.backupSlotBox},
        {"restoreBackupButton", &c.backups.restoreBackupButton},
        {"backupsBox", &c.backups.backupsBox},
        {"restoreNoteLabel", &c.backups.restoreNoteLabel},
        {"transferToolsButton", &c.patternTools.transferToolsButton},
        {"backupsButton", &c.patternTools.backupsButton},
        {"auditionButton", &c.patternTools.auditionButton},
        {"auditionBarsBox", &c.patternTools.auditionBarsBox},
        {"auditionLabel", &c.patternTools.auditionLabel},
        {"undoEditButton", &c.patternTools.undoEditButton},
        {"transferNoteLabel", &c.patternTools.transferNoteLabel},
        {"readRytmButton", &c.patternTools.readRytmButton},
        {"writeRytmButton", &c.patternTools.writeRytmButton},
        {"transferStatusLabel", &c.patternTools.transferStatusLabel},
        {"destinationButton", &c.liveTools.destinationButton},
        {"liveClipToolsButton", &c.liveTools.liveClipToolsButton},
        {"liveTrackBox", &c.liveTools.liveTrackBox},
        {"connectLiveButton", &c.liveTools.connectLiveButton},
        {"readLiveCuesButton", &c.liveTools.readLiveCuesButton},
        {"exportLiveCuesButton", &c.liveTools.exportLiveCuesButton},
        {"readLiveClipButton", &c.liveTools.readLiveClipButton},
        {"writeLiveClipButton", &c.liveTools.writeLiveClipButton},
        {"newLiveClipButton", &c.liveTools.newLiveClipButton},
        {"liveHintLabel", &c.liveTools.liveHintLabel},
        {"checklist", &e.checklist()},
        {"helpView", &e.helpView()},
        {"arranger", &e.arranger()},
        {"rytmPatternEditor", &e.rytmPatternEditor()},
        {"bspPatternEditor", &e.bspPatternEditor()},
    };
    for (int i = 0; i < 6; ++i)
        all.push_back({"sectionButtons[" + std::to_string(i) + "]", &c.navigation.sectionButtons[size_t(i)]});
    return all;
}

// The names of the visible controls.
inline std::set<std::string> visibleControls(Editor& e)
{
    std::set<std::string> names;
    for (const auto& [name, control] : namedControls(e))
        if (control->isVisible())
            names.insert(name);
    return names;
}

// Names written as one text, separated by blanks.
inline std::set<std::string> names(const std::string& text)
{
    std::set<std::string> found;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        found.insert(word);
    return found;
}

} // namespace kestrova::tamberlin::test
