// The jobs of the BeatStep Pro transfer worker, on its thread: map read, project read, pattern
// read, and the guarded pattern write and drum copy with their backup folders and receipts.

#include "transfer/NativeBsp.h"

#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspPortLease.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspTransferErrors.h"

#include <algorithm>
#include <exception>

namespace kestrova::tamberlin
{
namespace
{

// High-resolution counter in milliseconds that does not follow the wall clock. nextSendMs is
// measured on it too, so send deadlines and elapsed times can be compared directly.
double jobNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The part indexes the table with no range check, so it must be 0, 1 or 2.
std::string slotListKey(int part)
{
    static constexpr const char* keys[] = {"kestrovaBspSeq1Slots", "kestrovaBspSeq2Slots", "kestrovaBspDrumSlots"};
    return keys[part];
}

// One-element array holding the slot number counted from one: pattern 0 gives [1], pattern 15
// gives [16].
juce::var slotList(int pattern)
{
    return juce::Array<juce::var>{juce::var(pattern + 1)};
}

juce::String textOf(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// Whether a backup file holds the text, read back as every project file is read.
bool readsBack(const juce::File& file, const juce::String& text)
{
    // A file that cannot be read counts as a mismatch, so the caller has a single failure to
    // handle.
    try
    {
        return readMccProjectFile(file) == text;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// A new folder for one write's backups: local time and 8 random hexadecimal digits.
juce::File newBackupFolder(const juce::File& parent)
{
    const auto name = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S") + "-" +
                      juce::Uuid().toString().substring(0, 8).toLowerCase();
    const auto folder = parent.getChildFile(name);
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        failBsp("Could not create BSP backup directory");
    return folder;
}

} // namespace

// What must outlive an exception. It is declared outside the try block of runJob, and writePattern
// fills it before each risky step, so the catch block can still say whether the device was touched
// and where the backup is.
struct NativeBsp::JobState
{
    bool partial = false;
    juce::File backupDir;
};

// Runs one job on the worker thread and turns any std::exception into a failed result with a user
// sentence, so the helpers simply throw to end a job.
NativeBsp::Result NativeBsp::runJob(const Job& task)
{
    Result outcome;
    outcome.pattern = task.pattern;
    outcome.part = task.part;
    outcome.map = task.map;
    outcome.copy = task.transfer.has_value();
    const auto start = jobNowMs();
    JobState state;

    try
    {
        // Held from before the first message until the result is ready to publish; released on
        // every way out of this block.
        const ProcessLease portLock(outputId);
        // The later deadline wins. With a settle time of 500 ms at time 1000, a nextSendMs of 1200
        // becomes 1500, while one of 1800 stays.
        nextSendMs = std::max(nextSendMs, jobNowMs() + worker.timing().settleMs);
        // A message left from an earlier job could otherwise be taken as the answer to this job's
        // first request.
        clearQueue();

        if (task.map)
        {
            BspJsonMembers map;
            readSettings(map, true);
            outcome.json = map.jsonText();
            outcome.message = "BSP drum MIDI map ready. Choose the destination slot.";
        }
        else
        {
            // The blocks read from here on must come from the stored project. A map read uses
            // settings only and goes without the recall.
            recallStoredProject();
            if (task.pattern < 0)
            {
                outcome.json = readProject("Reading BSP");
                outcome.readBlocks = bsp::projectBlockCount;
                outcome.message = "BSP Project 1 read directly over USB. Local edits remain unsent.";
            }
            else
            {
                runPatternJob(task, outcome, state);
            }
        }
        outcome.ok = true;
    }
    catch (const std::exception& error)
    {
        outcome.ok = false;
        outcome.json.clear();
        outcome.message = bspUserSentence(error);
        // backupDir is set before partial ever becomes true, so the path is present whenever this
        // sentence is added.
        if (state.partial)
            outcome.message << " Hardware may be partially changed. Recovery backup: "
                            << state.backupDir.getFullPathName();
        // The member outlives the job, so a following job also waits out the pause: a failure at
        // 4000 with 500 ms to settle allows no message before 4500.
        nextSendMs = jobNowMs() + worker.timing().settleMs;
    }

    outcome.partial = state.partial;
    outcome.backupDir = state.backupDir;
    outcome.elapsedMs = jobNowMs() - start;
    return outcome;
}

void NativeBsp::runPatternJob(const Job& task, Result& outcome, JobState& state)
{
    const auto part = bsp::partName(task.part);
    const auto addresses = bsp::patternAddresses(task.part, task.pattern);
    // Both kinds of pattern job start with this read. For a write or copy the snapshot is the
    // state to compare with, the backup, and the starting point for the expected read-back.
    const auto snapshot =
        readBlocks(addresses, (task.readPattern ? "Reading BSP " : "Backing up BSP ") + part + " pattern");
    outcome.readBlocks = static_cast<std::int32_t>(addresses.size());

    if (!task.readPattern)
    {
        writePattern(task, outcome, state, snapshot);
        return;
    }

    auto read = snapshot;
    read.set("device", juce::var("BeatStepPro"));
    read.set("kestrovaBspProject", 1);
    read.set(slotListKey(task.part), slotList(task.pattern));
    // The drum notes are settings and not part of the pattern blocks, so they need their own
    // exchange.
    if (task.part == 2)
        readSettings(read, true);
    const auto text = read.text();
    BspProjectDraft::import(std::string_view(text), "BSP pattern read"); // validates; the draft is not kept
    outcome.json = textOf(text);
    outcome.message = "BSP Project 1, " + part + " pattern " + juce::String(task.pattern + 1) +
                      " read; other slots remain cached or unknown.";
}

// The order is the protection: compare, back up, send, store, recall, verify, write the receipt. A
// failure before the first sendWrite leaves the pattern on the device unchanged.
void NativeBsp::writePattern(const Job& task, Result& outcome, JobState& state, const BspJsonMembers& snapshot)
{
    const auto part = bsp::partName(task.part);
    const auto number = juce::String(task.pattern + 1);
    const bool drum = task.part == 2;
    BspJsonMembers base;
    std::vector<bsp::ProjectWrite> writes;

    if (!task.transfer.has_value())
    {
        // The device must still hold exactly what the draft was imported from, including the
        // blocks that are never written.
        std::optional<BspJsonMembers> source;
        try
        {
            // A source text that cannot be parsed leaves the optional empty and is then refused
            // like a changed destination.
            source = BspJsonMembers::fromProjectText(task.source.toStdString());
        }
        catch (const std::exception&)
        {
        }
        // Each value read must exist in the source and be equal. The has_value test matters
        // because two missing integers would compare as equal empty optionals. Members found only
        // in the source are ignored.
        for (const auto& [key, value] : snapshot.items())
            if (!source.has_value() || !source->integer(key).has_value() ||
                source->integer(key) != snapshot.integer(key))
                failBsp("BSP destination changed since it was read. Read BSP again before sending; local edits are "
                        "retained.");
        // Covers a snapshot without items, where the loop never ran, and guards the dereference
        // below.
        if (!source.has_value())
            failBsp("BSP destination changed since it was read. Read BSP again before sending; local edits are "
                    "retained.");
        // Building on the source keeps its members outside this pattern in the project text that
        // is returned.
        base = std::move(*source);
        writes = task.writes;
    }
    else
    {
        base = snapshot;
        BspJsonMembers map;
        readSettings(map, true);
        const auto* reviewed = task.drumMap.getDynamicObject();
        for (int param = 112; param <= 127; ++param)
        {
            const auto key = bsp::settingKey(param, bsp::drumMapGroup);
            const auto note = reviewed != nullptr ? reviewed->getProperty(juce::Identifier(key)) : juce::var();
            // Without a reviewed map the note is a void var and fails the type test. That test
            // also refuses a note held as the text "36", which the cast would turn into 36.
            if (!(note.isInt() || note.isInt64()) || map.integer(key) != static_cast<int>(note))
                failBsp("BSP drum MIDI map changed. Reopen Copy to review the mapping; nothing was written.");
        }
        base.set("device", juce::var("BeatStepPro"));
        base.set("kestrovaBspProject", 1);
        base.set(slotListKey(2), slotList(task.pattern));
        base.setAll(map);
        const auto baseText = base.text();
        const auto fresh = BspProjectDraft::import(std::string_view(baseText), "Fresh BSP drum backup");
        // The writer may throw to refuse the copy; up to here the device has only been read.
        const auto rewritten = drumPatternWriter(*task.transfer, fresh, task.pattern, task.mapping);
        writes = bsp::patternWrites(fresh, rewritten, task.pattern, false, 2);
    }

    // Backup: the destination as read, read back before anything is sent, and the messages
    // that put the old values back.
    const auto backupText = textOf(snapshot.text());
    const auto folder = newBackupFolder(worker.backupDirectory());
    state.backupDir = folder;
    const auto before = folder.getChildFile(drum ? "Before-drum-pattern.json" : "Before-seq-pattern.json");
    // The plain "\n" line ending and the missing byte order mark keep the file equal to the text
    // it is compared with.
    if (!before.replaceWithText(backupText, false, false, "\n") || !readsBack(before, backupText))
        failBsp("BSP backup could not be verified; nothing was sent");
    juce::MemoryBlock restore;
    for (const auto& write : writes)
        restore.append(write.restore.data(), write.restore.size());
    // With no writes there is nothing to put back, and no restore file is made.
    if (restore.getSize() > 0 &&
        !folder.getChildFile(drum ? "Restore-selected-drum-slot.syx" : "Restore-selected-seq-slot.syx")
             .replaceWithData(restore.getData(), restore.getSize()))
        failBsp("Could not preserve BSP recovery messages");

    const auto k = static_cast<int>(writes.size());
    for (int i = 1; i <= k; ++i)
    {
        setStatus("Sending BSP pattern " + number + " " + juce::String(i) + "/" + juce::String(k));
        // Set before sending, because a block may have reached the device even when sendWrite
        // throws while waiting for its acknowledgement.
        state.partial = true;
        sendWrite(writes[static_cast<std::size_t>(i - 1)].write);
    }
    if (k > 0)
    {
        state.partial = true;
        setStatus("Storing BSP Project 1...");
        storeProject();
    }

    // The expected state is the old snapshot overlaid with the values taken from the messages
    // actually sent. A key that held 0 and was written as 5 must read back as 5, and an unwritten
    // key must keep its old value.
    auto expected = snapshot;
    for (const auto& write : writes)
    {
        const auto parsed = bsp::parseBlockWrite(write.write);
        const auto keys = write.address.keys();
        for (std::size_t i = 0; parsed && i < keys.size(); ++i)
            expected.set(keys[i], parsed->second[i]);
    }

    if (k > 0)
    {
        // Recalling after the Store makes the read-back show what was stored, not just what the
        // device held in its working memory.
        recallStoredProject();
        const auto addresses = bsp::patternVerificationAddresses(task.part, task.pattern, writes);
        const auto verified = readBlocks(addresses, "Verifying stored BSP " + part + " pattern");
        outcome.readBlocks += static_cast<std::int32_t>(addresses.size());
        for (const auto& [key, value] : verified.items())
            if (verified.integer(key) != expected.integer(key))
                failBsp("BSP readback mismatch at " + juce::String(key));
    }

    base.setAll(expected);

    BspJsonMembers receipt;
    receipt.set("project", 1);
    receipt.set("part", task.part);
    receipt.set("slot", task.pattern + 1);
    if (drum)
        receipt.set("drumSlot", task.pattern + 1);
    receipt.set("readBlocks", outcome.readBlocks);
    receipt.set("writeBlocks", k);
    receipt.set(
        "verification",
        juce::var("Changed blocks and all selected-slot metadata after Store/Recall; other slots remain cached"));
    receipt.set("selectedPattern", expected);
    // A failure here fails the job although the data matched. If blocks were sent, the message
    // also names the backup folder.
    if (!folder.getChildFile("Verification.json").replaceWithText(receipt.jsonText(), false, false, "\n"))
        failBsp("Readback matched but verification receipt could not be saved");

    outcome.json = base.jsonText();
    outcome.writeBlocks = k;
    // With k at 0 the backup and receipt still exist, but sent and partial stay false.
    outcome.sent = k > 0;
    outcome.message = "BSP Project 1, " + part + " pattern " + number +
                      (k == 0 ? " already matches; nothing sent." : " stored and verified.");
}

} // namespace kestrova::tamberlin
