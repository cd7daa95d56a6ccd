/*
 * Runs whole transfer jobs of the worker against a simulated device over in-process MIDI and
 * checks four things: the result the caller gets, the messages the device heard, the values it
 * ends up with and the files left on disk. An accepted call only starts a job; its result arrives
 * later through onResult on the message thread, so a test has to pump the message loop before it
 * can look at it. The simulator is shared by the jobs of a test, so faults are usually set, and
 * the transcript cleared, between the preparing read and the job under test. Calls and draft keys
 * count patterns, tracks and steps from 0, while user messages and the device's own addresses
 * count from 1.
 */
#include "transfer/NativeBsp.h"

#include "tests/sim/BspSimulator.h"
#include "tests/support/BspProjectFixture.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/ErrorText.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/MessageLoop.h"
#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspPortLease.h"
#include "transfer/bsp/BspProjectDraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <stdexcept>

namespace native_bsp_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

using Kind = BspSimulator::Kind;
using Faults = BspSimulator::Faults;

// These sentences are compared in full, so a change of wording in the worker has to be made here
// too.
const std::string destinationChanged =
    "BSP destination changed since it was read. Read BSP again before sending; local edits are retained.";
const std::string cancelled = "BSP transfer cancelled; playback must remain stopped";
const std::string busyElsewhere = "BSP is busy in another Kestrova process";
// Follows the failure sentence once a block has gone out, and is itself followed by the full path
// of the backup folder. Tests that compare the whole message append that path themselves.
const juce::String partialSuffix = " Hardware may be partially changed. Recovery backup: ";

// The result of the load is ignored, so a file that is missing or cannot be read gives an empty
// vector. Callers notice it by the number of messages they then find.
std::vector<std::uint8_t> contentsOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return {data, data + block.getSize()};
}

// The System Exclusive messages of a .syx file.
std::vector<std::vector<std::uint8_t>> messagesOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> current;
    for (const auto byte : bytes)
    {
        current.push_back(byte);
        // 0xF7 ends a System Exclusive message and cannot occur inside one, since data bytes stay
        // below 0x80. The exchange hands over the collected bytes and leaves an empty vector for
        // the next message: F0 01 F7 F0 02 F7 gives two messages of three bytes.
        if (byte == 0xF7)
            messages.push_back(std::exchange(current, {}));
    }
    // Bytes after the last 0xF7 would be a cut-off message. They fail the test here and are not
    // part of the returned list.
    EXPECT_TRUE(current.empty()) << "the file ends with a whole message";
    return messages;
}

BspJsonMembers membersOf(const juce::String& text)
{
    return BspJsonMembers::fromProjectText(text.toStdString());
}

// Looks at direct subfolders only, so the files inside a backup folder do not change the count. A
// folder that does not exist yet gives an empty list, which is how a test sees that no backup was
// made.
juce::StringArray childFolders(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& child : folder.findChildFiles(juce::File::findDirectories, false, "*"))
        names.add(child.getFileName());
    return names;
}

// A worker with its output open on a simulated BeatStep Pro (a second one of the same port
// name stands by), its backups in a fresh temporary folder and its results collected on the
// message thread.
class NativeBspThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both devices' ports must exist before the worker looks for an output. Only the first
        // device gets a simulator here; the second is just a set of ports until a test puts one on
        // it.
        ports.declare(midi.midi());
        otherPorts.declare(midi.midi());
        // The random name keeps test processes that run at the same time out of each other's
        // backups.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("native-bsp-test-" + juce::Uuid().toString());
        ASSERT_TRUE(root.createDirectory().wasOk());
        backups = root.getChildFile("backups");
        simulator = std::make_unique<BspSimulator>(midi.midi(), ports);
        worker = makeWorker();
        ASSERT_TRUE(worker->selectOutput(ports.output)) << worker->status();
    }

    // The worker goes first, so its thread has ended before the simulated device disappears and
    // before the folder it may write backups to is deleted. The lock files lie outside that folder
    // and outlive the jobs, so they are removed by hand.
    void TearDown() override
    {
        worker.reset();
        simulator.reset();
        root.deleteRecursively();
        for (const auto* device : {&ports, &otherPorts})
            juce::File(ProcessLease::lockPath(device->output)).deleteFile();
    }

    // The handler captures the fixture, so a worker made here must not outlive it. A test that
    // assigns the return value to the worker field gets a new worker with no output open and no
    // transport callback, and has to select the output again.
    std::unique_ptr<NativeBsp> makeWorker(NativeBsp::Timing timing = quickBspTiming())
    {
        auto made = std::make_unique<NativeBsp>(backups);
        made->setTiming(timing);
        made->onResult = [this](NativeBsp::Result result) { results.push_back(std::move(result)); };
        return made;
    }

    // The next result; fails the test when none comes in time.
    NativeBsp::Result nextResult(int timeoutMs = 10000)
    {
        // Results are kept in arrival order and handed out one by one. With two taken, the third
        // is awaited; if it is already there the wait ends at once. After a timeout the count
        // stays as it is, so a late result would be returned by the next call.
        const auto wanted = taken + 1;
        if (!pumpUntil([&] { return results.size() >= wanted; }, timeoutMs))
        {
            ADD_FAILURE() << "no result within " << timeoutMs << " ms; status: " << worker->status();
            return {};
        }
        // Holds only while no handler has queued another job. Tests whose handler does so wait on
        // the results vector instead.
        EXPECT_FALSE(worker->busy()) << "busy is cleared once the result is delivered";
        return results[taken++];
    }

    // Takes the pattern first and the part second, like the worker's read, whereas draftOf and the
    // key helpers take the part first. Both are plain ints, so swapped arguments compile. A
    // refused read fails the first check and then also waits out the timeout.
    NativeBsp::Result readPattern(int pattern, int part)
    {
        EXPECT_TRUE(worker->read(pattern, part)) << worker->status();
        return nextResult();
    }

    // Step states of 1 read as "on" and are always written as 127, so a draft holding one has a
    // changed block without any edit; these tests start from a pattern that holds none.
    void withoutStepStatesOfOne(int part, int pattern)
    {
        // Has to run before the draft is read, because the draft takes its values from that read.
        // Parameter 105 holds the step states, and a key the device lacks simply compares unequal
        // to 1.
        for (const auto& address : bsp::patternAddresses(part, pattern))
            if (address.param == 105)
                for (const auto& key : address.keys())
                    if (simulator->storedValue(key) == 1)
                        simulator->setValue(key, 127);
    }

    // The draft of a pattern read of the device as it is now.
    BspProjectDraft draftOf(int part, int pattern)
    {
        const auto read = readPattern(pattern, part);
        EXPECT_TRUE(read.ok) << read.message;
        return BspProjectDraft::import(read.json, "read");
    }

    // A changed value for a key of the draft.
    static int changed(const BspProjectDraft& draft, const juce::String& key, int low, int high)
    {
        const auto value = *draft.value(key.toStdString());
        return value < high ? value + 1 : low;
    }

    // Counts since the transcript was last cleared, not since the last job. A test that reads a
    // draft first therefore clears the transcript before it counts the write's messages.
    int heard(Kind kind) const { return simulator->count(kind); }

    // Members are destroyed in reverse order, so the MIDI system declared first outlives the
    // simulator and the worker that use it.
    ScopedInProcessMidi midi;
    BspPorts ports = uniqueBspPorts("bsp-1");
    BspPorts otherPorts = uniqueBspPorts("bsp-2");
    juce::File root, backups;
    std::unique_ptr<BspSimulator> simulator;
    std::unique_ptr<NativeBsp> worker;
    std::vector<NativeBsp::Result> results;
    std::size_t taken = 0;
    // Atomic, so the transport callback may be asked from the worker's thread while the test
    // changes the value on the message thread.
    std::atomic<bool> hostPlays{false};
};

} // namespace

// The device identity, not the port name, decides which input belongs to an output. Both devices
// offer the same main port names, so pairing by name alone could pick the wrong one.
TEST_F(NativeBspThreads, PairsTheMainOutputWithTheInputOfItsOwnDevice)
{
    EXPECT_EQ(worker->status(), "BSP connected");
    EXPECT_EQ(worker->connectedInput(), ports.input) << "not the same-named input of the other device";
    EXPECT_TRUE(worker->selectOutput(ports.output)) << "the open output again";
    EXPECT_EQ(midi->openCount(ports.output), 1) << "nothing was reopened";

    EXPECT_TRUE(worker->selectOutput(otherPorts.output));
    EXPECT_EQ(worker->connectedInput(), otherPorts.input);
    EXPECT_EQ(midi->openCount(ports.output), 0) << "the first output was closed";

    // Three outputs that must be refused for different reasons: an editor port whose name differs
    // in case, a main port on a device without any input, and a port of another name on a device
    // that does have a main input.
    midi->addOutput("mixed-editor", "arturia beatsteppro EDITOR", "bsp-1");
    midi->addOutput("lonely", "Arturia BeatStepPro", "bsp-3");
    midi->addOutput("other-name", "Arturia KeyStep", "bsp-1");
    struct Case
    {
        juce::String output;
        juce::String status;
    };
    const std::vector<Case> refusals{
        {ports.editorOutput, "Select the BSP main USB MIDI output in lane Setup"},
        {"mixed-editor", "Select the BSP main USB MIDI output in lane Setup"},
        {"other-name", "Select the BSP main USB MIDI output in lane Setup"},
        {"no-such-port", "Select the BSP main USB MIDI output in lane Setup"},
        {"", "Select the BSP main USB MIDI output in lane Setup"},
        {"lonely", "Cannot pair BSP main input/output on the same physical device"},
    };
    for (const auto& c : refusals)
    {
        SCOPED_TRACE(c.output);
        // Opens the good output before each refusal. Without it the checks for an empty connection
        // and a closed port would pass merely because nothing had been open.
        ASSERT_TRUE(worker->selectOutput(ports.output));
        EXPECT_FALSE(worker->selectOutput(c.output));
        EXPECT_EQ(worker->status(), c.status);
        EXPECT_EQ(worker->connectedOutput(), "") << "a failed choice leaves the worker disconnected";
        EXPECT_EQ(midi->openCount(ports.output), 0);
        // With nothing connected even valid arguments are refused, and this refusal does replace
        // the status.
        EXPECT_FALSE(worker->read(0, 0));
        EXPECT_EQ(worker->status(), "Stop playback and select BSP USB MIDI output");
    }

    // Comes last because it spoils the good device for the rest of the test: two inputs of one
    // name on one device leave no way to tell which is the right one, so the worker refuses
    // instead of choosing.
    midi->addInput("second-input", ports.name, "bsp-1");
    EXPECT_FALSE(worker->selectOutput(ports.output));
    EXPECT_EQ(worker->status(), "BSP input pairing is ambiguous");
}

TEST_F(NativeBspThreads, MapReadReturnsTheDrumNoteMapWithoutRecall)
{
    ASSERT_TRUE(worker->readMap());
    EXPECT_EQ(worker->status(), "Preparing BSP transfer...");
    const auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.map);
    // Part 2 is the drum part, the one whose notes the map describes.
    EXPECT_EQ(result.part, 2);
    EXPECT_EQ(result.readBlocks, 0);
    EXPECT_EQ(result.message, "BSP drum MIDI map ready. Choose the destination slot.");
    EXPECT_EQ(worker->status(), result.message);
    const auto map = membersOf(result.json);
    ASSERT_EQ(map.size(), 48u);
    for (int param = 80; param < 128; ++param)
        EXPECT_EQ(map.integer(std::to_string(param) + "_3"), simulator->workingValue(std::to_string(param) + "_3"));
    EXPECT_EQ(heard(Kind::recall), 0);
    EXPECT_EQ(heard(Kind::settingsRequest), 1);
}

// The worker's thread runs for its jobs only: none with the ports open and no job, none once the
// last result is in. Jobs queued from onResult, while the thread of the job before is ending,
// each get a thread that runs them.
TEST_F(NativeBspThreads, TheWorkerThreadRunsOnlyWhileItHasAJob)
{
    EXPECT_FALSE(worker->workerRunning()) << "no job yet";
    ASSERT_TRUE(worker->readMap());
    EXPECT_TRUE(worker->workerRunning());
    EXPECT_TRUE(nextResult().ok);
    EXPECT_TRUE(pumpUntil([&] { return !worker->workerRunning(); })) << "the thread ends without a next job";

    constexpr std::size_t chained = 4;
    worker->onResult = [this](NativeBsp::Result result)
    {
        results.push_back(std::move(result));
        // The first result is already in the vector. The call below brings the second, and the
        // handler queues again at sizes 2, 3 and 4 but not at 5, so three of the four further jobs
        // start inside the handler while the previous job's thread is still finishing.
        if (results.size() < 1 + chained)
            worker->readMap();
    };
    ASSERT_TRUE(worker->readMap());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 1 + chained; }, 20000)) << worker->status();
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_TRUE(results[i].ok) << i << ": " << results[i].message;
    EXPECT_TRUE(pumpUntil([&] { return !worker->workerRunning(); }));
    EXPECT_FALSE(worker->busy());
    // One settings request per map read: five in all. A job that was accepted but never run, or
    // run twice, would show up here.
    EXPECT_EQ(heard(Kind::settingsRequest), static_cast<int>(1 + chained));
}

// A drum read brings 266 blocks where a sequencer read brings 25, and adds the 48 map members. The
// transcript is cleared for each case, because the counts below would otherwise add up over both.
TEST_F(NativeBspThreads, PatternReadsReturnThePatternWithItsSlotList)
{
    struct Case
    {
        int part, pattern;
        std::size_t blocks;
        std::string slotList;
        bool drumMap;
    };
    for (const auto& c :
         {Case{1, 2, 25, "kestrovaBspSeq2Slots", false}, Case{2, 15, 266, "kestrovaBspDrumSlots", true}})
    {
        SCOPED_TRACE(c.part);
        simulator->clearTranscript();
        const auto result = readPattern(c.pattern, c.part);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.readBlocks, static_cast<int>(c.blocks));
        EXPECT_EQ(result.message, "BSP Project 1, " + bsp::partName(c.part) + " pattern " +
                                      juce::String(c.pattern + 1) + " read; other slots remain cached or unknown.");
        const auto transcript = simulator->transcript();
        ASSERT_FALSE(transcript.empty());
        EXPECT_EQ(transcript.front().kind, Kind::recall) << "the stored project is recalled first";
        EXPECT_EQ(heard(Kind::blockRead), static_cast<int>(c.blocks));

        const auto json = membersOf(result.json);
        // Counts the pattern's values so that the place of the markers can be worked out. The
        // three markers start at this index, and the third is the slot list, counted from 1:
        // pattern 2 gives "[3]".
        std::size_t valueCount = 0;
        for (const auto& address : bsp::patternAddresses(c.part, c.pattern))
            for (const auto& key : address.keys())
            {
                ++valueCount;
                EXPECT_EQ(json.integer(key), simulator->workingValue(key)) << key;
            }
        EXPECT_EQ(json.items()[valueCount].first, "device") << "the markers follow the values";
        EXPECT_EQ(juce::String(json.items()[valueCount + 2].second), "[" + juce::String(c.pattern + 1) + "]");
        EXPECT_TRUE(json.contains(c.slotList));
        EXPECT_EQ(json.contains("112_3"), c.drumMap);
        // The exact size rules out values of other patterns: a pattern read must not claim slots
        // it did not fetch.
        EXPECT_EQ(json.size(), valueCount + 3 + (c.drumMap ? 48u : 0u));
        const auto draft = BspProjectDraft::import(result.json, "read");
        EXPECT_TRUE(draft.hasPattern(c.part, c.pattern));
    }
}

// A project text has a fixed member order: two markers, eight groups of 48 settings, the extra
// settings with suffix 90, then the block values in address order. The expected list is built that
// way and compared index by index.
TEST_F(NativeBspThreads, ProjectReadHoldsEverySettingAndBlockInOrder)
{
    // The device keeps the job's first message until the status is read: the worker's next
    // status comes only after its answer.
    simulator->holdAnswers(true);
    ASSERT_TRUE(worker->read(-1, 0));
    EXPECT_EQ(worker->status(), "Reading BSP patterns...");
    simulator->holdAnswers(false);
    // Thousands of blocks, each a request and an answer, need far more than the default timeout.
    const auto result = nextResult(120000);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.readBlocks, 5104);
    EXPECT_EQ(result.message, "BSP Project 1 read directly over USB. Local edits remain unsent.");

    std::vector<std::string> expected{"device", "kestrovaBspProject"};
    for (int group = 1; group <= 8; ++group)
        for (int param = 80; param < 128; ++param)
            expected.push_back(std::to_string(param) + "_" + std::to_string(group));
    for (const auto param : bsp::extraSettingParams)
        expected.push_back(std::to_string(param) + "_90");
    for (const auto& address : bsp::projectAddresses())
        for (const auto& key : address.keys())
            expected.push_back(key);

    const auto json = membersOf(result.json);
    ASSERT_EQ(json.size(), expected.size());
    const auto device = simulator->working();
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // Stops at the first difference. One missing member shifts all that follow, and going on
        // would report thousands of failures for one cause.
        ASSERT_EQ(json.items()[i].first, expected[i]) << i;
        // The first two members are markers, for which the device has no value to compare.
        if (i >= 2)
        {
            ASSERT_EQ(json.integer(expected[i]), device.at(expected[i])) << expected[i];
        }
    }
    EXPECT_FALSE(result.json.containsChar('\n')) << "one line";
    EXPECT_EQ(heard(Kind::recall), 1);
    EXPECT_EQ(heard(Kind::settingsRequest), 8);
    EXPECT_EQ(heard(Kind::extraSettingRequest), 6);
    EXPECT_EQ(heard(Kind::blockRead), 5104);
}

TEST_F(NativeBspThreads, RealPacingKeepsTenMillisecondsBetweenMessagesAndSettlesAfterRecall)
{
    // Default timing instead of the quick one of the other tests, since the pauses themselves are
    // under test. The output is selected before the clock is read, so the measured time holds
    // nothing but the job.
    worker = makeWorker(NativeBsp::Timing{});
    ASSERT_TRUE(worker->selectOutput(ports.output));
    const auto accepted = juce::Time::getMillisecondCounterHiRes();
    const auto result = readPattern(0, 0);
    ASSERT_TRUE(result.ok) << result.message;

    const auto transcript = simulator->transcript();
    // One Recall and 25 block reads. The checks below index into this list, so a wrong size has to
    // end the test here.
    ASSERT_EQ(transcript.size(), 26u);
    EXPECT_EQ(transcript[0].kind, Kind::recall);
    EXPECT_GE(transcript[0].timeMs - accepted, 500.0) << "the first message waits for the settle time";
    EXPECT_GE(transcript[1].timeMs - transcript[0].timeMs, 500.0) << "a pause after Recall";
    // Starts at 2 because the gap after the Recall was checked above with its longer limit. That
    // leaves 24 gaps of at least 10 ms, and with both waits of 500 ms the job takes 1240 ms or
    // more, as the last check expects.
    for (std::size_t i = 2; i < transcript.size(); ++i)
        EXPECT_GE(transcript[i].timeMs - transcript[i - 1].timeMs, 10.0) << i;
    EXPECT_GE(result.elapsedMs, 1000.0 + 24 * 10.0);
}

// Follows one changed value through the whole write: pattern read, backup, one block sent, Store,
// Recall, read-back, receipt and merged text.
TEST_F(NativeBspThreads, DrumWriteBacksUpSendsTheChangedBlockStoresAndVerifies)
{
    constexpr int part = 2, pattern = 4;
    withoutStepStatesOfOne(part, pattern);
    auto draft = draftOf(part, pattern);
    const auto velocityKey = BspProjectDraft::key(part, 106, pattern, 1, 4); // track 2, step 5
    const auto newVelocity = changed(draft, velocityKey, 1, 127);
    ASSERT_FALSE(draft.edit(velocityKey, newVelocity).empty());
    // Taken after the draft was read and before the write, so it is the state that the backup must
    // hold.
    const auto before = simulator->working();
    simulator->clearTranscript();

    simulator->holdAnswers(true);
    ASSERT_TRUE(worker->write(pattern, draft, part));
    EXPECT_EQ(worker->status(), "Backing up BSP before sending pattern 5...");
    simulator->holdAnswers(false);
    const auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.sent);
    // This flag tells that the device was written to, not that the write failed; a finished write
    // sets it as well. Whether the job succeeded is told by ok alone.
    EXPECT_TRUE(result.partial) << "a block went out";
    EXPECT_EQ(result.message, "BSP Project 1, DRUM pattern 5 stored and verified.");
    // 266 blocks are read before the write. The 11 after the Store are the changed block and the
    // slot's metadata, which is cheaper than reading the pattern a second time.
    EXPECT_EQ(result.readBlocks, 266 + 11);
    EXPECT_EQ(result.writeBlocks, 1);

    std::vector<Kind> kinds;
    for (const auto& entry : simulator->transcript())
        if (kinds.empty() || kinds.back() != entry.kind || entry.kind != Kind::blockRead)
            kinds.push_back(entry.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::recall, Kind::blockRead, Kind::blockWrite, Kind::store, Kind::recall,
                                        Kind::blockRead}));
    EXPECT_EQ(heard(Kind::blockRead), 266 + 11);
    EXPECT_EQ(simulator->storedValue(velocityKey.toStdString()), newVelocity);

    // The backup folder: the values the device held, the message that restores them, the receipt.
    ASSERT_TRUE(result.backupDir.isDirectory());
    EXPECT_EQ(result.backupDir.getParentDirectory(), backups);
    // Two groups of digits and eight hexadecimal digits. Another test makes two backups in quick
    // succession and needs them to land in different folders.
    EXPECT_TRUE(
        std::regex_match(result.backupDir.getFileName().toStdString(), std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{8}")))
        << result.backupDir.getFileName();
    const auto beforeText = result.backupDir.getChildFile("Before-drum-pattern.json").loadFileAsString();
    EXPECT_FALSE(beforeText.containsAnyOf("\r\n"));
    const auto backedUp = membersOf(beforeText);
    std::size_t patternValues = 0;
    for (const auto& address : bsp::patternAddresses(part, pattern))
        patternValues += address.keys().size();
    // Equal size, together with the lookup of each key below, shows that the backup holds the
    // pattern completely and nothing else.
    ASSERT_EQ(backedUp.size(), patternValues);
    for (const auto& [key, value] : backedUp.items())
        EXPECT_EQ(backedUp.integer(key), before.at(key)) << key;
    const auto restore = messagesOf(contentsOf(result.backupDir.getChildFile("Restore-selected-drum-slot.syx")));
    ASSERT_EQ(restore.size(), 1u);
    const auto restored = bsp::parseBlockWrite(restore.front());
    ASSERT_TRUE(restored.has_value());
    // The device's address counts from 1, so pattern 4 and track 1 of the draft key become 5 and
    // 2. The block starts at step 1, which puts step 5 at index 4 of its values, where the old
    // velocity must be.
    EXPECT_EQ(restored->first, (bsp::ProjectAddress{26, 106, 5, 2, 1, 16}));
    EXPECT_EQ(restored->second[4], before.at(velocityKey.toStdString()));

    const auto receipt = juce::JSON::parse(result.backupDir.getChildFile("Verification.json").loadFileAsString());
    auto* fields = receipt.getDynamicObject();
    ASSERT_NE(fields, nullptr);
    juce::StringArray names;
    for (const auto& property : fields->getProperties())
        names.add(property.name.toString());
    // The joined names pin the order of the members as well as their presence. "drumSlot" appears
    // for the drum part only; the sequencer test checks that it is absent.
    EXPECT_EQ(names.joinIntoString(","),
              "project,part,slot,drumSlot,readBlocks,writeBlocks,verification,selectedPattern");
    EXPECT_EQ(static_cast<int>(receipt["slot"]), 5);
    EXPECT_EQ(static_cast<int>(receipt["readBlocks"]), 277);
    EXPECT_EQ(static_cast<int>(receipt["writeBlocks"]), 1);
    EXPECT_EQ(receipt["verification"].toString(),
              "Changed blocks and all selected-slot metadata after Store/Recall; other slots remain cached");
    EXPECT_EQ(static_cast<int>(receipt["selectedPattern"][juce::Identifier(velocityKey)]), newVelocity);

    // The result's project text is the draft's with the new values, ready to import.
    const auto merged = BspProjectDraft::import(result.json, "after write");
    // The new value has become the base value of the imported text, so no edit is left over.
    // Otherwise the next write would send the same block again.
    EXPECT_EQ(merged.value(velocityKey.toStdString()), newVelocity);
    EXPECT_TRUE(merged.edits().empty());
}

// Two writes of the same draft: the first has nothing to send, the second only a new pattern
// length. The first leaves the device as it was, so the draft's base values still match when the
// second compares them.
TEST_F(NativeBspThreads, WritesWithoutChangesOrOfThePatternLengthSendOnlyWhatChanged)
{
    constexpr int pattern = 2;
    withoutStepStatesOfOne(0, pattern);
    auto draft = draftOf(0, pattern);
    simulator->clearTranscript();

    ASSERT_TRUE(worker->write(pattern, draft, 0));
    auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.sent);
    EXPECT_FALSE(result.partial);
    EXPECT_EQ(result.message, "BSP Project 1, SEQ 1 pattern 3 already matches; nothing sent.");
    EXPECT_EQ(result.writeBlocks, 0);
    EXPECT_EQ(heard(Kind::blockWrite) + heard(Kind::store), 0);
    EXPECT_EQ(heard(Kind::recall), 1) << "no second Recall";
    // The backup is made before it is known to be needed, so even a write that sends nothing
    // leaves a folder with the old values and a receipt. The restore file would have no messages
    // and is left out.
    EXPECT_TRUE(result.backupDir.getChildFile("Before-seq-pattern.json").existsAsFile());
    EXPECT_FALSE(result.backupDir.getChildFile("Restore-selected-seq-slot.syx").exists()) << "no restore bytes";
    const auto receipt = juce::JSON::parse(result.backupDir.getChildFile("Verification.json").loadFileAsString());
    EXPECT_EQ(static_cast<int>(receipt["writeBlocks"]), 0);
    EXPECT_FALSE(receipt.getDynamicObject()->hasProperty("drumSlot"));

    // -1 stands for a coordinate that the parameter lacks. The length belongs to the whole
    // pattern, so it has neither track nor step; a sequencer step value has a step but no track.
    const auto lengthKey = BspProjectDraft::key(0, 99, pattern, -1, -1);
    draft.edit(lengthKey, changed(draft, lengthKey, 1, 64));
    simulator->clearTranscript();
    ASSERT_TRUE(worker->write(pattern, draft, 0));
    result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.readBlocks, 25 + 9);
    EXPECT_EQ(result.writeBlocks, 1);
    EXPECT_EQ(heard(Kind::blockWrite), 1);
    EXPECT_EQ(simulator->storedValue(lengthKey.toStdString()), draft.value(lengthKey.toStdString()));
    EXPECT_EQ(childFolders(backups).size(), 2) << "two writes, two folders, even within one second";
}

// The write compares the device's whole pattern with the values the draft was read with, not just
// the block about to be sent. Someone may have changed another block in the meantime, and a write
// on top of that would mix two versions of the pattern.
TEST_F(NativeBspThreads, ADestinationChangedSinceTheReadIsRefusedBeforeAnyBackupOrWrite)
{
    constexpr int pattern = 6;
    struct Case
    {
        const char* name;
        std::string key;
    };
    const std::vector<Case> cases{
        {"a written block", bspKey({26, 106, pattern + 1, 3, 9})},
        {"a block that is never written", bspKey({26, 102, pattern + 1})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Read anew for each case, so the change left by the case before is part of the base and
        // does not cause the refusal. Step states of 1 may stay, since nothing gets as far as
        // being sent.
        auto draft = draftOf(2, pattern);
        const auto key = BspProjectDraft::key(2, 107, pattern, 0, 0);
        draft.edit(key, changed(draft, key, 0, 100));
        // Changes the device behind the draft's back. The remainder keeps the value a valid data
        // byte and still different from the old one: 41 becomes 42 and 99 becomes 0.
        simulator->setStoredValue(c.key, (*simulator->storedValue(c.key) + 1) % 100);
        simulator->clearTranscript();

        ASSERT_TRUE(worker->write(pattern, draft, 2));
        const auto result = nextResult();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message.toStdString(), destinationChanged);
        EXPECT_FALSE(result.partial);
        EXPECT_EQ(result.backupDir, juce::File());
        EXPECT_TRUE(childFolders(backups).isEmpty()) << "no backup folder";
        EXPECT_EQ(heard(Kind::blockWrite) + heard(Kind::store), 0) << "nothing written";
    }
}

TEST_F(NativeBspThreads, AWriteThatFailsHalfWayNamesItsBackupAndTheRestoreFileBringsTheOldValuesBack)
{
    constexpr int part = 2, pattern = 9;
    withoutStepStatesOfOne(part, pattern);
    auto draft = draftOf(part, pattern);
    // One edit on each of four tracks changes four blocks, because a block holds the values of a
    // single track. The failure can then fall between them.
    for (int track = 0; track < 4; ++track)
    {
        const auto key = BspProjectDraft::key(part, 106, pattern, track, 0);
        draft.edit(key, changed(draft, key, 1, 127));
    }
    const auto before = simulator->working();
    Faults faults;
    faults.unacknowledgedAfterWrites = 2; // the third block is stored and never acknowledged
    simulator->setFaults(faults);

    ASSERT_TRUE(worker->write(pattern, draft, part));
    const auto result = nextResult();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.partial);
    ASSERT_TRUE(result.backupDir.isDirectory());
    EXPECT_EQ(result.message, "BSP did not acknowledge the write; hardware may be partially changed" + partialSuffix +
                                  result.backupDir.getFullPathName());
    EXPECT_EQ(worker->status(), result.message);
    // Two acknowledged writes and the one left without an answer. The fourth block is not sent,
    // and there is no Store, so the half-written pattern is not made permanent.
    EXPECT_EQ(heard(Kind::blockWrite), 3);
    EXPECT_EQ(heard(Kind::store), 0);
    EXPECT_NE(simulator->working(), before) << "the device holds some of the new blocks";
    EXPECT_FALSE(result.backupDir.getChildFile("Verification.json").exists());

    const auto restore = messagesOf(contentsOf(result.backupDir.getChildFile("Restore-selected-drum-slot.syx")));
    // The restore file is complete before the first block goes out. It therefore covers the fourth
    // block too, which was never reached; sending that one back changes nothing.
    ASSERT_EQ(restore.size(), 4u) << "every changed block, in write order";
    auto port = MidiPorts::openOutput(ports.output);
    ASSERT_NE(port, nullptr);
    // Sends the file as any MIDI program could, without the worker, so the backup is shown to be
    // usable by itself.
    for (const auto& message : restore)
        port->sendNow(juce::MidiMessage(message.data(), static_cast<int>(message.size())));
    // The messages are handled after the send returns, so the values may be compared only when the
    // simulator has worked them off.
    ASSERT_TRUE(simulator->waitUntilIdle());
    EXPECT_EQ(simulator->working(), before) << "the old values exactly";
}

// Here the writes are acknowledged and the Store goes through, so only the read-back can reveal
// that the device kept its old value. The message names the draft key of the first value that
// differs.
TEST_F(NativeBspThreads, AWriteThatDoesNotStickFailsItsReadBackAfterTheStore)
{
    constexpr int pattern = 1;
    withoutStepStatesOfOne(1, pattern);
    auto draft = draftOf(1, pattern);
    const auto key = BspProjectDraft::key(1, 104, pattern, -1, 20);
    draft.edit(key, changed(draft, key, 0, 127));
    Faults faults;
    faults.writesDoNotStick = true;
    simulator->setFaults(faults);

    ASSERT_TRUE(worker->write(pattern, draft, 1));
    const auto result = nextResult();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.partial);
    EXPECT_EQ(result.message, "BSP readback mismatch at " + key + partialSuffix + result.backupDir.getFullPathName());
    EXPECT_EQ(heard(Kind::store), 1);
    EXPECT_FALSE(result.backupDir.getChildFile("Verification.json").exists());
}

// A failed read gives one fixed sentence, no project text and no partial flag, however much was
// fetched before the fault. The lambdas each build a set of faults with a single one switched on.
TEST_F(NativeBspThreads, DeviceFailuresEndTheJobWithTheirSentence)
{
    const auto silentAfter = [](int reads)
    {
        // The number is how many reads are still answered. After three answers the fourth request,
        // 16_99_1, stays silent, and that is the address the message names.
        Faults f;
        f.silentAfterReads = reads;
        return f;
    };
    const auto highByte = []
    {
        Faults f;
        // The very first reply is spoiled, so the message names the first address, 16_96_1. A byte
        // of 0x80 is no MIDI data byte; the reply is not accepted, and the request ends as if none
        // had come.
        f.highByteAfterReads = 0;
        return f;
    };
    const auto oversize = []
    {
        Faults f;
        f.oversizeAfterReads = 2;
        return f;
    };
    const auto settings = [](BspSimulator::SettingsFault fault)
    {
        Faults f;
        // Group 3 holds the drum note map, so the fault is met by a map read and by a drum pattern
        // read, but not by a sequencer pattern read.
        f.settingsGroup = 3;
        f.settings = fault;
        return f;
    };
    const auto silentGroups = []
    {
        Faults f;
        f.silentSettings = true;
        return f;
    };
    const auto silentExtras = []
    {
        Faults f;
        f.silentExtraSettings = true;
        return f;
    };
    enum Job
    {
        seqRead,
        mapRead,
        drumRead,
        projectRead
    };
    struct Case
    {
        const char* name;
        Faults faults;
        Job job;
        std::string message;
    };
    const std::vector<Case> cases{
        {"no reply", silentAfter(3), seqRead,
         "BSP did not reply to 16_99_1. Close MCC, check USB, then Read BSP again."},
        {"a value byte of 0x80", highByte(), seqRead,
         "BSP did not reply to 16_96_1. Close MCC, check USB, then Read BSP again."},
        {"an oversize message", oversize(), seqRead, "BSP reply queue overflow; transfer stopped"},
        {"47 parameters", settings(BspSimulator::SettingsFault::missingParameter), mapRead,
         "Incomplete BSP settings read; no hardware write performed"},
        {"a repeated parameter", settings(BspSimulator::SettingsFault::repeatedParameter), mapRead,
         "Invalid BSP settings reply"},
        {"a settings byte of 0x80", settings(BspSimulator::SettingsFault::highDataByte), drumRead,
         "Invalid BSP settings reply"},
        {"no settings group", silentGroups(), mapRead, "Incomplete BSP settings read; no hardware write performed"},
        {"no extra setting", silentExtras(), projectRead, "Incomplete BSP project settings read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's faults as a whole, so they do not pile up.
        simulator->setFaults(c.faults);
        const bool accepted = c.job == mapRead    ? worker->readMap()
                              : c.job == seqRead  ? worker->read(0, 0)
                              : c.job == drumRead ? worker->read(0, 2)
                                                  : worker->read(-1, 0);
        ASSERT_TRUE(accepted);
        const auto result = nextResult();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message.toStdString(), c.message);
        EXPECT_FALSE(result.partial);
        // No text at all rather than the part already read, so a caller cannot import half a
        // pattern by mistake.
        EXPECT_TRUE(result.json.isEmpty());
        EXPECT_EQ(worker->status(), result.message);
    }

    simulator->setFaults({});
    EXPECT_TRUE(readPattern(0, 0).ok) << "nothing is retried, and the next job runs afresh";
}

TEST_F(NativeBspThreads, WriteAcknowledgementsMustBeExact)
{
    // Takes a pointer to the field to set, so the three faults share one body. Zero writes are
    // acknowledged properly first, which makes the first block's answer the bad one: missing, too
    // short or too long.
    const auto after = [](int BspSimulator::Faults::*field)
    {
        Faults f;
        f.*field = 0;
        return f;
    };
    for (const auto& faults : {after(&Faults::unacknowledgedAfterWrites), after(&Faults::shortAckAfterWrites),
                               after(&Faults::longAckAfterWrites)})
    {
        constexpr int pattern = 11;
        withoutStepStatesOfOne(0, pattern);
        auto draft = draftOf(0, pattern);
        const auto key = BspProjectDraft::key(0, 97, pattern, -1, -1);
        // Cycles through 0, 1 and 2, so the block differs from the device in each round even if an
        // earlier round's write was kept.
        draft.edit(key, (*draft.value(key.toStdString()) + 1) % 3);
        // Set after the draft was read and cleared at the end of the round, so the preparing reads
        // run undisturbed.
        simulator->setFaults(faults);
        ASSERT_TRUE(worker->write(pattern, draft, 0));
        const auto result = nextResult();
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.startsWith("BSP did not acknowledge the write; hardware may be partially changed" +
                                              partialSuffix))
            << result.message;
        simulator->setFaults({});
    }
}

TEST_F(NativeBspThreads, AFloodOfRepliesDuringThePauseAfterRecallOverflowsTheQueue)
{
    // The simulator delivers the whole flood before the Recall's send returns, so it fills the
    // queue while the worker reads nothing, on a loaded machine too.
    Faults faults;
    faults.floodOnRecall = 200;
    simulator->setFaults(faults);
    const auto result = readPattern(0, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "BSP reply queue overflow; transfer stopped");
    // The overflow is noticed before the first block is requested. Going on would risk taking one
    // of the flood's replies for the answer to a request.
    EXPECT_EQ(heard(Kind::blockRead), 0);
}

// The worker listens for Start and Stop even between jobs and remembers that the device plays. A
// job asked for in that state is accepted and then ends as cancelled, until a Stop has been seen.
TEST_F(NativeBspThreads, MidiStartOnTheDeviceCancelsJobsUntilStop)
{
    Faults faults;
    faults.startAfterMessages = 5;
    simulator->setFaults(faults);
    auto result = readPattern(0, 2);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), cancelled);
    // The device starts after five messages. The limit leaves room for a few already on their way,
    // yet is far below the 266 reads of a full drum pattern.
    EXPECT_LT(heard(Kind::blockRead), 10);

    result = readPattern(1, 0);
    EXPECT_EQ(result.message.toStdString(), cancelled) << "the device still plays";

    simulator->pressStop();
    // Makes sure the Stop has reached the worker before the next job is asked for; otherwise that
    // job could still be cancelled by the remembered Start.
    midi->waitUntilDelivered();
    result = readPattern(1, 0);
    EXPECT_TRUE(result.ok) << result.message;
}

// What the worker remembers about playback belongs to the connected device. If it survived a
// change of output, no Stop from the new device would be due and its jobs would be cancelled for
// no reason.
TEST_F(NativeBspThreads, AStartSeenOnTheOldDeviceDoesNotBlockJobsOnTheNewOne)
{
    // The fixture leaves the second device without a simulator, so its reads would go unanswered
    // without this one.
    BspSimulator other(midi.midi(), otherPorts, 2);
    simulator->pressStart();
    midi->waitUntilDelivered();
    auto result = readPattern(0, 0);
    EXPECT_EQ(result.message.toStdString(), cancelled) << "the connected device plays";

    ASSERT_TRUE(worker->selectOutput(otherPorts.output));
    result = readPattern(0, 0);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(other.count(Kind::blockRead), 25);
}

TEST_F(NativeBspThreads, TheCallerAndTheHostTransportCancelAJob)
{
    auto timing = quickBspTiming();
    timing.settleMs = 200.0; // a job's first message waits this long
    worker = makeWorker(timing);
    ASSERT_TRUE(worker->selectOutput(ports.output));
    ASSERT_TRUE(worker->read(-1, 0));
    // Waits until the job is well under way, so the cancel hits the middle of a read and not its
    // settle time.
    ASSERT_TRUE(pumpUntil([&] { return heard(Kind::blockRead) > 50; }, 20000));
    worker->cancel();
    auto result = nextResult();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), cancelled);
    EXPECT_LT(heard(Kind::blockRead), 5104);

    worker->transportRunning = [&] { return hostPlays.load(); };
    // With the host playing, both entry points refuse at once, each with its own sentence, and no
    // job starts. The same callback is also asked during a job, as the next read shows.
    hostPlays = true;
    EXPECT_FALSE(worker->read(0, 0));
    EXPECT_EQ(worker->status(), "Stop playback and select BSP USB MIDI output");
    EXPECT_FALSE(worker->readMap());
    EXPECT_EQ(worker->status(), "Stop playback and connect BSP before copying");
    hostPlays = false;
    // The count from the cancelled read is above 20 already. Without clearing it, the wait below
    // would end before the new job had sent anything.
    simulator->clearTranscript();
    ASSERT_TRUE(worker->read(-1, 0));
    ASSERT_TRUE(pumpUntil([&] { return heard(Kind::blockRead) > 20; }, 20000));
    hostPlays = true;
    result = nextResult();
    EXPECT_EQ(result.message.toStdString(), cancelled);

    // Cancelled before the thread took it: the job starts and stops at its first message. The
    // first message waits an hour, so the cancel comes first on a loaded machine too.
    timing.settleMs = 3600000.0;
    // The new worker has no transport callback, so hostPlays may stay true. The result must come
    // within the ordinary timeout, which shows that a cancel also ends the hour's wait.
    worker = makeWorker(timing);
    ASSERT_TRUE(worker->selectOutput(ports.output));
    simulator->clearTranscript();
    ASSERT_TRUE(worker->read(3, 1));
    worker->cancel();
    result = nextResult();
    EXPECT_EQ(result.message.toStdString(), cancelled);
    EXPECT_TRUE(simulator->transcript().empty());
}

// The handler is where a caller naturally starts the next job, so the worker must already count as
// idle when it runs. Were busy cleared afterwards, that call would be refused.
TEST_F(NativeBspThreads, BusyIsClearedBeforeTheResultSoTheHandlerMayQueueTheNextJob)
{
    std::vector<bool> busyInHandler, queued;
    worker->onResult = [&](NativeBsp::Result result)
    {
        busyInHandler.push_back(worker->busy());
        // Queues on the first result only. The vector serves as both the recorded answer and the
        // flag; without the test each result would start another job without end.
        if (queued.empty())
            queued.push_back(worker->read(1, 0));
        results.push_back(std::move(result));
    };
    // Keeps the first job waiting for its first answer, so the two calls below surely meet a busy
    // worker.
    simulator->holdAnswers(true);
    ASSERT_TRUE(worker->read(0, 0));
    EXPECT_FALSE(worker->read(0, 1)) << "one job at a time";
    EXPECT_FALSE(worker->readMap());
    EXPECT_EQ(worker->status(), "Reading BSP patterns...") << "a busy refusal leaves the status";
    simulator->holdAnswers(false);
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[0].ok && results[1].ok);
    EXPECT_EQ(results[1].pattern, 1) << "the job the handler queued";
    EXPECT_EQ(busyInHandler, (std::vector<bool>{false, false}));
    EXPECT_EQ(queued, std::vector<bool>{true});
}

// Both ways of stopping must end the thread before they return, and must drop a result that is
// still to come: its handler may refer to an owner that is being destroyed.
TEST_F(NativeBspThreads, DeletingOrShuttingDownTheWorkerMidJobReturnsPromptlyAndDeliversNothing)
{
    for (const bool deleteIt : {true, false})
    {
        SCOPED_TRACE(deleteIt ? "delete" : "shutdown");
        worker = makeWorker();
        ASSERT_TRUE(worker->selectOutput(ports.output));
        simulator->clearTranscript();
        const auto before = results.size();
        ASSERT_TRUE(worker->read(-1, 0));
        ASSERT_TRUE(pumpUntil([&] { return heard(Kind::blockRead) > 20; }, 20000));
        if (deleteIt)
            worker.reset();
        else
            worker->shutdown();
        EXPECT_LT(heard(Kind::blockRead), bsp::projectBlockCount) << "the read stopped where it was";
        // A result that had been posted would be delivered by this pump. Only after it does an
        // unchanged count prove that none was.
        ASSERT_TRUE(pumpPostedMessages());
        EXPECT_EQ(results.size(), before) << "no result is delivered";
        if (!deleteIt)
        {
            EXPECT_FALSE(worker->read(0, 0)) << "the input is closed";
            worker.reset();
        }
    }
}

// An invalid pattern is refused by an exception out of the copy call itself, before a job exists.
// That is why busy is checked instead of waiting for a result.
TEST_F(NativeBspThreads, ACopyConvertsThePatternIntoTheDrumSlotAndRefusesAnInvalidOneBeforeAnything)
{
    constexpr int slot = 5;
    ASSERT_TRUE(worker->readMap());
    const auto mapResult = nextResult();
    ASSERT_TRUE(mapResult.ok);
    const auto reviewedMap = juce::JSON::parse(mapResult.json);

    auto invalid = twoKicks();
    invalid.length = 0.0;
    EXPECT_EQ(errorOf([&] { worker->copy(slot, invalid, {0}, reviewedMap); }),
              "Use a pattern of up to 128 quarter notes.");
    EXPECT_FALSE(worker->busy());

    // The worker's own converter: the kicks land on steps 1 and 5 of DRUM track 1, 1/16 grid.
    ASSERT_TRUE(worker->copy(slot, twoKicks(), {0}, reviewedMap));
    const auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "BSP Project 1, DRUM pattern 6 stored and verified.");
    // A step state of 0 is off. The steps in between are checked as well, since a converter with
    // the wrong grid could hit steps 1 and 5 and still leave extra notes.
    EXPECT_NE(simulator->storedValue(bspKey({26, 105, 6, 1, 1})), 0);
    EXPECT_NE(simulator->storedValue(bspKey({26, 105, 6, 1, 5})), 0);
    for (const int step : {2, 3, 4, 6, 9})
        EXPECT_EQ(simulator->storedValue(bspKey({26, 105, 6, 1, step})), 0) << "step " << step;
}

// Puts the test's own converter in place of the worker's, to see what the worker hands it and that
// the draft it returns is what gets written.
TEST_F(NativeBspThreads, ACopyChecksTheReviewedMapWritesTheConvertedPatternAndVerifies)
{
    constexpr int slot = 3;
    withoutStepStatesOfOne(2, slot);
    ASSERT_TRUE(worker->readMap());
    const auto mapResult = nextResult();
    ASSERT_TRUE(mapResult.ok);
    const auto reviewedMap = juce::JSON::parse(mapResult.json);

    std::vector<int> seenMapping;
    worker->drumPatternWriter =
        [&](const TransferPattern& pattern, const BspProjectDraft& base, int target, const std::vector<int>& mapping)
    {
        seenMapping = mapping;
        auto rewritten = base;
        // Two notes, so steps 0 and 4 are switched on, and step 1 is switched off explicitly. On
        // the device these are steps 1, 5 and 2, as checked below. The base draft is const, so a
        // copy is edited.
        for (int step = 0; step < static_cast<int>(pattern.notes.size()); ++step)
            rewritten.edit(BspProjectDraft::key(2, 105, target, 0, step * 4), 127);
        rewritten.edit(BspProjectDraft::key(2, 105, target, 0, 1), 0);
        return rewritten;
    };
    const auto pattern = twoKicks();

    ASSERT_TRUE(worker->copy(slot, pattern, {0}, reviewedMap));
    const auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.copy);
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(seenMapping, std::vector<int>{0});
    EXPECT_EQ(result.message, "BSP Project 1, DRUM pattern 4 stored and verified.");
    EXPECT_EQ(simulator->storedValue(bspKey({26, 105, 4, 1, 1})), 127);
    EXPECT_EQ(simulator->storedValue(bspKey({26, 105, 4, 1, 5})), 127);
    EXPECT_EQ(simulator->storedValue(bspKey({26, 105, 4, 1, 2})), 0);
    const auto json = membersOf(result.json);
    // The 48 map members close the text, so the slot list just before them is at size minus 49.
    // Slot 3 appears there as 4.
    EXPECT_EQ(json.items()[json.size() - 49].second, "[4]");
    EXPECT_EQ(json.integer("112_3"), simulator->storedValue("112_3"));
    EXPECT_TRUE(BspProjectDraft::import(result.json, "copy").hasPattern(2, slot));

    // A reviewed map that no longer matches, or holds a note as text, writes nothing.
    auto* map = reviewedMap.getDynamicObject();
    // First the same number as text, then a number one higher. Both must be refused, so the
    // comparison looks at the type of a note and not only at how it reads.
    for (const auto& note : {juce::var(juce::String(static_cast<int>(map->getProperty("120_3")))),
                             juce::var(static_cast<int>(map->getProperty("120_3")) + 1)})
    {
        // Parsed afresh each time, so a change does not carry over to the next round or into the
        // map the notes are taken from.
        auto changedMap = juce::JSON::parse(mapResult.json);
        changedMap.getDynamicObject()->setProperty("120_3", note);
        const auto folders = childFolders(backups).size();
        simulator->clearTranscript();
        // Accepted at first: whether the map still holds can be told only after the job has read
        // it from the device. The refusal therefore comes as a result, before a backup folder is
        // made.
        ASSERT_TRUE(worker->copy(slot, pattern, {0}, changedMap));
        const auto refused = nextResult();
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message,
                  "BSP drum MIDI map changed. Reopen Copy to review the mapping; nothing was written.");
        EXPECT_EQ(heard(Kind::blockWrite), 0);
        EXPECT_EQ(childFolders(backups).size(), folders);
    }
}

// Two kinds of exception leave the converter. A lookup that fails throws std::out_of_range, whose
// text means nothing to a user and is replaced by a general sentence; a std::runtime_error carries
// a sentence meant for the user and is passed on.
TEST_F(NativeBspThreads, NoStandardLibraryTextReachesTheUser)
{
    worker->drumPatternWriter = [](const TransferPattern&, const BspProjectDraft& base, int, const std::vector<int>&)
    {
        (void)base.values().at("no such key");
        return base;
    };
    ASSERT_TRUE(worker->readMap());
    const auto map = juce::JSON::parse(nextResult().json);
    ASSERT_TRUE(worker->copy(0, twoKicks(), {}, map));
    const auto result = nextResult();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "BSP transfer stopped by an internal error. Read BSP again before sending.");

    // The worker's own sentence still reaches the user unchanged.
    worker->drumPatternWriter = [](const TransferPattern&, const BspProjectDraft&, int,
                                   const std::vector<int>&) -> BspProjectDraft
    { throw std::runtime_error("Map at least one source track before copying."); };
    ASSERT_TRUE(worker->copy(0, twoKicks(), {}, map));
    EXPECT_EQ(nextResult().message, "Map at least one source track before copying.");

    NativeBsp withoutWriter(backups);
    withoutWriter.drumPatternWriter = nullptr;
    EXPECT_FALSE(withoutWriter.copy(0, twoKicks(), {}, map)) << "nothing to convert the copy with";
}

// Patterns run from 0 to 15, with -1 for the whole project in a read, and parts from 0 to 2. Calls
// outside these ranges, or with a draft that lacks the pattern for that part, return false and
// leave the status as it was.
TEST_F(NativeBspThreads, EntryPointsRefuseBadArgumentsWithoutTouchingTheStatus)
{
    const auto draft = BspProjectDraft::import(juce::String(oneLineText(bspPatternSnapshot(1, 4))), "snapshot");
    EXPECT_FALSE(worker->read(16, 0));
    EXPECT_FALSE(worker->read(-2, 0));
    EXPECT_FALSE(worker->read(0, 3));
    EXPECT_FALSE(worker->write(16, draft, 1));
    EXPECT_FALSE(worker->write(3, draft, 1)) << "the draft does not hold that pattern";
    EXPECT_FALSE(worker->write(4, draft, 0));
    EXPECT_FALSE(worker->copy(16, TransferPattern{}, {}, {}));
    EXPECT_EQ(worker->status(), "BSP connected");
    EXPECT_FALSE(worker->busy());
}

TEST_F(NativeBspThreads, AnotherProcessHoldingTheLockRefusesJobsUntilItLetsGo)
{
    const auto lockPath = ProcessLease::lockPath(ports.output);
    const auto release = root.getChildFile("release");
    juce::ChildProcess holder;
    // The helper program takes the lock and keeps it until the release file appears. That file
    // lies in the test's folder, so it is cleaned up with it.
    ASSERT_TRUE(
        holder.start(juce::StringArray{QUILLMARCH_LOCK_HOLDER_PATH, "hold", lockPath, release.getFullPathName()}));
    juce::String said;
    char byte = 0;
    // Reads one byte at a time up to the line end. Waiting for the output as a whole would last
    // until the helper exits, and by then the lock would be free. If the helper dies early the
    // loop ends and the next check fails.
    while (!said.contains("\n") && holder.readProcessOutput(&byte, 1) == 1)
        said += juce::String::charToString(static_cast<juce::juce_wchar>(byte));
    ASSERT_EQ(said.trim(), "locked");

    // The read is accepted and fails as a job, because the lock is taken by the job and not by the
    // call or by opening the port.
    auto result = readPattern(0, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), busyElsewhere);
    EXPECT_TRUE(simulator->transcript().empty()) << "nothing was sent";

    ASSERT_TRUE(release.create());
    // Waits for the process to end, so the lock is surely free before the second read tries for
    // it.
    ASSERT_TRUE(holder.waitForProcessToFinish(10000));
    result = readPattern(0, 0);
    EXPECT_TRUE(result.ok) << result.message;
}

TEST_F(NativeBspThreads, AJobHoldsTheLockAgainstOtherProcessesAndWorkersAndReleasesItWhenItEnds)
{
    const auto lockPath = ProcessLease::lockPath(ports.output);
    // Asks from a separate process, which is the case the lock is for. It takes the lock only for
    // a moment, so a "free" answer does not get in the way of the next job.
    const auto tryLock = [&]
    {
        juce::ChildProcess probe;
        if (!probe.start(juce::StringArray{QUILLMARCH_LOCK_HOLDER_PATH, "try", lockPath}))
            return juce::String("not started");
        return probe.readAllProcessOutput().trim();
    };
    EXPECT_EQ(tryLock(), "free");

    auto timing = quickBspTiming();
    // Long enough for the helper process and the second worker to run while the job still waits.
    // With the quick timing the job could time out and let go of the lock first.
    timing.replyTimeoutMs = 20000.0;
    worker = makeWorker(timing);
    ASSERT_TRUE(worker->selectOutput(ports.output));
    Faults faults;
    faults.silentAfterReads = 0; // the job waits for a reply that never comes
    simulator->setFaults(faults);
    ASSERT_TRUE(worker->read(0, 0));
    ASSERT_TRUE(pumpUntil([&] { return heard(Kind::blockRead) == 1; }));
    EXPECT_EQ(tryLock(), "busy");

    std::optional<NativeBsp::Result> secondResult;
    // Has its own handler, so its result does not get into the fixture's list and nextResult still
    // returns the first worker's.
    auto second = std::make_unique<NativeBsp>(backups);
    second->setTiming(quickBspTiming());
    second->onResult = [&](NativeBsp::Result r) { secondResult = std::move(r); };
    ASSERT_TRUE(second->selectOutput(ports.output));
    ASSERT_TRUE(second->read(1, 0));
    ASSERT_TRUE(pumpUntil([&] { return secondResult.has_value(); }));
    EXPECT_EQ(secondResult->message.toStdString(), busyElsewhere) << "a second worker of this process";

    worker->cancel();
    const auto result = nextResult();
    EXPECT_EQ(result.message.toStdString(), cancelled);
    EXPECT_EQ(tryLock(), "free") << "released when the job failed";
    // Being locked and existing are separate matters: the file stays behind, empty, while the lock
    // on it is free again.
    EXPECT_TRUE(juce::File(lockPath).existsAsFile());
    EXPECT_EQ(juce::File(lockPath).getSize(), 0);
}

// The lock file's name contains the part of the output name after "usb ". Text with dots or
// slashes there could lead to a path elsewhere, so no path is given for it, and a job without a
// lock path ends as if the device were busy.
TEST_F(NativeBspThreads, AnOutputWhoseLockKeyCouldLeaveTmpIsRefusedBeforeAnyFileIsOpened)
{
    int device = 0;
    for (const auto* key : {"..", ".", "a/b", "../../etc/x"})
    {
        SCOPED_TRACE(key);
        BspPorts odd;
        odd.output = juce::String("usb ") + key;
        odd.input = odd.output + " in";
        odd.editorOutput = odd.output + " editor out";
        odd.editorInput = odd.output + " editor in";
        // A fresh device name per round, since the ports of earlier rounds stay declared and a
        // shared name could confuse the pairing.
        odd.device = "odd-" + juce::String(++device);
        odd.declare(midi.midi());
        BspSimulator oddDevice(midi.midi(), odd, 3);
        // Opening the port succeeds; the refusal comes only when a job asks for its lock.
        ASSERT_TRUE(worker->selectOutput(odd.output)) << worker->status();
        EXPECT_EQ(ProcessLease::lockPath(odd.output), "");
        const auto result = readPattern(0, 0);
        EXPECT_EQ(result.message.toStdString(), busyElsewhere);
        EXPECT_TRUE(oddDevice.transcript().empty()) << "nothing was sent";
        EXPECT_FALSE(juce::File("/tmp/kestrova-rigworks-midi-" + juce::String(key) + ".lock").exists());
    }
}

// Here the draft comes from a project file and not from a read, so step states of 1 are still in
// it and count as changes when written.
TEST_F(NativeBspThreads, AWriteFromAnMccProjectKeepsItsOtherMembersAndSendsStepStatesOfOneAs127)
{
    constexpr int part = 0, pattern = 7;
    // The simulator holds the fixture's project of seed 1, as does this MCC file of it.
    auto draft = BspProjectDraft::import(std::string_view(mccText(fullBspMembers(1))), "song.beatsteppro");
    // Collected before the write, because afterwards the device holds 127 in their place and they
    // could no longer be told apart.
    std::vector<std::string> onesAsStored;
    for (const auto& address : bsp::patternAddresses(part, pattern))
        if (address.param == 105)
            for (const auto& key : address.keys())
                if (simulator->storedValue(key) == 1)
                    onesAsStored.push_back(key);
    ASSERT_FALSE(onesAsStored.empty()) << "the fixture holds step states of 1";
    const auto gateKey = BspProjectDraft::key(part, 107, pattern, -1, 40);
    draft.edit(gateKey, changed(draft, gateKey, 0, 100));

    ASSERT_TRUE(worker->write(pattern, draft, part));
    const auto result = nextResult();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "BSP Project 1, SEQ 1 pattern 8 stored and verified.");
    // At least one block with step states of 1 and the block with the edited gate. The exact
    // number depends on how the fixture's ones are spread over the blocks.
    EXPECT_GE(result.writeBlocks, 2);
    for (const auto& key : onesAsStored)
        EXPECT_EQ(simulator->storedValue(key), 127) << key;
    EXPECT_EQ(simulator->storedValue(gateKey.toStdString()), draft.value(gateKey.toStdString()));

    const auto after = membersOf(result.json);
    EXPECT_FALSE(result.json.containsAnyOf("\r\n\t")) << "the whole project on one line";
    EXPECT_EQ(after.items()[1].first, "projectName") << "the members keep their order";
    // A member the worker does not use is kept as its source text. The label holds a comma and
    // closing brackets inside a string, which would end the member too early if brackets were
    // counted without regard to quotes.
    EXPECT_EQ(after.items()[2].second, R"({"zoom": [1, 2, 3], "label": "a, } ] b"})");
    EXPECT_EQ(after.integer(onesAsStored.front()), 127);
    const auto reimported = BspProjectDraft::import(result.json, "after write");
    // An equal number of values after the round trip shows that writing one pattern dropped none
    // of the other patterns and added nothing.
    EXPECT_EQ(reimported.values().size(), draft.values().size());
}

} // namespace native_bsp_test
