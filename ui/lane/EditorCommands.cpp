// The lane editor's commands: the command classes bound to their controls, and the instrument,
// start mode, playback and routing commands that act on the lane directly. Every command ends by
// refreshing the editor; a refusal is shown in a status line, never in a dialog.

#include "ui/lane/Editor.h"
#include "ui/lane/ProgramRequests.h"

#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrova::tamberlin
{
namespace
{
// The text is decoded explicitly as UTF-8, since building a juce::String straight from a char
// pointer is meant for plain ASCII.
juce::String textOf(const std::exception& error)
{
    return juce::String::fromUTF8(error.what());
}

// The lane whose output a clock group's routing uses: the lane, or the owner its group leads to.
const Lane& routingOwner(const Lane& lane)
{
    // Climbs from owner to owner until it meets a lane outside any clock group or one that owns
    // itself. If A is in a group owned by B and B is its own owner, the result is B; a lane with
    // group size 0 is returned at once. The loop relies on the chain ending in such a lane.
    const Lane* owner = &lane;
    while (owner->status().clockGroupSize > 0 && owner->bspOwner() != owner)
        owner = owner->bspOwner();
    return *owner;
}

// One text covers every refusal in preparePlayback, whether a check on the status fails or the
// command itself throws.
const juce::String preparationRefused = "Add an opening cue and stop Live before preparing playback.";
} // namespace

// Box ids 1 to 128 become slots 0 to 127. With nothing selected the id is 0, which would give -1
// and is raised to slot 0.
int Editor::stepEditorSlot() const
{
    return std::clamp(rytmGrid.slotBox.getSelectedId() - 1, 0, 127);
}

// Works like stepEditorSlot: ids 1 to 16 become 0 to 15, and an empty selection counts as device
// 0.
int Editor::deviceId() const
{
    return std::clamp(controlSet.connections.rytmDeviceBox.getSelectedId() - 1, 0, 15);
}

// The pump comes first because bindTransferTools passes it by reference to the transfer tools. The
// playback controls come last, since changeInstrument needs the preset commands to exist.
void Editor::bindCommands()
{
    pump = std::make_unique<TimingDiscoveryPump>(
        processor, TimingDiscoveryPump::Hooks{.openNativePorts = [this](bool force) { return openNativePorts(force); },
                                              .bridgeBusy = [this] { return bridge.busy.load(); },
                                              .refresh = [this] { timerCallback(); }});
    bindTransferTools();
    bindPresets();
    bindLiveTools();
    bindPlaybackControls();
}

// Shared by the pump and the transfer tools through their hooks, so both open the ports chosen in
// the same boxes and report to the same transfer status label.
bool Editor::openNativePorts(bool force)
{
    auto& n = controlSet.connections;
    return lanePorts.openNativePorts(n.rytmInputBox, n.rytmOutputBox, n.rytmDeviceBox,
                                     controlSet.patternTools.transferStatusLabel, force);
}

void Editor::bindTransferTools()
{
    auto& n = controlSet.connections;
    auto& tools = controlSet.patternTools;
    auto& rest = controlSet.rest;
    auto& backups = controlSet.backups;
    // The hooks capture the editor and read the controls when they run. The transfer tools are
    // destroyed before the views, wiring and ports that these hooks reach.
    transferTools = std::make_unique<RytmTransferTools>(
        processor, *pump,
        RytmTransferTools::Hooks{
            .openNativePorts = [this](bool force) { return openNativePorts(force); },
            .refreshNativePorts =
                [this]
            {
                auto& c = controlSet.connections;
                lanePorts.refreshNativePorts(c.rytmInputBox, c.rytmOutputBox);
            },
            .selectEditorSlot = [this](int slot) { rytmGrid.selectSlot(slot); },
            .reloadArrangement = [this] { viewWiring->refreshViews(); },
            .showTransferStatus = [this](const juce::String& text)
            { controlSet.patternTools.transferStatusLabel.setText(text, juce::dontSendNotification); },
            .bridgeBusy = [this] { return bridge.busy.load(); },
            .refresh = [this] { timerCallback(); }});

    // All three boxes share one handler, because the two ports and the device id are handed on
    // together.
    n.rytmInputBox.onChange = [this] { changeNativePorts(); };
    n.rytmOutputBox.onChange = [this] { changeNativePorts(); };
    n.rytmDeviceBox.onChange = [this] { changeNativePorts(); };
    n.refreshRytmPortsButton.onClick = [this] { transferTools->refreshRytmPorts(); };
    n.readLibraryButton.onClick = [this] { pump->readLibrary(deviceId()); };
    // Uses the slot chosen in the arranger, unlike the read, write, undo and audition buttons
    // below, which use the step editor's slot.
    n.refreshPatternButton.onClick = [this] { pump->refreshPattern(arrangerView.slotBox.getSelectedId() - 1); };
    n.cancelDiscoveryButton.onClick = [this]
    {
        // The pump is called directly here, so the refresh that shows the cancelled state is run
        // by hand.
        pump->cancelDiscovery();
        timerCallback();
    };
    // Passes the box id as it is, counting from 1, while the slots from stepEditorSlot count from
    // 0.
    rest.restSlotBox.onChange = [this] { transferTools->chooseRestSlot(controlSet.rest.restSlotBox.getSelectedId()); };
    rest.createRestButton.onClick = [this] { transferTools->createRest(deviceId()); };
    rest.checkRestButton.onClick = [this] { transferTools->checkRest(deviceId()); };
    // Slot and device are read at the moment of the click, so a selection changed since binding is
    // respected.
    tools.readRytmButton.onClick = [this] { transferTools->readRytm(stepEditorSlot(), deviceId()); };
    tools.writeRytmButton.onClick = [this] { transferTools->writeRytm(stepEditorSlot(), deviceId()); };
    tools.undoEditButton.onClick = [this] { transferTools->undoEdit(stepEditorSlot()); };
    tools.auditionButton.onClick = [this]
    { transferTools->audition(stepEditorSlot(), controlSet.patternTools.auditionBarsBox.getSelectedId()); };
    backups.restoreBackupButton.onClick = [this]
    {
        // The row number is used as an index into backupFiles, so the box must list the files in
        // that same order. With no row selected the index is -1, chosen stays empty, and
        // restoreBackup is still called with the empty value.
        const int index = controlSet.backups.backupsBox.getSelectedItemIndex();
        const auto& files = lanePorts.backupFiles();
        std::optional<juce::File> chosen;
        if (index >= 0 && index < files.size())
            chosen = files.getReference(index);
        transferTools->restoreBackup(chosen, stepEditorSlot(), deviceId());
    };
}

void Editor::changeNativePorts()
{
    auto& n = controlSet.connections;
    // Turns a row into a device identifier. A row of -1, or one past the end of a list that has
    // become shorter, gives an empty string and not an access outside the array.
    const auto idOf = [](const juce::Array<juce::MidiDeviceInfo>& devices, int index)
    { return index >= 0 && index < devices.size() ? devices.getReference(index).identifier : juce::String(); };
    transferTools->nativePortsChanged(idOf(lanePorts.rytmInputs(), n.rytmInputBox.getSelectedItemIndex()),
                                      idOf(lanePorts.rytmOutputs(), n.rytmOutputBox.getSelectedItemIndex()),
                                      deviceId());
}

void Editor::bindPresets()
{
    auto& presets = controlSet.configurations;
    // The hooks let the preset commands update the controls without knowing the editor. The saved
    // name is written without a change message.
    presetCommands = std::make_unique<PresetCommands>(
        processor, PresetFolder::configurationDirectory(),
        PresetCommands::Hooks{.showConfiguration = [this](const Configuration& shown) { showConfiguration(shown); },
                              .showPresetList = [this] { showPresetList(); },
                              .showSavedName = [this](const juce::String& name)
                              { controlSet.configurations.presetNameEditor.setText(name, false); }});

    // Common ending of load, save and update. The message is stored in the view wiring first,
    // whatever the outcome. A refusal is then written straight to the status label with no
    // refresh; any other outcome runs the full refresh. The handlers below copy this lambda, as
    // the local one ends with bindPresets.
    const auto finish = [this](PresetCommands::Outcome outcome)
    {
        takeConfigMessage();
        if (outcome == PresetCommands::Outcome::refused)
            controlSet.configurations.configStatusLabel.setText(presetCommands->configMessage(),
                                                                juce::dontSendNotification);
        else
            timerCallback();
    };
    presets.refreshConfigsButton.onClick = [this] { presetCommands->refreshConfigurations(); };
    presets.presetBox.onChange = [this, finish]
    {
        const int id = controlSet.configurations.presetBox.getSelectedId();
        // Id 0 means that no listed preset is selected, which also happens when showPresetList
        // puts in a text that is not an item.
        if (id > 0)
            finish(presetCommands->loadPreset(id));
    };
    presets.saveConfigButton.onClick = [this, finish]
    {
        auto& c = controlSet.configurations;
        // Both texts come from the editors as typed, so saving also covers notes the lane does not
        // have yet.
        finish(presetCommands->savePreset(c.presetNameEditor.getText(), c.setupNotesEditor.getText()));
    };
    presets.updatePresetButton.onClick = [this, finish]
    { finish(presetCommands->updatePreset(controlSet.configurations.setupNotesEditor.getText())); };
    presets.revertPresetButton.onClick = [this]
    {
        // A successful revert leaves the section's message as it was; a refusal replaces it.
        if (presetCommands->revertPreset() == PresetCommands::Outcome::refused)
            takeConfigMessage();
        timerCallback();
    };
    // Run only after the assignment above: showPresetList reads through presetCommands, which is
    // still null while the object is being constructed.
    presetCommands->refreshConfigurations();
}

// Copies the preset commands' last message to the view wiring, which is where configMessage()
// reads it. Without this step an older message would stay on show.
void Editor::takeConfigMessage()
{
    viewWiring->setConfigMessage(presetCommands->configMessage());
}

void Editor::applyProfileUI(const Configuration& configuration)
{
    // An exception is let through to the caller; changeInstrument relies on that to restore its
    // box and show the reason.
    presetCommands->applyProfileUI(configuration);
}

// Puts a configuration into the controls only. Notifications are off throughout, because the
// boxes' handlers would otherwise send the same values back to the lane as new commands.
void Editor::showConfiguration(const Configuration& shown)
{
    auto& n = controlSet.connections;
    n.routingBox.setSelectedId(shown.direct ? 2 : 1, juce::dontSendNotification);
    controlSet.playback.startModeBox.setSelectedId(shown.delayedStart ? 2 : 1, juce::dontSendNotification);
    // Limits the device as setupTransfers does, so 20 selects id 16.
    n.rytmDeviceBox.setSelectedId(std::clamp(shown.device, 0, 15) + 1, juce::dontSendNotification);
    // The port boxes are emptied before they are filled again, so that no selection from the
    // former configuration is carried over.
    n.rytmInputBox.clear(juce::dontSendNotification);
    n.rytmOutputBox.clear(juce::dontSendNotification);
    lanePorts.refreshPorts(n.outputBox, n.refreshPortsButton, n.routingBox);
    lanePorts.refreshNativePorts(n.rytmInputBox, n.rytmOutputBox);
    auto& presets = controlSet.configurations;
    presets.presetNameEditor.setText(shown.name, false);
    presets.setupNotesEditor.setText(shown.notes, false);
    // The page is shown again because its visibility rules depend on the instrument and routing,
    // which the configuration may have changed.
    if (navigation.currentPage >= 0)
        showPage(navigation.currentPage);
}

void Editor::showPresetList()
{
    auto& box = controlSet.configurations.presetBox;
    // Cleared silently, as the box's onChange handler would otherwise run in the middle of
    // rebuilding the list.
    box.clear(juce::dontSendNotification);
    for (const auto& item : presetCommands->presetItems())
        box.addItem(item.text, item.id);
    // If the text matches an item, that item becomes selected. Otherwise the box shows the text
    // with id 0, which the handler in bindPresets ignores.
    box.setText(presetCommands->presetBoxText(), juce::dontSendNotification);
    controlSet.configurations.setupNotesEditor.setTooltip(presetCommands->setupNotesReminder());
}

void Editor::bindLiveTools()
{
    auto& live = controlSet.liveTools;
    // The tracksChanged hook goes through the clipTools member, so it can be used only once this
    // assignment is complete.
    clipTools = std::make_unique<LiveClipTools>(
        processor, bridge, LiveClipTools::Views{arrangerView, rytmGrid},
        LiveClipTools::Hooks{.refresh = [this] { timerCallback(); },
                             .showHint = [this](const juce::String& text)
                             { controlSet.liveTools.liveHintLabel.setText(text, juce::dontSendNotification); },
                             .tracksChanged = [this] { clipTools->fillTrackBox(controlSet.liveTools.liveTrackBox); }});
    // Replies from the bridge end up in clipTools. The destructor clears this handler, because
    // clipTools goes before the bridge.
    bridge.onReply = [this](juce::var reply) { clipTools->handleReply(reply); };

    live.connectLiveButton.onClick = [this] { clipTools->connect(); };
    live.readLiveCuesButton.onClick = [this] { clipTools->readCues(); };
    live.exportLiveCuesButton.onClick = [this] { clipTools->exportCues(); };
    live.readLiveClipButton.onClick = [this] { clipTools->readClip(); };
    live.writeLiveClipButton.onClick = [this] { clipTools->writeClip(); };
    live.newLiveClipButton.onClick = [this] { clipTools->newClip(); };
    // Passes the row, counted from 0, and not the item id; -1 stands for no selection.
    live.liveTrackBox.onChange = [this]
    { clipTools->selectTrack(controlSet.liveTools.liveTrackBox.getSelectedItemIndex()); };
    live.liveHintLabel.setText(clipTools->hint(), juce::dontSendNotification);
}

// The handlers are attached after the setup steps have filled these boxes, so they react to later
// changes only.
void Editor::bindPlaybackControls()
{
    auto& p = controlSet.playback;
    auto& n = controlSet.connections;
    n.instrumentBox.onChange = [this] { changeInstrument(); };
    controlSet.liveTools.destinationButton.onClick = [this] { showDestination(); };
    p.startModeBox.onChange = [this] { changeStartMode(); };
    controlSet.status.prepareButton.onClick = [this] { preparePlayback(); };
    p.queueButton.onClick = [this] { queueProgram(); };
    p.sendNowButton.onClick = [this] { sendProgramNow(); };
    p.patternLinkBox.onChange = [this] { changePatternLink(); };
    n.routingBox.onChange = [this] { changeRouting(); };
    n.outputBox.onChange = [this] { changeOutput(); };
    n.refreshPortsButton.onClick = [this] { refreshOutputPorts(); };
}

void Editor::changeInstrument()
{
    auto& box = controlSet.connections.instrumentBox;
    // Both notes are read before the instrument changes, since selecting another one may replace
    // the lane's configuration and the editor's text with it.
    const auto typedNotes = controlSet.configurations.setupNotesEditor.getText();
    const auto formerNotes = processor.texts().configuration().notes;
    try
    {
        // Id 3 selects profile index 2. This call and the two below can each throw, and a throw
        // skips whatever is left of the block.
        processor.commands().selectInstrument(box.getSelectedId() - 1);
        auto configuration = processor.texts().configuration();
        // Notes typed but not saved survive the change.
        if (typedNotes != formerNotes)
            configuration.notes = typedNotes;
        // The new configuration passes through the preset commands so that the controls show it.
        // Only after it has been accepted does the lane's state become the base that later changes
        // are compared with.
        applyProfileUI(configuration);
        presetCommands->takeLaneConfigurationAsBase();
    }
    catch (const std::exception& error)
    {
        viewWiring->setConfigMessage(textOf(error));
        // Returns the box to the instrument the lane really has, which need not be the one just
        // chosen.
        box.setSelectedId(processor.status().profileIndex + 1, juce::dontSendNotification);
    }
    timerCallback();
    // The new instrument may not have the page shown so far, so the page rules are applied once
    // more.
    showPage(navigation.currentPage);
}

void Editor::showDestination()
{
    // Selects the section silently and then opens the page, so the editor is laid out once with
    // both already changed.
    controlSet.navigation.setupSectionBox.setSelectedId(connectionsSection, juce::dontSendNotification);
    showPage(setupPage);
}

void Editor::changeStartMode()
{
    const bool cued = controlSet.playback.startModeBox.getSelectedId() == 2;
    try
    {
        // Start when cued sends to the Rytm's own hardware output, so that only the plug-in owns
        // the Rytm's clock and transport.
        if (cued && processor.status().profileIndex == 0 && processor.status().clockGroupSize == 0 &&
            !processor.status().directRouting)
        {
            // Switches the routing before the start mode is set and keeps the output the lane
            // already has. This applies only to profile 0 outside a clock group and not yet
            // direct; a lane in a group keeps its routing.
            processor.commands().setRouting(true, processor.texts().midiOutputId());
            processor.stateChanged();
            auto& n = controlSet.connections;
            // Set without notification, since the routing has just been applied and changeRouting
            // would apply it a second time.
            n.routingBox.setSelectedId(2, juce::dontSendNotification);
            lanePorts.refreshPorts(n.outputBox, n.refreshPortsButton, n.routingBox);
        }
        // Hands over the owner's present start bar, so changing the mode does not move the start
        // marker.
        processor.commands().setDelayedStart(cued, processor.bspOwner()->status().startBar);
    }
    catch (const std::exception& error)
    {
        viewWiring->setConfigMessage(textOf(error));
    }
    showPage(navigation.currentPage);
    timerCallback();
}

void Editor::preparePlayback()
{
    const auto status = processor.status();
    // Accepts only with the host stopped (a negative position), an opening cue present and a
    // finite host position in quarter notes. Without delayed start the host must also be within
    // 0.000001 of zero: stopped at 4.0 is refused, but accepted when the start is delayed.
    bool accepted = !(status.hostPosition >= 0.0) && processor.arrangement().openingProgram() >= 0 &&
                    std::isfinite(status.hostPpq) && (status.delayedStart || std::abs(status.hostPpq) < 0.000001);
    if (accepted)
    {
        try
        {
            processor.commands().preparePlayback();
        }
        catch (const std::runtime_error&)
        {
            accepted = false; // the host started since the status was read
        }
    }
    if (accepted)
        preparationRefusal.reset();
    else
    {
        // The refusal stays until the preparation line itself changes.
        auto& line = controlSet.status.preparationLabel;
        // Remembers the line only for the first refusal. On a second press the label already holds
        // the refusal text, and storing that would lose the line whose change is meant to end the
        // refusal.
        if (!preparationRefusal.has_value())
            preparationRefusal = line.getText();
        line.setText(preparationRefused, juce::dontSendNotification);
    }
    timerCallback();
}

void Editor::queueProgram()
{
    // Channel, program and lead come from one copy of the lane's status, not from the sliders, so
    // the three values packed into the word belong together.
    const auto status = processor.status();
    processor.commands().queueManualCue(queuedCueWord(status.channel, status.program, status.lead));
    timerCallback();
}

// Works like queueProgram but packs no lead, as the program is not tied to a cue.
void Editor::sendProgramNow()
{
    const auto status = processor.status();
    processor.commands().queueSendNow(sendNowWord(status.channel, status.program));
    timerCallback();
}

void Editor::changeRouting()
{
    const bool direct = controlSet.connections.routingBox.getSelectedId() == 2;
    try
    {
        // Keeps the output of the lane that routingOwner finds, so a member of a clock group takes
        // over its owner's port. If the call throws, stateChanged is skipped and only the message
        // is stored.
        processor.commands().setRouting(direct, routingOwner(processor).texts().midiOutputId());
        processor.stateChanged();
    }
    catch (const std::exception& error)
    {
        viewWiring->setConfigMessage(textOf(error));
    }
    timerCallback();
    auto& n = controlSet.connections;
    // Runs after a refusal as well, so the output list is refreshed for whatever routing the box
    // shows.
    lanePorts.refreshPorts(n.outputBox, n.refreshPortsButton, n.routingBox);
}

void Editor::changeOutput()
{
    auto& n = controlSet.connections;
    const int id = n.outputBox.getSelectedId();
    const auto& outputs = lanePorts.midiOutputs();
    // Id 1 stands for an empty identifier, and ids from 2 upward map to outputs[id - 2]. With
    // three outputs, ids 2 to 4 are valid and 4 gives index 2; 0 and 5 return without touching the
    // routing.
    if (id != 1 && !(id >= 2 && id - 2 < outputs.size()))
        return;
    try
    {
        processor.commands().setRouting(n.routingBox.getSelectedId() == 2,
                                        id == 1 ? juce::String() : outputs.getReference(id - 2).identifier);
        processor.stateChanged();
    }
    catch (const std::exception& error)
    {
        viewWiring->setConfigMessage(textOf(error));
    }
    timerCallback();
}

void Editor::refreshOutputPorts()
{
    auto& n = controlSet.connections;
    // The list is refreshed before the routing box is read below, because refreshPorts also
    // receives that box.
    lanePorts.refreshPorts(n.outputBox, n.refreshPortsButton, n.routingBox);
    try
    {
        // Applies the routing again with the identifier already stored, not with the row now
        // selected, so refreshing the list does not by itself choose another output.
        processor.commands().setRouting(n.routingBox.getSelectedId() == 2,
                                        routingOwner(processor).texts().midiOutputId());
        processor.stateChanged();
    }
    catch (const std::exception& error)
    {
        viewWiring->setConfigMessage(textOf(error));
    }
    timerCallback();
}

void Editor::changePatternLink()
{
    // Ids count from 1 and modes from 0; an empty selection gives -1, which goes to
    // supportsPatternLink like any other mode.
    const int mode = controlSet.playback.patternLinkBox.getSelectedId() - 1;
    // The link changes only while the host is stopped. Otherwise no command is sent and no message
    // is stored, and just the refresh below runs.
    if (processor.supportsPatternLink(mode) && processor.status().hostPosition < 0.0)
    {
        try
        {
            processor.commands().setPatternLink(mode);
        }
        catch (const std::exception& error)
        {
            viewWiring->setConfigMessage(textOf(error));
        }
    }
    timerCallback();
}

} // namespace kestrova::tamberlin
