// The lane editor's Rytm tools end to end: each operation runs the lane's real Rytm worker
// against the Rytm simulator on the in-process MIDI backend, and the outcome is read back from
// the device and from the transfer status line as the editor's refresh writes it.

#include "engine/lane/LaneCommands.h"
#include "tests/support/ConcurrentSaves.h"
#include "tests/ui/lane/RytmToolsRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>

namespace kestrova::tamberlin::test::rytm_transfer_tools_test
{
namespace
{
// An all-off draft: one '0' for each of its draftLength characters. A slot written from an empty
// draft reads back from the device as this full-length text, so results are compared with it and
// not with an empty string.
const std::string zeros(NativePattern::draftLength, '0');

class RytmToolsThreads : public ::testing::Test
{
protected:
    RytmToolsRig rig;
};

// A slot read from the device into the lane, then a host saving the lane's state on other threads
// while the test changes the slot; the test notes each state of the slot that a step left whole.
class SlotSavedMeanwhile
{
public:
    // Message thread only.
    SlotSavedMeanwhile(RytmToolsRig& toolsRig, int slotIndex) : rig(toolsRig), slot(slotIndex)
    {
        // The saving threads slow the device's replies down; a missing reply is not what this tests.
        rig.lane().rytmStore().rytmTransfer().setTiming(quickTiming(5000.0));
        // The order matters: set the device, read, note, and only then start the threads. A save
        // made before the read would hold a slot that was never noted as whole, and would be
        // counted as torn.
        rig.device->setSlot(slot, rytmPattern(slot, 21, true));
        rig.readSlot(slot);
        noteWhole();
        // The lambda runs on the saving threads, so it captures a copy of the slot's index and not
        // this object.
        threads.emplace(*rig.rig->plugin, [at = slot](const juce::ValueTree& state) { return savedSlot(state, at); });
    }

    // Message thread only: the slot as a state saved now holds it is one that a whole step leaves.
    void noteWhole() { whole.insert(savedSlot(stateOf(*rig.rig->plugin), slot)); }

    // Any thread: the saves made so far.
    int saves() const noexcept { return threads->saves(); }

    // Message thread only: ends the saving threads and counts the slots they saved that no whole
    // step left.
    int stopAndCountTorn() { return threads->stopAndCountOutside(whole); }

private:
    RytmToolsRig& rig;
    const int slot;
    std::set<std::string> whole;
    // Optional because the threads may start only once the constructor has read and noted the
    // slot. Declared last, it is destroyed first, while the set and the rig reference are still
    // there.
    std::optional<ConcurrentSaves> threads;
};

// The ASSERT needs a function returning void and leaves just this one when it fails: the failure
// is recorded, but the calling test goes on to its next line.
void writeFile(const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}
} // namespace

TEST_F(RytmToolsThreads, RytmToEditorThenEditorToRytmVerifiesTheDraftOnTheDevice)
{
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    auto& lane = rig.lane();
    EXPECT_FALSE(rig.tools->states(9, false).writeRytm) << "a slot never read cannot be written";

    rig.readSlot(9);
    EXPECT_EQ(rig.statusLine, "Read native A10; ready to edit");
    EXPECT_EQ(lane.rytmStore().nativePatterns().at(9).confirmed, dumpOf(onDevice));
    EXPECT_TRUE(rig.tools->states(9, false).writeRytm);
    const int writes = rig.statusWrites;
    rig.refresh();
    rig.refresh();
    EXPECT_EQ(rig.statusWrites, writes) << "an unchanged status is not written again";

    auto draft = onDevice.draft();
    draft[0] = '2';
    draft[704] = '0';
    lane.rytmStore().editDraft(9, juce::String(draft));
    rig.tools->writeRytm(9, 0);
    // writeRytm returns with the job still running: its first stage asks the device for the slot
    // it is about to replace. The slot, the record and the backup can be judged only after settle.
    EXPECT_EQ(rig.statusLine, "Checking destination A10...");
    ASSERT_TRUE(rig.settle());

    EXPECT_EQ(rig.statusLine, "Wrote and verified A10; destination backed up");
    ASSERT_TRUE(rig.device->slot(9).has_value());
    EXPECT_EQ(rig.device->slot(9)->draft(), draft);
    EXPECT_EQ(lane.rytmStore().nativePatterns().at(9).confirmed, dumpOf(*rig.device->slot(9)));
    ASSERT_EQ(rig.backupFiles(9).size(), 1);
}

// A host saving on another thread while Editor to Rytm queues the write and stores its verified
// result finds the slot as it was before or as the write left it: the written dump never beside
// the timing record of the dump it replaced. Each write changes the slot's length, so the two
// records differ.
TEST_F(RytmToolsThreads, AStateSavedDuringEditorToRytmHoldsTheSlotBeforeOrAfterTheWrite)
{
    // Slot indexes count from 0 and names from 1, in banks of 16, so slot 9 is the A10 of the
    // status lines, and 18 would be B03.
    constexpr int slot = 9;
    SlotSavedMeanwhile saved(rig, slot);
    auto& store = rig.lane().rytmStore();
    // Every pass adds two states to the noted ones, the local edit and the written slot. With the
    // first read that makes at most 1 + 2 * 200 = 401 whole states against which the saves are
    // held.
    for (int write = 0; write < 200; ++write)
    {
        // A local edit of another length, made whole in one step.
        const auto edit = rytmPattern(slot, 100u + static_cast<std::uint32_t>(write), write % 2 == 1);
        store.applyPatternEdit({slot, dumpOf(edit), juce::String(edit.draft()), {}, {}});
        saved.noteWhole();
        rig.tools->writeRytm(slot, 0);
        // The write has to be finished before the next noteWhole. Noting the slot while the job
        // runs could add a half-done state to the whole ones and hide the very mix the test looks
        // for.
        ASSERT_TRUE(rig.settle());
        ASSERT_EQ(rig.statusLine, "Wrote and verified A10; destination backed up");
        ASSERT_EQ(store.nativePatterns().at(slot).confirmed, dumpOf(*rig.device->slot(slot)));
        saved.noteWhole();
    }
    // Without at least one save the count of zero below would prove nothing.
    EXPECT_GT(saved.saves(), 0);
    EXPECT_EQ(saved.stopAndCountTorn(), 0) << "saved states of the slot that no whole state holds";
}

// The same for Restore backup over a slot with a local edit: a saved state holds the slot with
// its edit, or the restored backup as the device holds it now with no edit and the backup's draft
// and timing, never a mix of the two. Each backup has another length than the slot's dump
// before.
TEST_F(RytmToolsThreads, AStateSavedDuringRestoreBackupHoldsTheSlotBeforeOrAfterTheRestore)
{
    constexpr int slot = 9;
    const auto folder = rig.folder.getChildFile("chosen");
    ASSERT_TRUE(folder.createDirectory());
    SlotSavedMeanwhile saved(rig, slot);
    auto& store = rig.lane().rytmStore();
    for (int restore = 0; restore < 100; ++restore)
    {
        // Edits are built from the numbers 100 to 199 and backups from 300 to 399, so the two
        // never share a number and a slot mixed from both stands out.
        const auto edit = rytmPattern(slot, 100u + static_cast<std::uint32_t>(restore), restore % 2 == 0);
        store.applyPatternEdit({slot, dumpOf(edit), juce::String(edit.draft()), {}, {}});
        saved.noteWhole();
        const auto backup = rytmPattern(slot, 300u + static_cast<std::uint32_t>(restore), restore % 2 == 0);
        const auto file = folder.getChildFile("backup" + juce::String(restore) + ".syx");
        writeFile(file, dumpOf(backup));

        rig.tools->restoreBackup(file, slot, 0);
        ASSERT_TRUE(rig.settle());
        ASSERT_EQ(rig.statusLine, "Wrote and verified A10; destination backed up");
        ASSERT_EQ(store.nativePatterns().at(slot).confirmed, dumpOf(backup));
        ASSERT_TRUE(store.nativePatterns().at(slot).edited.empty());
        saved.noteWhole();
    }
    EXPECT_GT(saved.saves(), 0);
    EXPECT_EQ(saved.stopAndCountTorn(), 0) << "saved states of the slot that no whole state holds";
}

// An empty draft is a valid instruction here, not a missing one: it stands for a grid with no
// steps, so the write has to clear the slot and not leave the old pattern in place.
TEST_F(RytmToolsThreads, EditorToRytmOfASlotWithoutDraftWritesAnEmptyGrid)
{
    rig.device->setSlot(4, rytmPattern(4, 5, true));
    rig.readSlot(4);
    rig.lane().rytmStore().setPatternDraft(4, {}); // the user cleared every step
    rig.tools->writeRytm(4, 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.statusLine, "Wrote and verified A05; destination backed up");
    EXPECT_EQ(rig.device->slot(4)->draft(), zeros);
}

// The write needs a record of the slot from an earlier read. Without one it stops before the
// destination check, which is why the device's request log stays empty and not just its list of
// writes.
TEST_F(RytmToolsThreads, EditorToRytmOfASlotNeverReadSendsNothing)
{
    rig.device->setSlot(4, rytmPattern(4, 5, true));
    rig.tools->writeRytm(4, 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.requestedSlots().empty());
    EXPECT_FALSE(rig.deviceHeardAWrite());
    EXPECT_EQ(rig.statusLine, "Rytm input and output open") << "no text of a write, only the ports' own";
}

TEST(RytmToolsFailureThreads, FailuresOfTheDeviceReachTheStatusLineAndKeepTheRecord)
{
    struct Case
    {
        const char* what;
        // Runs after the slot was read, so that the failure meets the requests of the write and
        // not the read that prepares it.
        std::function<void(RytmSimulator&)> inject;
        const char* status;
        bool written; // the device got the new pattern
    };
    // The number in brackets tells the first two cases apart: silence leaves 0 replies ignored,
    // while a reply with a bad checksum arrives, is thrown away and counts as 1. The last two
    // share one text, since read-back just sees a difference, and differ in what the device then
    // holds.
    const Case cases[] = {
        {"no reply to the destination check", [](RytmSimulator& d) { d.silenceRequests(9, 1); },
         "No valid pattern reply for A10 (ignored 0). Check Rytm input/output ports and SysEx device ID.", false},
        {"a corrupted reply", [](RytmSimulator& d) { d.setPlan({RytmSimulator::Answer{}.withBadChecksum()}); },
         "No valid pattern reply for A10 (ignored 1). Check Rytm input/output ports and SysEx device ID.", false},
        {"a write that does not stick",
         [](RytmSimulator& d) { d.setWriteFailure(RytmSimulator::WriteFailure::ignored); },
         "Write sent but read-back differs. Backup saved; read the hardware before retrying.", false},
        {"a write stored altered", [](RytmSimulator& d) { d.setWriteFailure(RytmSimulator::WriteFailure::altered); },
         "Write sent but read-back differs. Backup saved; read the hardware before retrying.", true},
    };
    for (const auto& c : cases)
    {
        RytmToolsRig fresh;
        const auto onDevice = rytmPattern(9, 21, true);
        fresh.device->setSlot(9, onDevice);
        fresh.readSlot(9);
        // A copy taken before the write. A reference would follow the store, and the comparison at
        // the end could not fail.
        const auto record = fresh.lane().rytmStore().nativePatterns().at(9);
        fresh.lane().rytmStore().setPatternDraft(9, juce::String(zeros));

        c.inject(*fresh.device);
        fresh.tools->writeRytm(9, 0);
        ASSERT_TRUE(fresh.settle()) << c.what;
        EXPECT_EQ(fresh.statusLine, c.status) << c.what;
        EXPECT_EQ(fresh.device->slot(9)->raw != onDevice.raw, c.written) << c.what;
        // The record moves on only after a verified write. In the altered case it therefore still
        // holds the old dump although the device's slot has changed.
        EXPECT_EQ(fresh.lane().rytmStore().nativePatterns().at(9).confirmed, record.confirmed)
            << c.what << ": the record stays what was read";
    }
}

// The held request keeps the write in its destination check, before the pattern is sent. The host
// starts exactly there, so the test shows that playing is looked at again after the job was queued
// and not just at its start.
TEST_F(RytmToolsThreads, HostStartingMidWriteCancelsItBeforeAnythingIsSent)
{
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    rig.readSlot(9);
    rig.lane().rytmStore().setPatternDraft(9, juce::String(zeros));

    rig.device->holdRequests(true);
    rig.tools->writeRytm(9, 0);
    // One held request means the worker is waiting for the device's reply. Starting the host
    // earlier could get the job refused at once, which is another path with another text.
    ASSERT_TRUE(pumpUntil([this] { return rig.device->heldCount() == 1; }));
    rig.hostPlays();
    rig.device->release();
    ASSERT_TRUE(pumpUntil([this] { return !rig.lane().rytmStore().rytmTransfer().busy(); }));
    rig.refresh();

    EXPECT_EQ(rig.statusLine, "Live started playing; pattern write canceled.");
    EXPECT_FALSE(rig.deviceHeardAWrite());
    EXPECT_EQ(rig.device->slot(9)->raw, onDevice.raw);
    EXPECT_EQ(rig.backupFiles(9).size(), 0);

    // While it plays, the worker refuses the job and its status says so.
    rig.tools->writeRytm(9, 0);
    EXPECT_EQ(rig.statusLine, "Stop Live and select valid Rytm ports before writing");
}

TEST_F(RytmToolsThreads, CreateRestMakesTheRestSlotAOneBarRestAndCheckRestFindsIt)
{
    auto& lane = rig.lane();
    rig.device->setSlot(2, rytmPattern(2, 8, true));
    // The argument is an id that counts from 1: id 3 gives slot 2, which is A03.
    rig.tools->chooseRestSlot(3); // "REST: A03"
    ASSERT_EQ(lane.status().restSlot, 2);
    EXPECT_EQ(rig.tools->restTexts().createButton, "Create REST in A03");

    rig.tools->createRest(0);
    EXPECT_EQ(rig.editorSlots, (std::vector<int>{2})) << "the step editor shows the REST slot";
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.device->slot(2)->isOneBarRest());
    EXPECT_TRUE(lane.status().restIsOneBar);
    EXPECT_EQ(rig.backupFiles(2).size(), 1) << "the slot's former pattern is backed up";

    // The mark left by createRest would make the check pass by itself, so it is cleared first and
    // can come back only through the read.
    lane.commands().forgetRestVerification();
    rig.tools->checkRest(0);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(lane.status().restIsOneBar) << "the read found the rest";
    EXPECT_EQ(rig.statusLine, "Read native A03; ready to edit");

    // A refused creation keeps the verification.
    rig.hostPlays();
    rig.tools->createRest(0);
    EXPECT_EQ(rig.statusLine, "Stop Live and select Rytm ports before creating REST");
    EXPECT_TRUE(lane.status().restIsOneBar);
}

TEST_F(RytmToolsThreads, RestoreBackupWritesTheBackupBackAndVerifiesIt)
{
    const auto original = rytmPattern(9, 21, true);
    rig.device->setSlot(9, original);
    rig.readSlot(9);
    rig.lane().rytmStore().setPatternDraft(9, juce::String(zeros));
    rig.tools->writeRytm(9, 0);
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.device->slot(9)->draft(), zeros);
    const auto backups = rig.backupFiles(9);
    ASSERT_EQ(backups.size(), 1);

    rig.tools->restoreBackup(backups[0], 9, 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.statusLine, "Wrote and verified A10; destination backed up");
    EXPECT_EQ(rig.device->slot(9)->raw, original.raw);
    EXPECT_EQ(rig.lane().rytmStore().nativePatterns().at(9).confirmed, dumpOf(original));
    EXPECT_EQ(rig.backupFiles(9).size(), 2) << "the restored-over pattern is backed up too";

    // A work-buffer dump of the slot goes to the slot as a stored pattern.
    auto edited = rytmPattern(9, 22, true);
    edited.header[6] = NativePattern::workBufferDump;
    const auto work = rig.folder.getChildFile("work.syx");
    writeFile(work, edited.encode(-1));
    rig.tools->restoreBackup(work, 9, 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.statusLine, "Wrote and verified A10; destination backed up");
    EXPECT_EQ(rig.device->slot(9)->raw, edited.raw);

    // Nothing chosen: nothing happens.
    const int openings = rig.portOpenings;
    rig.tools->restoreBackup(std::nullopt, 9, 0);
    EXPECT_EQ(rig.portOpenings, openings);
}

// The checks run from the file to the slot: kind and size of the file first, then the codec's,
// then the slot the dump names, and at last whether that slot was read. A case refused at one step
// has passed those before it.
TEST_F(RytmToolsThreads, RestoreBackupRefusesWhatIsNotABackupOfTheSlot)
{
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    rig.readSlot(9);
    const auto folder = rig.folder.getChildFile("chosen");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = [&](const char* name) { return folder.getChildFile(name); };

    auto dump = dumpOf(rytmPattern(9, 4, false));
    // 20000 bytes is the largest size accepted: these zeros get as far as the codec, which calls
    // them incomplete, while a file one byte longer is refused before decoding.
    writeFile(file("exact.syx"), std::vector<std::uint8_t>(20000, 0));
    writeFile(file("large.syx"), std::vector<std::uint8_t>(20001, 0xF0));
    auto badChecksum = dump;
    // Flips the lowest bit of one byte near the end. The length and the frame stay as they were,
    // so the codec gets as far as the checksum.
    badChecksum[badChecksum.size() - 4] ^= 0x01;
    writeFile(file("checksum.syx"), badChecksum);
    // This dump is of slot 18 but is offered for slot 19, which was never read either. The answer
    // names the wrong slot and not the missing read, so the slot is compared first.
    writeFile(file("other.syx"), dumpOf(rytmPattern(18, 4, false)));
    writeFile(file("unread.syx"), dumpOf(rytmPattern(20, 4, false)));
    // Nothing writes to this pipe, so opening it for reading would wait without end; the case can
    // pass only if the tool looks at the kind of file first.
    ASSERT_EQ(::mkfifo(file("pipe.syx").getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File backup;
        int slot;
        const char* status;
    };
    const Case cases[] = {
        {file("missing.syx"), 9, "Select a valid pattern backup."},
        {folder, 9, "Select a valid pattern backup."},
        {file("large.syx"), 9, "Select a valid pattern backup."},
        // Never opened: a pipe would block the message thread, a device would never end.
        {file("pipe.syx"), 9, "Select a valid pattern backup."},
        {juce::File("/dev/zero"), 9, "Select a valid pattern backup."},
        // The codec's own sentences.
        {file("exact.syx"), 9, "Incomplete pattern SysEx"},
        {file("checksum.syx"), 9, "Pattern checksum failed"},
        {file("other.syx"), 19, "Backup belongs to a different pattern slot."},
        {file("unread.syx"), 20, "Read this Rytm slot before restoring its backup."},
    };
    for (const auto& c : cases)
    {
        rig.tools->restoreBackup(c.backup, c.slot, 0);
        EXPECT_EQ(rig.statusLine, c.status) << c.backup.getFileName();
        EXPECT_FALSE(rig.lane().rytmStore().rytmTransfer().busy()) << c.backup.getFileName() << ": nothing queued";
        // A refusal does not come from the worker, so a refresh could put the worker's older text
        // over it; the line is therefore checked again after one.
        rig.refresh();
        EXPECT_EQ(rig.statusLine, c.status) << c.backup.getFileName() << ": the refusal stays after a refresh";
    }
    EXPECT_FALSE(rig.deviceHeardAWrite());
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{9})) << "only the first read reached the device";

    // The next status of the worker takes the line again.
    rig.readSlot(9);
    EXPECT_EQ(rig.statusLine, "Read native A10; ready to edit");
}

TEST_F(RytmToolsThreads, ToolsWithoutChosenPortsSayWhyAndTouchNothing)
{
    rig.device->setSlot(9, rytmPattern(9, 21, true));
    rig.readSlot(9);
    // Taken away only after the read, so that a record of slot 9 exists and the missing ports, not
    // a missing read, stop the write.
    rig.portsChosen = false;
    // The file any.syx is not created here. The restore still answers with the sentence about the
    // ports, so the ports are checked before the file.
    const std::function<void()> tools[] = {
        [&] { rig.tools->readRytm(9, 0); }, [&] { rig.tools->writeRytm(9, 0); },
        [&] { rig.tools->createRest(0); },  [&] { rig.tools->checkRest(0); },
        [&] { rig.pump->readLibrary(0); },  [&] { rig.tools->restoreBackup(rig.folder.getChildFile("any.syx"), 9, 0); },
    };
    for (const auto& tool : tools)
    {
        rig.statusLine.clear();
        tool();
        EXPECT_EQ(rig.statusLine, "Open Setup and choose both Rytm input and output ports.");
        EXPECT_FALSE(rig.lane().rytmStore().rytmTransfer().busy());
        EXPECT_FALSE(rig.lane().patternDiscovery().state().active);
    }
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{9}));
    EXPECT_TRUE(rig.editorSlots.empty());
}

TEST_F(RytmToolsThreads, UndoEditorEditRestoresTheStepEditorAndLeavesTheDevice)
{
    const auto onDevice = rytmPattern(9, 21, true);
    rig.device->setSlot(9, onDevice);
    rig.readSlot(9);
    auto& store = rig.lane().rytmStore();
    store.editDraft(9, juce::String(zeros));
    ASSERT_TRUE(rig.tools->states(9, false).undoEdit);

    rig.tools->undoEdit(9);
    EXPECT_EQ(store.patternDrafts().at(9).toStdString(), onDevice.draft());
    EXPECT_EQ(rig.editorSlots, (std::vector<int>{9})) << "the shown draft is reloaded";
    EXPECT_EQ(rig.arrangementReloads, 1);
    EXPECT_EQ(rig.statusLine, "Editor restored. Rytm hardware unchanged.");
    EXPECT_EQ(rig.requestedSlots(), (std::vector<int>{9})) << "the device is not asked";
    EXPECT_FALSE(rig.deviceHeardAWrite());
}

TEST_F(RytmToolsThreads, PortChangeDropsWaitingSlotsAndMarksRecordsNotCurrent)
{
    auto& lane = rig.lane();
    rig.device->setSlot(3, rytmPattern(3, 1, true));
    rig.readSlot(3);
    ASSERT_TRUE(lane.rytmStore().patternLibrary().at(3).fresh);
    rig.hostPlays(); // keeps the waiting slots from starting a run
    rig.refresh();
    // Slot 3 has a current record, so a plain timing request for it would be dropped;
    // refreshPattern forces it. Slot 5 has no record and waits by a plain request.
    rig.pump->refreshPattern(3);
    rig.pump->requestTiming(5);
    ASSERT_EQ(rig.pump->pendingTimingSlots(), (std::set<int>{3, 5}));
    rig.tools->nativePortsChanged("rytm-in", "other-out", 0);
    EXPECT_TRUE(rig.pump->pendingTimingSlots().empty());
    EXPECT_TRUE(rig.pump->forcedTimingSlots().empty());
    // The record itself stays in the library, as at() would throw without it; it is just no longer
    // taken as current, since another port may lead to other data.
    EXPECT_FALSE(lane.rytmStore().patternLibrary().at(3).fresh);
    EXPECT_EQ(lane.rytmStore().nativeSettings()["output"].toString(), "other-out");

    // While a transfer runs the choice is left alone.
    rig.hostStops();
    // Holding the reply keeps the transfer busy through the port change, so the device setting
    // stays 0 and the 4 is dropped.
    rig.device->holdRequests(true);
    rig.tools->readRytm(3, 0);
    rig.tools->nativePortsChanged("", "", 4);
    EXPECT_EQ(lane.rytmStore().nativeSettings()["device"].operator int(), 0);
    rig.device->release();
    ASSERT_TRUE(rig.settle());
}

TEST(RytmTools, ChoosingTheRestSlotKeepsTheMarkOnlyForTheSameSlot)
{
    RytmToolsRig rig;
    auto& lane = rig.lane();
    HostNotifications host;
    rig.rig->plugin->addListener(&host);
    ASSERT_EQ(lane.status().restSlot, 127);
    EngineHooks::verifyRestSlot(lane);

    rig.tools->chooseRestSlot(1); // "REST: A01"
    EXPECT_EQ(lane.status().restSlot, 0);
    EXPECT_FALSE(lane.status().restIsOneBar);
    EXPECT_EQ(host.stateChanges, 1);
    EngineHooks::verifyRestSlot(lane);
    rig.tools->chooseRestSlot(1);
    EXPECT_TRUE(lane.status().restIsOneBar) << "the same slot keeps its mark";
    EXPECT_EQ(host.stateChanges, 1);

    const auto texts = rig.tools->restTexts();
    EXPECT_EQ(texts.createButton, "Create REST in A01");
    EXPECT_EQ(texts.setUpButton, "REST A01: setup / check...");
    EXPECT_EQ(texts.status, "Verified on last transfer. REST repeats until the next cue; effect tails may continue.");

    // Ids count from 1 and the slot is held to 0 through 127: id 500 gives 127 and id 0 gives 0.
    rig.tools->chooseRestSlot(500);
    EXPECT_EQ(lane.status().restSlot, 127);
    EXPECT_EQ(rig.tools->restTexts().status, "Not verified. Check or create REST in Setup to enable Add REST.");
    rig.tools->chooseRestSlot(0);
    EXPECT_EQ(lane.status().restSlot, 0) << "ids below 2 give A01";
    // The listener is declared after the rig and so destroyed before it. It has to be taken off
    // here, or the plugin would keep a pointer to a dead object.
    rig.rig->plugin->removeListener(&host);
}

TEST(RytmTools, EnabledStatesFollowTheLane)
{
    RytmToolsRig rig;
    auto& lane = rig.lane();
    using States = RytmTransferTools::States;
    const auto states = [&](bool backupChosen = true) { return rig.tools->states(9, backupChosen); };

    States none = states();
    EXPECT_TRUE(none.readLibrary && none.rytmPorts && none.patternEditor && none.audition && none.auditionBars);
    EXPECT_FALSE(none.writeRytm || none.restoreBackup || none.undoEdit || none.cancelDiscovery)
        << "nothing read, nothing to undo";
    EXPECT_EQ(none.auditionText, "Audition");

    // Hands a read result straight to the transfer's handler, without the device or the worker, so
    // that the enabled states alone are under test.
    lane.rytmStore().rytmTransfer().onResult(rytmResult(true, false, 9, dumpOf(rytmPattern(9, 2, true))));
    const States read = states();
    EXPECT_TRUE(read.writeRytm && read.restoreBackup && read.undoEdit);
    EXPECT_FALSE(states(false).restoreBackup) << "no backup chosen";
    EXPECT_FALSE(rig.tools->states(10, true).writeRytm) << "another slot was not read";

    rig.hostPlays();
    const States playing = states();
    EXPECT_FALSE(playing.writeRytm || playing.restoreBackup || playing.undoEdit || playing.readLibrary ||
                 playing.audition);
    EXPECT_TRUE(playing.rytmPorts) << "ports may be chosen while the host plays";
    rig.hostStops();

    rig.bridgeBusy = true;
    const States bridge = states();
    EXPECT_FALSE(bridge.rytmPorts || bridge.writeRytm || bridge.readLibrary || bridge.patternEditor);
    EXPECT_TRUE(bridge.audition) << "the Live bridge does not hold the audition back";
    rig.bridgeBusy = false;

    EngineHooks::setAuditionRunning(lane, true);
    const States auditioning = states();
    // The button stays enabled during an audition because it is then the one that stops it.
    EXPECT_TRUE(auditioning.audition);
    EXPECT_EQ(auditioning.auditionText, "Stop audition");
    EXPECT_FALSE(auditioning.auditionBars || auditioning.patternEditor || auditioning.undoEdit ||
                 auditioning.writeRytm || auditioning.readLibrary);
    EngineHooks::setAuditionRunning(lane, false);
}

} // namespace kestrova::tamberlin::test::rytm_transfer_tools_test
