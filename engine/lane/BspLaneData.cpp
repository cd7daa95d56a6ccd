#include "engine/lane/BspLaneData.h"

#include "platform/Json.h"
#include "transfer/bsp/BspDraftEdits.h"

#include <string>
#include <utility>

namespace kestrova::tamberlin
{
namespace
{
// A saved timing cache is a few kilobytes; its source name is a file name.
constexpr std::size_t maxSavedTimingBytes = std::size_t{1} << 20;

// A top-level key of the settings group 3, the DRUM note map and its neighbours ("112_3").
bool isDrumSettingKey(const std::string& key)
{
    constexpr std::string_view suffix = "_3";
    if (key.size() <= suffix.size() || !key.ends_with(suffix))
        return false;
    const auto number = std::string_view(key).substr(0, key.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

// The note-map members of a draft as its exported text holds them. Export never changes the
// settings groups, so their values are read from the source text where they lie; a whole project
// holds some 75,000 members, and no tree of them is built.
juce::var drumSettingsOf(const BspProjectDraft& draft)
{
    auto* map = new juce::DynamicObject();
    juce::var result(map);
    for (const auto& [key, span] : draft.spans())
    {
        if (!isDrumSettingKey(key))
            continue;
        const std::string token = draft.source().substr(span.first, span.second - span.first);
        juce::var value;
        if (JsonText::parseTrusted(juce::CharPointer_UTF8(token.c_str()), value).wasOk())
            map->setProperty(juce::Identifier(juce::String(key)), value);
    }
    return result;
}

// A value as a Write of the draft sends it: a step state of 1 goes out as 127, the device's other
// form of a step that is on.
int sentValue(const std::string& key, int value)
{
    constexpr std::string_view stepState = "_105_";
    const auto param = key.find('_');
    const bool isStepState = param != std::string::npos && key.compare(param, stepState.size(), stepState) == 0;
    return isStepState && value == 1 ? 127 : value;
}
} // namespace

BspLaneData::BspLaneData() : worker(std::make_unique<NativeBsp>(juce::File())) {}

BspLaneData::~BspLaneData()
{
    shutdown();
}

void BspLaneData::shutdown()
{
    worker->shutdown();
}

int BspLaneData::velocityHeight() const
{
    const juce::ScopedLock scoped(lock);
    return velocityPixels;
}

void BspLaneData::setVelocityHeight(int pixels)
{
    const juce::ScopedLock scoped(lock);
    velocityPixels = juce::jlimit(30, 300, pixels);
}

BspTimingCache BspLaneData::timing() const
{
    const juce::ScopedLock scoped(lock);
    return timingCache;
}

void BspLaneData::replaceTiming(const BspTimingCache& cache)
{
    const juce::ScopedLock scoped(lock);
    timingCache = cache;
}

void BspLaneData::takePatternTiming(const BspTimingCache& fresh, int pattern)
{
    jassert(pattern >= 0 && pattern < static_cast<int>(fresh.patterns.size()));
    const juce::ScopedLock scoped(lock);
    if (timingCache.loaded)
        timingCache.patterns[static_cast<size_t>(pattern)] = fresh.patterns[static_cast<size_t>(pattern)];
    else
        timingCache = fresh;
}

bool BspLaneData::hasDraft() const
{
    const juce::ScopedLock scoped(lock);
    return heldDraft != nullptr;
}

std::optional<BspProjectDraft> BspLaneData::draft() const
{
    const juce::ScopedLock scoped(lock);
    if (heldDraft == nullptr)
        return std::nullopt;
    return *heldDraft;
}

BspLaneData::DraftVersion BspLaneData::draftVersion() const
{
    const juce::ScopedLock scoped(lock);
    if (publishedRevision != draftRevision)
    {
        publishedDraft = heldDraft != nullptr ? std::make_shared<const BspProjectDraft>(*heldDraft) : nullptr;
        publishedRevision = draftRevision;
        ++draftCopies;
    }
    return {publishedDraft, draftRevision};
}

BspProjectDraft BspLaneData::mergedWithDraft(BspProjectText&& snapshot, const juce::String& name, int slot) const
{
    const juce::ScopedLock scoped(lock);
    return BspProjectDraft::mergeSnapshot(std::move(snapshot), name, heldDraft.get(), slot);
}

void BspLaneData::installDraft(BspProjectDraft draft)
{
    auto installed = std::make_unique<BspProjectDraft>(std::move(draft));
    const juce::ScopedLock scoped(lock);
    heldDraft = std::move(installed);
    ++draftRevision;
    mapSnapshot = juce::var();
    undoSteps.clear();
    restoreError.clear();
    savedText.clear();
}

void BspLaneData::setMapSnapshot(const juce::var& map)
{
    const juce::ScopedLock scoped(lock);
    mapSnapshot = map;
}

juce::var BspLaneData::midiMap() const
{
    const juce::ScopedLock scoped(lock);
    if (mapSnapshot.isObject())
        return mapSnapshot.clone();
    if (heldDraft != nullptr)
        return drumSettingsOf(*heldDraft);
    return {};
}

std::optional<juce::String> BspLaneData::draftStatus() const
{
    const juce::ScopedLock scoped(lock);
    if (restoreError.isNotEmpty())
        return "Could not restore BSP draft: " + restoreError;
    if (heldDraft == nullptr)
        return std::nullopt;
    return heldDraft->name() +
           (heldDraft->edits().empty() ? " | Local project snapshot"
                                       : " | Local edits | Write BSP to send the selected pattern") +
           ". Save the Live Set to retain local edits.";
}

std::optional<juce::String> BspLaneData::savedTiming() const
{
    BspTimingCache cache;
    {
        const juce::ScopedLock scoped(lock);
        if (!timingCache.loaded)
            return std::nullopt;
        cache = timingCache;
    }
    // In the framework's layout, with escapes the strict reader of the restore takes.
    return JsonText::write(cache.json(), false);
}

void BspLaneData::restoreTiming(const std::optional<juce::String>& saved)
{
    BspTimingCache cache;
    if (saved.has_value())
    {
        try
        {
            if (const auto json = OutsideJson::read(*saved, maxSavedTimingBytes))
                cache = BspTimingCache::parse(*json);
        }
        catch (const std::exception&)
        {
            cache = {};
        }
    }
    const juce::ScopedLock scoped(lock);
    timingCache = cache;
}

std::optional<juce::String> BspLaneData::savedDraft() const
{
    std::optional<BspProjectDraft> held;
    SavedForm made;
    {
        const juce::ScopedLock scoped(lock);
        if (heldDraft == nullptr)
            return savedText.isNotEmpty() ? std::optional<juce::String>(savedText) : std::nullopt;
        if (savedForm.has_value() && savedForm->revision == draftRevision && savedForm->undoChecks == undoChecks)
            return savedForm->text;
        held = *heldDraft;
        made.revision = draftRevision;
        made.undoChecks = undoChecks;
    }
    // Compressing a whole project takes a while; the copy is serialised outside the lock, and
    // the text is kept for the saves that follow while the draft stays as it was copied.
    made.text = held->serialise();
    const juce::ScopedLock scoped(lock);
    if (made.revision == draftRevision && made.undoChecks == undoChecks)
        savedForm = made;
    return made.text;
}

void BspLaneData::restoreDraft(const std::optional<juce::String>& saved)
{
    std::unique_ptr<BspProjectDraft> restored;
    juce::String error;
    if (saved.has_value())
    {
        try
        {
            restored = std::make_unique<BspProjectDraft>(BspProjectDraft::deserialise(*saved));
        }
        catch (const std::exception& failure)
        {
            error = juce::String::fromUTF8(failure.what());
        }
    }
    const juce::ScopedLock scoped(lock);
    heldDraft = std::move(restored);
    ++draftRevision;
    mapSnapshot = juce::var();
    undoSteps.clear();
    restoreError = error;
    savedText = saved.value_or(juce::String());
}

void BspLaneData::beginTransfer(int laneRevision, const juce::String& output, Completion completion)
{
    transferLaneRevision = laneRevision;
    transferOutput = output;
    done = std::move(completion);
    copyBackup.reset();
}

bool BspLaneData::transferStartedFrom(int laneRevision, const juce::String& output) const
{
    return transferLaneRevision == laneRevision && transferOutput == output;
}

bool BspLaneData::pushCopyUndo(const SlotValues& before, std::optional<ArrangementCue> cue, int part)
{
    const juce::ScopedLock scoped(lock);
    if (heldDraft == nullptr)
        return false;
    BspDraftUndo step;
    // The backup also holds blocks that the draft does not keep and a copy never writes. A value
    // is put back in the form a Write sends, which the device then holds: a draft holding a step
    // state of 1 against another imported value could not take the written pattern back.
    for (const auto& [key, value] : before)
    {
        const auto name = key.toStdString();
        const auto now = heldDraft->value(name);
        if (now.has_value() && sentValue(name, *now) != sentValue(name, value))
            step.previous.emplace_back(key, sentValue(name, value));
    }
    if (step.previous.empty() && !cue.has_value())
        return false;
    ++undoChecks; // the check below edits the held draft
    try
    {
        // Taking the old values and giving the copied ones back shows that the undo can put
        // every one of them back; the draft ends as it was.
        undoBspEdits(*heldDraft, applyBspEdits(*heldDraft, step.previous));
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (cue.has_value())
    {
        step.copiedPart = part;
        step.copiedCue = *cue;
        step.hasCopiedCue = true;
    }
    pushBspUndoStep(undoSteps, std::move(step));
    return true;
}

BspLaneData::Completion BspLaneData::takeCompletion()
{
    return std::exchange(done, nullptr);
}

void BspLaneData::dropCompletion()
{
    done = nullptr;
}

} // namespace kestrova::tamberlin
