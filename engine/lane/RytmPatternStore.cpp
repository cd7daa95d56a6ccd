/*
 * Keeps a lane's pattern data by slot: step drafts, device dumps with their edits, timing records
 * and names, all guarded by storeLock. Edits take an undo snapshot before they change the maps,
 * and results from the transfer worker are decoded and stored as a new confirmed dump, draft and
 * timing together. contentRevision marks the shared copy handed out by patternData as outdated,
 * while revisionCount does the same for the cached cycles. Methods call each other with the lock
 * held, which works because it is re-entrant. save writes the maps as child trees, and restore
 * takes them out again, checking each record by itself.
 */
#include "engine/lane/RytmPatternStore.h"

#include "engine/lane/LaneSupport.h"
#include "platform/Base64Text.h"
#include "platform/Json.h"
#include "platform/SlotLabel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Each undo step copies the whole draft and dump maps, so this depth also bounds the memory that
// undo takes.
constexpr size_t undoDepth = 8;
constexpr const char* transferCategory = "Rytm transfer";

const juce::Identifier draftsType{"PatternDrafts"};
const juce::Identifier draftType{"Draft"};
const juce::Identifier nativesType{"NativePatterns"};
const juce::Identifier nativeType{"Native"};
const juce::Identifier libraryType{"PatternLibrary"};
const juce::Identifier libraryPatternType{"Pattern"};
// Upper bound for a restored cycle; readLibrary skips a whole record whose cycle lies above it.
constexpr double longestCycle = 131070.0;

// A number as the saved state holds it, by the saved state's one rule; an absent property reads
// as 0.
std::optional<double> numberIn(const juce::var& value)
{
    // An absent property therefore passes wherever 0 is in range; a caller for which absence
    // matters has to test hasProperty first.
    if (value.isVoid())
        return 0.0;
    return lane_support::savedNumber(value);
}

std::optional<int> wholeNumberIn(const juce::var& value, int low, int high)
{
    const auto number = numberIn(value);
    // 127.0 passes as 127, while 12.5, NaN and values outside the range give nothing. The range is
    // tested before the cast because converting a double that does not fit an int is undefined.
    if (!number || !std::isfinite(*number) || *number != std::floor(*number) || *number < low || *number > high)
        return std::nullopt;
    return static_cast<int>(*number);
}

// A double as the shortest text that reads back to the same value; the framework's own form
// keeps only 16 significant digits, so a cycle such as 32/3 would come back changed.
juce::String exactText(double value)
{
    char text[32];
    // to_chars writes no terminating zero, so the text's length comes from the returned end
    // pointer.
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    return error == std::errc() ? juce::String(text, static_cast<size_t>(end - text)) : juce::String(value);
}

// The pattern of a saved dump, when it decodes and holds the slot's pattern number.
std::optional<NativePattern> patternOfSlot(const std::vector<uint8_t>& dump, int slot)
{
    try
    {
        auto pattern = NativePattern::decode(dump);
        if (pattern.header[9] != slot)
            return std::nullopt;
        return pattern;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

void removeChildren(juce::ValueTree& tree, const juce::Identifier& type)
{
    // Looks the type up again after each removal, so that repeated children of one type all go,
    // not just the first.
    for (auto old = tree.getChildWithName(type); old.isValid(); old = tree.getChildWithName(type))
        tree.removeChild(old, nullptr);
}
} // namespace

RytmPatternStore::RytmPatternStore(Lane laneToServe)
    : lane(std::move(laneToServe)), rytmWorker(std::make_unique<NativeRytm>(juce::File()))
{
    // Both callbacks capture this store and are set before it can queue a job.
    rytmWorker->transportRunning = [this] { return transportRunning(); };
    rytmWorker->onResult = [this](NativeRytm::Result result) { handleRytmResult(result); };
}

RytmPatternStore::~RytmPatternStore()
{
    // The worker is destroyed first, while the lane callbacks, the lock and the maps that its own
    // callbacks use still exist.
    rytmWorker.reset();
}

// Must run before the change it protects. The snapshot holds drafts and dumps but neither names
// nor timing records, so an undo leaves those two as they are.
void RytmPatternStore::rememberPatternEdit()
{
    const juce::ScopedLock scoped(storeLock);
    // With eight steps held, the oldest is dropped and the new one makes eight again.
    while (undo.size() >= undoDepth)
        undo.erase(undo.begin());
    PatternSnapshot snapshot;
    snapshot.drafts = drafts;
    snapshot.natives = natives;
    undo.push_back(std::move(snapshot));
}

void RytmPatternStore::editDraft(int slot, const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock scoped(storeLock);
    // Takes the lock a second time on the same thread. The outer hold keeps the snapshot and the
    // new draft together, so no other thread can change the maps between them.
    rememberPatternEdit();
    storeDraft(slot, text);
}

// Applies a dump and its draft as one undoable step. The base is checked before the snapshot is
// taken, so a refused edit changes neither the maps nor the undo list.
void RytmPatternStore::applyPatternEdit(PatternEdit edit, const std::function<void()>& alongside)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    {
        const juce::ScopedLock scoped(storeLock);
        if (edit.reviewedBase.has_value() && workingNative(edit.slot).encode(-1) != *edit.reviewedBase)
            refuse("Rytm draft changed. Review the copy again.");
        rememberPatternEdit();
        if (edit.copiedCue.has_value())
        {
            // Attached to the snapshot just pushed, so that the undo of this edit hands the cue to
            // its callback together with the maps.
            undo.back().copiedCue = *edit.copiedCue;
            undo.back().hasCopiedCue = true;
        }
        setEditedNative(edit.slot, std::move(edit.dump));
        storeDraft(edit.slot, edit.draft);
        if (alongside)
        {
            try
            {
                alongside();
            }
            catch (...)
            {
                (void)takeBackLastEdit({});
                throw;
            }
        }
    }
    ++revisionCount;
}

std::optional<RytmPatternStore::PatternSnapshot>
RytmPatternStore::undoPatternEdit(const std::function<void(const PatternSnapshot&)>& alongside)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return takeBackLastEdit(alongside);
}

std::optional<RytmPatternStore::PatternSnapshot>
RytmPatternStore::takeBackLastEdit(const std::function<void(const PatternSnapshot&)>& alongside)
{
    std::optional<PatternSnapshot> step;
    {
        const juce::ScopedLock scoped(storeLock);
        if (undo.empty())
            return std::nullopt;
        // The step is moved out before it is popped, but its maps are copied into the store,
        // because the caller receives the step with its contents intact.
        step = std::move(undo.back());
        undo.pop_back();
        drafts = step->drafts;
        natives = step->natives;
        ++contentRevision;
        // The restored REST slot may hold something else than a rest, so the flag falls back to
        // false whichever slot the edit touched.
        lane.setRestIsOneBar(false);
        if (alongside)
            alongside(*step);
    }
    ++revisionCount;
    return step;
}

void RytmPatternStore::setPatternDraft(int slot, const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    storeDraft(slot, text);
}

void RytmPatternStore::storeDraft(int slot, const juce::String& text)
{
    // A draft written to the REST slot cancels its verified state even when the text is unchanged.
    // Code that has proved a rest must therefore set the flag after this call, as storeRytmResult
    // does.
    if (slot == lane.restSlot())
        lane.setRestIsOneBar(false);
    const juce::ScopedLock scoped(storeLock);
    // An empty or all-zero draft is kept as no entry at all. workingNative and writeRytm turn the
    // missing entry back into a full-length string of zeros.
    if (text.isEmpty() || text.containsOnly("0"))
        drafts.erase(slot);
    else
        drafts[slot] = text;
    ++contentRevision;
}

// Builds the pattern as it stands now: the edited dump if there is one, else the confirmed dump,
// with the draft applied on top. It throws for a dump that does not decode, and the refusal of an
// unread slot must not return, since the record is used right after it.
NativePattern RytmPatternStore::workingNative(int slot)
{
    const juce::ScopedLock scoped(storeLock);
    const auto record = natives.find(slot);
    if (record == natives.end())
        refuse("Read this Rytm slot first: close this window, open the Rytm cue Pattern Editor, expand transfer "
               "tools, and choose Read Rytm. A cue contains a pattern number, not the hardware notes.");
    const auto& dump = record->second.edited.empty() ? record->second.confirmed : record->second.edited;
    auto pattern = NativePattern::decode(dump);
    const auto draft = drafts.find(slot);
    // A missing draft is applied as zeros and not skipped, because storeDraft has erased the entry
    // of a draft that holds nothing but zeros.
    pattern.applyDraft(draft != drafts.end() ? draft->second.toStdString()
                                             : std::string(NativePattern::draftLength, '0'));
    return pattern;
}

void RytmPatternStore::setEditedNative(int slot, std::vector<uint8_t> dump)
{
    const juce::ScopedLock scoped(storeLock);
    natives[slot].edited = std::move(dump);
    ++contentRevision;
}

bool RytmPatternStore::writeRytm(int slot, int device)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock scoped(storeLock);
    // A slot that has not been read cannot be written, because the worker is given the confirmed
    // dump along with the edit.
    const auto record = natives.find(slot);
    if (record == natives.end())
        return false;
    const auto draft = drafts.find(slot);
    auto steps = draft != drafts.end() && draft->second.isNotEmpty() ? draft->second.toStdString()
                                                                     : std::string(NativePattern::draftLength, '0');
    return rytmWorker->write(slot, device, record->second.confirmed, record->second.edited, std::move(steps));
}

RytmPatternStore::BackupWrite RytmPatternStore::restoreBackup(int slot, int device, const NativePattern& backup)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock scoped(storeLock);
    const auto record = natives.find(slot);
    if (record == natives.end())
        return BackupWrite::notRead;
    // Sends the backup's own dump and draft in place of the stored edit. Nothing in the store
    // changes here; the slot is updated when the worker's result arrives.
    return rytmWorker->write(slot, device, record->second.confirmed, backup.encode(-1), backup.draft())
               ? BackupWrite::queued
               : BackupWrite::refusedByWorker;
}

RytmPatternStore::StoredPattern RytmPatternStore::storedPattern(int slot)
{
    const juce::ScopedLock scoped(storeLock);
    const auto record = natives.find(slot);
    if (record == natives.end())
        return StoredPattern::notRead;
    try
    {
        // The comparison includes the draft, so a slot without an edited dump can still be unsent.
        // The record exists at this point, so an exception means a dump or draft that cannot be
        // used.
        const auto working = workingNative(slot);
        const auto stored = NativePattern::decode(record->second.confirmed);
        return working.raw != stored.raw ? StoredPattern::unsent : StoredPattern::asSent;
    }
    catch (const std::exception&)
    {
        return StoredPattern::unusable;
    }
}

std::optional<double> RytmPatternStore::patternCycle(int slot)
{
    const juce::ScopedLock scoped(storeLock);
    // A timing record wins over the dump even when it holds no cycle; in that case the answer is
    // empty and the dump is not consulted.
    if (const auto found = library.find(slot); found != library.end())
        return found->second.cycle;
    const auto record = natives.find(slot);
    if (record == natives.end())
        return std::nullopt;

    const int storeRevision = revisionCount.load();
    const int currentLaneRevision = lane.laneRevision();
    // One change of either revision empties the whole cache, not just the slot that changed.
    if (cycleCacheStoreRevision != storeRevision || cycleCacheLaneRevision != currentLaneRevision)
    {
        cycleCache.clear();
        cycleCacheStoreRevision = storeRevision;
        cycleCacheLaneRevision = currentLaneRevision;
    }
    if (const auto cached = cycleCache.find(slot); cached != cycleCache.end())
        return cached->second;

    std::optional<double> cycle;
    try
    {
        cycle = NativePattern::decode(record->second.confirmed).cycleQuarterNotes();
    }
    catch (const std::exception&)
    {
        cycle.reset();
    }
    // A failed decode is remembered too, as an empty value, so a bad dump is not decoded again on
    // each call.
    cycleCache[slot] = cycle;
    return cycle;
}

juce::String RytmPatternStore::patternNames() const
{
    const juce::ScopedLock scoped(storeLock);
    return names;
}

void RytmPatternStore::setPatternNames(const juce::String& json)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    storeNames(json);
}

void RytmPatternStore::storeNames(const juce::String& json)
{
    const juce::ScopedLock scoped(storeLock);
    names = json;
    ++contentRevision;
}

std::map<int, juce::String> RytmPatternStore::patternDrafts() const
{
    const juce::ScopedLock scoped(storeLock);
    return drafts;
}

std::map<int, RytmPatternStore::NativeRecord> RytmPatternStore::nativePatterns() const
{
    const juce::ScopedLock scoped(storeLock);
    return natives;
}

std::map<int, RytmPatternStore::LibraryInfo> RytmPatternStore::patternLibrary() const
{
    const juce::ScopedLock scoped(storeLock);
    return library;
}

std::vector<RytmPatternStore::PatternSnapshot> RytmPatternStore::patternUndo() const
{
    const juce::ScopedLock scoped(storeLock);
    return undo;
}

std::size_t RytmPatternStore::patternUndoCount() const
{
    const juce::ScopedLock scoped(storeLock);
    return undo.size();
}

// Hands out one shared copy of the maps until the content changes: ten calls without an edit in
// between copy once. A new copy replaces the old one instead of altering it, so a caller may keep
// its pointer for as long as it likes and read it without the lock.
std::shared_ptr<const RytmPatternStore::PatternData> RytmPatternStore::patternData() const
{
    const juce::ScopedLock scoped(storeLock);
    if (published == nullptr || publishedRevision != contentRevision)
    {
        auto next = std::make_shared<PatternData>();
        next->drafts = drafts;
        next->natives = natives;
        next->library = library;
        next->names = names;
        next->revision = contentRevision;
        // Tallies roughly what this copy costs, from the texts, dumps and timing records but
        // without the maps' own overhead, and adds it to a running total.
        std::size_t bytes = names.getNumBytesAsUTF8();
        for (const auto& [slot, draft] : drafts)
            bytes += draft.getNumBytesAsUTF8();
        for (const auto& [slot, record] : natives)
            bytes += record.confirmed.size() + record.edited.size();
        bytes += library.size() * sizeof(LibraryInfo);
        copiedBytes.fetch_add(bytes);
        published = std::move(next);
        publishedRevision = contentRevision;
    }
    return published;
}

// Timing records do not count as pattern data here. Names count if they parse as an object with at
// least one entry; an unreadable text or an empty object does not.
bool RytmPatternStore::holdsPatternData() const
{
    const juce::ScopedLock scoped(storeLock);
    if (!drafts.empty() || !natives.empty())
        return true;
    const auto parsed = OutsideJson::read(names, maxSavedJsonBytes).value_or(juce::var());
    auto* object = parsed.getDynamicObject();
    return object != nullptr && !object->getProperties().isEmpty();
}

juce::var RytmPatternStore::nativeSettings() const
{
    auto* settings = new juce::DynamicObject();
    const juce::ScopedLock scoped(storeLock);
    settings->setProperty("input", nativeInputId);
    settings->setProperty("output", nativeOutputId);
    settings->setProperty("device", nativeDevice);
    return juce::var(settings);
}

void RytmPatternStore::saveNativeSettings(const juce::String& input, const juce::String& output, int device)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    storeNativeSettings(input, output, device);
}

void RytmPatternStore::storeNativeSettings(const juce::String& input, const juce::String& output, int device)
{
    const juce::ScopedLock scoped(storeLock);
    // Timing read through other ports or from another device is kept but no longer fresh. Storing
    // the same settings again leaves the marks alone, so the comparison has to come before the
    // assignments below.
    if (input != nativeInputId || output != nativeOutputId || device != nativeDevice)
        for (auto& [slot, record] : library)
            record.fresh = false;
    ++contentRevision;
    nativeInputId = input;
    nativeOutputId = output;
    nativeDevice = device;
}

// Replaces any earlier record of the slot. The revision is counted after the lock is released,
// when the new record is already in place for whoever reacts to it.
void RytmPatternStore::recordTiming(int slot, const LibraryInfo& record)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    {
        const juce::ScopedLock scoped(storeLock);
        library[slot] = record;
        ++contentRevision;
    }
    ++revisionCount;
}

bool RytmPatternStore::validPatternDraft(const juce::String& text)
{
    // Byte by byte while the text is ASCII, where a byte is a character; a text with other bytes
    // is left to the framework's reading of characters.
    const auto* bytes = text.toRawUTF8();
    std::size_t length = 0;
    // Ends at the first byte outside '0' to '2'. An ASCII byte such as 'x' makes the draft invalid
    // at once; a byte from 0x80 up hands the decision to the character-wise test.
    for (; bytes[length] != 0; ++length)
        if (bytes[length] < '0' || bytes[length] > '2')
            return (static_cast<unsigned char>(bytes[length]) >= 0x80) &&
                   text.length() == static_cast<int>(NativePattern::draftLength) && text.containsOnly("012");
    return length == NativePattern::draftLength;
}

RytmPatternStore::LibraryInfo RytmPatternStore::libraryRecordOf(const NativePattern& pattern)
{
    const auto timing = pattern.timing();
    // Callers have to expect this: storeRytmResult and the discovery run both catch it and record
    // no timing for the slot.
    if (!timing)
        throw std::runtime_error("Invalid native pattern size");
    LibraryInfo info;
    info.cycle = pattern.cycleQuarterNotes();
    info.mode = timing->mode;
    info.steps = timing->steps;
    info.change = timing->change;
    info.speed = timing->speed;
    info.fresh = true;
    return info;
}

bool RytmPatternStore::transportRunning() const noexcept
{
    // Position 0.0 counts as running and a negative one as standing. An audition counts as well,
    // although the host stands still meanwhile.
    return lane.hostPosition() >= 0.0 || lane.auditionActive();
}

// Settles each result in a fixed order: log it, offer it to discovery, drop it if it was meant for
// a former lane, and store it if it succeeded.
void RytmPatternStore::handleRytmResult(const NativeRytm::Result& result)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // Exactly one result follows a job that was running when the store was restored, because
    // the worker takes no new job before that result has been delivered.
    const bool stale = std::exchange(rytmResultStale, false);

    // Asked before the result is offered, since taking the reply may end the wait and the log
    // decision below needs the state before that.
    const bool discoveryAwaits = lane.discoveryAwaitsReply && lane.discoveryAwaitsReply();
    // Successful discovery reads stay out of the log, where a run over 128 slots would otherwise
    // add 128 entries. Failures and writes are logged in either case.
    if (!(result.ok && !result.sent && discoveryAwaits))
        lane.logActivity(transferCategory,
                         !result.ok ? "failed" : (result.sent ? "write completed" : "read completed"));

    if (discoveryAwaits && lane.discoveryTakesReply && lane.discoveryTakesReply(result))
        return;
    if (stale)
    {
        // What the device did stays true (the event above says so); the lane it was meant for is
        // gone, so nothing is stored.
        rytmWorker->setStatus("Rytm transfer ended after the lane changed; read again. " + result.message);
        return;
    }
    if (result.ok)
        storeRytmResult(result);
}

void RytmPatternStore::storeRytmResult(const NativeRytm::Result& result)
{
    const int slot = result.slot;
    try
    {
        // Everything that can throw on a bad dump is computed before the lock is taken, so such a
        // dump leaves the slot untouched.
        const auto pattern = NativePattern::decode(result.syx);
        const auto draft = juce::String(pattern.draft());
        const auto record = libraryRecordOf(pattern);
        {
            // The record, draft, REST name and timing change together, so that a host saving on
            // another thread sees the slot as it was or as the result leaves it.
            const juce::ScopedLock scoped(storeLock);
            // A read overwrites local work and can be undone; a completed write adds no undo step.
            if (!result.sent)
                rememberPatternEdit();
            // The device's dump becomes the confirmed one and the edit is emptied, so from here on
            // the slot works from what the device holds.
            natives[slot] = NativeRecord{result.syx, {}};
            ++contentRevision;
            storeDraft(slot, draft);
            if (slot == lane.restSlot())
            {
                // Must follow storeDraft, which has just cleared the flag for this slot.
                const bool rest = pattern.isOneBarRest();
                lane.setRestIsOneBar(rest);
                if (rest)
                    nameRestSlot(slot);
            }
            library[slot] = record;
            ++contentRevision;
        }
        // Outdates the cached cycles. This and the host notice come after the lock is released, so
        // a host that saves in response does not have to wait for it.
        ++revisionCount;
        lane.notifyHost();
    }
    catch (const std::exception&)
    {
        // What was stored before the failing step stays; the worker's status names the outcome.
    }
}

void RytmPatternStore::nameRestSlot(int slot)
{
    const juce::ScopedLock scoped(storeLock);
    auto parsed = OutsideJson::read(names, maxSavedJsonBytes).value_or(juce::var());
    // Names that do not parse as an object are replaced by a fresh one holding just the REST
    // entry; otherwise the other names are kept.
    if (parsed.getDynamicObject() == nullptr)
        parsed = juce::var(new juce::DynamicObject());
    parsed.getDynamicObject()->setProperty(slotLabel(slot), "REST");
    names = JsonText::write(parsed, false);
    ++contentRevision;
}

// Writes the current content without undo steps or the timing's fresh marks, neither of which
// survives a restore.
void RytmPatternStore::save(juce::ValueTree& tree) const
{
    // One hold of the lock for the whole part, so that the names and the records are saved as
    // one change left them.
    const juce::ScopedLock scoped(storeLock);
    tree.setProperty("patternNames", names, nullptr);
    // In the framework's layout, but with escapes the strict reader of the restore takes (the
    // framework's writer escapes U+0007 as "\a").
    tree.setProperty("nativePortSettings", JsonText::write(nativeSettings(), false), nullptr);

    juce::ValueTree draftsTree(draftsType);
    juce::ValueTree nativesTree(nativesType);
    juce::ValueTree libraryTree(libraryType);
    for (const auto& [slot, steps] : drafts)
    {
        juce::ValueTree draft(draftType);
        draft.setProperty("slot", slot, nullptr);
        draft.setProperty("steps", steps, nullptr);
        draftsTree.appendChild(draft, nullptr);
    }
    for (const auto& [slot, record] : natives)
    {
        juce::ValueTree native(nativeType);
        native.setProperty("slot", slot, nullptr);
        native.setProperty("confirmed", base64Text(record.confirmed.data(), record.confirmed.size()), nullptr);
        native.setProperty(
            "edited", record.edited.empty() ? juce::String() : base64Text(record.edited.data(), record.edited.size()),
            nullptr);
        nativesTree.appendChild(native, nullptr);
    }
    for (const auto& [slot, info] : library)
    {
        juce::ValueTree pattern(libraryPatternType);
        pattern.setProperty("slot", slot, nullptr);
        // -1 stands for no cycle, which readLibrary turns back into an empty value. Stored as
        // text, 32/3 comes back bit for bit.
        pattern.setProperty("cycle", exactText(info.cycle.value_or(-1.0)), nullptr);
        pattern.setProperty("steps", info.steps, nullptr);
        pattern.setProperty("change", info.change, nullptr);
        pattern.setProperty("speed", info.speed, nullptr);
        pattern.setProperty("mode", info.mode, nullptr);
        libraryTree.appendChild(pattern, nullptr);
    }
    for (auto* child : {&draftsTree, &nativesTree, &libraryTree})
    {
        // A tree that already went through a save would otherwise hold two lists of the same type,
        // and the restore reads just the first.
        removeChildren(tree, child->getType());
        tree.appendChild(*child, nullptr);
    }
}

void RytmPatternStore::restore(juce::ValueTree& tree)
{
    {
        const auto settings = OutsideJson::read(take(tree, "nativePortSettings").toString(), maxPortSettingsBytes);
        const auto* object = settings ? settings->getDynamicObject() : nullptr;
        // Settings that are missing, too long or not an object reset the ports to empty ids and
        // the device to 0 instead of keeping the former lane's.
        storeNativeSettings(object != nullptr ? object->getProperty("input").toString() : juce::String(),
                            object != nullptr ? object->getProperty("output").toString() : juce::String(),
                            object != nullptr ? clampedInt(object->getProperty("device"), 0, 0, 15) : 0);
    }
    storeNames(take(tree, "patternNames").toString());

    readDrafts(tree);
    readNatives(tree);
    readLibrary(tree);

    // A job still running was started for the former content, so its one result is marked for
    // handleRytmResult to report but not store.
    if (rytmWorker->busy())
        rytmResultStale = true;
}

void RytmPatternStore::readDrafts(juce::ValueTree& tree)
{
    const auto saved = tree.getChildWithName(draftsType);
    // The handle keeps the child's data alive after its removal, so the loop below can still read
    // it. Without a saved child it is an invalid tree, and the loop runs zero times.
    tree.removeChild(saved, nullptr);
    const juce::ScopedLock scoped(storeLock);
    drafts.clear();
    // The undo steps hold the former drafts and dumps; an undo after the restore would otherwise
    // bring them back.
    undo.clear();
    ++contentRevision;
    for (const auto draft : saved)
    {
        if (!draft.hasType(draftType) || !draft.hasProperty("slot"))
            continue;
        const auto slot = wholeNumberIn(draft.getProperty("slot"), 0, 127);
        const auto steps = draft.getProperty("steps").toString();
        if (slot && validPatternDraft(steps))
            drafts.emplace(*slot, steps); // the first draft of a slot wins
    }
}

void RytmPatternStore::readNatives(juce::ValueTree& tree)
{
    const auto saved = tree.getChildWithName(nativesType);
    {
        const juce::ScopedLock scoped(storeLock);
        natives.clear();
        ++contentRevision;
        for (const auto native : saved)
        {
            if (!native.hasType(nativeType))
                continue;
            // An absent slot reads as 0 here, but the record is accepted only if the dump itself
            // carries pattern number 0.
            const auto slot = wholeNumberIn(native.getProperty("slot"), 0, 127);
            if (!slot)
                continue;
            const auto confirmed = bytesFromBase64Text(native.getProperty("confirmed").toString());
            // The confirmed dump decides about the record: if its text is not base64, it does not
            // decode or it belongs to another slot, the slot counts as not read.
            if (!confirmed || !patternOfSlot(*confirmed, *slot))
                continue;
            NativeRecord record{*confirmed, {}};
            if (const auto editedText = native.getProperty("edited").toString(); editedText.isNotEmpty())
            {
                // An edit whose text is not valid base64 is dropped and the confirmed dump kept,
                // unlike one that decodes to bytes but not to a pattern.
                if (const auto edited = bytesFromBase64Text(editedText))
                {
                    try
                    {
                        if (NativePattern::decode(*edited).header[9] == *slot)
                            record.edited = *edited; // an edit made for another slot is dropped
                    }
                    catch (const std::exception&)
                    {
                        continue; // an edit that does not decode spoils the whole record
                    }
                }
            }
            natives[*slot] = std::move(record); // a later record of a slot replaces one before
        }
    }
    tree.removeChild(saved, nullptr);
}

void RytmPatternStore::readLibrary(juce::ValueTree& tree)
{
    const auto saved = tree.getChildWithName(libraryType);
    {
        const juce::ScopedLock scoped(storeLock);
        library.clear();
        ++contentRevision;
        for (const auto pattern : saved)
        {
            if (!pattern.hasType(libraryPatternType) || !pattern.hasProperty("slot"))
                continue;
            const auto slot = wholeNumberIn(pattern.getProperty("slot"), 0, 127);
            const auto mode = wholeNumberIn(pattern.getProperty("mode"), 0, 255);
            const auto speed = wholeNumberIn(pattern.getProperty("speed"), 0, 255);
            const auto steps = wholeNumberIn(pattern.getProperty("steps"), 0, 65535);
            const auto change = wholeNumberIn(pattern.getProperty("change"), 0, 65535);
            const auto cycle = numberIn(pattern.getProperty("cycle"));
            // One bad value discards the record, not the whole list. Absent numbers other than the
            // slot read as 0 and pass.
            if (!slot || !mode || !speed || !steps || !change || !cycle || !std::isfinite(*cycle) ||
                *cycle > longestCycle)
                continue;
            LibraryInfo info;
            // Zero, an absent cycle and the saved -1 all mean no cycle; the rest of the record is
            // still kept.
            if (*cycle > 0.0)
                info.cycle = *cycle;
            info.steps = *steps;
            info.change = *change;
            info.speed = *speed;
            info.mode = *mode;
            // Restored timing has not been read from the device in this session, so it is usable
            // but not fresh until a new read replaces it.
            info.fresh = false;
            library[*slot] = info; // a later record of a slot replaces one before
        }
    }
    tree.removeChild(saved, nullptr);
}

} // namespace kestrova::tamberlin
