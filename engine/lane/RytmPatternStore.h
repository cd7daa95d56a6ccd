#pragma once

// A lane's pattern store: the dumps read from the Analog Rytm (native records), the grid drafts,
// the timing library, the undo history, the pattern names, the native port settings and the
// lane's Rytm transfer worker, whose results update the store. The pattern-library discovery is a
// run of its own beside the store (PatternDiscovery.h).

#include "engine/timing/TimingTypes.h"
#include "transfer/NativeRytm.h"
#include "transfer/rytm/NativePattern.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

// Everything runs on the message thread unless a function says otherwise; the Debug build asserts
// it of the writers (the message thread, or a thread holding the message manager's lock). The maps, the names and the
// native port settings are guarded by the store's lock, so that a host saving the state on another thread sees them
// whole: every change that touches more than one of them is one operation here, under one hold of that lock.
class RytmPatternStore
{
public:
    // A Rytm slot's dumps: the one last read from, or verified on, the device, and a local edit
    // not yet written (empty when there is none).
    struct NativeRecord
    {
        std::vector<uint8_t> confirmed;
        std::vector<uint8_t> edited;
    };

    // A slot's timing; fresh when read from the device since the plug-in was loaded and the
    // native port settings last changed.
    struct LibraryInfo
    {
        std::optional<double> cycle;
        int steps = 0;
        int change = 0;
        int speed = 0;
        int mode = 0;
        bool fresh = false;
    };

    // One undo step: the drafts and native records before a change.
    struct PatternSnapshot
    {
        std::map<int, juce::String> drafts;
        std::map<int, NativeRecord> natives;
        ArrangementCue copiedCue;
        bool hasCopiedCue = false;
    };

    // What the store reads and tells of its lane. hostPosition and auditionActive are also
    // called on the Rytm worker's thread and must read only atomics; laneRevision may be called
    // on any thread; the others on the message thread. A worker result goes first to the lane's
    // pattern-library discovery: discoveryAwaitsReply says whether a read of the run is on its
    // way, and discoveryTakesReply hands the run a result, true when it was the reply the run
    // awaited (the run has then taken it and the store does nothing more with it).
    struct Lane
    {
        std::function<bool()> discoveryAwaitsReply;
        std::function<bool(const NativeRytm::Result&)> discoveryTakesReply;
        std::function<double()> hostPosition; // quarter notes, -1 while the host stands
        std::function<bool()> auditionActive; // an audition runs on the lane's hardware port
        std::function<int()> laneRevision;
        std::function<int()> restSlot;
        std::function<void(bool)> setRestIsOneBar;
        std::function<void(const juce::String& category, const juce::String& code)> logActivity;
        std::function<void()> notifyHost; // the plug-in's non-parameter state changed
    };

    explicit RytmPatternStore(Lane lane);
    // Ends the Rytm worker before anything else goes, so its thread and its pending result never
    // meet a member, or a function of the lane, being destroyed.
    ~RytmPatternStore();

    RytmPatternStore(const RytmPatternStore&) = delete;
    RytmPatternStore& operator=(const RytmPatternStore&) = delete;

    // A local pattern edit of a slot: its new dump (the slot's edited dump from now on), its draft
    // and, for a pattern copy, the working pattern it was reviewed against and the cue it adds.
    struct PatternEdit
    {
        int slot = 0;
        std::vector<uint8_t> dump;
        juce::String draft;
        std::optional<std::vector<uint8_t>> reviewedBase; // the working pattern's dump, re-encoded
        std::optional<ArrangementCue> copiedCue;          // taken out again when the step is undone
    };

    // The pattern editor's edit of a slot's grid draft: one undo step of the drafts and native
    // records, then the draft stored as given (an empty or all-'0' text erases it), under one hold
    // of the lock. On the lane's REST slot it clears the lane's one-bar-rest flag. The revision is
    // not counted: the editor that made the change shows it already.
    void editDraft(int slot, const juce::String& text);
    // Stores a slot's grid draft as given, without an undo step; an empty or all-'0' text erases
    // it. On the lane's REST slot it clears the lane's one-bar-rest flag.
    void setPatternDraft(int slot, const juce::String& text);
    // A pattern copy or a Live clip into a slot, as one undo step under one hold of the lock: the
    // step, the edit's dump as the slot's edited dump (its confirmed dump stays; a missing record
    // is made), its draft, then alongside (what the lane changes beside the store, the copied
    // cue), then the change counted. With reviewedBase, first refuses (std::runtime_error, "Rytm
    // draft changed. Review the copy again.") when the slot's working pattern is no longer that
    // dump, and changes nothing. When alongside throws, the step is taken back as
    // undoPatternEdit does and the exception goes on to the caller.
    void applyPatternEdit(PatternEdit edit, const std::function<void()>& alongside = {});
    // Takes the last undo step back: its drafts and native records replace the store's, then
    // alongside runs with the step (still under the lock: the lane takes a copied cue out), the
    // lane's one-bar-rest flag is cleared and the change counted. Gives the step taken back, or
    // nothing when there is none (then nothing changes). The host is not told; the caller does.
    std::optional<PatternSnapshot> undoPatternEdit(const std::function<void(const PatternSnapshot&)>& alongside = {});
    // The slot's edited (else confirmed) dump with its draft applied. Throws std::runtime_error
    // with a user sentence for a slot never read, or the codec's message.
    NativePattern workingNative(int slot);
    // The cycle of a Rytm slot in quarter notes, from the library record, else the native record.
    std::optional<double> patternCycle(int slot);
    // Editor to Rytm: queues the verified write of a slot (0..127) on the Rytm worker with the
    // slot's confirmed dump as the one the device must still hold, its edited dump and its draft
    // (768 '0' without one), read together and queued under the store's lock. False, with
    // nothing queued, when the store holds no record of the slot or the worker refuses the job
    // (its status then says why).
    bool writeRytm(int slot, int device);

    // How a write of a backup began.
    enum class BackupWrite
    {
        queued,
        notRead,        // the store holds no record of the slot; nothing was queued
        refusedByWorker // the worker's status says why
    };
    // Restore backup: queues the verified write of a backup's pattern into its slot, with the
    // slot's confirmed dump as the one the device must still hold and the backup's own draft,
    // read and queued under the store's lock. The store's drafts and records stay until the
    // worker's result comes back.
    BackupWrite restoreBackup(int slot, int device, const NativePattern& backup);

    // What the slot's stored pattern is to an audition, which plays only what the device holds.
    enum class StoredPattern
    {
        notRead,  // no record of the slot
        unsent,   // the working pattern differs from the confirmed dump
        unusable, // a dump or the draft does not decode
        asSent    // the working pattern is the confirmed one
    };
    // Compares the slot's working pattern with its confirmed dump under one hold of the lock.
    StoredPattern storedPattern(int slot);
    // The pattern names as JSON text, as the arranger edits them and the saved state keeps them.
    juce::String patternNames() const;
    void setPatternNames(const juce::String& json);

    // Copies of the store's contents, taken under its lock (any thread).
    std::map<int, juce::String> patternDrafts() const;
    std::map<int, NativeRecord> nativePatterns() const;
    std::map<int, LibraryInfo> patternLibrary() const;
    std::vector<PatternSnapshot> patternUndo() const;
    // How many undo steps are kept, without copying them (any thread).
    std::size_t patternUndoCount() const;
    // What the windows read of the store, as one shared read-only version: the drafts, native
    // records, timing library and names, and the revision of the contents they were copied at.
    struct PatternData
    {
        std::map<int, juce::String> drafts;
        std::map<int, NativeRecord> natives;
        std::map<int, LibraryInfo> library;
        juce::String names;
        std::uint64_t revision = 0;
    };
    // The current version (any thread): a new one is copied only when the contents changed since
    // the last version was made; otherwise the same version comes back and nothing is copied.
    std::shared_ptr<const PatternData> patternData() const;
    // The bytes of drafts, dumps, names and timing copied into versions so far (any thread).
    std::size_t patternDataBytesCopied() const noexcept { return copiedBytes.load(); }

    // True while the store holds a draft, a native record or at least one pattern name (any
    // thread).
    bool holdsPatternData() const;

    // The Rytm's native ports and device id as {"input", "output", "device"} (any thread).
    juce::var nativeSettings() const;
    // Changed settings mark every library record as not fresh.
    void saveNativeSettings(const juce::String& input, const juce::String& output, int device);

    // The pattern-library discovery's record of a slot's timing: replaces the slot's library
    // record and counts the change.
    void recordTiming(int slot, const LibraryInfo& record);

    // Counts changes of the store (any thread).
    int revision() const noexcept { return revisionCount.load(); }

    // The lane's Analog Rytm transfer worker (its calls say which thread may make them).
    NativeRytm& rytmTransfer() noexcept { return *rytmWorker; }
    const NativeRytm& rytmTransfer() const noexcept { return *rytmWorker; }

    // The store's part of the lane's saved state: the "patternNames" and "nativePortSettings"
    // properties, then the "PatternDrafts", "NativePatterns" and "PatternLibrary" children in
    // place of any children of those names. Any thread the host saves on.
    void save(juce::ValueTree& tree) const;
    // Reads and removes the store's part of a saved lane state, replacing the whole store and
    // clearing the undo history; damaged entries are skipped. A Rytm job running now belongs to
    // the store as it was: its result is not stored.
    void restore(juce::ValueTree& tree);

    // 768 characters, each '0', '1' or '2'.
    static bool validPatternDraft(const juce::String& text);
    // The timing record of a pattern, marked fresh.
    static LibraryInfo libraryRecordOf(const NativePattern& pattern);

private:
    // Appends an undo step of the drafts and native records, dropping the oldest beyond 8.
    void rememberPatternEdit();
    // Gives a slot's native record (made empty when it has none) a local edit not yet written to
    // the device; its confirmed dump stays.
    void setEditedNative(int slot, std::vector<uint8_t> dump);
    // The bodies of setPatternDraft and undoPatternEdit, for the operations that include them.
    void storeDraft(int slot, const juce::String& text);
    std::optional<PatternSnapshot> takeBackLastEdit(const std::function<void(const PatternSnapshot&)>& alongside);
    // The restore's writers, which the host may call on a thread of its own.
    void storeNativeSettings(const juce::String& input, const juce::String& output, int device);
    void storeNames(const juce::String& json);

    // The Rytm transfer worker's callbacks.
    bool transportRunning() const noexcept;
    void handleRytmResult(const NativeRytm::Result& result);
    void storeRytmResult(const NativeRytm::Result& result);
    void nameRestSlot(int slot);
    void readDrafts(juce::ValueTree& tree);
    void readNatives(juce::ValueTree& tree);
    void readLibrary(juce::ValueTree& tree);

    const Lane lane;
    // Re-entrant: an operation's lane callbacks may read the store. Never held while waiting for
    // the worker.
    juce::CriticalSection storeLock;
    std::map<int, juce::String> drafts;
    juce::String names;
    std::map<int, LibraryInfo> library;
    std::map<int, NativeRecord> natives;
    std::vector<PatternSnapshot> undo;
    juce::String nativeInputId;
    juce::String nativeOutputId;
    int nativeDevice = 0;
    // Cycle lengths worked out from native records, for the store and lane revisions they were
    // worked out for.
    std::map<int, std::optional<double>> cycleCache;
    int cycleCacheStoreRevision = -1;
    int cycleCacheLaneRevision = -1;
    std::atomic<int> revisionCount{0};
    // Counts every change of the drafts, natives, library and names (under the store's lock), and
    // the version the windows were last handed.
    std::uint64_t contentRevision = 0;
    mutable std::shared_ptr<const PatternData> published;
    mutable std::uint64_t publishedRevision = 0;
    mutable std::atomic<std::size_t> copiedBytes{0};
    // Set when the store is restored while a Rytm job runs: that job belongs to the store as it
    // was, and its result must not land in it now.
    bool rytmResultStale = false;
    std::unique_ptr<NativeRytm> rytmWorker;

    // Puts a store into states only a device reaches.
    friend struct test::EngineHooks;
};

} // namespace kestrova::tamberlin
