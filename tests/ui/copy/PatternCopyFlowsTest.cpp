// The pattern copies end to end, from the cue menu to the device or Live and back: Rytm to a
// BeatStep Pro DRUM slot, a BeatStep Pro DRUM pattern to the Rytm, Rytm to a new Live clip, the
// clip selected in Live to a Rytm lane, and Rytm lane to Rytm lane. Each goes through its
// preview, a mapping change, the write, the verification, the report and the undo, and meets one
// fault of its device, of Live or of the lanes.

#include "engine/lane/LaneBsp.h"
#include "live/LiveTrackRecord.h"
#include "tests/transfer/RytmFixtures.h"
#include "tests/ui/copy/CopyFlowsRig.h"
#include "tests/ui/lane/WiredViews.h"
#include "transfer/copy/TransferDestinations.h"
#include "transfer/copy/TransferSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kestrova::tamberlin::test::pattern_copy_flows_test
{
namespace
{
// The fixture groove goes through its byte form once, so a test that puts it on the simulated
// device and one that compares against it both start from a decoded pattern. It holds 14 hits on
// three tracks: 4 on the first (the kicks), 2 on the second (the snare) and 8 on the track shown
// in row 8. The note counts in the tests below come from these.
NativePattern grooveNative()
{
    return NativePattern::decode(threeTrackGroove().encode(-1));
}

// A window title, which joins the pattern's name and the destination with an arrow.
juce::String titled(const char* pattern, const char* destination)
{
    // The arrow is given as UTF-8 bytes through CharPointer_UTF8 because a juce::String built from
    // a plain char pointer expects ASCII. The space after the last escape also ends it, as a hex
    // escape takes in every hex digit that follows.
    return juce::String(pattern) + juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")) + destination;
}

// Searches the subfolders too, so a test can pass the rig's root and needs no knowledge of the
// folder a worker makes for its backup. The pattern may hold wildcards, and no match gives an
// empty array.
juce::Array<juce::File> filesNamed(const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles(juce::File::findFiles, true, pattern);
}

// The SysEx messages of a file of concatenated messages.
std::vector<std::vector<std::uint8_t>> sysexMessages(const juce::File& file)
{
    // Cuts the file after every 0xF7, which ends a SysEx message and cannot occur inside one,
    // since its data bytes stay below 0x80. The end byte stays in its message. Bytes after the
    // last 0xF7 are dropped, and an empty file gives no messages.
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> current;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        current.push_back(byte);
        if (byte == 0xF7)
        {
            messages.push_back(current);
            current.clear();
        }
    }
    return messages;
}

// A project's values in the form a Write sends them: a step state (parameter 105) of 1 goes out as
// 127, the device's other form of a step that is on.
BspSimulator::Values asSent(BspSimulator::Values values)
{
    // The parameter is the part of the key after its first underscore, and the underscore in
    // "105_" keeps out longer numbers such as 1050. A step state of 0 stays 0 and a 1 under
    // another parameter stays 1. The map was taken by value, so the caller's snapshot is
    // unchanged.
    for (auto& [key, value] : values)
        if (value == 1 && juce::String(key).fromFirstOccurrenceOf("_", false, false).startsWith("105_"))
            value = 127;
    return values;
}

// A click as the user makes it; the button runs its action from the message loop.
void clickAndPump(juce::Button& button)
{
    // triggerClick only posts the click, so without the pump the button's action would not have
    // run when the caller looks at its effects. A failed ASSERT leaves just this helper; the test
    // that called it goes on.
    button.triggerClick();
    ASSERT_TRUE(pumpPostedMessages());
}

// GoogleTest makes a new fixture object for each test, so every test has its own rig with its own
// simulators, lanes and temporary folder, and no draft, cue or remembered mapping passes from one
// test to the next.
class PatternCopyFlowsThreads : public ::testing::Test
{
protected:
    // Opens the copy window of a menu item and waits for it.
    PatternCopyView& openCopy(int lane, int itemId)
    {
        // Taken before the menu choice, so that windowAfter waits for this window to be replaced.
        // With a null pointer it accepts whatever window is open, which could be the one of an
        // earlier copy.
        auto* before = copy.flows->patternCopyDialog();
        copy.choose(lane, itemId);
        auto* window = copy.windowAfter(before, 10000);
        EXPECT_NE(window, nullptr) << "status: " << copy.status;
        // A reference must be returned, so a missing window cannot end in an ASSERT, which needs a
        // void function. The exception ends the whole test instead. The returned view belongs to
        // its dialog and lives no longer than that.
        if (window == nullptr)
            throw std::runtime_error("no copy window");
        return window->view();
    }

    // Clicks the copy button and waits until the copy has ended, in success or failure.
    void copyAndWait(PatternCopyView& view)
    {
        // The first pump runs the button's action, which starts the copy; only then does busy()
        // tell whether it is still going on. The last pump handles what was posted up to the end,
        // so that the status, the cue and the closed window can be checked.
        clickAndPump(view.copyButton);
        ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 15000));
        ASSERT_TRUE(pumpPostedMessages());
    }

    CopyFlowsRig copy;
};
} // namespace

TEST_F(PatternCopyFlowsThreads, ACueMenuOffersTheOtherCopyLanesAndTheLiveTracks)
{
    // Cue times are in beats and slots count from 0 in the code: "16 A03" is bar 5 (16 / 4 + 1)
    // and slot index 2. The same cue serves as the source in most tests here.
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    std::vector<juce::String> texts;
    for (const auto& item : copy.copyItems(CopyFlowsRig::rytmLane))
        texts.push_back(juce::String(item.id) + " " + item.text);
    // A lane's item id is 2000 plus its index, so 2002 is the lane shown as "Lane 3", and a Live
    // track's is 4000 plus its place in the Set. The source lane (2003) and the two SEQ lanes
    // (2000 and 2001) must be absent. The entry with id 0 is the one without a number of its own.
    EXPECT_EQ(texts,
              (std::vector<juce::String>{"2002 Lane 3 / BeatStep Pro - DRUM", "2004 Lane 5 / Elektron Analog Rytm",
                                         "0 Live MIDI clip", "4000 Drums", "4001 Rytm cues", "4002 Quillmarch"}));
    // The flows keep the layout revision for which they built the menu. Comparing it with the
    // master's current one is how a later choice can be recognised as stale.
    EXPECT_EQ(copy.flows->copyMenuRevision(), copy.rig->master->laneLayoutRevision());

    // A menu built before the lane set changed is refused as a whole.
    copy.arranger(CopyFlowsRig::rytmLane).openCueMenu(ArrangerView::MenuTarget::timeline);
    // The new lane takes index 5 and leaves the lane behind item 2004 as it was, yet the choice
    // must still be refused: the check is on the layout as a whole, not on the lane that was
    // chosen.
    ASSERT_EQ(copy.rig->master->addSingleLane(0), 5);
    copy.seams.menus.choose(2004);
    EXPECT_EQ(copy.status, "Lanes changed. Open Copy pattern to again.");
    ASSERT_NE(copy.flows->patternCopyDialog(), nullptr);
    EXPECT_EQ(copy.view().titleLabel.getText(), "Copy pattern needs attention");
    EXPECT_EQ(copy.view().preview.getText(), "Lanes changed. Open Copy pattern to again.");
    EXPECT_TRUE(copy.heardOps().empty()) << "nothing was asked of Live";
}

TEST_F(PatternCopyFlowsThreads, ARytmPatternGoesIntoABspDrumSlotWithBackupVerificationCueAndRememberedMapping)
{
    // The simulated device must hold the groove before the lane reads the slot, because the copy
    // takes its source from what the lane has read. Slot index 2 is the A03 of the cue.
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    copy.setCues(CopyFlowsRig::drumLane, "0 A02\n");
    // Taken before the window opens, so it is the state before any write. It serves twice: to find
    // the values the copy changed, and as what the restore file has to bring back.
    const auto storedBefore = copy.bspDevice->stored();

    auto& view = openCopy(CopyFlowsRig::rytmLane, 2002);
    EXPECT_EQ(copy.heardOps(), (std::vector<juce::String>{"drum_maps"}));
    // Searched for among all statuses, since a later sentence may already have replaced this one
    // by the time the window is open.
    EXPECT_TRUE(std::find(copy.statuses.begin(), copy.statuses.end(),
                          "Reading BSP drum MIDI map; no pattern-bank scan...") != copy.statuses.end());
    EXPECT_EQ(view.titleLabel.getText(), titled("P0-2", "Lane 3 / BeatStep Pro - DRUM / Project 1"));
    EXPECT_TRUE(view.subtitleLabel.getText().startsWith("Cue at bar 5.00."));
    EXPECT_EQ(view.copyButton.getButtonText(), "Copy to BSP");
    ASSERT_TRUE(view.kitBox.isVisible()) << "the Live Set's Drum Rack is offered";
    EXPECT_EQ(view.kitBox.getSelectedId(), 1) << "the external hardware, with nothing remembered";
    EXPECT_EQ(readLiveTrackRecord(copy.drum().texts().liveTrackAssignment())["sound_map"].toString(), "external");

    // The preview follows a mapping change.
    EXPECT_TRUE(view.preview.getText().startsWith("14 notes copied")) << view.preview.getText();
    // mapRow selects id entry + 2, so -1 becomes id 1, the choice that skips the row. Row 8
    // carries 8 of the 14 notes, which leaves 6 copied and 8 skipped.
    CopyFlowsRig::mapRow(view, 8, -1);
    EXPECT_TRUE(view.preview.getText().startsWith("6 notes copied, 8 skipped")) << view.preview.getText();
    // Kept after the change to row 8 and before the copy, so the comparison at the end proves that
    // the changed mapping was remembered and not the one first proposed.
    const auto mapping = view.mapping();

    copyAndWait(view);
    EXPECT_FALSE(copy.windowOpen()) << "a verified copy closes its window";
    EXPECT_EQ(copy.status, "BSP pattern stored and verified; cue added at the source bar.");
    EXPECT_GE(copy.overviewSyncs, 1);
    // Adding the cue rewrites the whole text, so the lane's own "0 A02" comes back with ten
    // decimals as well. The new cue has the source's beat, 16, but names the destination slot,
    // A01.
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "0.0000000000 A02\n16.0000000000 A01\n");
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(copy.drum()).hasPattern(2, 0)) << "the verified pattern is in the draft";

    // The device holds the copy, and the backup made before the first write puts the slot back.
    const auto changed = BspSimulator::changedValues(storedBefore, copy.bspDevice->stored());
    // Without this check a copy that changed nothing would pass, as the restore loop below would
    // have no keys to compare.
    ASSERT_FALSE(changed.empty());
    const auto before = filesNamed(copy.root, "Before-drum-pattern.json");
    const auto restore = filesNamed(copy.root, "Restore-selected-drum-slot.syx");
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(restore.size(), 1);
    {
        // The restore file goes straight to the MIDI output, past the flows and the lane's worker,
        // to show that its messages are enough by themselves to put the values back.
        auto output = MidiPorts::openOutput(copy.bspPorts.output);
        ASSERT_NE(output, nullptr);
        for (const auto& message : sysexMessages(restore[0]))
            output->sendNow(juce::MidiMessage(message.data(), static_cast<int>(message.size())));
    }
    // The simulator handles the messages apart from this thread, so its values may be read only
    // once it is idle. The loop then reads the working values, which the messages set, and
    // compares them with the stored ones from before the copy.
    ASSERT_TRUE(copy.bspDevice->waitUntilIdle());
    for (const auto& [key, value] : changed)
        EXPECT_EQ(copy.bspDevice->workingValue(key), storedBefore.at(key)) << key;

    // The mapping and slot are remembered for the next copy into the lane.
    const auto record = readLiveTrackRecord(copy.drum().texts().liveTrackAssignment());
    EXPECT_EQ(static_cast<int>(record["copy_slot"]), 0);
    auto& again = openCopy(CopyFlowsRig::rytmLane, 2002);
    EXPECT_EQ(again.mapping(), mapping);
    // The slot box uses the slot index plus 1 as its id, so the remembered slot 0 shows as 1.
    EXPECT_EQ(again.slotBox.getSelectedId(), 1);
}

TEST_F(PatternCopyFlowsThreads, ABspWriteThatDoesNotStickAddsNoCueAndKeepsItsBackup)
{
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    auto& view = openCopy(CopyFlowsRig::rytmLane, 2002);
    // Set only once the window is open, so that the reading of the drum MIDI map goes undisturbed
    // and the fault meets the copy's own write.
    copy.bspDevice->setFaults({.writesDoNotStick = true});

    copyAndWait(view);
    EXPECT_TRUE(copy.windowOpen()) << "the window stays for another try";
    EXPECT_TRUE(view.preview.getText().endsWith(" No cue was added.")) << view.preview.getText();
    EXPECT_TRUE(view.copyButton.isEnabled());
    // A failed verification must leave the lane as it was: no cue, no remembered slot and no undo
    // entry. The backup is the one thing that stays, as it is made before the first write.
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "");
    EXPECT_FALSE(readLiveTrackRecord(copy.drum().texts().liveTrackAssignment()).hasProperty("copy_slot"));
    EXPECT_EQ(filesNamed(copy.root, "Before-drum-pattern.json").size(), 1);
    EXPECT_FALSE(copy.drum().bsp().undoBspDraftEdit()) << "nothing to undo: the copy reached neither draft nor lane";
}

TEST_F(PatternCopyFlowsThreads, TheDrumLanesUndoTakesABspCopyBackAndItsWritePutsThePreviousPatternOnTheDevice)
{
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    copy.setCues(CopyFlowsRig::drumLane, "0 A02\n");
    // Both sides of every comparison in this test go through asSent. A step the device held as 1
    // comes back from the final Write as 127, and without the common form the restored pattern
    // would count as changed.
    const auto storedBefore = asSent(copy.bspDevice->stored());
    // With no draft in the group beforehand, the previous pattern that Undo brings back below can
    // only have entered the lane in the course of the copy itself.
    ASSERT_FALSE(EngineHooks::bspLane(copy.lane(CopyFlowsRig::seq1Lane)).hasDraft()) << "the group was never read";

    copyAndWait(openCopy(CopyFlowsRig::rytmLane, 2002));
    ASSERT_FALSE(copy.windowOpen()) << copy.status;
    ASSERT_EQ(copy.drum().arrangement().arrangementText(), "0.0000000000 A02\n16.0000000000 A01\n");
    const auto changed = BspSimulator::changedValues(storedBefore, asSent(copy.bspDevice->stored()));
    ASSERT_FALSE(changed.empty());

    // The DRUM lane's editor, opened on the copied pattern: its Undo takes the copy out of the
    // draft and its cue out of the lane, and says how the device gets the old pattern back.
    WiredViews editor(copy.drum());
    auto& bsp = editor.bspEditor;
    ASSERT_EQ(bsp.pattern(), 0);
    ASSERT_TRUE(bsp.undoButton.isEnabled());
    WiredViews::click(bsp.undoButton);
    // Undo gives back the cue text as it was typed, not the ten-decimal form the copy had made of
    // it. A comparison with "0.0000000000 A02" would fail here.
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "0 A02\n");
    EXPECT_EQ(editor.arranger.cues().count, 1u) << "the editor's timeline lost the cue too";
    const auto draft = EngineHooks::bspDraftSnapshot(copy.drum());
    for (const auto& [key, value] : changed)
        EXPECT_EQ(draft.value(key), storedBefore.at(key)) << key;
    EXPECT_EQ(bsp.statusLabel.getText(), "Copy undone in the draft and its cue removed. Write BSP with DRUM pattern 1 "
                                         "selected to put the previous pattern back on the device.");
    // The same set of differences as right after the copy: Undo works on the draft and the cues
    // and sends nothing.
    EXPECT_EQ(BspSimulator::changedValues(storedBefore, asSent(copy.bspDevice->stored())), changed)
        << "the device keeps the copy until a Write";

    // Its Write puts the previous pattern back, with a backup of its own.
    WiredViews::click(bsp.writeButton);
    // The Write runs on the group's worker, so its end and the handling of its result are awaited
    // first; the views are then refreshed before the status label is read.
    ASSERT_TRUE(copy.bspFinished());
    editor.wiring->refreshViews();
    EXPECT_EQ(bsp.statusLabel.getText(), "BSP Project 1, DRUM pattern 1 stored and verified.");
    EXPECT_TRUE(BspSimulator::changedValues(storedBefore, asSent(copy.bspDevice->stored())).empty());
    // One backup is from the copy and one from this Write, so the first has not been overwritten.
    EXPECT_EQ(filesNamed(copy.root, "Before-drum-pattern.json").size(), 2);
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "0 A02\n");
    WiredViews::click(bsp.undoButton);
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "0 A02\n") << "the write left nothing to undo";
    EXPECT_TRUE(BspSimulator::changedValues(storedBefore, asSent(copy.bspDevice->stored())).empty());
}

TEST_F(PatternCopyFlowsThreads, ABspDrumPatternIsReadFromTheDeviceAndCopiedIntoARytmSlotThenWrittenAndVerified)
{
    // The destination slot has to be read first: its native pattern is the base into which the
    // copy puts the BeatStep Pro's notes, both in the flow and in the expected result below.
    copy.readRytmSlot(0);
    copy.setCues(CopyFlowsRig::rytmLane, "32 A05\n");
    copy.setCues(CopyFlowsRig::drumLane, "0 A01\n");
    // DRUM pattern 1 plays forwards, 16 steps on every track, without polyrhythm.
    copy.bspDevice->setValue(BspProjectDraft::key(2, 97, 0, -1, -1).toStdString(), 0);
    copy.bspDevice->setValue(BspProjectDraft::key(2, 80, 0, -1, -1).toStdString(), 0);
    // With -1 as the track the key is the pattern's own value. The loop then gives every drum
    // track the same 16, so that no track differs in length from the pattern.
    copy.bspDevice->setValue(BspProjectDraft::key(2, 99, 0, -1, -1).toStdString(), 16);
    for (int track = 0; track < bsp::drumTrackCount; ++track)
        copy.bspDevice->setValue(BspProjectDraft::key(2, 99, 0, track, -1).toStdString(), 16);
    // Kept before anything is written, for comparison with the backup at the end of the test.
    const auto previous = copy.rytmDevice->slot(0);
    ASSERT_TRUE(previous.has_value());

    auto& view = openCopy(CopyFlowsRig::drumLane, 2003);
    ASSERT_EQ(view.titleLabel.getText(), titled("P11-0", "Lane 4 / Elektron Analog Rytm")) << copy.status;
    EXPECT_EQ(copy.statuses.front(), "Reading the BSP source drum pattern directly over USB...");
    EXPECT_TRUE(EngineHooks::bspDraftSnapshot(copy.drum()).hasPattern(2, 0)) << "the source read filled the draft";
    EXPECT_EQ(view.titleLabel.getText(), titled("P11-0", "Lane 4 / Elektron Analog Rytm"));
    EXPECT_TRUE(view.kitBox.isVisible()) << "the source's Live track may carry a Drum Rack";
    EXPECT_TRUE(view.preview.getText().contains("Use Write Rytm to send with backup and verification."));
    EXPECT_TRUE(view.copyButton.isEnabled()) << view.preview.getText();

    CopyFlowsRig::mapRow(view, 0, -1);
    EXPECT_TRUE(view.preview.getText().contains(" skipped")) << view.preview.getText();
    // The expected pattern is built from the same draft, mapping and base slot as the flow uses.
    // It must be made before the click, because the copy changes the working pattern of slot 0 and
    // would alter the base.
    const auto entries = view.mapping();
    const auto source = transferFromBsp(EngineHooks::bspDraftSnapshot(copy.drum()), 0);
    const auto expected = transferToRytm(source, copy.rytm().rytmStore().workingNative(0), entries).pattern;

    clickAndPump(view.copyButton);
    EXPECT_FALSE(copy.windowOpen());
    EXPECT_EQ(copy.status, "Pattern copied to lane 4; cue at bar 1.00. Local draft; send to hardware separately.");
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "0.0000000000 A01\n32.0000000000 A05\n");
    const auto record = copy.rytm().rytmStore().nativePatterns().at(0);
    // The copy fills only the edited bytes of the lane's record and sends nothing, so the device
    // gets the pattern through the separate transfer below.
    EXPECT_EQ(record.edited, expected.encode(-1));

    // The lane editor's Write Rytm sends it with a backup and verifies it.
    ASSERT_TRUE(copy.rytm().rytmStore().rytmTransfer().write(0, 0, record.confirmed, record.edited, expected.draft()));
    ASSERT_TRUE(pumpUntil([&] { return !copy.rytm().rytmStore().rytmTransfer().busy(); }, 10000));
    ASSERT_TRUE(pumpPostedMessages());
    ASSERT_TRUE(copy.rytmDevice->slot(0).has_value());
    EXPECT_EQ(copy.rytmDevice->slot(0)->draft(), expected.draft());
    EXPECT_EQ(copy.rytm().rytmStore().nativePatterns().at(0).confirmed, copy.rytmDevice->dump(0))
        << "the verified dump is the confirmed one";
    const auto backups = filesNamed(copy.rytmBackups(), "A01-*.syx");
    ASSERT_EQ(backups.size(), 1);
    juce::MemoryBlock backup;
    backups[0].loadFileAsData(backup);
    const auto backedUp = NativePattern::decode(
        std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(backup.getData()),
                                  static_cast<const std::uint8_t*>(backup.getData()) + backup.getSize()));
    EXPECT_EQ(backedUp.raw, previous->raw) << "the backup holds the slot as it was";
}

TEST_F(PatternCopyFlowsThreads, ABspSourceThatDoesNotAnswerEndsTheCopyWithTheWorkersSentence)
{
    copy.readRytmSlot(0);
    copy.setCues(CopyFlowsRig::drumLane, "0 A01\n");
    copy.bspDevice->setFaults({.silentAfterReads = 0});
    // Shortened from the rig's 3000 ms because this device never answers from the first read on,
    // and the test has to wait out the timeout.
    copy.setBspReplyTimeout(300.0);

    copy.choose(CopyFlowsRig::drumLane, 2003);
    ASSERT_TRUE(copy.bspFinished());
    ASSERT_TRUE(pumpUntil([&] { return copy.flows->patternCopyDialog() != nullptr; }));
    EXPECT_EQ(copy.view().titleLabel.getText(), "Copy pattern needs attention");
    EXPECT_FALSE(copy.status.isEmpty());
    EXPECT_EQ(copy.view().preview.getText(), copy.status);
    // Rules out that the window merely repeats the progress sentence set when the read began; the
    // worker's own result must have replaced it.
    EXPECT_NE(copy.status, "Reading the BSP source drum pattern directly over USB...");
    EXPECT_EQ(copy.rytm().rytmStore().nativePatterns().at(0).edited.size(), 0u) << "nothing reached the Rytm lane";
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "");
}

TEST_F(PatternCopyFlowsThreads, ARytmPatternBecomesANewLiveClipWithItsMappedNotes)
{
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");

    auto& view = openCopy(CopyFlowsRig::rytmLane, 4000);
    EXPECT_EQ(view.titleLabel.getText(), titled("P0-2", "Live / Drums"));
    EXPECT_TRUE(view.subtitleLabel.getText().startsWith("Clip at bar 5.00."));
    EXPECT_FALSE(view.slotBox.isVisible());
    EXPECT_TRUE(view.preview.getText().contains("Creates a new Arrangement MIDI clip at the same bar."));

    // For a Live clip the entry is the note number itself, so the 4 kicks go to pitch 60. Row 1 is
    // skipped with its 2 hits, which leaves 12 of 14.
    CopyFlowsRig::mapRow(view, 0, 60);
    CopyFlowsRig::mapRow(view, 1, -1);
    EXPECT_TRUE(view.preview.getText().startsWith("12 notes copied, 2 skipped")) << view.preview.getText();

    clickAndPump(view.copyButton);
    EXPECT_FALSE(copy.windowOpen());
    EXPECT_EQ(copy.statuses.front(), "Creating Live MIDI clip...");
    // The window closes before Live has answered. An idle bridge alone does not prove that the
    // result was handled, so the wait is also for the second status, the one after "Creating Live
    // MIDI clip...".
    ASSERT_TRUE(pumpUntil([&] { return !copy.flows->copyBridge().busy.load() && copy.statuses.size() >= 2; }));
    EXPECT_EQ(copy.status, "Created Live MIDI clip at the source cue position. Live Undo is available.");

    // The Set is held in a local because the clip below is a reference into it. The new clip is
    // the last one of the first track, which item 4000 stands for.
    const auto set = copy.live->liveSet();
    const auto& clip = set.tracks[0].clips.back();
    ASSERT_TRUE(clip.position.has_value());
    EXPECT_DOUBLE_EQ(*clip.position, 16.0);
    EXPECT_EQ(clip.name, "P0-2");
    const auto snare = transferFromRytm(grooveNative(), "groove").tracks[1].note;
    EXPECT_EQ(clip.notes.size(), 12u);
    EXPECT_EQ(std::count_if(clip.notes.begin(), clip.notes.end(), [](const LiveNote& n) { return n.pitch == 60; }), 4)
        << "the kicks on their mapped note";
    EXPECT_EQ(std::count_if(clip.notes.begin(), clip.notes.end(), [&](const LiveNote& n) { return n.pitch == snare; }),
              0)
        << "the skipped snare";
}

TEST_F(PatternCopyFlowsThreads, ALiveClipCopyRefusesWhileLivePlaysOrTheLinkChanged)
{
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    auto& view = openCopy(CopyFlowsRig::rytmLane, 4000);
    ASSERT_TRUE(view.copyButton.isEnabled());

    struct Case
    {
        const char* what;
        std::function<void()> change, undo;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"Live plays", [&] { copy.hostPlays(); }, [&] { copy.hostStops(); }, "Stop Live before copying a clip."},
        {"the bridge went offline", [&] { copy.linkState.bridgeOnline = false; },
         [&] { copy.linkState.bridgeOnline = true; }, "Live connection changed. Refresh tracks and start again."},
        {"another Live Set", [&] { copy.linkState.bridgeEpoch = "set-other"; },
         [&] { copy.linkState.bridgeEpoch = copy.live->liveSet().epoch; },
         "Live connection changed. Refresh tracks and start again."},
    };
    // The cases share one window. Taking each change back and finding the button enabled again
    // shows that a refusal is not kept once its cause has gone, and gives the next case a working
    // window to start from.
    for (const auto& c : cases)
    {
        c.change();
        view.refresh();
        EXPECT_EQ(view.preview.getText(), c.refusal) << c.what;
        EXPECT_FALSE(view.copyButton.isEnabled()) << c.what;
        c.undo();
        view.refresh();
        EXPECT_TRUE(view.copyButton.isEnabled()) << c.what;
    }
    EXPECT_TRUE(copy.heardOps().empty()) << "nothing reached Live";

    // Playing before the copy starts is refused at the menu already.
    copy.hostPlays();
    copy.choose(CopyFlowsRig::rytmLane, 4000);
    EXPECT_EQ(copy.status, "Stop Live before copying a pattern.");
}

TEST_F(PatternCopyFlowsThreads, TheClipSelectedInLiveGoesIntoTheCuesRytmSlotAtTheClipsBar)
{
    copy.readRytmSlot(2);
    // The cue is at beat 8, bar 3, while the selected clip starts at beat 16, bar 5. The two
    // differ so that the test can tell whose bar the copy takes: the slot comes from the cue, the
    // position from the clip.
    copy.setCues(CopyFlowsRig::rytmLane, "8 A03\n");
    const auto working = copy.rytm().rytmStore().workingNative(2).encode(-1);

    auto& view = openCopy(CopyFlowsRig::rytmLane, 5000);
    EXPECT_EQ(copy.heardOps(), (std::vector<juce::String>{"read_clip"}));
    EXPECT_EQ(copy.statuses.front(), "Reading the selected Live MIDI clip...");
    EXPECT_EQ(view.titleLabel.getText(), titled("Beat A", "Lane 4 / Elektron Analog Rytm"));
    EXPECT_TRUE(view.subtitleLabel.getText().startsWith("Cue at bar 5.00.")) << "the clip's own bar";
    EXPECT_EQ(view.slotBox.getSelectedId(), 3) << "the cue's slot";
    EXPECT_FALSE(view.kitBox.isVisible()) << "a Rytm lane takes a clip without kit choices";
    EXPECT_TRUE(view.preview.getText().startsWith("2 notes copied")) << view.preview.getText();

    // The clip has two notes; skipping one row leaves one copied and one skipped. The text has no
    // singular form, hence "1 notes".
    CopyFlowsRig::mapRow(view, 1, -1);
    EXPECT_TRUE(view.preview.getText().startsWith("1 notes copied, 1 skipped")) << view.preview.getText();
    clickAndPump(view.copyButton);
    EXPECT_FALSE(copy.windowOpen());
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "8.0000000000 A03\n16.0000000000 A03\n");
    const auto record = copy.rytm().rytmStore().nativePatterns().at(2);
    ASSERT_FALSE(record.edited.empty());

    const auto draft = copy.rytm().rytmStore().patternDrafts().at(2).toStdString();
    ASSERT_TRUE(copy.rytm().rytmStore().rytmTransfer().write(2, 0, record.confirmed, record.edited, draft));
    ASSERT_TRUE(pumpUntil([&] { return !copy.rytm().rytmStore().rytmTransfer().busy(); }, 10000));
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(copy.rytmDevice->slot(2)->draft(), draft);

    // The lane editor's undo gives the slot back its pattern before the copy, without the cue.
    ASSERT_TRUE(copy.rytm().patterns().undoPatternEdit());
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "8 A03\n");
    EXPECT_EQ(copy.rytm().rytmStore().workingNative(2).encode(-1), working);
}

TEST_F(PatternCopyFlowsThreads, ACorruptedClipReplyEndsAsTheBridgesUnavailableReply)
{
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "8 A03\n");
    // The fault is planned before the menu choice, because the choice itself sends the read_clip
    // request that must get the corrupted reply.
    copy.live->planNextRequest({LiveScriptSimulator::Answer{}.corrupt()});

    copy.choose(CopyFlowsRig::rytmLane, 5000);
    ASSERT_TRUE(pumpUntil([&] { return copy.flows->patternCopyDialog() != nullptr; }, 5000));
    EXPECT_EQ(copy.status, LiveBridge::unavailableMessage);
    EXPECT_EQ(copy.view().titleLabel.getText(), "Copy pattern needs attention");
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "8 A03\n");
    EXPECT_TRUE(copy.rytm().rytmStore().nativePatterns().at(2).edited.empty());
}

TEST_F(PatternCopyFlowsThreads, ARytmLaneCopiesIntoAnotherAndTheUndoRestoresItsPattern)
{
    auto& other = copy.lane(CopyFlowsRig::otherRytmLane);
    const auto previous = rytmPattern(0, 5, true);
    // This lane has no simulated device in the rig, so its pattern is put straight into the store:
    // a confirmed dump with no edited bytes.
    EngineHooks::putNativeRecord(other, 0, {dumpOf(previous), {}});
    ASSERT_EQ(other.commands().setArrangement("0 A02\n"), 0);
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    // The baseline is read after the lane's own arrangement was set, so the later edits + 1 counts
    // the copy's single change to the timeline.
    const int edits = other.status().arrangementEditCount;
    const auto before = other.rytmStore().workingNative(0);

    auto& view = openCopy(CopyFlowsRig::rytmLane, 2004);
    EXPECT_TRUE(copy.heardOps().empty()) << "no kit lane, no Live request";
    EXPECT_EQ(view.titleLabel.getText(), titled("P0-2", "Lane 5 / Elektron Analog Rytm"));
    // Between two Rytm lanes the entry is a destination track counted from 0. Moving row 0 to
    // another track skips nothing, so the count stays at 14.
    CopyFlowsRig::mapRow(view, 0, 3);
    EXPECT_TRUE(view.preview.getText().startsWith("14 notes copied")) << view.preview.getText();

    clickAndPump(view.copyButton);
    EXPECT_FALSE(copy.windowOpen());
    EXPECT_EQ(copy.status, "Pattern copied to lane 5; cue at bar 5.00. Local draft; send to hardware separately.");
    EXPECT_EQ(copy.overviewSyncs, 1);
    EXPECT_EQ(other.arrangement().arrangementText(), "0.0000000000 A02\n16.0000000000 A01\n")
        << "the copied cue's text form";
    EXPECT_EQ(other.status().arrangementEditCount, edits + 1) << "the lane editor reloads its timeline";
    // Makes sure the copy changed the slot, as otherwise the comparison after the undo would hold
    // even if the undo did nothing.
    EXPECT_NE(other.rytmStore().workingNative(0).draft(), before.draft());

    ASSERT_TRUE(other.patterns().undoPatternEdit());
    EXPECT_EQ(other.arrangement().arrangementText(), "0 A02\n");
    EXPECT_EQ(other.rytmStore().workingNative(0).encode(-1), before.encode(-1));
}

// A Rytm slot with a local draft: the grid turned on a step whose velocity is 0, which no note can
// carry, and one past the pattern's 16 steps. The window previews and copies every other hit and
// counts that one as skipped, saying why.
TEST_F(PatternCopyFlowsThreads, ADraftedRytmPatternCopiesEveryHitItCanHoldAndCountsTheRestAsSkipped)
{
    auto& other = copy.lane(CopyFlowsRig::otherRytmLane);
    EngineHooks::putNativeRecord(other, 0, {dumpOf(rytmPattern(0, 5, true)), {}});
    auto source = grooveNative();
    // The byte is that of track 3, step 4, both counted from 0 here. It has to be cleared before
    // setSlot and the read, so that the lane's native pattern has the zero velocity under the grid
    // step drafted below.
    trackByte(source, 2, NativePattern::Offset::velocity + 3) = 0;
    copy.rytmDevice->setSlot(2, source);
    copy.readRytmSlot(2);
    auto draft = copy.rytm().rytmStore().workingNative(2).draft();
    // The draft text has 64 characters for each of 12 tracks, with the last track first, so a step
    // is at (11 - track) * 64 + step. Track 3, step 4 is 9 * 64 + 3 = 579, and BD, step 41 is 11 *
    // 64 + 40 = 744.
    draft[(11 - 2) * 64 + 3] = '1';  // track 3, step 4: velocity 0
    draft[(11 - 0) * 64 + 40] = '1'; // BD, step 41: past the length
    copy.rytm().rytmStore().setPatternDraft(2, juce::String(draft));
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");

    auto& view = openCopy(CopyFlowsRig::rytmLane, 2004);
    const auto preview = view.preview.getText();
    // The step without velocity is the 1 skipped. The step at 41 lies outside the 16 that play and
    // is counted neither as copied nor as skipped.
    EXPECT_TRUE(preview.startsWith("14 notes copied, 1 skipped")) << preview;
    EXPECT_TRUE(preview.contains("1 source hits outside the loop, or without length or velocity, are left out."))
        << preview;
    EXPECT_TRUE(view.copyButton.isEnabled());

    clickAndPump(view.copyButton);
    EXPECT_FALSE(copy.windowOpen()) << view.preview.getText();
    EXPECT_EQ(copy.status, "Pattern copied to lane 5; cue at bar 5.00. Local draft; send to hardware separately.");
    // Reading the result back as a source shows that the destination has the 14 hits and that
    // neither stray step was carried over, as leftOut would then not be 0.
    const auto copied = transferFromRytm(other.rytmStore().workingNative(0), "A01");
    EXPECT_EQ(copied.notes.size(), 14u) << "the groove's hits, every one";
    EXPECT_EQ(copied.leftOut, 0);
}

TEST_F(PatternCopyFlowsThreads, ALaneSetChangedUnderAnOpenWindowRefusesTheCopyAndWritesNothing)
{
    auto& other = copy.lane(CopyFlowsRig::otherRytmLane);
    EngineHooks::putNativeRecord(other, 0, {dumpOf(rytmPattern(0, 5, true)), {}});
    copy.rytmDevice->setSlot(2, grooveNative());
    copy.readRytmSlot(2);
    copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    auto& view = openCopy(CopyFlowsRig::rytmLane, 2004);
    const auto natives = other.rytmStore().nativePatterns();

    // The destination lane itself is untouched by the new one. The open window was made for the
    // earlier layout, and that alone must stop the copy when the button is clicked.
    ASSERT_EQ(copy.rig->master->addSingleLane(0), 5);
    clickAndPump(view.copyButton);
    EXPECT_TRUE(copy.windowOpen());
    EXPECT_EQ(view.preview.getText(), "Lanes changed. Start the copy again.");
    view.refresh();
    EXPECT_FALSE(view.copyButton.isEnabled());
    EXPECT_EQ(other.arrangement().arrangementText(), "");
    EXPECT_EQ(other.rytmStore().nativePatterns().at(0).edited, natives.at(0).edited);
    // No undo entry may remain either: a refused copy that left one would let the lane's Undo take
    // back something that never happened.
    EXPECT_EQ(other.rytmStore().patternUndoCount(), 0u);
}

} // namespace kestrova::tamberlin::test::pattern_copy_flows_test
