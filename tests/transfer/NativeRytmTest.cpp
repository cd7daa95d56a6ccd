/*
 * Runs the pattern-transfer worker against a simulated device over in-process MIDI ports, and
 * checks results, status texts, messages on the wire, stored slots and backup files against one
 * another. A test starts a job on the message thread; the job runs on the worker's own thread and
 * its result comes back through onResult into a list, from which nextResult takes the oldest one
 * not yet taken while it pumps the message loop. The simulator's answers are planned before the
 * job that asks for them, and its transcript grows for the whole test, so checks look at the last
 * entry or at a count taken beforehand. The ports must be open before a job is accepted, and a
 * job's result should be taken before the next job starts.
 */
#include "transfer/NativeRytm.h"

#include "platform/UserFolders.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedVariable.h"
#include "tests/transfer/RytmFixtures.h"
#include "transfer/rytm/NativePattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <regex>

namespace native_rytm_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
using Answer = RytmSimulator::Answer;
using Direction = RytmSimulator::Direction;

// Decoy answers use the neighbours 4 and 6, so a worker that ignored the device byte of a reply
// would accept one of them and fail the test.
constexpr int device = 5;
const juce::String toRytm = "rytm-out";  // the plug-in sends here
const juce::String fromRytm = "rytm-in"; // the device answers here
// Compared word for word with the worker's message, so a change to the wording there has to be
// made here too.
const std::string changedSinceRead = "Rytm changed since Read. Read again before writing; your local draft is kept.";
const std::string readBackDiffers =
    "Write sent but read-back differs. Backup saved; read the hardware before retrying.";

// Timings short enough for a suite that runs in seconds, long enough to keep their order.
NativeRytm::Timing quick()
{
    NativeRytm::Timing timing;
    timing.requestSpacingMs = 20.0;
    // The slowest planned answer comes 200 ms after its request and must still arrive in time.
    // Raising this value slows the silent cases, since they wait it out in full.
    timing.replyTimeoutMs = 400.0;
    timing.verifyDelayMs = 30;
    timing.pollMs = 5;
    return timing;
}

// The default header, device 9 and slot 99, matches neither the simulator's device nor a slot the
// tests write to. A dump sent on without being retargeted therefore shows up when its header bytes
// are checked.
NativePattern patternOf(std::uint32_t seed, std::uint8_t headerDevice = 9, std::uint8_t headerSlot = 99)
{
    return patternWith(randomImage(seed), 0x54, headerDevice, headerSlot);
}

// Turns the first cell of every row into '2' and the second into '0', so a draft always
// changes something whatever the pattern held.
std::string editedDraft(const NativePattern& pattern)
{
    // The draft is one string of 12 rows with 64 cells each, stored row after row, so cell c of
    // row r is at r * 64 + c. Row 3, for example, starts at 192, and the whole draft has 768
    // characters.
    auto text = pattern.draft();
    for (std::size_t row = 0; row < 12; ++row)
    {
        text[row * 64] = '2';
        text[row * 64 + 1] = '0';
    }
    return text;
}

juce::StringArray backupNames(const juce::File& folder)
{
    // A folder that does not exist gives an empty list, so callers can check for "no backup"
    // without knowing whether the worker has made the folder yet.
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.add(file.getFileName());
    return names;
}

std::vector<std::uint8_t> fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    // A file that cannot be loaded leaves the block empty. The function then returns no bytes, and
    // the caller's comparison with the expected dump fails.
    file.loadFileAsData(block);
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    // Two pointers cannot be taken as byte values, so the braces select the vector's range
    // constructor and copy the bytes before the block goes away.
    return {data, data + block.getSize()};
}

bool isDump(const RytmSimulator::Entry& entry)
{
    // The length is tested first so that byte 6 can be read, and callers can go on to read bytes 5
    // and 9. A 15-byte request is long enough as well, so it is byte 6 that tells a dump from a
    // request.
    return entry.bytes.size() > 10 && entry.bytes[6] == NativePattern::storedPatternDump;
}

bool isRequest(const RytmSimulator::Entry& entry)
{
    return entry.bytes.size() == 15 && entry.bytes[6] == NativePattern::storedPatternRequest;
}

// A worker with both ports open on an Analog Rytm simulator with device id 5, its backups in a
// fresh temporary folder and its results collected on the message thread.
class NativeRytmThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        // The ports must exist before the simulator and the worker are set up on them.
        midi->addOutput(toRytm, "Analog Rytm", "rytm");
        midi->addInput(fromRytm, "Analog Rytm", "rytm");
        // A name of its own: other test processes make their folders at the same time.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("native-rytm-test-" + juce::Uuid().toString());
        ASSERT_TRUE(root.createDirectory().wasOk());
        // The folder is named here but not created. The worker has to make it, and a test that
        // expects no backup can find it missing.
        backups = root.getChildFile("backups");
        simulator = std::make_unique<RytmSimulator>(midi.midi(), toRytm, fromRytm, device);
        worker = makeWorker(backups);
        // Here the ids are in the order input, output as the worker sees them. The simulator gets
        // them the other way round, because the worker's output is what it listens to.
        ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    }

    void TearDown() override
    {
        // The worker goes first, while the simulator and the folder its job may be using still
        // exist.
        worker.reset();
        simulator.reset();
        root.deleteRecursively();
    }

    // Ports are not opened here, so a test that replaces the worker has to call selectPorts
    // itself. The new worker reports into the same list as the old one, and nextResult carries on
    // counting. Without quickTiming the worker keeps its default timing.
    std::unique_ptr<NativeRytm> makeWorker(const juce::File& folder, bool quickTiming = true)
    {
        auto made = std::make_unique<NativeRytm>(folder);
        if (quickTiming)
            made->setTiming(quick());
        made->onResult = [this](NativeRytm::Result result) { results.push_back(std::move(result)); };
        return made;
    }

    // The next result; fails the test when none comes in time.
    NativeRytm::Result nextResult(int timeoutMs = 5000)
    {
        // Results stay in the list and taken counts those handed out. With two results in and two
        // taken, the wait is for a size of three.
        const auto wanted = taken + 1;
        if (!pumpUntil([&] { return results.size() >= wanted; }, timeoutMs))
        {
            ADD_FAILURE() << "no result within " << timeoutMs << " ms; status: " << worker->status();
            // taken is not advanced here, so a result that arrives after the time-out would be
            // handed to the next call.
            return {};
        }
        // Busy still holds while onResult runs. The pump looks at the list again after the
        // callback has returned, and by then it must be cleared.
        EXPECT_FALSE(worker->busy()) << "busy is cleared once the result is delivered";
        return results[taken++];
    }

    NativeRytm::Result readSlot(int slot)
    {
        // An EXPECT is used because ASSERT macros return without a value and do not compile in a
        // function that returns one. After a refused read the wait below still runs to its
        // time-out and adds a second failure.
        EXPECT_TRUE(worker->read(slot, device, false)) << worker->status();
        return nextResult();
    }

    std::vector<RytmSimulator::Entry> dumpsHeard() const
    {
        // Covers the whole test so far, not just the last job. A test that sends several dumps has
        // to compare with an earlier count.
        auto heard = simulator->transcript(Direction::received);
        heard.erase(std::remove_if(heard.begin(), heard.end(), [](const auto& entry) { return !isDump(entry); }),
                    heard.end());
        return heard;
    }

    // Declared before the simulator and the worker, so it is destroyed after them; both use its
    // ports.
    ScopedInProcessMidi midi;
    juce::File root, backups;
    std::unique_ptr<RytmSimulator> simulator;
    std::unique_ptr<NativeRytm> worker;
    std::vector<NativeRytm::Result> results;
    std::size_t taken = 0;
};

} // namespace

TEST_F(NativeRytmThreads, ReadTakesOnlyTheMatchingDecodableDump)
{
    // MIDI lets single-byte real-time messages appear in the middle of a SysEx message. They must
    // be dropped without ending or corrupting the dump around them.
    const std::vector<std::uint8_t> realTime{0xF8, 0xF8, 0xFE, 0xF8, 0xFA, 0xF8};
    struct Case
    {
        const char* name;
        RytmSimulator::Plan plan;
    };
    // A plan lists the answers to one request in order. The decoys each break one condition: slot
    // 18 instead of 17, device 6 instead of 5, a work buffer instead of a stored pattern, and a
    // bad checksum. Accepting one of them would end the read with the wrong bytes.
    const std::vector<Case> cases{
        {"clean", {Answer{}}},
        {"real-time bytes interleaved", {Answer{}.withRealTime(realTime)}},
        {"late", {Answer{}.after(120)}},
        // Each decoy comes first; only the last message answers the request.
        {"decoys first",
         {Answer{}.forSlot(18), Answer{}.forDevice(6), Answer{}.asWorkBuffer(), Answer{}.withBadChecksum(),
          Answer{}.after(20)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        simulator->planNextRequest(c.plan);
        simulator->sendWorkBuffer(); // unasked, while idle
        ASSERT_TRUE(worker->read(17, device, false));
        // Slots count from 0 in banks of 16: 17 is 1 * 16 + 1, so bank B and its second pattern,
        // B02.
        EXPECT_EQ(worker->status(), "Reading B02...");
        const auto result = nextResult();
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.slot, 17);
        EXPECT_EQ(result.message, "Read native B02; ready to edit");
        EXPECT_EQ(worker->status(), result.message);
        EXPECT_EQ(result.syx, simulator->dump(17)) << "the dump re-encoded with its own header";
        const auto requests = simulator->transcript(Direction::received);
        ASSERT_FALSE(requests.empty());
        // Earlier cases left their requests in the transcript, so the last entry is the one that
        // belongs to this case.
        EXPECT_EQ(requests.back().bytes, NativePattern::request(17, device));
    }
    EXPECT_TRUE(dumpsHeard().empty()) << "a read sends no dump";
}

// The worker's thread runs for its jobs only: none with the ports open and no job, none once the
// last result is in. Jobs accepted as soon as the result before is in, while the thread of that
// job is ending, each get a thread that runs them.
TEST_F(NativeRytmThreads, TheWorkerThreadRunsOnlyWhileItHasAJob)
{
    EXPECT_FALSE(worker->workerRunning()) << "no job yet";
    ASSERT_TRUE(worker->read(3, device, false));
    EXPECT_TRUE(worker->workerRunning());
    EXPECT_TRUE(nextResult().ok);
    // Polled rather than checked once, because the thread may still be ending when its result is
    // delivered.
    EXPECT_TRUE(pumpUntil([&] { return !worker->workerRunning(); })) << "the thread ends without a next job";

    for (int slot = 10; slot < 14; ++slot)
    {
        const auto result = readSlot(slot);
        EXPECT_TRUE(result.ok) << slot << ": " << result.message;
        EXPECT_EQ(result.slot, slot);
    }
    EXPECT_TRUE(pumpUntil([&] { return !worker->workerRunning(); }));
    EXPECT_FALSE(worker->busy());
}

TEST_F(NativeRytmThreads, WithoutAValidReplyTheReadTimesOutCountingQueuedReplies)
{
    struct Case
    {
        const char* name;
        RytmSimulator::Plan plan;
        int ignored;
    };
    // An empty plan means no answer at all. The ignored count takes in replies that match the
    // request but fail to decode; replies for another slot or device, and work buffers, are
    // dropped uncounted. So three mismatched replies give 0, while two bad checksums give 2.
    const std::vector<Case> cases{
        {"silence", {}, 0},
        {"not for this request", {Answer{}.forSlot(3), Answer{}.forDevice(4), Answer{}.asWorkBuffer()}, 0},
        {"bad checksum", {Answer{}.withBadChecksum()}, 1},
        {"two bad checksums", {Answer{}.withBadChecksum(), Answer{}.withBadChecksum().after(10)}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        simulator->planNextRequest(c.plan);
        // Taken before the job is accepted, so the measured span also covers a wait for the
        // request spacing. That can make it longer than the reply time-out but not shorter, which
        // is why a lower bound is checked.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE(worker->read(2, device, false));
        const auto result = nextResult();
        EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - start, quick().replyTimeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(result.syx.empty());
        EXPECT_EQ(result.message, "No valid pattern reply for A03 (ignored " + juce::String(c.ignored) +
                                      "). Check Rytm input/output ports and SysEx device ID.");
    }
}

// The write path: the destination is read, backed up, written with the draft applied to the
// chosen start and read back.
TEST_F(NativeRytmThreads, WriteBacksUpThenStoresTheDraftOnTheChosenStart)
{
    const auto replacement = patternOf(4242); // from another device and slot: the worker retargets it
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> replacement;
        bool editDraft;
    };
    // An empty replacement means that the draft goes on the slot's current contents. The other two
    // start from the replacement, encoded with its own header, which the worker has to change to
    // device 5 and slot 30.
    const std::vector<Case> cases{
        {"current contents with the draft", {}, true},
        {"replacement as it is", replacement.encode(-1), false},
        {"replacement with the draft", replacement.encode(-1), true},
    };
    const int slot = 30; // "B15"
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the single file found afterwards is the backup this case
        // made.
        backups.deleteRecursively();
        const auto read = readSlot(slot);
        ASSERT_TRUE(read.ok) << read.message;
        const auto before = simulator->dump(slot);

        // The expected contents are built here from the same inputs the worker gets, then compared
        // with what the simulator has stored.
        auto target = c.replacement.empty() ? *simulator->slot(slot) : NativePattern::decode(c.replacement);
        // A write takes a draft in every case. Passing the replacement's own draft is how it is
        // asked to store the replacement as it is.
        const auto draft = c.editDraft ? editedDraft(target) : target.draft();
        target.applyDraft(draft);
        // If the target equalled the stored contents, the later comparison would pass even with
        // nothing written.
        ASSERT_NE(target.raw, simulator->slot(slot)->raw);

        const auto dumpsBefore = dumpsHeard().size();
        // The device keeps the write's first request until the status is read: the worker's next
        // status comes only after its answer.
        simulator->holdRequests(true);
        ASSERT_TRUE(worker->write(slot, device, read.syx, c.replacement, draft));
        EXPECT_EQ(worker->status(), "Checking destination B15...");
        simulator->holdRequests(false);
        simulator->release();
        const auto result = nextResult();
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_TRUE(result.sent);
        EXPECT_EQ(result.slot, slot);
        EXPECT_EQ(result.message, "Wrote and verified B15; destination backed up");
        EXPECT_EQ(simulator->slot(slot)->raw, target.raw);
        EXPECT_EQ(result.syx, simulator->dump(slot));

        const auto dumps = dumpsHeard();
        ASSERT_EQ(dumps.size(), dumpsBefore + 1);
        EXPECT_EQ(dumps.back().bytes[5], device);
        // The slot byte must be 30 even where the replacement came with 99 in its header.
        EXPECT_EQ(dumps.back().bytes[9], slot);

        const auto names = backupNames(backups);
        ASSERT_EQ(names.size(), 1);
        // The name starts with the slot's name, and 32 hexadecimal digits follow, which keep
        // several backups of one slot apart.
        EXPECT_TRUE(std::regex_match(names[0].toStdString(), std::regex("B15-[0-9a-f]{32}\\.syx"))) << names[0];
        EXPECT_EQ(fileBytes(backups.getChildFile(names[0])), before);
    }
}

TEST_F(NativeRytmThreads, RestWritesTheOneBarRestOfTheCurrentContents)
{
    // A copy, because the job overwrites the slot. Slot 127 is 7 * 16 + 15, so H16, the highest
    // slot accepted.
    const auto before = *simulator->slot(127);
    simulator->holdRequests(true);
    // No earlier read is handed over, unlike with write: the job reads the destination itself and
    // builds the rest from what it finds.
    ASSERT_TRUE(worker->createRest(127, device));
    EXPECT_EQ(worker->status(), "Reading and backing up REST destination H16...");
    simulator->holdRequests(false);
    simulator->release();
    const auto result = nextResult();
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Wrote and verified H16; destination backed up");
    const auto after = *simulator->slot(127);
    EXPECT_EQ(after.raw, before.oneBarRest().raw) << "every byte oneBarRest leaves alone stays as it was";
    EXPECT_TRUE(after.isOneBarRest());
    EXPECT_EQ(result.syx, after.encode(-1));
    const auto names = backupNames(backups);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith("H16-"));
    EXPECT_EQ(fileBytes(backups.getChildFile(names[0])), before.encode(-1));
}

// Refusals inside the write job that come before the backup: nothing is backed up and no
// dump leaves for the device.
TEST_F(NativeRytmThreads, WriteRefusedBeforeBackupSendsNothing)
{
    const int slot = 40; // "C09"
    struct Case
    {
        const char* name;
        std::function<std::vector<std::uint8_t>()> prepare; // returns the expected dump
        std::function<std::vector<std::uint8_t>()> replacement;
        std::function<std::string()> draft;
        std::string message;
    };
    // Evaluated when the case runs, after prepare, so the draft matches what the slot holds by
    // then and is not itself a reason for the refusal.
    const auto keep = [this] { return simulator->slot(slot)->draft(); };
    const auto none = [] { return std::vector<std::uint8_t>{}; };
    // The second case shows that the expected dump is compared with its header: slot 41 holds the
    // same contents as slot 40, yet its dump is refused for 40. The checksum case flips one bit of
    // an otherwise good replacement. The malformed draft has 767 characters, one short of 12 * 64.
    const std::vector<Case> cases{
        {"changed after the read",
         [&]
         {
             simulator->changeSlotAfterNextAnswer(slot, patternOf(4000));
             return readSlot(slot).syx;
         },
         none, keep, changedSinceRead},
        {"expected read from another slot with the same contents",
         [&]
         {
             simulator->setSlot(41, *simulator->slot(slot));
             return readSlot(41).syx;
         },
         none, keep, changedSinceRead},
        {"expected is no dump",
         [] {
             return std::vector<std::uint8_t>{0xF0, 0x01, 0xF7};
         },
         none, keep, "Incomplete pattern SysEx"},
        {"replacement fails its checksum", [&] { return readSlot(slot).syx; },
         [&]
         {
             auto bytes = patternOf(5).encode(slot);
             bytes[bytes.size() - 4] ^= 0x01;
             return bytes;
         },
         keep, "Pattern checksum failed"},
        {"malformed draft", [&] { return readSlot(slot).syx; }, none, [] { return std::string(767, '0'); },
         "Invalid grid draft"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must come before the contents are noted below, because prepare may itself change the
        // slot after its read has been answered.
        const auto expected = c.prepare();
        const auto held = simulator->slot(slot)->raw;
        ASSERT_TRUE(worker->write(slot, device, expected, c.replacement(), c.draft()));
        const auto result = nextResult();
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(result.syx.empty());
        EXPECT_EQ(result.message.toStdString(), c.message);
        EXPECT_EQ(worker->status().toStdString(), c.message);
        // Checked over the whole test: none of the cases may send a dump, so the earlier ones need
        // no allowance.
        EXPECT_TRUE(dumpsHeard().empty());
        EXPECT_TRUE(backupNames(backups).isEmpty());
        EXPECT_EQ(simulator->slot(slot)->raw, held);
    }
}

TEST_F(NativeRytmThreads, ReadBackThatDiffersFailsAfterSendingAndKeepsTheBackup)
{
    const std::vector<RytmSimulator::WriteFailure> failures{RytmSimulator::WriteFailure::ignored,
                                                            RytmSimulator::WriteFailure::altered};
    for (const auto failure : failures)
    {
        SCOPED_TRACE(static_cast<int>(failure));
        backups.deleteRecursively();
        simulator->setWriteFailure(failure, 5000);
        const auto read = readSlot(8);
        // Taken anew in each round, since a failed write may have left other contents in the slot.
        // The backup has to match what was there just before this write.
        const auto before = simulator->dump(8);
        ASSERT_TRUE(worker->write(8, device, read.syx, {}, editedDraft(NativePattern::decode(read.syx))));
        const auto result = nextResult();
        EXPECT_FALSE(result.ok);
        // sent is true although ok is false: the dump has left, so the slot may have changed. That
        // tells this failure apart from a refusal, where the device was not touched.
        EXPECT_TRUE(result.sent);
        EXPECT_TRUE(result.syx.empty());
        EXPECT_EQ(result.message.toStdString(), readBackDiffers);
        const auto names = backupNames(backups);
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(fileBytes(backups.getChildFile(names[0])), before);
    }
}

// transportRunning is asked when the job is accepted (message thread), before the backup and
// after it (worker thread); each answer stops the write at its own point.
TEST_F(NativeRytmThreads, TransportRunningStopsTheWriteAtEachCheckPoint)
{
    const auto read = readSlot(50); // "D03"
    const auto held = simulator->slot(50)->raw;
    const auto draft = editedDraft(NativePattern::decode(read.syx));
    // The thread on which the callback is asked tells the check points apart: acceptance asks on
    // the message thread, the job on the worker's thread.
    const auto onMessageThread = [] { return juce::MessageManager::getInstance()->isThisTheMessageThread(); };
    const auto backupWritten = [this] { return !backupNames(backups).isEmpty(); };

    // True on every thread, so both kinds of write are refused at acceptance and no job starts.
    worker->transportRunning = [] { return true; };
    worker->setStatus("before");
    EXPECT_FALSE(worker->write(50, device, read.syx, {}, draft));
    EXPECT_FALSE(worker->busy());
    EXPECT_EQ(worker->status(), "Stop Live and select valid Rytm ports before writing");
    EXPECT_FALSE(worker->createRest(50, device));
    EXPECT_FALSE(worker->busy());
    EXPECT_EQ(worker->status(), "Stop Live and select Rytm ports before creating REST");

    // A read is allowed while the transport runs; a timing read gives way before its request.
    const auto requestsBefore = simulator->transcript(Direction::received).size();
    EXPECT_TRUE(readSlot(50).ok);
    ASSERT_TRUE(worker->read(50, device, true));
    EXPECT_EQ(nextResult().message, "Pattern timing read canceled");
    // Without this wait, a request still on its way from the timing read could be missed by the
    // count below.
    EXPECT_TRUE(simulator->waitUntilIdle());
    EXPECT_EQ(simulator->transcript(Direction::received).size(), requestsBefore + 1);

    // False at acceptance and true on the worker's thread, so the job starts and stops at its
    // first check, before the backup.
    worker->transportRunning = [=] { return !onMessageThread(); };
    ASSERT_TRUE(worker->write(50, device, read.syx, {}, draft));
    auto result = nextResult();
    EXPECT_EQ(result.message, "Live started playing; pattern write canceled.");
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(backupNames(backups).isEmpty());

    // Turns true once a backup file exists, so the job passes the check before the backup and
    // stops at the one after it. This needs a folder without backups at the start, which the check
    // above has established.
    worker->transportRunning = [=] { return !onMessageThread() && backupWritten(); };
    ASSERT_TRUE(worker->write(50, device, read.syx, {}, draft));
    result = nextResult();
    EXPECT_EQ(result.message, "Live started playing; write canceled before sending");
    EXPECT_FALSE(result.sent);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(backupNames(backups).size(), 1) << "the backup stays";

    EXPECT_TRUE(dumpsHeard().empty());
    EXPECT_EQ(simulator->slot(50)->raw, held);
}

// A pattern-library timing read still waiting for its turn gives way to a cancel and sends no
// request; an ordinary read does not.
TEST_F(NativeRytmThreads, CancelStopsATimingReadBeforeItsRequest)
{
    // The spacing after this read is an hour: a timing read that waited it out would not end in
    // the test's time.
    auto timing = quick();
    timing.requestSpacingMs = 3600000.0;
    worker->setTiming(timing);
    // The spacing counts from the end of an earlier exchange. This first read has none, so it goes
    // out at once despite the hour.
    EXPECT_TRUE(readSlot(20).ok);

    ASSERT_TRUE(worker->read(21, device, true));
    worker->requestCancel();
    const auto canceled = nextResult();
    EXPECT_FALSE(canceled.ok);
    EXPECT_EQ(canceled.message, "Pattern timing read canceled");

    // An ordinary read waits its spacing out and ignores a cancel made meanwhile (a worker whose
    // spacing after its first read is 300 ms).
    worker = makeWorker(backups);
    // The new worker has no exchange behind it, so the hour-long spacing after the old worker's
    // read does not hold up its first request.
    ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    timing.requestSpacingMs = 300.0;
    worker->setTiming(timing);
    EXPECT_TRUE(readSlot(23).ok);
    ASSERT_TRUE(worker->read(22, device, false));
    worker->requestCancel();
    const auto read = nextResult();
    EXPECT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.slot, 22);

    ASSERT_TRUE(simulator->waitUntilIdle());
    const auto requests = simulator->transcript(Direction::received);
    // The three are the reads of slots 20, 23 and 22. A request for slot 21 would make a fourth.
    ASSERT_EQ(requests.size(), 3u) << "no request for the canceled timing read";
    EXPECT_EQ(requests[0].bytes, NativePattern::request(20, device));
    EXPECT_EQ(requests[2].bytes, NativePattern::request(22, device));
}

TEST_F(NativeRytmThreads, BackupFolderThatCannotBeMadeCancelsTheWrite)
{
    // A plain file at that path makes creating the folder fail without depending on access rights.
    ASSERT_TRUE(backups.replaceWithText("a file where the folder belongs"));
    const auto read = readSlot(1);
    ASSERT_TRUE(worker->write(1, device, read.syx, {}, editedDraft(NativePattern::decode(read.syx))));
    const auto result = nextResult();
    EXPECT_EQ(result.message, "Cannot create pattern backup folder; write canceled");
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(dumpsHeard().empty());
}

// The given folder wins; without one, KESTROVA_BACKUPS_DIR names it; without that, the user
// data folder holds it.
TEST_F(NativeRytmThreads, BackupFolderResolution)
{
    const auto fromEnvironment = root.getChildFile("from-environment");
    // Redirects the user's configuration folder on Linux into the test's own folder for the length
    // of the test.
    const ScopedVariable config("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8());
    {
        // An empty value counts as no value, so the lookup goes on to the user data folder. The
        // inner scope ends this setting before the next one is made.
        const ScopedVariable variable("KESTROVA_BACKUPS_DIR", "");
        EXPECT_EQ(NativeRytm().backupDirectory(), userDataFolder().getChildFile("Backups"));
    }
    const ScopedVariable variable("KESTROVA_BACKUPS_DIR", fromEnvironment.getFullPathName().toRawUTF8());
    // The variable is set at this point, which shows that a folder given to the constructor comes
    // before it.
    EXPECT_EQ(NativeRytm(backups).backupDirectory(), backups);

    worker.reset();
    // An empty file object stands for "no folder given", the same as leaving the argument out.
    worker = makeWorker({});
    EXPECT_EQ(worker->backupDirectory(), fromEnvironment);
    ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    const auto before = simulator->dump(64);
    ASSERT_TRUE(worker->createRest(64, device));
    EXPECT_TRUE(nextResult().ok);
    const auto names = backupNames(fromEnvironment);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith("E01-"));
    EXPECT_EQ(fileBytes(fromEnvironment.getChildFile(names[0])), before);
    // The backup went to the folder from the variable, and the fixture's usual folder was not
    // created as well.
    EXPECT_FALSE(backups.exists());
}

// At the device's own pacing: requests 200 ms after the end of the previous exchange, the
// read-back 500 ms after the write. The write's first exchange has a decoy before its answer,
// so a wake-up left over from that exchange must not cut the wait for the device to store.
TEST_F(NativeRytmThreads, WholeWriteAtTheDevicePacing)
{
    worker = makeWorker(backups, false);
    ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    // A default-constructed timing holds the same values this worker runs with, so the limits
    // below follow the defaults if they change.
    const NativeRytm::Timing pacing;
    const auto read = readSlot(90);
    ASSERT_TRUE(read.ok) << read.message;
    simulator->planNextRequest({Answer{}.withBadChecksum(), Answer{}});
    ASSERT_TRUE(worker->write(90, device, read.syx, {}, editedDraft(NativePattern::decode(read.syx))));
    // The default pacing adds waits of its own to the write, so it gets more time than the usual 5
    // seconds.
    const auto result = nextResult(20000);
    EXPECT_TRUE(result.ok) << result.message;

    const auto entries = simulator->transcript();
    std::vector<double> requests, answers, dumps;
    for (const auto& entry : entries)
    {
        if (entry.direction == Direction::sent)
            answers.push_back(entry.timeMs);
        else if (isRequest(entry))
            requests.push_back(entry.timeMs);
        else if (isDump(entry))
            dumps.push_back(entry.timeMs);
    }
    ASSERT_EQ(requests.size(), 3u); // the read, the write's check, the read-back
    // Answer 0 belongs to the read, 1 is the decoy, 2 is the valid reply to the write's check and
    // 3 is the read-back. The spacing is therefore measured from answer 2, where the check's
    // exchange ended, and not from the decoy.
    ASSERT_EQ(answers.size(), 4u);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_GE(requests[1] - answers[0], pacing.requestSpacingMs);
    EXPECT_GE(requests[2] - answers[2], pacing.requestSpacingMs);
    // The wait after the dump is checked apart from the request spacing, because the read-back has
    // to satisfy both.
    EXPECT_GE(requests[2] - dumps[0], pacing.verifyDelayMs);
    EXPECT_GT(dumps[0], answers[2]);
}

TEST_F(NativeRytmThreads, TwoReadsInARowKeepTheRequestSpacing)
{
    // Puts the default timing back, since the fixture's 20 ms spacing would be too short to show
    // this pause clearly.
    worker->setTiming({});
    EXPECT_TRUE(readSlot(3).ok);
    EXPECT_TRUE(readSlot(4).ok);
    const auto requests = simulator->transcript(Direction::received);
    const auto answers = simulator->transcript(Direction::sent);
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(answers.size(), 2u);
    // Measured from the first answer to the second request, because the spacing starts when an
    // exchange ends and not when its request was sent.
    EXPECT_GE(requests[1].timeMs - answers[0].timeMs, NativeRytm::Timing{}.requestSpacingMs);
}

// A worker destroyed while waiting for a silent device returns at once and delivers nothing. Its
// reply time-out is an hour, so a destructor that waited it out would not end in the test's time.
TEST_F(NativeRytmThreads, DestroyedWhileWaitingForAReplyReturnsPromptly)
{
    auto timing = quick();
    timing.replyTimeoutMs = 3600000.0;
    worker->setTiming(timing);
    // Sets the plan for the requests to come, not just the next one: the device stays silent.
    simulator->setPlan({});
    ASSERT_TRUE(worker->read(6, device, false));
    // Waits until the request has gone out, so the worker is destroyed during the wait for a reply
    // and not before it has sent anything.
    ASSERT_TRUE(midi->waitForSent(toRytm, 1, 2000));
    worker.reset();
    // A result posted just before the destruction would be delivered here and show up in the list.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_TRUE(results.empty());
}

TEST_F(NativeRytmThreads, BusyHoldsWhileOnResultRunsAndClearsWithoutOne)
{
    bool refusedInside = false, busyInside = false;
    juce::String statusInside;
    // Still adds to the list, because readSlot waits for an entry there. It refers to local
    // variables, so it must be gone before the test returns; clearing onResult further down takes
    // care of that.
    worker->onResult = [&](NativeRytm::Result result)
    {
        busyInside = worker->busy();
        // Tries to start a job from inside the callback. It has to be refused because the finished
        // job still counts as busy.
        refusedInside = !worker->read(11, device, false);
        statusInside = worker->status();
        results.push_back(std::move(result));
    };
    EXPECT_TRUE(readSlot(10).ok);
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(refusedInside);
    EXPECT_EQ(statusInside, "Read native A11; ready to edit") << "a refused job leaves the status";

    worker->onResult = nullptr;
    ASSERT_TRUE(worker->read(12, device, false));
    // With no callback nothing reaches the list, so the end of the job is seen from busy alone.
    EXPECT_TRUE(pumpUntil([&] { return !worker->busy(); }));
    EXPECT_EQ(worker->status(), "Read native A13; ready to edit");
    EXPECT_TRUE(worker->read(13, device, false)) << "the worker takes the next job";
    EXPECT_TRUE(pumpUntil([&] { return !worker->busy(); }));
}

TEST_F(NativeRytmThreads, RefusalsLeaveStatusAndBusyAlone)
{
    worker->setStatus("before");
    // The values lie just outside the accepted ranges, 0 to 127 for slots and 0 to 15 for devices.
    // The write passes a draft of the full 768 characters, so its length is no reason for the
    // refusal.
    const std::vector<std::pair<const char*, std::function<bool()>>> refused{
        {"read slot 128", [&] { return worker->read(128, device, false); }},
        {"read slot -1", [&] { return worker->read(-1, device, false); }},
        {"read device 16", [&] { return worker->read(0, 16, false); }},
        {"read device -1", [&] { return worker->read(0, -1, false); }},
        {"REST slot 128", [&] { return worker->createRest(128, device); }},
        {"write device 16", [&] { return worker->write(0, 16, {}, {}, std::string(768, '0')); }},
    };
    for (const auto& [name, call] : refused)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call());
        EXPECT_FALSE(worker->busy());
        EXPECT_EQ(worker->status(), "before");
    }

    // A job in flight: a second one is refused and the running job's status stays.
    simulator->planNextRequest({Answer{}.after(200)});
    ASSERT_TRUE(worker->read(0, device, false));
    // Ports are refused as well, even with force set: changing them now would cut off the reply
    // the job is waiting for.
    for (const auto& call :
         std::vector<std::function<bool()>>{[&] { return worker->read(1, device, false); },
                                            [&] { return worker->createRest(1, device); },
                                            [&] { return worker->selectPorts(fromRytm, toRytm, true); }})
    {
        EXPECT_FALSE(call());
        EXPECT_TRUE(worker->busy());
        EXPECT_EQ(worker->status(), "Reading A01...");
    }
    const auto result = nextResult();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.slot, 0);
    EXPECT_TRUE(simulator->waitUntilIdle());
    // A second job accepted by mistake would have left its own request here.
    EXPECT_EQ(simulator->transcript(Direction::received).size(), 1u) << "no second job ran";
}

TEST_F(NativeRytmThreads, PortsThatCannotOpenLeaveNoPortsOpen)
{
    // One pair lacks the input and the other the output, so both ways to fail are covered.
    const std::vector<std::pair<juce::String, juce::String>> pairs{{"missing", toRytm}, {fromRytm, "missing"}};
    for (const auto& [inputId, outputId] : pairs)
    {
        SCOPED_TRACE((inputId + " / " + outputId).toStdString());
        // Forced open first, so each failing call has working ports to replace. They must be
        // closed afterwards and not left in use.
        ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, true));
        EXPECT_FALSE(worker->selectPorts(inputId, outputId, false));
        EXPECT_EQ(worker->status(), "Cannot open Rytm input/output ports");
        EXPECT_EQ(midi->openCount(toRytm), 0);
        EXPECT_FALSE(worker->read(0, device, false));
        EXPECT_FALSE(worker->busy());
        EXPECT_EQ(worker->status(), "Select valid Rytm input and output ports");
    }
    // The same pair again without force is not reopened.
    ASSERT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    EXPECT_EQ(worker->status(), "Rytm input and output open");
    // A marker: opening the ports sets a status of its own, so if this text survives the next
    // call, they were not opened again.
    worker->setStatus("kept");
    EXPECT_TRUE(worker->selectPorts(fromRytm, toRytm, false));
    EXPECT_EQ(worker->status(), "kept");
    EXPECT_TRUE(readSlot(0).ok);
}

} // namespace native_rytm_test
