// The pattern store of a lane: native records read from the Rytm, grid drafts, the timing
// library, the undo history and the pattern-library discovery; and the handling of the Rytm
// transfer worker's results, which update the store on the message thread.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"
#include "instruments/StrictJson.h"
#include "platform/JsonText.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova::tamberlin
{
using namespace processor_support;

namespace
{
constexpr size_t undoDepth = 8;
constexpr const char* transferCategory = "Rytm transfer";

int readBigEndian(const NativePattern& pattern, int offset)
{
    return (pattern.raw[static_cast<size_t>(offset)] << 8) | pattern.raw[static_cast<size_t>(offset) + 1];
}

bool validSlot(int slot) noexcept
{
    return slot >= 0 && slot <= 127;
}
} // namespace

void Processor::rememberPatternEdit()
{
    const juce::ScopedLock lock(patternLock);
    while (patternUndo.size() >= undoDepth)
        patternUndo.erase(patternUndo.begin());
    PatternSnapshot snapshot;
    snapshot.drafts = patternDrafts;
    snapshot.natives = nativePatterns;
    patternUndo.push_back(std::move(snapshot));
}

void Processor::setPatternDraft(int slot, const juce::String& text)
{
    if (slot == restPatternSlot.load())
        restVerified.store(false);
    const juce::ScopedLock lock(patternLock);
    if (text.isEmpty() || text.containsOnly("0"))
        patternDrafts.erase(slot);
    else
        patternDrafts[slot] = text;
}

NativePattern Processor::workingNative(int slot)
{
    const juce::ScopedLock lock(patternLock);
    const auto record = nativePatterns.find(slot);
    if (record == nativePatterns.end())
        refuse("Read this Rytm slot first: close this window, open the Rytm cue Pattern Editor, expand transfer "
               "tools, and choose Read Rytm. A cue contains a pattern number, not the hardware notes.");
    const auto& dump = record->second.edited.empty() ? record->second.confirmed : record->second.edited;
    auto pattern = NativePattern::decode(dump);
    const auto draft = patternDrafts.find(slot);
    pattern.applyDraft(draft != patternDrafts.end() ? draft->second.toStdString()
                                                    : std::string(NativePattern::draftLength, '0'));
    return pattern;
}

std::optional<double> Processor::patternCycle(int slot)
{
    // Only the Rytm's patterns are known here. A BeatStep Pro row keeps no pattern timing in this
    // store, so its cycle, like that of every other instrument, is unknown.
    if (!isRytm(profileIndex()))
        return std::nullopt;

    const juce::ScopedLock lock(patternLock);
    if (const auto library = patternLibrary.find(slot); library != patternLibrary.end())
        return library->second.cycle;
    const auto record = nativePatterns.find(slot);
    if (record == nativePatterns.end())
        return std::nullopt;

    const int storeRevision = storeRevisionCount.load();
    const int currentLaneRevision = laneRevisionCount.load();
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
    cycleCache[slot] = cycle;
    return cycle;
}

void Processor::startDiscovery(const std::vector<int>& slots, int device)
{
    if (discovery.active || discovery.awaitingReply || rytmTransfer().busy() || device < 0 || device > 15 ||
        hostPlayPosition.load() >= 0.0)
        return;

    discovery.queue.clear();
    for (const int slot : slots)
        if (validSlot(slot) && std::find(discovery.queue.begin(), discovery.queue.end(), slot) == discovery.queue.end())
            discovery.queue.push_back(slot);
    if (discovery.queue.empty())
        return;

    discovery.device = device;
    discovery.done = 0;
    discovery.slot = -1;
    discovery.retries = 0;
    discovery.total = static_cast<int>(discovery.queue.size());
    discovery.active = true;
    discovery.status = "Pattern library queued (read only)";
}

void Processor::cancelDiscovery()
{
    discovery.queue.clear();
    discovery.active = false;
    if (discovery.awaitingReply)
        rytmTransfer().requestCancel();
    discovery.status = "Pattern discovery canceled. Completed timing records kept; current reply may finish.";
}

int Processor::takeDiscoverySlot()
{
    const int slot = discovery.queue.front();
    discovery.queue.pop_front();
    if (slot != discovery.slot)
        discovery.retries = 0;
    discovery.awaitingReply = true;
    discovery.slot = slot;
    discovery.laneRevision = laneRevisionCount.load();
    return slot;
}

void Processor::stepDiscovery()
{
    if (hardwarePort.auditionActive.load())
        return;
    if (hostPlayPosition.load() >= 0.0 && discovery.active)
    {
        cancelDiscovery();
        return;
    }
    if (!discovery.active || rytmTransfer().busy() || discovery.awaitingReply || discovery.queue.empty())
        return;
    const int slot = takeDiscoverySlot();
    if (rytmTransfer().read(slot, discovery.device, true))
    {
        discovery.status = "Reading pattern library " + juce::String(discovery.done + 1) + "/" +
                           juce::String(discovery.total) + " - " + NativeRytm::slotLabel(slot) + " (read only)";
    }
    else
    {
        discovery.awaitingReply = false;
        discovery.queue.clear();
        discovery.active = false;
        discovery.status = rytmTransfer().status();
    }
}

bool Processor::validPatternDraft(const juce::String& text)
{
    return text.length() == static_cast<int>(NativePattern::draftLength) && text.containsOnly("012");
}

Processor::LibraryInfo Processor::libraryRecordOf(const NativePattern& pattern)
{
    if (!pattern.hasValidImage())
        throw std::runtime_error("Invalid native pattern size");
    LibraryInfo info;
    info.cycle = pattern.cycleQuarterNotes();
    info.mode = pattern.raw[NativePattern::Offset::timeMode];
    info.steps = info.mode != 0
                     ? readBigEndian(pattern, NativePattern::Offset::masterLength)
                     : pattern.raw[static_cast<size_t>(NativePattern::trackBase(0) + NativePattern::Offset::length)];
    info.change = readBigEndian(pattern, NativePattern::Offset::masterChange);
    info.speed = pattern.raw[NativePattern::Offset::masterSpeed];
    info.fresh = true;
    return info;
}

bool Processor::rytmTransportRunning() const noexcept
{
    return hostPlayPosition.load() >= 0.0 || hardwarePort.auditionActive.load();
}

void Processor::handleRytmResult(const NativeRytm::Result& result)
{
    // Exactly one result follows a job that was running when the lane was reset or restored,
    // because the worker takes no new job before that result has been delivered.
    const bool stale = std::exchange(rytmResultStale, false);

    if (!(result.ok && !result.sent && discovery.awaitingReply))
        logSupportActivity(transferCategory,
                           !result.ok ? "failed" : (result.sent ? "write completed" : "read completed"));

    if (discovery.awaitingReply && discovery.slot == result.slot)
    {
        handleDiscoveryReply(result);
        return;
    }
    if (stale)
    {
        // What the device did stays true (the event above says so); the lane it was meant for is
        // gone, so nothing is stored.
        rytmTransfer().setStatus("Rytm transfer ended after the lane changed; read again. " + result.message);
        return;
    }
    if (result.ok)
        storeRytmResult(result);
}

void Processor::handleDiscoveryReply(const NativeRytm::Result& result)
{
    discovery.awaitingReply = false;
    if (discovery.laneRevision != laneRevisionCount.load())
    {
        discovery.queue.clear();
        discovery.active = false;
        return;
    }

    if (result.ok)
    {
        try
        {
            const auto record = libraryRecordOf(NativePattern::decode(result.syx));
            const juce::ScopedLock lock(patternLock);
            patternLibrary[result.slot] = record;
        }
        catch (const std::exception& error)
        {
            discovery.queue.clear();
            discovery.active = false;
            discovery.status = error.what();
            return;
        }
        ++discovery.done;
        ++storeRevisionCount;
        notifyHostOfStateChange();
        if (discovery.queue.empty())
        {
            const bool wasActive = discovery.active;
            discovery.active = false;
            discovery.status = juce::String(wasActive ? "Pattern library: " : "Pattern discovery canceled: ") +
                               juce::String(discovery.done) + "/" + juce::String(discovery.total) +
                               " read. Hardware and local drafts unchanged.";
        }
        return;
    }

    if (discovery.active && discovery.retries < 1)
    {
        ++discovery.retries;
        discovery.queue.push_front(result.slot);
        discovery.status = "Retrying pattern timing read after missing reply";
        return;
    }
    discovery.queue.clear();
    const bool wasActive = discovery.active;
    discovery.active = false;
    discovery.status =
        juce::String(wasActive ? "Pattern discovery stopped: " : "Pattern discovery canceled: ") + result.message;
}

void Processor::storeRytmResult(const NativeRytm::Result& result)
{
    const int slot = result.slot;
    try
    {
        const auto pattern = NativePattern::decode(result.syx);
        if (!result.sent)
            rememberPatternEdit();
        {
            const juce::ScopedLock lock(patternLock);
            nativePatterns[slot] = NativeRecord{result.syx, {}};
        }
        setPatternDraft(slot, juce::String(pattern.draft()));
        if (slot == restPatternSlot.load())
        {
            const bool rest = pattern.isOneBarRest();
            restVerified.store(rest);
            if (rest)
                nameRestSlot(slot);
        }
        const auto record = libraryRecordOf(pattern);
        {
            const juce::ScopedLock lock(patternLock);
            patternLibrary[slot] = record;
        }
        ++storeRevisionCount;
        notifyHostOfStateChange();
    }
    catch (const std::exception&)
    {
        // What was stored before the failing step stays; the worker's status names the outcome.
    }
}

void Processor::nameRestSlot(int slot)
{
    const juce::ScopedLock lock(patternLock);
    auto names = StrictJson::read(patternNames, maxSavedJsonBytes).value_or(juce::var());
    if (names.getDynamicObject() == nullptr)
        names = juce::var(new juce::DynamicObject());
    names.getDynamicObject()->setProperty(NativeRytm::slotLabel(slot), "REST");
    patternNames = JsonText::write(names, false);
}

} // namespace kestrova::tamberlin
