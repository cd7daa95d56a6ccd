// The lane editor's Rytm transfer tools from their buttons: each press goes through the editor's
// bindings and the lane's real worker to the Rytm simulator, and the outcome comes back through
// the editor's refresh into its transfer status line. The tools' own rules are tested with the
// tools; here it is the binding: the right slot, device and ports reach the worker, the status
// line shows what the worker says, and a failure or a host that starts playing ends in the line
// with the device and the lane as they were.

#include "engine/lane/LaneCommands.h"
#include "tests/ui/lane/RytmEditorRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::tamberlin::test::editor_transfer_tools_test
{
namespace
{
// A whole draft of the character '0'. It has to differ from what the device holds: with an equal
// draft an ignored write would read back as a match, and the failure case of the write tool could
// not show.
const std::string zeros(NativePattern::draftLength, '0');

// One tool of the editor: what it is pressed on, what it gives, and one failure of the device.
struct ToolCase
{
    // Streamed into each assertion of the loops, since one test body runs all the tools and a bare
    // line number would not tell which one failed.
    const char* what;
    // Takes the rig as an argument instead of capturing one, because each case is run on a rig
    // built after the table.
    std::function<void(RytmEditorRig&)> press;
    const char* done;    // the status line after a run that succeeds
    const char* failure; // after the injected failure
    // Run after the slot has been read once, so it disturbs only the tool's own traffic and not
    // the preparation.
    std::function<void(RytmSimulator&)> inject;
};

std::vector<ToolCase> toolCases()
{
    // The two read failures differ in the count of the status line: with silence no reply is
    // turned down (ignored 0), while one reply with a bad checksum arrives and is discarded
    // (ignored 1).
    const auto silence = [](RytmSimulator& d) { d.setPlan({}); };
    const auto corrupt = [](RytmSimulator& d) { d.setPlan({RytmSimulator::Answer{}.withBadChecksum()}); };
    // The write goes out but the simulator's slot stays as it was, so only the read-back can
    // reveal the failure.
    const auto ignoreWrites = [](RytmSimulator& d) { d.setWriteFailure(RytmSimulator::WriteFailure::ignored); };
    // Slots count from 0 with 16 to a bank: A10 is 9, B01 is 16 and H16 is 7 * 16 + 15 = 127. The
    // first two tools work on the slot the tests read beforehand, the REST pair on H16, which the
    // test bodies do not select.
    return {
        {"Rytm to Editor", [](RytmEditorRig& r) { click(r.editor->controls().patternTools.readRytmButton); },
         "Read native A10; ready to edit",
         "No valid pattern reply for A10 (ignored 0). Check Rytm input/output ports and SysEx device ID.", silence},
        {"Editor to Rytm", [](RytmEditorRig& r) { click(r.editor->controls().patternTools.writeRytmButton); },
         "Wrote and verified A10; destination backed up",
         "Write sent but read-back differs. Backup saved; read the hardware before retrying.", ignoreWrites},
        {"Check REST", [](RytmEditorRig& r) { click(r.editor->controls().rest.checkRestButton); },
         "Read native H16; ready to edit",
         "No valid pattern reply for H16 (ignored 1). Check Rytm input/output ports and SysEx device ID.", corrupt},
        {"Create REST", [](RytmEditorRig& r) { click(r.editor->controls().rest.createRestButton); },
         "Wrote and verified H16; destination backed up",
         "Write sent but read-back differs. Backup saved; read the hardware before retrying.", ignoreWrites},
    };
}
} // namespace

// Runs each tool on its own rig first, looking only at the status line and the traffic, then
// follows one read and one write in detail to compare the contents on both sides.
TEST(LaneEditorTransferThreads, EachToolGoesFromItsButtonToTheDeviceAndBackToTheStatusLine)
{
    for (const auto& c : toolCases())
    {
        // A new rig for each case, so that no request count, draft or status text of the previous
        // tool can satisfy the checks.
        RytmEditorRig rig;
        rig.device->setSlot(9, rytmPattern(9, 21, true));
        rig.chooseRytmPorts();
        rig.readSlot(9);
        rig.lane().rytmStore().setPatternDraft(9, juce::String(zeros));
        // Counted after the preparatory read, whose requests would otherwise make the later
        // comparison pass without the tool sending anything.
        const auto before = rig.device->requestCount();

        c.press(rig);
        ASSERT_TRUE(rig.settle()) << c.what;
        EXPECT_EQ(rig.transferStatus(), c.done) << c.what;
        EXPECT_GT(rig.device->requestCount(), before) << c.what << ": the device was asked";
    }

    // What the device holds afterwards, and what the lane took from it.
    RytmEditorRig rig;
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    rig.chooseRytmPorts();
    // The item IDs of the box are one above the device ID, as JUCE keeps 0 for "nothing selected":
    // item 1 is device 0.
    choose(rig.editor->controls().connections.rytmDeviceBox, 1);
    rig.readSlot(9);
    EXPECT_EQ(rig.lane().rytmStore().nativePatterns().at(9).confirmed, dumpOf(onDevice));
    EXPECT_EQ(rig.lane().rytmStore().nativeSettings().getProperty("input", {}).toString(), "rytm-in")
        << "the chosen ports are the lane's";
    auto draft = onDevice.draft();
    draft[0] = '2';
    rig.lane().rytmStore().setPatternDraft(9, juce::String(draft));
    // The refresh is called by hand instead of waiting for the timer, so that the button checked
    // next has seen the new draft.
    rig.editor->timerCallback();
    // JUCE drops a triggered click on a disabled button, so without this check a missing refresh
    // would surface only later, as a wrong pattern on the device.
    ASSERT_TRUE(rig.editor->controls().patternTools.writeRytmButton.isEnabled());
    click(rig.editor->controls().patternTools.writeRytmButton);
    ASSERT_TRUE(rig.settle());
    // Stops the test before the optional is dereferenced, which is undefined when the slot is
    // empty.
    ASSERT_TRUE(rig.device->slot(9).has_value());
    EXPECT_EQ(rig.device->slot(9)->draft(), draft) << "the step editor's draft is on the device";
}

TEST(LaneEditorTransferThreads, AnInjectedFailureEndsInTheStatusLineAndKeepsTheRecord)
{
    for (const auto& c : toolCases())
    {
        RytmEditorRig rig;
        const auto onDevice = rytmPattern(9, 21, true);
        rig.device->setSlot(9, onDevice);
        rig.chooseRytmPorts();
        rig.readSlot(9);
        // A copy, not a reference, so it still shows the state before the draft and the failed
        // run.
        const auto record = rig.lane().rytmStore().nativePatterns().at(9);
        rig.lane().rytmStore().setPatternDraft(9, juce::String(zeros));

        // Must follow the read above: a silent device or a bad checksum would already make that
        // one fail.
        c.inject(*rig.device);
        c.press(rig);
        ASSERT_TRUE(rig.settle()) << c.what;
        EXPECT_EQ(rig.transferStatus(), c.failure) << c.what;
        EXPECT_EQ(rig.lane().rytmStore().nativePatterns().at(9).confirmed, record.confirmed)
            << c.what << ": the lane keeps what it read";
        // For the two REST tools slot 9 is not the target, so here the check shows that they leave
        // A10 alone.
        EXPECT_EQ(rig.device->slot(9)->raw, onDevice.raw) << c.what << ": the device keeps its pattern";
        rig.editor->timerCallback();
        EXPECT_EQ(rig.transferStatus(), c.failure) << c.what << ": the failure stays after a refresh";
    }
}

TEST(LaneEditorTransferThreads, AHostStartingToPlayMidWriteCancelsItAndTheEditorSaysSo)
{
    RytmEditorRig rig;
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    rig.chooseRytmPorts();
    rig.readSlot(9);
    rig.lane().rytmStore().setPatternDraft(9, juce::String(zeros));
    rig.editor->timerCallback();

    // Set before the click so that the very first request of the write is caught. The run then
    // stands still at a known point, before any pattern has been sent.
    rig.device->holdRequests(true);
    click(rig.editor->controls().patternTools.writeRytmButton);
    // Waits for the held request because the worker runs beside the message loop; right after the
    // click it may not have asked for anything yet.
    ASSERT_TRUE(pumpUntil([&rig] { return rig.device->heldCount() == 1; }));
    EXPECT_FALSE(rig.editor->controls().patternTools.writeRytmButton.isEnabled()) << "busy while it runs";
    EXPECT_FALSE(rig.editor->controls().connections.instrumentBox.isEnabled());
    // The host has to start before the release. The other way round the worker could get its
    // answer and go on to write before it learns of the playing.
    rig.hostPlays();
    rig.device->release();
    ASSERT_TRUE(rig.settle());

    EXPECT_EQ(rig.transferStatus(), "Live started playing; pattern write canceled.");
    EXPECT_FALSE(rig.deviceHeardAWrite());
    EXPECT_EQ(rig.device->slot(9)->raw, onDevice.raw);
    EXPECT_FALSE(rig.editor->controls().patternTools.writeRytmButton.isEnabled()) << "no write while the host plays";
}

TEST(LaneEditorTransferThreads, ReadLibraryReadsEverySlotOnceAndShowsItsProgressAndSummary)
{
    RytmEditorRig rig;
    rig.chooseRytmPorts();
    auto& n = rig.editor->controls().connections;
    rig.device->holdRequests(true);
    click(n.readLibraryButton);
    ASSERT_TRUE(pumpUntil([&rig] { return rig.device->heldCount() == 1; }));
    rig.editor->timerCallback();
    EXPECT_EQ(rig.transferStatus(), "Reading pattern library 1/128 - A01 (read only)");
    EXPECT_TRUE(n.cancelDiscoveryButton.isEnabled());
    EXPECT_FALSE(n.readLibraryButton.isEnabled()) << "one run at a time";

    // A missing reply is retried once, then the run goes on.
    rig.device->silenceRequests(0, 1);
    // Holding ends before the release, so that the retry and the requests for the remaining slots
    // pass straight through instead of stopping the run again.
    rig.device->holdRequests(false);
    rig.device->release();
    ASSERT_TRUE(rig.settle(60000));
    // The full 128 also proves the retry, as the slot whose reply went missing is counted as read.
    EXPECT_EQ(rig.transferStatus(), "Pattern library: 128/128 read. Hardware and local drafts unchanged.");
    EXPECT_EQ(n.libraryStatusLabel.getText(),
              "128/128 cached, 128 verified this session. Re-read after changing project or pattern timing on Rytm.");
    EXPECT_FALSE(n.cancelDiscoveryButton.isEnabled());
    EXPECT_TRUE(rig.lane().rytmStore().nativePatterns().empty()) << "a library read stores no pattern";
}

TEST(LaneEditorTransferThreads, TheRefreshReadsTheTimingOfTheArrangementsSlotsAndRefreshPatternReadsAgain)
{
    RytmEditorRig rig;
    rig.chooseRytmPorts();
    // Collects the slots of the stored-pattern requests in the order the device received them,
    // duplicates included. The length is tested first, which keeps the reads of byte 6 (the kind
    // of request) and byte 9 (the slot) in range.
    const auto requested = [&rig]
    {
        std::vector<int> slots;
        for (const auto& entry : rig.device->transcript(RytmSimulator::Direction::received))
            if (entry.bytes.size() == 15 && entry.bytes[6] == NativePattern::storedPatternRequest)
                slots.push_back(entry.bytes[9]);
        return slots;
    };
    ASSERT_EQ(rig.lane().commands().setArrangement("0 A10\n16 B01\n32 A10\n"), 0);
    ASSERT_TRUE(rig.settle());
    // The cues name A10, B01 and A10 again; the second A10 adds no request, which leaves 9 and 16.
    EXPECT_EQ(requested(), (std::vector<int>{9, 16})) << "each slot of the cues once, in order";
    EXPECT_EQ(rig.editor->controls().connections.libraryStatusLabel.getText(),
              "2/128 cached, 2 verified this session. Re-read after changing project or pattern timing on Rytm.");
    EXPECT_TRUE(rig.lane().rytmStore().nativePatterns().empty()) << "timing reads store no pattern";
    rig.editor->timerCallback();
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(requested().size(), 2u) << "confirmed slots are not read again";

    // "Refresh pattern" reads the arranger's slot although its record is confirmed.
    rig.editor->arranger().slotBox.setSelectedId(17, juce::dontSendNotification);
    click(rig.editor->controls().connections.refreshPatternButton);
    ASSERT_TRUE(rig.settle());
    // Item 17 of the slot box is slot 16, B01, so the forced read appends a second 16 and leaves
    // A10 alone.
    EXPECT_EQ(requested(), (std::vector<int>{9, 16, 16}));
}

TEST(LaneEditorTransferThreads, CancelStopsTheLibraryReadAndAHostStartingToPlayEndsIt)
{
    for (const bool byHost : {false, true})
    {
        RytmEditorRig rig;
        rig.chooseRytmPorts();
        rig.device->holdRequests(true);
        click(rig.editor->controls().connections.readLibraryButton);
        ASSERT_TRUE(pumpUntil([&rig] { return rig.device->heldCount() == 1; }));
        if (byHost)
            rig.hostPlays();
        else
            click(rig.editor->controls().connections.cancelDiscoveryButton);
        // Released only after the stop was asked for, so the worker meets the cancellation when
        // its held request returns.
        rig.device->release();
        rig.device->holdRequests(false);
        ASSERT_TRUE(rig.settle());
        EXPECT_FALSE(rig.lane().patternDiscovery().state().active) << byHost;
        // Allows the held request and at most one more, where a full run would need at least 128.
        EXPECT_LT(rig.device->requestCount(), 3) << (byHost ? "the host plays" : "Cancel") << ": the run stopped";
        if (!byHost)
        {
            EXPECT_TRUE(rig.transferStatus().startsWith("Pattern discovery canceled")) << rig.transferStatus();
        }
    }
}

TEST(LaneEditorTransferThreads, RestoreBackupWritesTheChosenFileToTheStepEditorsSlot)
{
    RytmEditorRig rig;
    const auto original = rytmPattern(9, 21, true);
    rig.device->setSlot(9, original);
    rig.chooseRytmPorts();
    rig.readSlot(9);
    // A write backs the destination up; the backup is then restored over the new pattern.
    auto draft = original.draft();
    draft[5] = '1';
    rig.lane().rytmStore().setPatternDraft(9, juce::String(draft));
    rig.editor->timerCallback();
    click(rig.editor->controls().patternTools.writeRytmButton);
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.device->slot(9)->draft(), draft);

    auto& backups = rig.editor->controls().backups;
    rig.editor->timerCallback();
    ASSERT_EQ(backups.backupsBox.getNumItems(), 1) << "the refresh lists the slot's backup";
    choose(backups.backupsBox, backups.backupsBox.getItemId(0));
    rig.editor->timerCallback();
    ASSERT_TRUE(backups.restoreBackupButton.isEnabled());
    click(backups.restoreBackupButton);
    ASSERT_TRUE(rig.settle());
    // A restore ends in the same line as a write from the editor, including the backup of the
    // pattern it replaces.
    EXPECT_EQ(rig.transferStatus(), "Wrote and verified A10; destination backed up");
    // Compares the raw pattern and not just the draft, so the data outside the steps must be
    // restored too.
    EXPECT_EQ(rig.device->slot(9)->raw, original.raw);

    // A file listed for slot A11 that holds A10's pattern is refused before anything is sent.
    rig.device->setSlot(10, rytmPattern(10, 3, true));
    rig.readSlot(10);
    const auto a10Backup = rig.lane().rytmStore().rytmTransfer().backupDirectory().findChildFiles(juce::File::findFiles,
                                                                                                  false, "A10-*.syx");
    ASSERT_FALSE(a10Backup.isEmpty());
    // The name puts the copy in the list of A11 while its content still says A10, so only a look
    // into the file can find the mismatch.
    ASSERT_TRUE(a10Backup[0].copyFileTo(a10Backup[0].getSiblingFile("A11-misplaced.syx")));
    // The copy was made behind the store's back; the change is counted by hand so that the next
    // refresh lists the files anew.
    EngineHooks::countStoreChange(rig.lane());
    rig.editor->timerCallback();
    ASSERT_EQ(backups.backupsBox.getNumItems(), 1) << "the list follows the step editor's slot";
    choose(backups.backupsBox, backups.backupsBox.getItemId(0));
    rig.editor->timerCallback();
    const auto requests = rig.device->requestCount();
    click(backups.restoreBackupButton);
    // Checked without settling first: the refusal is in the line as soon as the click has been
    // handled.
    EXPECT_EQ(rig.transferStatus(), "Backup belongs to a different pattern slot.");
    rig.editor->timerCallback();
    EXPECT_EQ(rig.transferStatus(), "Backup belongs to a different pattern slot.") << "the refusal stays";
    EXPECT_EQ(rig.device->requestCount(), requests);
}

TEST(LaneEditorTransferThreads, ChoosingPortsAndDeviceStoresThemAndWithoutPortsNothingIsSent)
{
    RytmEditorRig rig;
    rig.device->setSlot(9, rytmPattern(9, 21, true));
    rig.editor->rytmPatternEditor().selectSlot(9);
    auto& n = rig.editor->controls().connections;
    // ID 0 clears the box, and without a notification the editor is not told of a choice.
    n.rytmInputBox.setSelectedId(0, juce::dontSendNotification);
    n.rytmOutputBox.setSelectedId(0, juce::dontSendNotification);
    click(rig.editor->controls().patternTools.readRytmButton);
    EXPECT_EQ(rig.transferStatus(), "Open Setup and choose both Rytm input and output ports.");
    EXPECT_EQ(rig.device->requestCount(), 0);

    rig.chooseRytmPorts();
    choose(n.rytmDeviceBox, 4);
    const auto settings = rig.lane().rytmStore().nativeSettings();
    EXPECT_EQ(settings.getProperty("input", {}).toString(), "rytm-in");
    EXPECT_EQ(settings.getProperty("output", {}).toString(), "rytm-out");
    // Item 4 was chosen and device 3 is stored, one below the item ID.
    EXPECT_EQ(static_cast<int>(settings.getProperty("device", {})), 3);
    // From here the controls are fetched through the rig again, since n refers to those of the
    // editor before.
    rig.open();
    EXPECT_EQ(rig.editor->controls().connections.rytmDeviceBox.getSelectedId(), 4) << "a new editor shows them";
    EXPECT_EQ(rig.editor->controls().connections.rytmInputBox.getText(), "IN: Rytm");
}

} // namespace kestrova::tamberlin::test::editor_transfer_tools_test
