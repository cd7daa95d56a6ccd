#pragma once

// What a lane keeps for the BeatStep Pro. Every lane has one: a BeatStep Pro row keeps its own
// part's pattern timing here, and the group's owner row also keeps the group's project draft with
// its undo steps, the last DRUM note map read from the device, the saved draft text it could not
// restore, the USB transfer worker the group uses and the bookkeeping of the transfer it runs.
//
// Threads: the timing, the draft, its undo steps, the map and the restore texts are guarded by the
// object's own lock, so the saved state may read them from a host's saving thread; everything
// else, and every operation not marked otherwise, belongs to the message thread.

#include "engine/timing/TimingTypes.h"
#include "transfer/NativeBsp.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProjectDraft.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

// One undo step of the group's draft: the values the step replaced and, for a step that also
// placed a copied cue, that cue and the part of the lanes that received it.
struct BspDraftUndo
{
    BspProjectDraft::UndoPairs previous;
    int copiedPart = 0;
    ArrangementCue copiedCue;
    bool hasCopiedCue = false;
};

class BspLaneData
{
public:
    // The completion of a transfer: called once with its outcome and the transfer message.
    using Completion = std::function<void(bool, juce::String)>;

    // Starts the worker's thread; its backups go to the default folder.
    BspLaneData();
    // Stops and joins the worker's thread before anything else of the object goes.
    ~BspLaneData();

    // The USB transfer worker; its calls say which thread may make them.
    NativeBsp& transfer() noexcept { return *worker; }
    const NativeBsp& transfer() const noexcept { return *worker; }
    // Ends the worker for good: its thread stops and no result is delivered afterwards.
    void shutdown();

    // The row's pattern timing (any thread).
    BspTimingCache timing() const;
    void replaceTiming(const BspTimingCache& cache);
    // The timing of one freshly read pattern: into a loaded cache only that pattern's timing,
    // keeping the cache's provenance; otherwise the fresh cache as a whole. pattern is 0..15.
    void takePatternTiming(const BspTimingCache& fresh, int pattern);

    // The height of the BeatStep Pro editor's velocity lane in pixels, saved with the row, kept
    // within 30 to 300 (any thread).
    static constexpr int defaultVelocityHeight = 30;
    int velocityHeight() const;
    void setVelocityHeight(int pixels);

    // The group's draft (any thread).
    bool hasDraft() const;
    std::optional<BspProjectDraft> draft() const;
    // A snapshot, read already, merged into the held draft (a fresh import without one); the held
    // draft stays. Throws the merge's error.
    BspProjectDraft mergedWithDraft(BspProjectText&& snapshot, const juce::String& name, int slot) const;
    // Installs a new draft: the map, the undo steps and what a failed restore left go.
    void installDraft(BspProjectDraft draft);
    // Runs function(std::unique_ptr<BspProjectDraft>&, std::vector<BspDraftUndo>&) under the lock,
    // for the edits of the draft and their undo steps; the draft counts as changed.
    template <typename Function> decltype(auto) withDraft(Function&& function)
    {
        const juce::ScopedLock scoped(lock);
        ++draftRevision;
        return function(heldDraft, undoSteps);
    }
    // The draft as the windows read it (any thread): a shared read-only version (null without a
    // draft) and the revision of the draft it holds. The draft is copied only when it changed
    // since the last version was made.
    struct DraftVersion
    {
        std::shared_ptr<const BspProjectDraft> draft;
        std::uint64_t revision = 0;
    };
    DraftVersion draftVersion() const;
    // How many versions were copied so far (any thread; a refresh that finds none changed adds none).
    int draftVersionCopies() const noexcept { return draftCopies.load(); }

    // The DRUM note map (any thread): the last map read from the device, else the note-map
    // members (the settings group 3) of the held draft, else void.
    void setMapSnapshot(const juce::var& map);
    juce::var midiMap() const;

    // The draft's own status line: why the saved draft could not be restored, else the held
    // draft's name and edit state; nothing without either.
    std::optional<juce::String> draftStatus() const;

    // The saved state (any thread). The timing is kept as the JSON text of a loaded cache; the
    // draft as its saved form, or the saved text that could not be restored, unchanged.
    std::optional<juce::String> savedTiming() const;
    // Resets the timing to not loaded, then takes a saved text when it parses; a text that does
    // not leaves it not loaded.
    void restoreTiming(const std::optional<juce::String>& saved);
    std::optional<juce::String> savedDraft() const;
    // Drops the draft, the map, the undo steps and the restore texts, then restores a saved draft
    // text: one that fails keeps the text, to be saved back unchanged, and the failure's message.
    void restoreDraft(const std::optional<juce::String>& saved);

    // The running transfer (message thread): the lane revision and the group output it started
    // from, its completion (a previous one is dropped without being called) and its message.
    void beginTransfer(int laneRevision, const juce::String& output, Completion done);
    bool transferStartedFrom(int laneRevision, const juce::String& output) const;
    // The completion, taken out: it is empty afterwards.
    Completion takeCompletion();
    void dropCompletion();
    juce::String transferMessage() const { return message; }
    void setTransferMessage(const juce::String& text) { message = text; }

    // The values a finished copy replaced in its DRUM slot, as the copy's backup holds them: the
    // result handler keeps them for the copy's completion, which takes them once; the next
    // transfer drops them.
    using SlotValues = std::vector<std::pair<juce::String, int>>;
    void keepCopyBackup(SlotValues values) { copyBackup = std::move(values); }
    std::optional<SlotValues> takeCopyBackup() { return std::exchange(copyBackup, std::nullopt); }
    // Pushes the undo step of a copy installed in the held draft: the backup's values of the
    // draft's keys that the copy changed and, when the copy placed its cue, that cue and the part
    // of the rows that received it. No step, and false, without a draft, when neither a value nor
    // the cue changed, or when the draft refuses a backup value, which its undo could not put
    // back (any thread).
    bool pushCopyUndo(const SlotValues& before, std::optional<ArrangementCue> cue, int part);

    BspLaneData(const BspLaneData&) = delete;
    BspLaneData& operator=(const BspLaneData&) = delete;

private:
    mutable juce::CriticalSection lock; // the timing, draft, undo steps, map, restore texts, height
    BspTimingCache timingCache;
    int velocityPixels = defaultVelocityHeight;
    std::uint64_t draftRevision = 1;
    mutable std::uint64_t publishedRevision = 0;
    mutable std::shared_ptr<const BspProjectDraft> publishedDraft;
    mutable std::atomic<int> draftCopies{0};
    // The saved form of the held draft and what it was made of (the draft's revision and the
    // count of the undo checks of copies, which edit the draft and put it back): a host saves far
    // more often than the draft changes, and a whole project takes a while to serialise.
    struct SavedForm
    {
        std::uint64_t revision = 0;
        std::uint64_t undoChecks = 0;
        juce::String text;
    };
    std::uint64_t undoChecks = 0;
    mutable std::optional<SavedForm> savedForm;
    std::unique_ptr<BspProjectDraft> heldDraft;
    juce::var mapSnapshot;
    std::vector<BspDraftUndo> undoSteps;
    juce::String restoreError;
    juce::String savedText;

    int transferLaneRevision = 0;
    juce::String transferOutput;
    juce::String message;
    Completion done;
    std::optional<SlotValues> copyBackup;

    std::unique_ptr<NativeBsp> worker;
};

} // namespace kestrova::tamberlin
