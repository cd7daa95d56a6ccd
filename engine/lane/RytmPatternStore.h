#pragma once

// A lane's pattern store: the dumps read from the Analog Rytm (native records), the grid drafts,
// the timing library, the undo history, the pattern names, the native port settings and the
// pattern-library discovery; and the lane's Rytm transfer worker, whose results update the store.

#include "engine/lane/PatternDiscovery.h"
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

// Everything runs on the message thread unless a function says otherwise. The maps, the names
// and the native port settings are guarded by the store's lock, so that a host saving the state
// on another thread sees them whole; the discovery run is used on the message thread only.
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
    // on any thread; the others on the message thread.
    struct Lane
    {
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

    // Appends an undo step of the drafts and native records, dropping the oldest beyond 8.
    void rememberPatternEdit();
    // Takes the last undo step back: its drafts and native records replace the store's, the
    // lane's one-bar-rest flag is cleared and the change counted. Gives the step taken back, or
    // nothing when there is none (then nothing changes). The host is not told; the caller does.
    std::optional<PatternSnapshot> undoPatternEdit();
    // Marks the last undo step as the one that added a copied cue, so that taking it back takes
    // the cue out too; nothing without a step.
    void markLastEditWithCopiedCue(ArrangementCue cue);
    // Stores a slot's grid draft as given; an empty or all-'0' text erases it. On the lane's
    // REST slot it clears the lane's one-bar-rest flag.
    void setPatternDraft(int slot, const juce::String& text);
    // The slot's edited (else confirmed) dump with its draft applied. Throws std::runtime_error
    // with a user sentence for a slot never read, or the codec's message.
    NativePattern workingNative(int slot);
    // Gives a slot's native record (made empty when it has none) a local edit not yet written to
    // the device; its confirmed dump stays.
    void setEditedNative(int slot, std::vector<uint8_t> dump);
    // The cycle of a Rytm slot in quarter notes, from the library record, else the native record.
    std::optional<double> patternCycle(int slot);
    // Editor to Rytm: queues the verified write of a slot (0..127) on the Rytm worker with the
    // slot's confirmed dump as the one the device must still hold, its edited dump and its draft
    // (768 '0' without one), read together and queued under the store's lock. False, with
    // nothing queued, when the store holds no record of the slot or the worker refuses the job
    // (its status then says why).
    bool writeRytm(int slot, int device);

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

    // Queues a pattern-library timing read of the slots; the lane editor's timer sends each read.
    void startDiscovery(const std::vector<int>& slots, int device);
    // Ends the run; a reply already on its way may still arrive and is then recorded.
    void cancelDiscovery();
    // Empties the discovery's status line unless a run is active or its reply awaited.
    void clearDiscoveryStatus();
    // The lane editor's 12 Hz discovery step: cancels the run when the host plays, else sends the
    // next queued read when the worker is free; nothing while an audition runs on the lane's port.
    void stepDiscovery();
    // The part of the step before the read is queued: takes the first queued slot and marks its
    // reply awaited. Needs a queued slot.
    int takeDiscoverySlot();
    const PatternDiscovery& discovery() const noexcept { return run; }

    // Counts changes of the store (any thread).
    int revision() const noexcept { return revisionCount.load(); }
    // Counts a change of what the lane keeps beside the store that readers of the store's
    // revision must also see (a BeatStep Pro row's pattern timing).
    void countChange() noexcept { ++revisionCount; }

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

    // The store's lock (re-entrant); the lane's BeatStep Pro velocity height is read and written
    // under it too. Never held while waiting for the worker.
    const juce::CriticalSection& lock() const noexcept { return storeLock; }

    // 768 characters, each '0', '1' or '2'.
    static bool validPatternDraft(const juce::String& text);
    // The timing record of a pattern, marked fresh.
    static LibraryInfo libraryRecordOf(const NativePattern& pattern);

private:
    // The Rytm transfer worker's callbacks.
    bool transportRunning() const noexcept;
    void handleRytmResult(const NativeRytm::Result& result);
    void handleDiscoveryReply(const NativeRytm::Result& result);
    void storeRytmResult(const NativeRytm::Result& result);
    void nameRestSlot(int slot);
    void readDrafts(juce::ValueTree& tree);
    void readNatives(juce::ValueTree& tree);
    void readLibrary(juce::ValueTree& tree);

    const Lane lane;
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
    PatternDiscovery run;
    // Set when the store is restored while a Rytm job runs: that job belongs to the store as it
    // was, and its result must not land in it now.
    bool rytmResultStale = false;
    std::unique_ptr<NativeRytm> rytmWorker;

    // Puts a store into states only a device reaches.
    friend struct test::EngineHooks;
};

} // namespace kestrova::tamberlin
