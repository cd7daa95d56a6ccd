// The lane editor's instrument, playback, routing and preset commands from its controls, over
// real lanes, and the status lines its refresh makes of what the lane reports.

#include "tests/support/EngineHooks.h"
#include "tests/support/PluginRig.h"
#include "tests/support/RepaintCount.h"
#include "tests/ui/lane/EditorRig.h"
#include "ui/lane/LaneStatusTexts.h"
#include "ui/lane/ProgramRequests.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrova::tamberlin::test::editor_commands_test
{
namespace
{
using R = EditorRig;
// Bit 21 is set in each request word. Below it the program minus 1 takes bits 0 to 6, the channel
// minus 1 starts at bit 7, and the lead, counted in 96ths of a quarter note, starts at bit 11.
constexpr std::uint32_t always = 1u << 21;
// A profile index. The instrument box uses the index plus 1 as item id, because a juce::ComboBox
// reserves id 0 for no selection.
constexpr int tr909 = 6;

// The Rytm lane's editor at its real size, on its Setup page.
std::unique_ptr<Editor> setupPageOfRytm(EditorRig& rig)
{
    // Callers declare the rig before the editor they get from here, so the editor is destroyed
    // first, while its lane still exists.
    auto editor = rig.open(R::rytm);
    editor->showPage(Editor::setupPage);
    return editor;
}
} // namespace

TEST(LaneEditorCommands, QueueProgramAndSendNowPostTheWordsOfTheParameters)
{
    struct Case
    {
        float channel, program, lead;
        std::uint32_t queued, sendNow;
    };
    // The first row gives 4 + 9 * 128 + 96 * 2048 + 2097152 = 2294916 for the queued word. The
    // word for sending now has the same layout with the lead left out. The other rows take the
    // ends of the ranges: program 128, channel 16, and leads from one 96th to 8 quarter notes,
    // which is 768.
    const Case cases[] = {
        {10.0f, 5.0f, 1.0f, 4u | 9u << 7 | 96u << 11 | always, 4u | 9u << 7 | always},
        {1.0f, 128.0f, 1.0f / 96.0f, 127u | 1u << 11 | always, 127u | always},
        {16.0f, 1.0f, 8.0f, 15u << 7 | 768u << 11 | always, 15u << 7 | always},
    };
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& p = editor->controls().playback;
    for (const auto& c : cases)
    {
        setParameter(lane, "channel", c.channel);
        setParameter(lane, "program", c.program);
        setParameter(lane, "lead", c.lead);
        // The editor learns of parameter and lane changes on its timer tick. The tests call it by
        // hand, so that each check follows a refresh at a known moment.
        editor->timerCallback();
        ASSERT_TRUE(p.queueButton.isEnabled()) << "a lane without cues queues by hand";
        click(p.queueButton);
        // No audio block runs in this test, so a posted word stays in the lane's status and can be
        // compared there.
        EXPECT_EQ(lane.status().queuedCueWord, c.queued) << c.channel << " " << c.program << " " << c.lead;
        click(p.sendNowButton);
        EXPECT_EQ(lane.status().sendNowWord, c.sendNow) << c.channel << " " << c.program;
    }
    // The audio thread has not taken them: the refresh says so.
    EXPECT_EQ(p.cueStatusLabel.getText(), "Waiting for host processing");
    EXPECT_EQ(p.cueStatusLabel.findColour(juce::Label::textColourId), ui::mutedColour);
    EXPECT_EQ(p.deliveryLabel.getText(), "Send now: waiting for host processing");

    // Cues in the arrangement, or a delayed start, take the manual requests away.
    rig.arrange(R::rytm, "0 A01\n");
    // The two conditions act differently: a cue in the arrangement disables queueing by hand but
    // leaves sending now available, and the delayed start then disables that as well.
    editor->timerCallback();
    EXPECT_FALSE(p.queueButton.isEnabled());
    EXPECT_TRUE(p.sendNowButton.isEnabled());
    lane.setDelayedStart(true, 1);
    editor->timerCallback();
    EXPECT_FALSE(p.sendNowButton.isEnabled());
}

TEST(LaneEditorCommands, TheWordsRoundTheLeadAndCutTheChannelAndProgram)
{
    // Channel 10.9 is cut to 10 and stored as 9, program 5.99 is cut to 5 and stored as 4. The
    // lead is half a 96th and rounds up to 1.
    EXPECT_EQ(queuedCueWord(10.9, 5.99, 0.5 / 96.0), 4u | 9u << 7 | 1u << 11 | always) << "halves away from zero";
    // A lead of 0.49 of a 96th rounds to 0, so program 1 on channel 1 leaves nothing but the
    // marker bit.
    EXPECT_EQ(queuedCueWord(1.0, 1.0, 0.49 / 96.0), always);
    EXPECT_EQ(sendNowWord(1.0, 1.0), always) << "never 0, which means no request";
}

TEST(LaneEditorCommands, PreparePlaybackAcceptsOnlyAStoppedHostAtTheSongStartWithAnOpeningCue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double ppq;
        bool delayed, playing, accepted;
    };
    // A stopped host is required in each accepted row. The delayed start waives the position at
    // the song start, which is why 7.5 passes, but not the need for a finite position.
    const Case cases[] = {
        {"within a millionth of the start", 0.0000005, false, false, true},
        {"a thousandth past the start", 0.001, false, false, false},
        {"anywhere with a delayed start", 7.5, true, false, true},
        {"an unknown position", nan, false, false, false},
        {"an infinite position", inf, true, false, false},
        {"while the host plays", 0.0, false, true, false},
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each row keeps a pending preparation or a refusal text from reaching the
        // next one.
        EditorRig rig;
        auto& lane = rig.lane(R::rytm);
        rig.arrange(R::rytm, "0 A01\n");
        lane.setDelayedStart(c.delayed, c.delayed ? 1 : 0);
        EngineHooks::setHostPpq(lane, c.ppq);
        // A position of -1 stands for a stopped host, zero or more for a playing one. It is set
        // apart from the ppq position, so a host can be stopped at any place in the song.
        EngineHooks::setHostPosition(lane, c.playing ? 0.0 : -1.0);
        auto editor = rig.open(R::rytm);
        auto& s = editor->controls().status;
        editor->timerCallback();
        EXPECT_EQ(s.prepareButton.isEnabled(), c.accepted) << c.what << ": the button says what the command does";

        // The handler is called directly because the button is disabled in the refused rows. The
        // command has to refuse by itself and not rely on the button's state.
        s.prepareButton.onClick();
        EXPECT_EQ(lane.status().preparePlaybackPending, c.accepted) << c.what;
        if (!c.accepted)
        {
            EXPECT_EQ(s.preparationLabel.getText(), "Add an opening cue and stop Live before preparing playback.")
                << c.what;
            // A refresh rewrites this label, so without special care the refusal would vanish on
            // the next tick before anybody could read it.
            editor->timerCallback();
            EXPECT_EQ(s.preparationLabel.getText(), "Add an opening cue and stop Live before preparing playback.")
                << c.what << ": the refusal stays while nothing changed";
        }
    }

    // The refusal gives way once the line it was pressed over changes.
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    EngineHooks::setHostPpq(lane, 0.0);
    auto editor = rig.open(R::rytm);
    auto& line = editor->controls().status.preparationLabel;
    // Pressed with the host at the start but no cue in the arrangement, which leaves the refusal
    // standing in the line. The cue added next changes the underlying text, and that releases it.
    editor->controls().status.prepareButton.onClick();
    EXPECT_FALSE(lane.status().preparePlaybackPending) << "no opening cue";
    rig.arrange(R::rytm, "0 C03\n");
    editor->timerCallback();
    EXPECT_EQ(line.getText(),
              "Opening pattern C03: not prepared. Stop at the intended start and click Prepare playback.");
}

TEST(LaneEditorCommands, TheInstrumentChangeKeepsTypedNotesAndARefusalKeepsTheInstrument)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& presets = editor->controls().configurations;
    auto& box = editor->controls().connections.instrumentBox;

    // Refused while the host plays: the box returns to the lane's instrument and says why.
    EngineHooks::setHostPosition(lane, 2.0);
    // The position set above marks the host as playing. The refusal has to undo the box's own
    // selection too, which the user's choice has already changed.
    choose(box, tr909 + 1);
    EXPECT_EQ(lane.profileIndex(), 0);
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_TRUE(presets.configStatusLabel.getText().endsWith(
        " | Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays unchanged."))
        << presets.configStatusLabel.getText();
    EngineHooks::setHostPosition(lane, -1.0);

    // Set without a change message and not saved anywhere, so the notes exist only in the text
    // field when the instrument changes. They have to survive there and also arrive in the lane's
    // configuration.
    presets.setupNotesEditor.setText("Patch bay row 3", false);
    choose(box, tr909 + 1);
    EXPECT_EQ(lane.profileIndex(), tr909);
    EXPECT_EQ(presets.setupNotesEditor.getText(), "Patch bay row 3");
    EXPECT_EQ(lane.texts().configuration().notes, "Patch bay row 3");
    EXPECT_TRUE(presets.configStatusLabel.getText().contains(" - unchanged"))
        << "the new instrument is the comparison base: " << presets.configStatusLabel.getText();
    // The editor and its preset list each remember which instrument they were built for; both have
    // to follow the lane, or the list would offer presets of the old one.
    EXPECT_EQ(editor->shownProfileIndex(), tr909);
    EXPECT_EQ(editor->presets().presetListProfile(), tr909) << "the preset list is the new instrument's";
}

TEST(LaneEditorCommands, UndoEditorEditTakesTheLastPatternEditBackAndShowsTheSlotAgain)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = rig.open(R::rytm);
    editor->showPage(Editor::patternEditorPage);
    auto& undo = editor->controls().patternTools.undoEditButton;
    editor->timerCallback();
    EXPECT_FALSE(undo.isEnabled()) << "nothing to undo";

    // A draft of full length with one character changed, so that the slot holds a real edit.
    std::string draft(NativePattern::draftLength, '0');
    draft[0] = '1';
    editor->rytmPatternEditor().selectSlot(3);
    lane.rytmStore().editDraft(3, juce::String(draft));
    editor->timerCallback();
    ASSERT_TRUE(undo.isEnabled());
    // Playing disables the button without discarding the edit: once the host has stopped and the
    // editor has ticked, the same edit can still be taken back.
    EngineHooks::setHostPosition(lane, 1.0);
    editor->timerCallback();
    EXPECT_FALSE(undo.isEnabled()) << "not while the host plays";
    EngineHooks::setHostPosition(lane, -1.0);
    editor->timerCallback();

    click(undo);
    EXPECT_EQ(editor->controls().patternTools.transferStatusLabel.getText(),
              "Editor restored. Rytm hardware unchanged.");
    // The slot had no draft before the edit, so undo removes the entry instead of leaving a blank
    // draft behind.
    EXPECT_EQ(lane.rytmStore().patternDrafts().count(3), 0u);
    // Slots count from 0 and box ids from 1, so slot 3 is id 4.
    EXPECT_EQ(editor->rytmPatternEditor().slotBox.getSelectedId(), 4) << "the step editor shows the slot again";
    EXPECT_FALSE(undo.isEnabled());
}

TEST(LaneEditorCommands, TheInstrumentDecidesTheDestinationButtonAndTheLinkModesOffered)
{
    struct Case
    {
        int lane;
        const char* destination;
        int linkModes;
        const char* linkTitle;
    };
    // One row for each kind of label. The number of link modes is 0 for the two lanes that have no
    // BSP linking, and their box also goes back to the neutral title.
    const Case cases[] = {
        {R::rytm, "Pattern library...", 0, "Pattern linking"},
        {R::seq1, "BSP setup", 3, "BSP pattern linking"},
        {R::squareOne, "Instrument setup", 0, "Pattern linking"},
    };
    EditorRig rig;
    for (const auto& c : cases)
    {
        auto editor = rig.open(c.lane);
        auto& destination = editor->controls().liveTools.destinationButton;
        EXPECT_EQ(destination.getButtonText(), c.destination) << c.lane;
        EXPECT_EQ(editor->controls().playback.patternLinkBox.getNumItems(), c.linkModes) << c.lane;
        EXPECT_EQ(editor->controls().playback.patternLinkBox.getTitle(), c.linkTitle) << c.lane;

        // The label differs by instrument, yet in all three rows the button leads to the
        // Connections section of the Setup page.
        click(destination);
        EXPECT_EQ(editor->currentPage(), Editor::setupPage) << c.lane;
        EXPECT_EQ(editor->selectedSection(), Editor::connectionsSection) << c.lane;
    }
}

TEST(LaneEditorCommands, StartWhenCuedSwitchesOnlyARytmToDirect)
{
    EditorRig rig;
    // These two lanes are not Rytms, so choosing the cued start must leave their route as it was
    // found.
    for (const int index : {R::definition, R::seq1})
    {
        auto& lane = rig.lane(index);
        auto editor = rig.open(index);
        const bool before = lane.status().directRouting;
        choose(editor->controls().playback.startModeBox, 2);
        EXPECT_EQ(lane.status().directRouting, before) << "lane " << index + 1;
    }
    auto& rytm = rig.lane(R::rytm);
    auto editor = rig.open(R::rytm);
    ASSERT_FALSE(rytm.status().directRouting);
    choose(editor->controls().playback.startModeBox, 2);
    EXPECT_TRUE(rytm.status().directRouting);
    EXPECT_TRUE(rytm.status().delayedStart);
    EXPECT_EQ(editor->controls().connections.routingBox.getSelectedId(), 2);
    // The change is one way: choosing the cued start turns direct routing on, but returning to the
    // normal start does not turn it off again.
    choose(editor->controls().playback.startModeBox, 1);
    EXPECT_FALSE(rytm.status().delayedStart);
    EXPECT_TRUE(rytm.status().directRouting) << "going back keeps the route";
}

TEST(LaneEditorCommands, RoutingAndOutputKeepEachOthersChoice)
{
    EditorRig rig;
    // Added before the editor opens, so that the output box already lists it.
    rig.rig->ports->addOutput("synth-out", "Synth", "synth");
    auto& lane = rig.lane(R::rytm);
    auto editor = rig.open(R::rytm);
    auto& n = editor->controls().connections;
    choose(n.routingBox, 2);
    ASSERT_TRUE(lane.status().directRouting);
    // The item is searched by its text, since its place depends on the ports present. Id 1 is the
    // disconnected entry, so a port has id 2 or higher, and 0 would mean that it was not found.
    int synth = 0;
    for (int i = 0; i < n.outputBox.getNumItems(); ++i)
        if (n.outputBox.getItemText(i).contains("Synth"))
            synth = n.outputBox.getItemId(i);
    ASSERT_GE(synth, 2);
    choose(n.outputBox, synth);
    EXPECT_EQ(lane.texts().midiOutputId(), "synth-out");
    EXPECT_TRUE(lane.status().directRouting) << "choosing an output keeps the route";

    // The output is unused while the lane goes through Live, but it stays stored, so switching
    // back to direct needs no new choice.
    choose(n.routingBox, 1);
    EXPECT_FALSE(lane.status().directRouting);
    EXPECT_EQ(lane.texts().midiOutputId(), "synth-out") << "the route keeps the output";
    choose(n.routingBox, 2);
    EXPECT_EQ(lane.texts().midiOutputId(), "synth-out");
    EXPECT_EQ(n.outputBox.getSelectedId(), synth);
    choose(n.outputBox, 1);
    EXPECT_EQ(lane.texts().midiOutputId(), "") << "None / disconnected";
}

TEST(LaneEditorCommands, TheOutputBoxIsEnabledExactlyWhileTheLaneSendsDirect)
{
    struct Case
    {
        int routing; // the routing box's item
        bool playing;
        bool enabled;
    };
    const Case cases[] = {
        {1, false, false},
        {2, false, true},
        {1, true, false},
        {2, true, true},
    };
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& n = editor->controls().connections;
    for (const auto& c : cases)
    {
        // The host is stopped before the route is chosen and set playing afterwards. Each row thus
        // reaches its routing in the same way, and playing affects just the enabled state under
        // test.
        EngineHooks::setHostPosition(lane, -1.0);
        choose(n.routingBox, c.routing);
        EngineHooks::setHostPosition(lane, c.playing ? 4.0 : -1.0);
        editor->timerCallback();
        // The second tick shows that the state holds over a refresh in which nothing has changed.
        editor->timerCallback();
        EXPECT_EQ(n.outputBox.isEnabled(), c.enabled) << c.routing << (c.playing ? " playing" : " stopped");
        EXPECT_EQ(n.refreshPortsButton.isEnabled(), c.enabled) << c.routing << (c.playing ? " playing" : " stopped");
    }
    EngineHooks::setHostPosition(lane, -1.0);
}

TEST(LaneEditorCommands, TheDestinationButtonTakesTheLookOfTheLanesNewInstrument)
{
    // This test builds its own PluginRig, so it points the user configuration and the bridge file
    // at a temporary folder itself. The variables are declared before the rig and the editor, and
    // therefore stay in force until both are destroyed.
    const auto folder = uniqueTemporaryFolder("destination-look");
    const ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    const ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                    folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    PluginRig rig;
    rig.master->addSingleLane(0);
    const int lane = rig.master->addSingleLane(9);
    ASSERT_GE(lane, 1);
    TestServices seams;
    Editor editor(rig.lane(lane), seams.services);
    editor.setSize(Editor::defaultWidth, Editor::defaultHeight);
    editor.setInspectorLabel("Lane 2");
    editor.timerCallback();
    auto& destination = editor.controls().liveTools.destinationButton;
    ASSERT_EQ(destination.getButtonText(), "BSP setup");
    // The starting look has to carry a colour of its own; otherwise the checks for its removal
    // below would pass without any work being done.
    ASSERT_TRUE(destination.isColourSpecified(juce::TextButton::buttonColourId));

    // The slot's lane becomes a Roland instrument while the editor is still there.
    rig.master->removeSingleLane(lane);
    // The new lane must land in the freed slot, because the open editor is tied to that slot and
    // would otherwise not show the new instrument.
    ASSERT_EQ(rig.master->addSingleLane(tr909), lane);
    editor.timerCallback();
    EXPECT_EQ(destination.getButtonText(), "Instrument setup");
    for (const int id : {juce::TextButton::buttonColourId, juce::TextButton::textColourOffId})
    {
        // The override has to be removed and not merely set to the default colour: only an
        // unspecified colour is looked up in the editor's look.
        EXPECT_FALSE(destination.isColourSpecified(id)) << id;
        EXPECT_EQ(destination.findColour(id), editor.look().findColour(id)) << id;
    }
    folder.deleteRecursively();
}

TEST(LaneEditorCommands, APatternLinkChosenWhilePlayingIsNotTakenAndTheBoxShowsTheStoredOne)
{
    EditorRig rig;
    auto& seq1 = rig.lane(R::seq1);
    auto editor = rig.open(R::seq1);
    auto& box = editor->controls().playback.patternLinkBox;
    // Item ids are the stored link plus 1. Stored 1 is item 2, so item 3 is taken; stored 0 or 2
    // is item 1 or 3, so item 2 is. Either way the choice differs from what is stored.
    const int stored = seq1.status().bspPatternLink;
    const int other = stored == 1 ? 3 : 2;

    EngineHooks::setHostPosition(seq1, 4.0);
    choose(box, other);
    EXPECT_EQ(seq1.status().bspPatternLink, stored);
    // The box had already moved to the refused item, so the editor must set it back to the stored
    // link.
    EXPECT_EQ(box.getSelectedId(), stored + 1);

    EngineHooks::setHostPosition(seq1, -1.0);
    choose(box, other);
    EXPECT_EQ(seq1.status().bspPatternLink, other - 1);
    EXPECT_EQ(seq1.bspOwner()->status().bspPatternLink, other - 1) << "the group's owner holds it";
    EXPECT_EQ(box.getSelectedId(), other);
}

TEST(LaneEditorCommands, PresetsAreSavedLoadedUpdatedAndRevertedFromTheControls)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& c = editor->controls().configurations;
    // Checked before anything is saved: if the folder lay elsewhere, the assertion ends the test
    // before it can write among real presets.
    const auto folder = PresetFolder::configurationDirectory();
    ASSERT_TRUE(folder.isAChildOf(rig.folder)) << "presets go to the test's user data folder";
    EXPECT_EQ(c.presetBox.getText(), "Choose configuration...");
    EXPECT_EQ(c.presetBox.getItemText(1), "Via Live MIDI track");

    // Save as new.
    c.presetNameEditor.setText("Club set", false);
    click(c.saveConfigButton);
    EXPECT_TRUE(folder.getChildFile("Club set.json").existsAsFile());
    // The line has two halves. Before the bar stands the loaded preset and whether the settings
    // still match it, after the bar the last message of the section.
    EXPECT_EQ(c.configStatusLabel.getText(), "Club set - unchanged | Saved: Club set");
    EXPECT_EQ(c.presetBox.getText(), "Saved: Club set");
    EXPECT_EQ(c.presetBox.getItemText(c.presetBox.getNumItems() - 1), "Saved: Club set");
    EXPECT_FALSE(c.updatePresetButton.isEnabled());

    // A change makes the settings modified; Revert takes them back.
    const int savedChannel = lane.texts().configuration().channel;
    // The loaded preset is the base of the comparison, so a changed channel is enough to enable
    // Revert, and reverting restores the channel noted above.
    setParameter(lane, "channel", 3.0f);
    editor->timerCallback();
    EXPECT_TRUE(c.configStatusLabel.getText().startsWith("Club set - modified"));
    ASSERT_TRUE(c.revertPresetButton.isEnabled());
    click(c.revertPresetButton);
    EXPECT_EQ(lane.texts().configuration().channel, savedChannel);
    EXPECT_TRUE(c.configStatusLabel.getText().startsWith("Club set - unchanged"));

    // Update preset replaces the file after keeping the old one.
    setParameter(lane, "channel", 5.0f);
    editor->timerCallback();
    click(c.updatePresetButton);
    EXPECT_TRUE(folder.getChildFile("Club set.previous").existsAsFile());
    // The file is read back from disk, which shows that the update was written and not just noted
    // in the editor.
    EXPECT_EQ(PresetFolder::read(folder.getChildFile("Club set.json")).channel, 5);

    // Saving a new preset under the same name is refused at once.
    click(c.saveConfigButton);
    // The name field still holds "Club set", so pressing Save as new again meets the existing
    // file. Only Update preset may replace it.
    EXPECT_EQ(c.configStatusLabel.getText(),
              "Not saved: That name already exists. Use Update preset or choose a new name.");

    // A built-in item, then the saved one again.
    choose(c.presetBox, 2);
    EXPECT_FALSE(lane.status().directRouting);
    EXPECT_EQ(editor->controls().connections.routingBox.getSelectedId(), 1);
    EXPECT_EQ(c.presetNameEditor.getText(), "Via Live MIDI track");
    EXPECT_EQ(c.configStatusLabel.getText(),
              "Via Live MIDI track - unchanged | Loaded: Via Live MIDI track. Check external sync settings.");
    choose(c.presetBox, PresetCommands::savedItemBase);
    // Channel 5 comes from the updated file; the first save held the channel noted before the
    // changes.
    EXPECT_EQ(lane.texts().configuration().channel, 5);
    EXPECT_EQ(c.presetNameEditor.getText(), "Club set");

    // A name alone does not count as a change; notes do.
    c.presetNameEditor.setText("Another name", false);
    editor->timerCallback();
    EXPECT_TRUE(c.configStatusLabel.getText().startsWith("Club set - unchanged"));
    c.setupNotesEditor.setText("New cable", false);
    // Text set without a change message is noticed by the tick, which compares the field's notes
    // with those of the loaded preset.
    editor->timerCallback();
    EXPECT_TRUE(c.configStatusLabel.getText().startsWith("Club set - modified"));
}

TEST(LaneEditorCommands, AfterASaveTheNameFieldShowsTheNameThePresetWasSavedUnder)
{
    // What was typed, the button, and the name the field then shows: the trimmed name of a new
    // preset, and the loaded preset's own name for an update whatever the field held.
    struct Case
    {
        const char* typed;
        bool update;
        const char* shown;
    };
    // The rows build on each other: the second updates the preset that the first one saved, so
    // their order matters.
    const Case cases[] = {
        {"  Club set \t", false, "Club set"},
        {"Another name", true, "Club set"},
        {"  Late show  ", false, "Late show"},
    };
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& c = editor->controls().configurations;
    const auto folder = PresetFolder::configurationDirectory();
    float channel = 2.0f;
    for (const auto& each : cases)
    {
        c.presetNameEditor.setText(each.typed, false);
        if (each.update)
        {
            // An update is offered just while the settings differ from the preset, so the channel
            // is changed first. The counter moves on so that a further update row would again
            // bring a new value.
            setParameter(lane, "channel", channel++);
            editor->timerCallback();
            ASSERT_TRUE(c.updatePresetButton.isEnabled()) << each.typed;
            click(c.updatePresetButton);
        }
        else
        {
            click(c.saveConfigButton);
        }
        EXPECT_EQ(c.presetNameEditor.getText(), each.shown) << each.typed;
        EXPECT_TRUE(folder.getChildFile(juce::String(each.shown) + ".json").existsAsFile()) << each.typed;
        EXPECT_EQ(c.configStatusLabel.getText(), juce::String(each.shown) + " - unchanged | Saved: " + each.shown)
            << each.typed;
    }

    // A refused save leaves the typed text for the user to correct.
    c.presetNameEditor.setText(" Late show ", false);
    click(c.saveConfigButton);
    EXPECT_TRUE(c.configStatusLabel.getText().startsWith("Not saved: ")) << c.configStatusLabel.getText();
    EXPECT_EQ(c.presetNameEditor.getText(), " Late show ");
}

TEST(LaneEditorCommands, ASuccessfulRevertLeavesTheSectionsMessageAsItWas)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    // The cue makes this a lane with musical data, which is what gets the change of instrument
    // refused further down although the host is stopped.
    rig.arrange(R::rytm, "0 A01\n");
    auto editor = setupPageOfRytm(rig);
    auto& c = editor->controls().configurations;
    // Brings the settings away from the loaded preset so that Revert becomes available. The
    // assertion inside leaves just this lambda, not the test. Each call uses another channel.
    const auto modify = [&](float channel)
    {
        setParameter(lane, "channel", channel);
        editor->timerCallback();
        ASSERT_TRUE(c.revertPresetButton.isEnabled());
    };

    choose(c.presetBox, 2);
    const juce::String loaded = "Loaded: Via Live MIDI track. Check external sync settings.";
    ASSERT_TRUE(c.configStatusLabel.getText().endsWith(loaded)) << c.configStatusLabel.getText();

    // A newer refusal stays after the revert; the old load message does not come back.
    choose(editor->controls().connections.instrumentBox, tr909 + 1);
    const juce::String refusal =
        "Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays unchanged.";
    ASSERT_TRUE(c.configStatusLabel.getText().endsWith(refusal)) << c.configStatusLabel.getText();
    modify(4.0f);
    click(c.revertPresetButton);
    // The first half returns to unchanged while the second keeps the newer refusal. Revert applies
    // the preset as a load does, so it must not write or bring back a load message.
    EXPECT_EQ(c.configStatusLabel.getText(), "Via Live MIDI track - unchanged | " + refusal);

    // A revert that the lane refuses says why.
    modify(6.0f);
    EngineHooks::setHostPosition(lane, 2.0);
    // Enabled by hand so that the click reaches the command whatever a refresh has made of the
    // button. The lane's own refusal is what is tested here.
    c.revertPresetButton.setEnabled(true);
    click(c.revertPresetButton);
    EXPECT_TRUE(c.configStatusLabel.getText().endsWith(" | Stop Live and finish the transfer before switching "
                                                       "configurations."))
        << c.configStatusLabel.getText();
    EngineHooks::setHostPosition(lane, -1.0);
}

TEST(LaneEditorCommands, TheModifiedLineFollowsRestoredStates)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = setupPageOfRytm(rig);
    auto& c = editor->controls().configurations;
    c.presetNameEditor.setText("Club set", false);
    click(c.saveConfigButton);
    ASSERT_TRUE(c.configStatusLabel.getText().startsWith("Club set - unchanged")) << c.configStatusLabel.getText();
    // Two snapshots of the same session: the first matches the saved preset, the second differs
    // from it by the channel alone.
    juce::MemoryBlock asSaved;
    rig.master().saveState(asSaved);
    setParameter(lane, "channel", 7.0f);
    juce::MemoryBlock changed;
    rig.master().saveState(changed);

    // The label is made on the tick, so the text returned is the one after the restored state has
    // been refreshed.
    const auto restore = [&](const juce::MemoryBlock& state)
    {
        rig.master().restoreState(state.getData(), static_cast<int>(state.getSize()));
        editor->timerCallback();
        return c.configStatusLabel.getText();
    };
    // The second round starts from a restored state instead of an edited one, so the line has to
    // be worked out anew from what each state holds, in both directions.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(restore(changed).startsWith("Club set - modified")) << c.configStatusLabel.getText();
        EXPECT_TRUE(c.revertPresetButton.isEnabled());
        EXPECT_TRUE(restore(asSaved).startsWith("Club set - unchanged")) << c.configStatusLabel.getText();
        EXPECT_FALSE(c.revertPresetButton.isEnabled());
    }
}

TEST(LaneEditorCommands, ARefreshAfterAChangeRepaintsOnlyWhatChanged)
{
    EditorRig rig;
    auto& lane = rig.lane(R::rytm);
    auto editor = rig.open(R::rytm);
    editor->openLaneDetails(Editor::midiDiagnosticsSection);
    editor->timerCallback();
    auto& cueLine = editor->controls().playback.cueStatusLabel;
    // A hidden or empty label would cause no repaint when its text changed, and the count below
    // would then say nothing.
    ASSERT_TRUE(cueLine.isVisible() && !cueLine.getBounds().isEmpty());
    RepaintCount whole(*editor);
    // The baseline: a refresh with nothing new must not repaint. Taking the count also clears it,
    // so each later check covers just the ticks since the last one.
    editor->timerCallback();
    ASSERT_EQ(whole.take(), 0);

    // Posted straight to the lane and not through a button, so the repaint counted afterwards
    // comes from the refresh and not from a click.
    lane.commands().queueManualCue(queuedCueWord(1.0, 1.0, 1.0));
    editor->timerCallback();
    EXPECT_EQ(cueLine.getText(), "Waiting for host processing");
    EXPECT_GT(whole.take(), 0) << "the cue status changed";
    editor->timerCallback();
    EXPECT_EQ(whole.take(), 0) << "and then nothing again";
}

TEST(LaneStatusTexts, PreparationWaitsForTheLeadAfterTheLastDueMessage)
{
    RefreshTerms terms;
    terms.profile = profileAt(0);
    terms.status.hostPpq = 0.0;
    terms.status.hostTempo = 120.0;
    terms.channel = 16.0;
    terms.openingProgram = 2;
    terms.status.cuesSent = 1;
    // The word of the last cue keeps the channel as it is, 16 at bit 7, unlike the request words,
    // which hold the channel minus 1. The program counts from 0, so 2 is A03 and matches the
    // opening program.
    terms.status.lastCue = 2 | 16 << 7;
    terms.status.lastSendStatus = CueStatus::sentToHost;
    terms.status.lastDirectDueMs = 1000.0;
    struct Case
    {
        double lead, now;
        bool elapsed;
    };
    // At 120 BPM a lead of one quarter note is 500 ms, so with the last message due at 1000 the
    // wait ends at 1500. A lead of 0 still waits 50 ms, until 1050. The end of the wait itself
    // counts as elapsed.
    for (const auto& c :
         {Case{1.0, 1499.0, false}, Case{1.0, 1500.0, true}, Case{0.0, 1049.0, false}, Case{0.0, 1050.0, true}})
    {
        terms.lead = c.lead;
        terms.nowMs = c.now;
        EXPECT_EQ(preparationText(terms),
                  c.elapsed ? "Opening pattern A03: submitted to Live track; preparation time elapsed. Test hardware "
                              "timing before use."
                            : "Opening pattern A03: submitted to Live track; waiting for preparation time. Keep Live "
                              "stopped.")
            << c.lead << " " << c.now;
    }
    terms.status.lastCue = 2 | 15 << 7;
    EXPECT_EQ(preparationText(terms),
              "Opening pattern A03: not prepared. Stop at the intended start and click Prepare playback.")
        << "a cue on another channel does not prepare this one";
}

TEST(LaneStatusTexts, DeliveryAndCueStatusLines)
{
    RefreshTerms terms;
    terms.profile = profileAt(0);
    terms.status.cuesSent = 3;
    // Program 17 counted from 0 is B02, and the channel is stored as shown, 10.
    terms.status.lastCue = 17 | 10 << 7;
    terms.status.hardwareDispatched = 2;
    terms.status.hardwareCanceled = 1;
    const std::pair<CueStatus, const char*> results[] = {
        {CueStatus::sentToHost, "submitted to Live"},
        {CueStatus::queuedForPort, "queued to port"},
        {CueStatus::portUnavailable, "FAILED: port unavailable"},
        {CueStatus::portQueueFull, "FAILED: queue full"},
        {CueStatus::hostBufferRejected, "FAILED: host buffer rejected"}};
    // Only the result changes between the rows. The counters stay the same, so the line must show
    // them after a failed attempt as well as after a successful one.
    for (const auto& [status, result] : results)
    {
        terms.status.lastSendStatus = status;
        EXPECT_EQ(deliveryText(terms), juce::String("Last attempt: B02 / CH 10 / ") + result +
                                           " | attempts 3 | port dispatched 2 | canceled 1");
    }

    LaneStatus status;
    status.cueStatus = CueStatus::queuedForBar;
    EXPECT_EQ(cueStatusLine(status).colour, ui::goldColour);
    // A request not yet taken by the audio thread outranks the older cue status: the status field
    // still says queued for the bar, but both text and colour switch to the waiting form.
    status.queuedCueWord = always;
    EXPECT_EQ(cueStatusLine(status).text, "Waiting for host processing");
    EXPECT_EQ(cueStatusLine(status).colour, ui::mutedColour);
}

TEST(LaneStatusTexts, TheCompactLineTakesTheFirstRuleThatApplies)
{
    RefreshTerms base;
    // The base is a stopped lane at the song start with cues and an opening pattern, which
    // satisfies none of the earlier rules. The last row uses it unchanged.
    base.profile = profileAt(0);
    base.status.cueCount = 2;
    base.openingProgram = 0;
    base.status.hostPpq = 0.0;
    struct Case
    {
        const char* expected;
        std::function<void(RefreshTerms&)> make;
    };
    // The rows follow the order of the rules. The first also clears the cue count, to show that a
    // blocked start wins over missing cues. In the second, position 16 is where bar 5 begins in
    // 4/4, so the stop cue has been reached. With a start at bar 3, which is position 8, position
    // 1 is still waiting.
    const Case cases[] = {
        {"Start blocked - stop Live and prepare playback. See Status.",
         [](RefreshTerms& t)
         {
             t.status.startBlocked = true;
             t.status.cueCount = 0;
         }},
        {"Rytm stopped at song Stop cue | Live continues",
         [](RefreshTerms& t)
         {
             t.status.hostPosition = 16.0;
             t.status.delayedStart = true;
             t.status.directRouting = true;
             t.status.stopBar = 5;
             t.status.startBar = 1;
         }},
        {"No pattern cues loaded | Read Live cues or add cues in Arranger",
         [](RefreshTerms& t) { t.status.cueCount = 0; }},
        {"Rytm waiting | Add a Start Rytm cue in the Arranger", [](RefreshTerms& t) { t.status.delayedStart = true; }},
        {"Rytm waiting | Starts at bar 3",
         [](RefreshTerms& t)
         {
             t.status.delayedStart = true;
             t.status.startBar = 3;
             t.status.hostPosition = 1.0;
         }},
        {"Live playing | Pattern cues active", [](RefreshTerms& t) { t.status.hostPosition = 1.0; }},
        {"Playback output not connected - Setup > Connections", [](RefreshTerms& t) { t.status.directRouting = true; }},
        {"Add an opening cue before preparing playback", [](RefreshTerms& t) { t.openingProgram = -1; }},
        {"Stopped | Prepare the opening cue before pressing Live Play", [](RefreshTerms&) {}},
    };
    for (const auto& c : cases)
    {
        // Each row changes a copy, so its settings do not leak into the next.
        auto terms = base;
        c.make(terms);
        EXPECT_EQ(compactStatusText(terms), c.expected);
    }
}

} // namespace kestrova::tamberlin::test::editor_commands_test
