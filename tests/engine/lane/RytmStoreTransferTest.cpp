// The pattern store with its lane's real Rytm transfer worker: jobs run on the worker thread, the
// Rytm simulator answers on a thread of its own over the in-process MIDI backend, and results
// reach the store on the message thread. Covers reads and checked writes end to end, the
// pattern-library discovery with its retry and cancel, and results that arrive after their lane
// was replaced.

#include "engine/Master.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace kestrova::tamberlin::test::rytm_store_transfer_test
{
namespace
{
// An all-off draft as text, one '0' for each of the draftLength cells. The replaced-lane test
// writes it, so the device ends up with something other than the pattern it started with.
const std::string zeros(NativePattern::draftLength, '0');

// Each test gets its own folder, rig and simulator. Tests that loop over cases also call TearDown
// and SetUp themselves to start each case afresh, so both must work when run several times within
// one test.
class RytmStoreThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder and the two environment variables come before the rig, so whatever the rig
        // builds already finds its configuration and backup paths inside the temporary folder.
        folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-store");
        ASSERT_TRUE(folder.createDirectory());
        ::setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        ::setenv("KESTROVA_BACKUPS_DIR", backups().getFullPathName().toRawUTF8(), 1);

        rig = std::make_unique<MasterRig>();
        rig->ports->addInput("rytm-in", "Rytm", "rytm");
        rig->ports->addOutput("rytm-out", "Rytm", "rytm");
        rig->master->addSingleLane(0);
        lane().rytmStore().rytmTransfer().setTiming(quickTiming());
        ASSERT_TRUE(lane().rytmStore().rytmTransfer().selectPorts("rytm-in", "rytm-out", false));
        // The ports are named in the opposite order from selectPorts: what the lane sends on
        // "rytm-out" is what the simulator hears, and its answers come back on "rytm-in".
        device = std::make_unique<RytmSimulator>(rig->ports.midi(), "rytm-out", "rytm-in", 0);
    }

    void TearDown() override
    {
        // The simulator was built on the rig's MIDI backend, so it goes before the rig. The folder
        // goes last, when the rig can no longer write to it. Resetting an empty pointer does
        // nothing, so a second call in a row is harmless.
        device.reset();
        rig.reset();
        folder.deleteRecursively();
    }

    juce::File backups() const { return folder.getChildFile("backups"); }
    Lane& lane() { return rig->lane(0); }
    bool finished()
    {
        // A job counts as busy until its result has been delivered on the message thread, not just
        // until the worker is done. Pumping messages until it is idle therefore means the store
        // has already taken or dropped the result.
        return pumpUntil([this] { return !lane().rytmStore().rytmTransfer().busy(); });
    }
    bool held(int count)
    {
        // Waits until the simulator has received the requests and is sitting on them. Tests need
        // this before they cancel, replace or release, because the request is sent from another
        // thread at an unknown moment.
        return pumpUntil([this, count] { return device->heldCount() == count; });
    }

    std::vector<juce::String> transferCodes()
    {
        // Keeps only the transfer events, in the order they were logged, so a test can compare the
        // whole list and notice an extra or missing one.
        std::vector<juce::String> codes;
        for (const auto& event : rig->master->supportActivity().events())
            if (event.category == "Rytm transfer")
                codes.push_back(event.code);
        return codes;
    }

    // The lane's own state with one native record in place of its store's records.
    juce::MemoryBlock stateWith(int slot, const NativePattern& pattern)
    {
        // Starting from a real saved state keeps everything but the native records valid for the
        // lane. The XML is unpacked, its records are swapped for one, and it is packed again in
        // the form restoreState takes.
        juce::MemoryBlock block;
        rig->master->saveState(block);
        auto tree = juce::ValueTree::fromXml(
            *juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize())));
        // If the state has no such child, the lookup gives an invalid tree and nothing is removed.
        tree.removeChild(tree.getChildWithName("NativePatterns"), nullptr);
        juce::ValueTree natives("NativePatterns");
        juce::ValueTree native("Native");
        const auto dump = dumpOf(pattern);
        native.setProperty("slot", slot, nullptr);
        native.setProperty("confirmed", juce::Base64::toBase64(dump.data(), dump.size()), nullptr);
        native.setProperty("edited", "", nullptr);
        natives.appendChild(native, nullptr);
        tree.appendChild(natives, nullptr);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), state);
        return state;
    }

    juce::File folder;
    std::unique_ptr<MasterRig> rig;
    std::unique_ptr<RytmSimulator> device;
};
} // namespace

TEST_F(RytmStoreThreads, ReadThenCheckedWriteOfAnEditedDraft)
{
    // Slots count from 0 while names count from 1 within banks of 16: slot 9 is A10 here, and slot
    // 20 further down is B05 (20 = 16 + 4).
    const auto onDevice = rytmPattern(9, 21, true);
    device->setSlot(9, onDevice);
    auto& store = lane();

    ASSERT_TRUE(store.rytmStore().rytmTransfer().read(9, 0, false));
    ASSERT_TRUE(finished());
    ASSERT_EQ(store.rytmStore().nativePatterns().count(9), 1u);
    EXPECT_EQ(store.rytmStore().nativePatterns().at(9).confirmed, dumpOf(onDevice));
    EXPECT_EQ(store.rytmStore().patternDrafts().at(9).toStdString(), onDevice.draft());
    // The read itself puts one step on the undo list; the edit below adds the second.
    EXPECT_EQ(store.rytmStore().patternUndo().size(), 1u);
    EXPECT_EQ(store.rytmStore().rytmTransfer().status(), "Read native A10; ready to edit");

    // The lane editor's draft edit, then its write of the slot's record and draft.
    auto draft = onDevice.draft();
    // The draft holds rows of 64 steps with drum track 12 first, so track 1 begins at 11 * 64 =
    // 704.
    draft[0] = '2';   // drum track 12, step 1: accented
    draft[704] = '0'; // drum track 1, step 1: off
    store.rytmStore().editDraft(9, juce::String(draft));
    // A copy taken after the edit, so the write is given the record and the draft as they stand
    // together at this moment.
    const auto record = store.rytmStore().nativePatterns().at(9);
    ASSERT_TRUE(store.rytmStore().rytmTransfer().write(9, 0, record.confirmed, record.edited,
                                                       store.rytmStore().patternDrafts().at(9).toStdString()));
    ASSERT_TRUE(finished());

    EXPECT_EQ(store.rytmStore().rytmTransfer().status(), "Wrote and verified A10; destination backed up");
    const auto written = device->slot(9);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->draft(), draft);
    // After a verified write the confirmed dump must move on to the new content, or the store
    // would go on describing the pattern that was overwritten.
    EXPECT_EQ(store.rytmStore().nativePatterns().at(9).confirmed, dumpOf(*written))
        << "the record is what the device now holds";
    EXPECT_EQ(store.rytmStore().patternDrafts().at(9).toStdString(), draft);
    EXPECT_EQ(store.rytmStore().patternUndo().size(), 2u) << "the verified write adds no undo step";
    EXPECT_TRUE(store.rytmStore().patternLibrary().at(9).fresh);

    // The backup is named after the slot and must hold the bytes from before the write. Comparing
    // it with the new pattern would pass for a backup taken too late.
    const auto files = backups().findChildFiles(juce::File::findFiles, false, "A10-*.syx");
    ASSERT_EQ(files.size(), 1);
    juce::MemoryBlock backup;
    ASSERT_TRUE(files[0].loadFileAsData(backup));
    const auto* bytes = static_cast<const uint8_t*>(backup.getData());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + backup.getSize()), dumpOf(onDevice));
    EXPECT_EQ(transferCodes(), (std::vector<juce::String>{"read completed", "write completed"}));
}

// Discovery fills the pattern library only. It must leave native records, drafts and undo steps
// alone, since the user did not ask to edit these slots.
TEST_F(RytmStoreThreads, DiscoveryReadsEveryQueuedSlotForItsTimingOnly)
{
    device->setSlot(3, rytmPattern(3, 1, true));
    device->setSlot(5, rytmPattern(5, 2, false));
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 5}, 0);
    ASSERT_TRUE(runDiscovery(store));

    EXPECT_EQ(store.patternDiscovery().state().status,
              "Pattern library: 2/2 read. Hardware and local drafts unchanged.");
    const auto library = store.rytmStore().patternLibrary();
    ASSERT_EQ(library.size(), 2u);
    // The two patterns are built with different lengths of cycle, so timing stored under the wrong
    // slot would show.
    EXPECT_EQ(library.at(3).cycle, 8.0);
    EXPECT_EQ(library.at(5).cycle, 4.0);
    EXPECT_TRUE(library.at(3).fresh && library.at(5).fresh);
    EXPECT_TRUE(store.rytmStore().nativePatterns().empty());
    EXPECT_TRUE(store.rytmStore().patternDrafts().empty());
    EXPECT_TRUE(store.rytmStore().patternUndo().empty());
    EXPECT_EQ(device->requestCount(), 2);
}

TEST_F(RytmStoreThreads, DiscoveryRetriesEachSlotOnceThenStops)
{
    // The request counts follow from one retry per slot. One lost reply gives 2 + 1 = 3 requests,
    // and one lost for each slot gives 2 + 2 = 4. Two lost for slot 3 give 2 requests, after which
    // the run stops without asking for slot 5.
    struct Case
    {
        const char* what;
        std::map<int, int> silenced; // requests left unanswered, per slot
        int requests;
        const char* status;
        size_t records;
    };
    const Case cases[] = {
        {"one missing reply", {{3, 1}}, 3, "Pattern library: 2/2 read. Hardware and local drafts unchanged.", 2},
        {"one missing reply for each slot",
         {{3, 1}, {5, 1}},
         4,
         "Pattern library: 2/2 read. Hardware and local drafts unchanged.",
         2},
        {"two missing replies for the first slot",
         {{3, 2}},
         2,
         "Pattern discovery stopped: No valid pattern reply for A04 (ignored 0). Check Rytm input/output ports and "
         "SysEx device ID.",
         0},
    };
    for (const auto& c : cases)
    {
        // The fixture is rebuilt for each case, the first included, so request counts, silenced
        // slots and library records start from nothing.
        TearDown();
        SetUp();
        device->setSlot(3, rytmPattern(3, 1, true));
        device->setSlot(5, rytmPattern(5, 2, false));
        for (const auto& [slot, count] : c.silenced)
            device->silenceRequests(slot, count);
        auto& store = lane();
        store.patternDiscovery().startDiscovery({3, 5}, 0);

        bool sawRetry = false;
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                // The retry message is soon replaced by a later status, so it is looked for on
                // every pass, before the step that may overwrite it. The same function also drives
                // the run, which is why runDiscovery is not used here.
                sawRetry |=
                    store.patternDiscovery().state().status == "Retrying pattern timing read after missing reply";
                stepDiscovery(store);
                return !store.patternDiscovery().state().active && !store.patternDiscovery().state().awaitingReply;
            }))
            << c.what;
        EXPECT_TRUE(sawRetry) << c.what;
        EXPECT_EQ(store.patternDiscovery().state().status, c.status) << c.what;
        EXPECT_EQ(device->requestCount(), c.requests) << c.what;
        EXPECT_EQ(store.rytmStore().patternLibrary().size(), c.records) << c.what;
        // This holds for the stopped run too: slot 5 was never asked for, yet it must not stay
        // queued.
        EXPECT_TRUE(store.patternDiscovery().state().queue.empty()) << c.what;
    }
}

TEST_F(RytmStoreThreads, CanceledDiscoveryRecordsTheReplyInFlight)
{
    device->setSlot(3, rytmPattern(3, 1, true));
    device->setSlot(5, rytmPattern(5, 2, true));
    // Holding the request keeps the first read in flight for as long as the test needs, so the
    // cancel is sure to fall between request and reply.
    device->holdRequests(true);
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 5}, 0);
    stepDiscovery(store);
    ASSERT_TRUE(held(1));

    store.patternDiscovery().cancelDiscovery();
    EXPECT_EQ(store.patternDiscovery().state().status,
              "Pattern discovery canceled. Completed timing records kept; current reply may finish.");
    device->release();
    // The canceled run still has to be driven until its outstanding reply has been taken in; only
    // then is the last status line written.
    ASSERT_TRUE(runDiscovery(store));

    EXPECT_EQ(store.patternDiscovery().state().status,
              "Pattern discovery canceled: 1/2 read. Hardware and local drafts unchanged.")
        << "the late reply is counted in the canceled run's last line";
    EXPECT_EQ(store.rytmStore().patternLibrary().count(3), 1u);
    // Slot 5 was still queued at the cancel, so it is never requested, and the status counts 1 of
    // 2.
    EXPECT_EQ(device->requestCount(), 1);
}

// The counterpart of the test above: here the cancel reaches the worker before the request has
// gone out, so there is no reply to wait for and the read itself fails.
TEST_F(RytmStoreThreads, CancelStopsATimingReadBeforeItsRequest)
{
    auto timing = quickTiming();
    timing.requestSpacingMs = 60000.0; // the second read waits for its turn until it is canceled
    lane().rytmStore().rytmTransfer().setTiming(timing);
    device->setSlot(3, rytmPattern(3, 1, true));
    device->setSlot(5, rytmPattern(5, 2, true));
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 5}, 0);
    // The spacing applies between requests, so slot 3 is read at once. Being at slot 5 with a
    // reply awaited means the second read was handed to the worker and is now waiting out the
    // minute.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            stepDiscovery(store);
            return store.patternDiscovery().state().slot == 5 && store.patternDiscovery().state().awaitingReply;
        }));

    store.patternDiscovery().cancelDiscovery();
    ASSERT_TRUE(runDiscovery(store));

    EXPECT_EQ(store.patternDiscovery().state().status, "Pattern discovery canceled: Pattern timing read canceled")
        << "the worker's refusal of the read ends the run";
    EXPECT_EQ(store.rytmStore().patternLibrary().count(3), 1u);
    EXPECT_EQ(store.rytmStore().patternLibrary().count(5), 0u);
    // Only slot 3's request reached the device, which shows that the cancel ended the wait rather
    // than letting the second request through.
    EXPECT_EQ(device->requestCount(), 1);
}

TEST_F(RytmStoreThreads, DiscoveryDoesNotStartWhileTheWorkerIsBusy)
{
    device->setSlot(1, rytmPattern(1, 1, true));
    // Without the hold the plain read could finish before startDiscovery is called, and the worker
    // would no longer be busy.
    device->holdRequests(true);
    auto& store = lane();
    ASSERT_TRUE(store.rytmStore().rytmTransfer().read(1, 0, false));
    store.patternDiscovery().startDiscovery({2}, 0);
    EXPECT_FALSE(store.patternDiscovery().state().active);
    EXPECT_TRUE(store.patternDiscovery().state().queue.empty());
    // The request has to have arrived before it can be released, or the read would not be let go
    // by that call.
    ASSERT_TRUE(held(1));
    device->release();
    ASSERT_TRUE(finished());
}

TEST_F(RytmStoreThreads, DiscoveryReplyForAReplacedLaneStoresNothing)
{
    device->setSlot(3, rytmPattern(3, 1, true));
    device->setSlot(5, rytmPattern(5, 1, true));
    device->holdRequests(true);
    auto& store = lane();
    store.patternDiscovery().startDiscovery({3, 5}, 0);
    stepDiscovery(store);
    ASSERT_TRUE(held(1));

    // The restored record is for slot 40, outside the run, so it cannot be confused with what the
    // late reply for slot 3 would store.
    const auto state = stateWith(40, rytmPattern(40, 3, false));
    rig->master->restoreState(state.getData(), static_cast<int>(state.getSize()));
    // Taken after the restore and before the release, so any change the late reply makes to the
    // store shows up as a different revision.
    const int revision = store.status().patternStoreRevision;
    device->release();
    ASSERT_TRUE(runDiscovery(store));

    EXPECT_TRUE(store.rytmStore().patternLibrary().empty());
    EXPECT_FALSE(store.patternDiscovery().state().active);
    EXPECT_TRUE(store.patternDiscovery().state().queue.empty());
    EXPECT_EQ(store.status().patternStoreRevision, revision);
    EXPECT_EQ(device->requestCount(), 1) << "the run ended with the old lane";
}

TEST_F(RytmStoreThreads, ResultOfAJobForAReplacedLaneIsDropped)
{
    // The two cases cover both kinds of job and both ways of replacing a lane. The message and
    // code are those of a job that succeeded, because on the device it does succeed.
    struct Case
    {
        const char* what;
        bool write;
        bool restoreState; // else the lane is removed and a new one added in its place
        const char* message;
        const char* code;
    };
    const Case cases[] = {
        {"read, then the state is restored", false, true, "Read native A08; ready to edit", "read completed"},
        {"write, then the lane is replaced", true, false, "Wrote and verified A08; destination backed up",
         "write completed"},
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        // Both patterns belong to slot 7 but differ in content, so the confirmed dump tells
        // whether the restored record survived or the late read overwrote it.
        const auto onDevice = rytmPattern(7, 5, true);
        const auto restored = rytmPattern(7, 6, false);
        device->setSlot(7, onDevice);
        device->holdRequests(true);
        auto& store = lane();
        if (c.write)
        {
            // The record is put in directly instead of being read from the device. A real read
            // would add its own event and undo step, and the checks below expect a single event
            // and no undo steps.
            EngineHooks::putNativeRecord(store, 7, {dumpOf(onDevice), {}});
            ASSERT_TRUE(store.rytmStore().rytmTransfer().write(7, 0, dumpOf(onDevice), {}, zeros)) << c.what;
        }
        else
        {
            ASSERT_TRUE(store.rytmStore().rytmTransfer().read(7, 0, false)) << c.what;
        }
        ASSERT_TRUE(held(1)) << c.what;

        if (c.restoreState)
        {
            const auto state = stateWith(7, restored);
            rig->master->restoreState(state.getData(), static_cast<int>(state.getSize()));
        }
        else
        {
            // The reference taken above is used again after this, so it must go on naming the lane
            // at index 0 once the new one is in place.
            rig->master->removeSingleLane(0);
            rig->master->addSingleLane(0);
        }
        // The baseline comes from the lane as replaced, since a restored lane has a record of its
        // own and the old lane's contents no longer matter.
        const auto nativesAfterReplace = store.rytmStore().nativePatterns().size();
        const int revision = store.status().patternStoreRevision;
        // Holding is switched off before the release because a write asks the device more than
        // once: it also reads back what it wrote. With holding still on, the later request would
        // be held and the job would not finish.
        device->holdRequests(false);
        device->release();
        ASSERT_TRUE(finished()) << c.what;

        EXPECT_EQ(store.rytmStore().nativePatterns().size(), nativesAfterReplace) << c.what;
        if (c.restoreState)
        {
            EXPECT_EQ(store.rytmStore().nativePatterns().at(7).confirmed, dumpOf(restored)) << c.what;
        }
        EXPECT_TRUE(store.rytmStore().patternDrafts().empty()) << c.what;
        EXPECT_TRUE(store.rytmStore().patternUndo().empty()) << c.what;
        EXPECT_TRUE(store.rytmStore().patternLibrary().empty()) << c.what;
        EXPECT_EQ(store.status().patternStoreRevision, revision) << c.what;
        // The user still learns how the job ended: its own message follows the notice that the
        // lane changed.
        EXPECT_EQ(store.rytmStore().rytmTransfer().status(),
                  juce::String("Rytm transfer ended after the lane changed; read again. ") + c.message)
            << c.what;
        EXPECT_EQ(transferCodes(), std::vector<juce::String>{c.code}) << "the device did the job: " << c.what;

        // The next job belongs to the lane as it is now.
        ASSERT_TRUE(store.rytmStore().rytmTransfer().read(7, 0, false)) << c.what;
        ASSERT_TRUE(finished()) << c.what;
        // Compared with what the device holds now, since in the write case that is no longer the
        // pattern it was given at the start.
        EXPECT_EQ(store.rytmStore().nativePatterns().at(7).confirmed, device->dump(7)) << c.what;
    }
}

TEST_F(RytmStoreThreads, LaneGoesWhileItsWorkerIsBusy)
{
    // Two moments at which a lane can be destroyed under its worker: before the request is sent,
    // and after the job is done but before its result is delivered.
    struct Case
    {
        const char* what;
        bool timingRead; // else a read whose result waits for the message thread
    };
    const Case cases[] = {
        {"the worker waits to send a timing read, asking the lane's transport test all along", true},
        {"the worker's result waits for the message thread", false},
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        device->setSlot(3, rytmPattern(3, 1, true));
        device->setSlot(5, rytmPattern(5, 2, true));
        auto& store = lane();
        if (c.timingRead)
        {
            auto timing = quickTiming();
            timing.requestSpacingMs = 60000.0; // the second read waits for its turn
            store.rytmStore().rytmTransfer().setTiming(timing);
            store.patternDiscovery().startDiscovery({3, 5}, 0);
            ASSERT_TRUE(pumpUntil(
                [&]
                {
                    stepDiscovery(store);
                    return store.patternDiscovery().state().slot == 5 && store.patternDiscovery().state().awaitingReply;
                }))
                << c.what;
        }
        else
        {
            ASSERT_TRUE(store.rytmStore().rytmTransfer().read(3, 0, false)) << c.what;
            // The message loop is not run, so the finished job's result stays undelivered.
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            // The status is polled with sleeps because finished() would pump messages and deliver
            // the result this case wants left waiting. The 10 second limit makes a stuck worker
            // fail the check below instead of hanging the test.
            while (store.rytmStore().rytmTransfer().status() != "Read native A04; ready to edit" &&
                   juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep(1);
            ASSERT_EQ(store.rytmStore().rytmTransfer().status(), "Read native A04; ready to edit") << c.what;
        }
        // Shows that the teardown really lands in the middle of a job. In the second case the
        // worker has finished, but the undelivered result still counts as busy.
        ASSERT_TRUE(store.rytmStore().rytmTransfer().busy()) << c.what;

        // The next case, or the end of the test, runs TearDown again on the emptied fixture, where
        // the resets find nothing to destroy.
        TearDown(); // the lane goes with its store and its worker while the job is under way
        ASSERT_TRUE(pumpPostedMessages()) << c.what; // and nothing of the job reaches the message thread afterwards
    }
}

TEST_F(RytmStoreThreads, WriteThatDoesNotStickOnTheDeviceKeepsTheRecordAndTheDraft)
{
    auto& store = lane();
    // No pattern was set for slot 20; the simulator answers with the one it already has there.
    ASSERT_TRUE(store.rytmStore().rytmTransfer().read(20, 0, false));
    ASSERT_TRUE(finished());
    const auto record = store.rytmStore().nativePatterns().at(20);
    ASSERT_EQ(record.confirmed, device->dump(20));

    auto draft = device->slot(20)->draft();
    // The step is flipped rather than set, so the draft surely differs from the device. An
    // unchanged draft would match on read-back even though the write was ignored. Index 100 = 64 +
    // 36 is step 37 of the second row, drum track 11.
    draft[100] = draft[100] == '0' ? '1' : '0';
    store.rytmStore().editDraft(20, juce::String(draft));
    device->setWriteFailure(RytmSimulator::WriteFailure::ignored);
    // Taken after the edit, so only the failed write could still move it.
    const int revision = store.status().patternStoreRevision;
    ASSERT_TRUE(store.rytmStore().rytmTransfer().write(20, 0, record.confirmed, record.edited, draft));
    ASSERT_TRUE(finished());

    EXPECT_EQ(store.rytmStore().rytmTransfer().status(),
              "Write sent but read-back differs. Backup saved; read the hardware before retrying.");
    EXPECT_EQ(store.rytmStore().nativePatterns().at(20).confirmed, record.confirmed);
    EXPECT_EQ(store.rytmStore().patternDrafts().at(20).toStdString(), draft) << "the unwritten edit stays";
    // One step from the read and one from the edit; the failed write adds none.
    EXPECT_EQ(store.rytmStore().patternUndo().size(), 2u);
    EXPECT_EQ(store.status().patternStoreRevision, revision);
    EXPECT_EQ(transferCodes(), (std::vector<juce::String>{"read completed", "failed"}));
    // The backup is made even though the write did not take, so the status line's promise of a
    // saved backup holds.
    EXPECT_EQ(backups().findChildFiles(juce::File::findFiles, false, "B05-*.syx").size(), 1);
}

} // namespace kestrova::tamberlin::test::rytm_store_transfer_test
