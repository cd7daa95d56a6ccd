// The lane editor's refresh: 12 times a second and after every command it brings the status
// texts, the enabled states and the views in line with the lane. The texts are first written in
// the Analog Rytm's wording; the other instruments' texts replace them near the end. Every
// setter used here leaves a control alone when it already shows the value, so a refresh that
// finds nothing changed repaints nothing.

#include "ui/lane/Editor.h"
#include "ui/lane/InstrumentStatusTexts.h"
#include "ui/look/Palette.h"

#include "engine/lane/LaneTexts.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
// The name is handed over with its length, so it needs no terminating zero, and its bytes are read
// as UTF-8.
juce::String refreshDisplayName(const InstrumentProfile& profile)
{
    return juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size()));
}

void setText(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
}

void setTooltip(juce::SettableTooltipClient& control, const juce::String& tooltip)
{
    if (control.getTooltip() != tooltip)
        control.setTooltip(tooltip);
}

void retitle(juce::Component& control, const juce::String& title)
{
    if (control.getTitle() != title)
        control.setTitle(title);
}

void show(juce::Component& control, bool visible)
{
    if (control.isVisible() != visible)
        control.setVisible(visible);
}
} // namespace

// Called by timerCallback when the facts differ from the shown ones. Texts and selections that
// depend on the profile alone are rewritten only when its index changed; a change in another fact,
// such as the routing, leaves them and just shows the page again.
void Editor::takeInstrument(const InstrumentFacts& facts)
{
    // Compared before shownProfile is overwritten in the next step; the other way round, the
    // profile would never count as changed.
    const bool profileChanged = facts.profileIndex != shownProfile;
    shownProfile = facts.profileIndex;
    shownFacts = facts;
    if (profileChanged)
    {
        auto& c = controlSet;
        rebuildPatternLinkBox(facts);
        if (!facts.transportOnly)
        {
            retitle(c.playback.startModeBox, "When the Rytm starts");
            setTooltip(c.playback.startModeBox, "Play with Live, or wait for a Start cue.");
        }
        // Membership of a clock group counts as direct even when directRouting is off. A software
        // instrument outside a group is not direct, whatever its routing flag says. Item 2 of the
        // box is the direct route, item 1 the route via Live.
        const bool direct = facts.clockGroupSize > 0 || (facts.hardware && facts.directRouting);
        c.connections.routingBox.setSelectedId(direct ? 2 : 1, juce::dontSendNotification);
        lanePorts.refreshPorts(c.connections.outputBox, c.connections.refreshPortsButton, c.connections.routingBox);
        // Profile indices start at 0, but a combo box keeps id 0 for "nothing selected", so
        // profile 0 is item 1.
        c.connections.instrumentBox.setSelectedId(facts.profileIndex + 1, juce::dontSendNotification);

        const auto& profile = profileAt(facts.profileIndex);
        auto& destination = c.liveTools.destinationButton;
        destination.setButtonText(facts.rytm ? "Pattern library..." : "Instrument setup");
        // The look's colours until an instrument's texts set their own.
        destination.removeColour(juce::TextButton::buttonColourId);
        destination.removeColour(juce::TextButton::textColourOffId);
        destination.setTooltip(refreshDisplayName(profile) + " - open instrument setup");
    }
    // Outside the profile test, so that a page also follows facts that change while the instrument
    // stays the same.
    showPage(navigation.currentPage);
}

// Offers only the link modes the processor supports for the lane. It leaves the box without a
// selection.
void Editor::rebuildPatternLinkBox(const InstrumentFacts& facts)
{
    auto& box = controlSet.playback.patternLinkBox;
    const auto key = profileAt(facts.profileIndex).key;
    box.setTitle(key == "bsp-seq1" || key == "bsp-seq2" || key == "bsp-drum" ? "BSP pattern linking"
                                                                             : "Pattern linking");
    box.clear(juce::dontSendNotification);
    const char* const names[] = {"Link: Off - independent changes", "Link: Absolute - same number",
                                 "Link: Relative - keep pattern spacing"};
    // The id follows the mode and not the position in the box: with mode 1 unsupported, the box
    // holds ids 1 and 3, and id 3 still means mode 2.
    for (int mode = 0; mode < 3; ++mode)
        if (processor.supportsPatternLink(mode))
            box.addItem(names[mode], mode + 1);
}

// Gathers the facts afresh on each visible refresh and leaves it to setItems to drop a list that
// has not changed. Values of the clock owner are read from the owner's lane, the others from this
// one.
void Editor::refreshExternalChecklist(const RefreshTerms& terms)
{
    const auto& status = terms.status;
    const auto* owner = processor.bspOwner();
    ChecklistFacts facts;
    facts.profileIndex = status.profileIndex;
    for (const auto& line : processor.texts().setupLines())
        facts.setupLines.push_back(line);
    facts.secondaryLane = processor.status().secondaryLane;
    if (facts.secondaryLane)
        facts.lanePortName = processor.texts().lanePortName();
    facts.directRouting = terms.sendsDirect();
    facts.inClockGroup = terms.inGroup();
    facts.ownsClockGroup = status.ownsClockGroup;
    // A lane that is in a group without owning it, and still gets itself back from bspOwner, has
    // no owner present.
    facts.ownerMissing = terms.inGroup() && !status.ownsClockGroup && owner == &processor;
    facts.ownerProfileName = refreshDisplayName(profileAt(owner->status().profileIndex));
    facts.delayedStart = status.delayedStart;
    facts.ownerOutputId = owner->texts().midiOutputId();
    facts.channel = static_cast<int>(terms.channel);
    // The reason is fetched only for the unresolved profile; for other profiles the field stays
    // empty.
    if (terms.profile.key == unresolvedProfile.key)
        facts.definitionProblem = processor.texts().definitionProblem();
    const auto list = externalChecklist(facts);
    settingsChecklist.setItems(list.key, list.items);
}

// Texts that an instrument may replace go into staged, to be applied once by
// refreshInstrumentTexts; the others are written to their controls here. The result tells whether
// the configuration differs from the loaded one, which refreshEnabling needs for the update and
// revert buttons.
bool Editor::refreshPlaybackTexts(const RefreshTerms& terms, InstrumentStatusChange& staged)
{
    auto& c = controlSet;
    const auto& status = terms.status;

    // The configuration line.
    auto current = processor.texts().configuration();
    // The notes come from the text editor and not from the processor, so the comparison sees what
    // is typed there now.
    current.notes = c.configurations.setupNotesEditor.getText();
    const auto& loaded = presetCommands->loadedConfiguration();
    const bool modified = settingsComparison.differ(current, loaded);
    const auto configLine = configStatusText(loaded.name, modified, viewWiring->configMessage());
    setText(c.configurations.configStatusLabel, configLine);
    setTooltip(c.configurations.configStatusLabel, configLine);

    staged.connectionSummaryLabel.text = connectionSummaryText(lanePorts.routingStatus(), liveConnected());
    staged.preparationLabel.text = preparationText(terms);
    staged.compactStatusLabel.text = compactStatusText(terms);
    staged.compactStatusLabel.colour = status.startBlocked ? ui::stopColour : ui::textColour;
    staged.compactStatusLabel.tooltip = "Open Status for connection and playback details.";
    staged.syncStatusLabel.text = "External settings: see the visual checklist in Setup > Playback or Connections.";

    // Start mode.
    staged.startModeNoteLabel.text = startModeNoteText(terms.delayed());
    staged.startModeBox.selectedId = terms.delayed() ? 2 : 1;
    // Repeated on each refresh, so the slider cannot stay visible if something else shows it.
    show(c.playback.startBarSlider, false);

    // REST.
    const auto rest = transferTools->restTexts();
    setText(c.rest.restNoteLabel, rest.note);
    c.rest.setUpRestButton.setButtonText(rest.setUpButton);
    return modified;
}

// Reading the backup list again is limited to two causes: the pattern store has a new revision, or
// the grid's slot box no longer matches the listed slot.
void Editor::refreshBackupsWhenStale(const RefreshTerms& terms)
{
    auto& backups = controlSet.backups;
    const bool storeChanged = seenStoreRevision != terms.status.patternStoreRevision;
    // Taken over after the comparison, so one store change causes one reload and not one on each
    // later refresh.
    seenStoreRevision = terms.status.patternStoreRevision;
    // The box counts slots from 1 and the list from 0: a list made for slot 4 is current while id
    // 5 is selected.
    if (storeChanged || rytmGrid.slotBox.getSelectedId() != lanePorts.backupListSlot() + 1)
        lanePorts.refreshBackups(backups.backupsBox, stepEditorSlot());
}

// Runs after the backup list and the pump, because it reads the backup selection and the busy
// terms that both may have changed. Controls whose state an instrument may override are staged;
// the rest are set here for good.
void Editor::refreshEnabling(const RefreshTerms& terms, bool modified, InstrumentStatusChange& staged)
{
    auto& c = controlSet;
    const auto& status = terms.status;
    const bool stopped = terms.stopped();
    const bool busy = terms.busy();
    const bool idle = terms.idle();

    // Changing the instrument needs a stopped lane outside any clock group, with no transfer,
    // discovery or bridge work going on, and the processor's own consent.
    c.connections.instrumentBox.setEnabled(stopped && !terms.inGroup() && !status.rytmTransferBusy &&
                                           !terms.discoveryRunning && !terms.bridgeBusy &&
                                           processor.canChangeInstrument());

    // With no backup selected the index is -1, which reaches the transfer tools as false.
    const auto states = transferTools->states(stepEditorSlot(), c.backups.backupsBox.getSelectedItemIndex() >= 0);
    c.configurations.updatePresetButton.setEnabled(idle && modified);
    c.configurations.revertPresetButton.setEnabled(idle && modified);
    staged.startModeBox.enabled = idle;
    // Opening program 0 is a valid choice and only a negative one disables the button. Output
    // readiness counts only on the direct route.
    c.status.prepareButton.setEnabled(stopped && terms.openingProgram >= 0 && terms.atSongStart() &&
                                      (!terms.sendsDirect() || terms.outputReady()) && !busy);
    c.patternTools.undoEditButton.setEnabled(states.undoEdit);
    c.patternTools.auditionButton.setButtonText(states.auditionText);
    c.patternTools.auditionButton.setEnabled(states.audition);
    c.patternTools.auditionBarsBox.setEnabled(states.auditionBars);
    c.backups.restoreBackupButton.setEnabled(states.restoreBackup);

    // Routing.
    staged.outputBox.enabled = terms.sendsDirect() && (stopped || (!terms.transportOnly() && !terms.delayed()));
    staged.refreshPortsButton.enabled = terms.sendsDirect() && (stopped || !terms.transportOnly());
    // A transport-only instrument cannot change its route even when stopped. For the others, only
    // playing with a delayed start locks it.
    staged.routingBox.enabled = !terms.transportOnly() && (stopped || !terms.delayed());

    // The Rytm tools.
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &c.connections.readLibraryButton, &c.connections.refreshPatternButton, &c.configurations.presetBox,
             &c.configurations.saveConfigButton, &c.rest.restSlotBox, &c.rest.createRestButton,
             &c.rest.checkRestButton})
        control->setEnabled(idle);
    c.connections.cancelDiscoveryButton.setEnabled(states.cancelDiscovery);
    // These wait only for the busy state to end; unlike the group above, they do not ask for idle.
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &c.rest.setUpRestButton, &c.connections.rytmInputBox, &c.connections.rytmOutputBox,
             &c.connections.rytmDeviceBox, &c.connections.refreshRytmPortsButton, &c.patternTools.readRytmButton,
             &c.liveTools.readLiveClipButton, &c.liveTools.connectLiveButton})
        control->setEnabled(!busy);
    rytmGrid.setEnabled(states.patternEditor && states.auditionBars);
    c.patternTools.writeRytmButton.setEnabled(states.writeRytm);

    // The Live tools.
    const bool trackChosen = c.liveTools.liveTrackBox.getSelectedItemIndex() >= 0;
    // Reading cues is allowed while playing, whereas the export and the two clip commands below
    // also need a stopped lane.
    staged.readLiveCuesButton.enabled = !busy && trackChosen;
    c.liveTools.exportLiveCuesButton.setEnabled(!busy && status.cueCount > 0 && stopped);
    c.liveTools.newLiveClipButton.setEnabled(!busy && trackChosen && stopped);
    // Writing needs a clip that has been read and that still belongs to what the step editor
    // shows.
    c.liveTools.writeLiveClipButton.setEnabled(!busy && clipTools->liveClip().isObject() &&
                                               clipTools->clipMatchesStepEditor() && stopped);
}

// Lays the texts of the several sources over each other in one value and then applies it field by
// field. The order of the chain decides who wins, so moving a link changes what the user sees.
void Editor::refreshInstrumentTexts(const RefreshTerms& terms, const InstrumentStatusChange& staged)
{
    auto& c = controlSet;
    auto facts = instrumentStatusFacts(processor, terms.status);
    facts.busy = terms.busy();
    facts.bspMessage = viewWiring->bspMessage();
    facts.configMessage = viewWiring->configMessage();

    // The Rytm wording, then the software instruments' texts; the route line and the manual
    // requests' enabling come after those; then the transport-only, definition, unresolved and
    // BeatStep Pro texts. Each control takes only the last value, so none flips within a refresh.
    auto manualRequests = InstrumentStatusChange{};
    // With 2 cues in the lane, queueing by hand is off even if the software texts switched it on,
    // because this link comes later; the family texts can still override it. A delayed start
    // disables both requests.
    manualRequests.queueButton.enabled = terms.status.cueCount == 0 && !terms.delayed();
    manualRequests.sendNowButton.enabled = !terms.delayed();
    const auto change =
        staged.then(softwareInstrumentTexts(facts)).then(manualRequests).then(instrumentFamilyTexts(facts));
    setText(c.connections.routingStatusLabel, facts.routingStatus);

    // Copied because the lane port line, when there is one, replaces the text after the whole
    // chain. Colour and tooltip stay as the chain left them.
    auto compact = change.compactStatusLabel;
    if (const auto line = lanePortLine(facts))
        compact.text = *line;
    applyChange(compact, c.status.compactStatusLabel);
    applyChange(change.startModeNoteLabel, c.playback.startModeNoteLabel);
    // A refused Prepare playback stays shown until the preparation line itself changes.
    if (preparationRefusal.has_value() && change.preparationLabel.text != preparationRefusal)
        preparationRefusal.reset();
    if (!preparationRefusal.has_value())
        applyChange(change.preparationLabel, c.status.preparationLabel);
    applyChange(change.connectionSummaryLabel, c.status.connectionSummaryLabel);
    applyChange(change.restStatusLabel, c.rest.restStatusLabel);
    applyChange(change.syncStatusLabel, c.status.syncStatusLabel);
    applyChange(change.bspLengthsLabel, c.connections.bspLengthsLabel);
    applyChange(change.startModeBox, c.playback.startModeBox);
    applyChange(change.routingBox, c.connections.routingBox);
    // An absent value leaves the item as it is, so a refresh without an opinion on a route does
    // not enable it again.
    if (change.routingViaLiveEnabled.has_value())
        c.connections.routingBox.setItemEnabled(1, *change.routingViaLiveEnabled);
    if (change.routingDirectEnabled.has_value())
        c.connections.routingBox.setItemEnabled(2, *change.routingDirectEnabled);
    applyChange(change.outputBox, c.connections.outputBox);
    applyChange(change.refreshPortsButton, c.connections.refreshPortsButton);
    applyChange(change.queueButton, c.playback.queueButton);
    applyChange(change.sendNowButton, c.playback.sendNowButton);
    applyChange(change.patternLinkBox, c.playback.patternLinkBox);
    applyChange(change.importBspLengthsButton, c.connections.importBspLengthsButton);
    applyChange(change.readLiveCuesButton, c.liveTools.readLiveCuesButton);
    applyChange(change.destinationButton, c.liveTools.destinationButton);

    arrangerView.setHardwareStopEditable(hardwareStopEditable(facts));
}

// Moves the refresh between the editor's own timer and the shared clock. Either one or neither
// drives the editor, never both, because each branch leaves one before it joins the other.
void Editor::visibilityChanged()
{
    const bool nowHidden = !isVisible();
    if (nowHidden == hidden)
        return;
    // Set before the refresh at the end, which would otherwise take the hidden path and leave the
    // controls stale.
    hidden = nowHidden;
    if (hidden)
    {
        // Hidden, the editor refreshes on the clock it shares with the other hidden editors (a
        // refresh stopped from outside stays stopped).
        if (isTimerRunning())
        {
            stopTimer();
            hiddenClock->join(*this);
        }
        return;
    }
    // Only an editor that joined the clock when it was hidden gets its timer back; one whose timer
    // was already stopped then is not held here and stays stopped.
    if (hiddenClock->holds(*this))
    {
        hiddenClock->leave(*this);
        startTimerHz(refreshHz);
    }
    // Brings the controls up to date at once instead of up to a twelfth of a second later. This
    // single refresh runs even when the timer stays stopped.
    timerCallback();
}

// One refresh from start to end. The steps depend on their order: the instrument is taken before
// texts are made for it, the pump runs before enabling, and the staged texts are applied after the
// last of them is filled in.
void Editor::timerCallback()
{
    // 1, 2. The views follow the lane's arrangement, instrument and pattern store; the pages
    // follow the instrument.
    viewWiring->refreshViews();
    const auto facts = InstrumentFacts::of(processor);
    if (facts.profileIndex != shownProfile || !(facts == shownFacts))
        takeInstrument(facts);
    if (hidden)
    {
        // A hidden editor keeps pattern timing going but skips the texts and enabled states, which
        // are made up for when it is shown.
        pump->tick(deviceId());
        return;
    }
    auto terms = RefreshTerms::of(processor);
    // Loaded once, so the whole refresh works with one answer even if the bridge changes
    // meanwhile.
    terms.bridgeBusy = bridge.busy.load();
    auto& c = controlSet;

    // 3 to 12.
    refreshExternalChecklist(terms);
    InstrumentStatusChange staged;
    const bool modified = refreshPlaybackTexts(terms, staged);

    // 14. Backups, when the step editor's slot or the pattern store changed.
    refreshBackupsWhenStale(terms);

    // 16. Pattern timing: the scan, the start of a run and the pump.
    pump->tick(deviceId());
    // The pump may have started a read: the busy terms are taken again.
    {
        // Without this, a read started by the tick would leave its buttons enabled until the next
        // refresh. A run that awaits a reply counts as running, too.
        const auto& run = processor.patternDiscovery().state();
        terms.discoveryRunning = run.active || run.awaitingReply;
        terms.status.rytmTransferBusy = processor.status().rytmTransferBusy;
    }

    // 13, 15, 17. Enabling.
    refreshEnabling(terms, modified, staged);

    // 18 to 20. Library, REST state and the transfer status.
    setText(c.connections.libraryStatusLabel, pump->libraryStatus());
    // Asked again after the pump, since the texts used by refreshPlaybackTexts were taken before
    // it.
    const auto rest = transferTools->restTexts();
    c.rest.createRestButton.setButtonText(rest.createButton);
    staged.restStatusLabel.text = rest.status;
    transferTools->refreshTransferStatus();

    // 22. MIDI diagnostics.
    setText(c.playback.deliveryLabel, deliveryText(terms));

    // 23 to 27. The other instruments' texts.
    refreshInstrumentTexts(terms, staged);

    // 28. The cue status.
    const auto cue = cueStatusLine(terms.status);
    setText(c.playback.cueStatusLabel, cue.text);
    c.playback.cueStatusLabel.setColour(juce::Label::textColourId, cue.colour);
}

} // namespace kestrova::tamberlin
