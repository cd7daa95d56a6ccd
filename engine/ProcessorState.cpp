// The saved plug-in state: one value tree per lane in the framework's binary XML form, the
// master's tree carrying the trees of its secondary lanes in use. A property or child that the
// restore does not read stays in the lane's parameter tree and is written again by the next save.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"
#include "instruments/LanePalette.h"
#include "instruments/StrictJson.h"
#include "platform/JsonText.h"
#include "platform/XmlText.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
using namespace processor_support;

namespace
{
// Turns a lane's settings, texts and pattern store into one value tree and back. Saving copies the
// parameter tree and overlays the current members; a master also nests the encoded state of each
// active secondary lane. Restoring parses the data first, then restoreTree empties the lanes if it
// is to rebuild them, restoreLaneState moves values from the tree into members, and what is left
// becomes the parameter tree. The master's stateLock covers both directions, with smaller locks
// around shared texts and maps. A rebuilt lane is marked in use last, when the audio thread may
// enter it.
const juce::Identifier masterLanesType{"MasterLanes"};
const juce::Identifier laneType{"Lane"};
const juce::Identifier draftsType{"PatternDrafts"};
const juce::Identifier draftType{"Draft"};
const juce::Identifier nativesType{"NativePatterns"};
const juce::Identifier nativeType{"Native"};
const juce::Identifier libraryType{"PatternLibrary"};
const juce::Identifier libraryPatternType{"Pattern"};
// A library record with a longer cycle is skipped whole on restore. Zero and negative cycles pass
// this limit and mean that the cycle is unknown.
constexpr double longestCycle = 131070.0;

// restoreInstrument sets these aside unchanged when the instrument cannot be resolved, because the
// rest of the restore takes some of them out of the tree and clamps them.
const char* const groupPropertyNames[] = {"bspGroup", "bspPatternLink", "bspTimingCache", "bspProjectDraft"};

// Saved notes equal to one of these texts are replaced by the instrument's default notes. The
// comparison is exact, so notes with a single edited character are kept.
constexpr const char* formerRytmNotes = "External Overbridge/Live settings must be changed manually.";
constexpr const char* formerSq1Notes = "SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                       "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                       "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";

// Reads a property and removes it from the tree.
juce::var take(juce::ValueTree& tree, const juce::Identifier& name, const juce::var& fallback = {})
{
    if (!tree.hasProperty(name))
        return fallback;
    // getProperty returns a reference into the tree, so the value is copied before removeProperty
    // destroys it.
    auto value = tree.getProperty(name);
    tree.removeProperty(name, nullptr);
    return value;
}

// For settings where a near value is better than none. The clamp is done in double, because
// converting a double outside the range of int is undefined. With the range 0 to 127, 1e12 gives
// 127 and 17.9 gives 17. Text that is no number reads as 0 and is then clamped, while an absent or
// non-finite value gives the fallback.
int clampedInt(const juce::var& value, int fallback, int low, int high)
{
    if (value.isVoid())
        return fallback;
    const double number = static_cast<double>(value);
    if (!std::isfinite(number))
        return fallback;
    return static_cast<int>(juce::jlimit(static_cast<double>(low), static_cast<double>(high), number));
}

// A number as the saved state holds it: XML gives every property back as text, which must then
// be a number as a whole ("12abc" is none). An absent property reads as 0.
std::optional<double> numberIn(const juce::var& value)
{
    if (value.isVoid())
        return 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double>(value);
    if (!value.isString())
        return std::nullopt;
    const auto text = value.toString().trim().toStdString();
    double number = 0.0;
    const auto* end = text.data() + text.size();
    // from_chars does not depend on the locale and reports where it stopped, which exposes
    // trailing text. It also accepts "inf" and "nan", so callers must test for a finite number
    // themselves.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

// For record fields where a wrong number must reject the record and not be bent into range. With 0
// to 127, "5" and "5.0" give 5, while "5.5" and "128" give nothing. An absent property reads as 0,
// so a caller that needs it present must check that first.
std::optional<int> wholeNumberIn(const juce::var& value, int low, int high)
{
    const auto number = numberIn(value);
    if (!number || !std::isfinite(*number) || *number != std::floor(*number) || *number < low || *number > high)
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<std::vector<uint8_t>> bytesFromBase64(const juce::String& text)
{
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64(out, text))
        return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(data, data + out.getDataSize());
}

// A double as the shortest text that reads back to the same value; the framework's own form
// keeps only 16 significant digits, so a cycle such as 32/3 would come back changed.
juce::String exactText(double value)
{
    // The shortest form of a double has at most 24 characters, so the buffer is large enough.
    // to_chars writes no terminating zero, hence the explicit length.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    return error == std::errc() ? juce::String(text, static_cast<size_t>(end - text)) : juce::String(value);
}

juce::String base64Of(const std::vector<uint8_t>& bytes)
{
    return juce::Base64::toBase64(bytes.data(), bytes.size());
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
    // The child is looked up again after each removal, so duplicates of the type go too.
    for (auto old = tree.getChildWithName(type); old.isValid(); old = tree.getChildWithName(type))
        tree.removeChild(old, nullptr);
}

// The value tree of a saved state, or why there is none. Only the form that the plug-in writes
// is read (XmlText), so no damaged or foreign state reaches the framework's readers.
struct StateReading
{
    juce::ValueTree tree;
    juce::String refusal;
};

// Turns each failure into a refusal text, so callers need only test whether the tree is valid. A
// size of zero or less is caught before the cast to size_t, where a negative one would become
// huge.
StateReading readSavedState(const void* data, int size, const juce::Identifier& type)
{
    const auto text = size > 0 ? XmlText::textInBinary(data, static_cast<size_t>(size)) : std::nullopt;
    if (!text)
        return {{}, "no saved state of this plug-in"};
    try
    {
        auto tree = XmlText::toValueTree(*text);
        if (!tree.hasType(type))
            return {{}, "the saved state's root is not " + type.toString()};
        return {std::move(tree), {}};
    }
    catch (const std::exception& error)
    {
        return {{}, juce::String::fromUTF8(error.what())};
    }
}

// The saved master id with every character dropped but ASCII letters, digits and '-', cut to 40.
juce::String masterIdFromState(const juce::String& saved)
{
    std::string kept;
    // The limit counts the characters kept, not those read: "a b_c-1" becomes "abc-1". The test
    // for below 128 is needed because isLetterOrDigit also accepts letters outside ASCII.
    for (auto p = saved.getCharPointer(); !p.isEmpty() && kept.size() < 40;)
        if (const auto character = p.getAndAdvance();
            character < 128 && (juce::CharacterFunctions::isLetterOrDigit(character) || character == '-'))
            kept += static_cast<char>(character);
    return juce::String(kept);
}
} // namespace

// The lock is the master's even for a secondary lane, so no lane can be restored or removed while
// the state is gathered. saveLaneState expects it to be held and calls itself for the secondary
// lanes.
void Processor::getStateInformation(juce::MemoryBlock& dest)
{
    const juce::ScopedLock state(master().stateLock);
    saveLaneState(dest);
}

void Processor::saveLaneState(juce::MemoryBlock& dest)
{
    // copyState gives a separate copy, so the changes below do not reach the live parameter tree.
    // The copy also carries whatever the last restore left unread.
    auto tree = parameters.copyState();

    if (isMaster())
    {
        tree.setProperty("primaryLaneCreated", primaryLaneCreated.load(), nullptr);
        juce::ValueTree masterLanes(masterLanesType);
        masterLanes.setProperty("version", 1, nullptr);
        masterLanes.setProperty("id", currentMasterId(), nullptr);
        for (size_t k = 0; k < lanes.size(); ++k)
        {
            if (!laneActive[k].load())
                continue;
            juce::MemoryBlock laneState;
            lanes[k]->saveLaneState(laneState);
            juce::ValueTree lane(laneType);
            // The index counts secondary lanes from 0, so index 0 is lane 2.
            lane.setProperty("index", static_cast<int>(k), nullptr);
            // This is the framework's own base-64 form of a memory block, which differs from the
            // standard one that base64Of writes for pattern dumps. The restore therefore reads it
            // with memoryBlockFromBase64Text and not with bytesFromBase64.
            lane.setProperty("state", laneState.toBase64Encoding(), nullptr);
            masterLanes.appendChild(lane, nullptr);
        }
        // The copy may still hold the lanes of the last restore. If they stayed, the next restore
        // would find that older child first and bring back outdated lanes.
        for (auto old = tree.getChildWithName(masterLanesType); old.isValid();
             old = tree.getChildWithName(masterLanesType))
            tree.removeChild(old, nullptr);
        tree.appendChild(masterLanes, nullptr);
    }

    tree.setProperty("laneEnabled", laneEnabled.load(), nullptr);
    tree.setProperty("laneSolo", soloOn.load(), nullptr);
    // The colour is saved by name, so the saved state does not depend on the order of the palette.
    // No override means no property.
    if (const int colour = colourRow.load(); colour >= 0 && colour < static_cast<int>(lanePalette.size()))
        tree.setProperty("laneColourOverride",
                         juce::String(lanePalette[static_cast<size_t>(colour)].name.data(),
                                      lanePalette[static_cast<size_t>(colour)].name.size()),
                         nullptr);
    else
        tree.removeProperty("laneColourOverride", nullptr);
    {
        const juce::ScopedLock lock(liveTrackLock);
        tree.setProperty("liveTrackAssignment", liveTrackAssignment, nullptr);
    }

    {
        const juce::ScopedLock lock(instrumentLock);
        const auto& profile = profileAt(profileIndex());
        // While the instrument is unresolved, the key it was saved under is written back in place
        // of the stand-by profile's key, so a save does not lose the original choice.
        tree.setProperty("instrumentProfile",
                         unresolvedProfileKey.isNotEmpty()
                             ? unresolvedProfileKey
                             : juce::String(juce::CharPointer_UTF8(profile.key.data()), profile.key.size()),
                         nullptr);
        for (const auto& property : unresolvedProperties)
            tree.setProperty(property.name, property.value, nullptr);
        auto setWhenPresent = [&tree](const char* name, const juce::String& text)
        {
            if (text.isNotEmpty())
                tree.setProperty(name, text, nullptr);
            else
                tree.removeProperty(name, nullptr);
        };
        setWhenPresent("instrumentDefinition", instrumentDefinition);
        setWhenPresent("instrumentDefinitionDigest", instrumentDefinitionDigest);
        setWhenPresent("instrumentSlotIds", instrumentSlotIds);
        // A resolved lane derives its cues from the current arrangement, while an unresolved one
        // keeps the saved cues as they were. The text is copied under the spin lock and parsed
        // after it is released, so no other thread spins for the length of the parsing.
        juce::String cues = unresolvedCues;
        if (unresolvedProfileKey.isEmpty())
        {
            juce::String text;
            {
                const juce::SpinLock::ScopedLockType arrangement(arrangementLock);
                text = arrangementText;
            }
            cues = definitionCueState(text, instrumentSlotIds);
        }
        setWhenPresent("instrumentCues", cues);
    }

    const int groupSize = clockGroupSize();
    // The pattern link, stop cue and output id are the owner's for a grouped lane, so each member
    // saves the value the group really uses. The start cue bar and the delayed start flag below
    // are saved from the lane itself.
    const auto* owner = bspOwner();
    if (groupSize > 0 && !isBsp())
    {
        tree.setProperty("bspGroup", groupId.load(), nullptr);
        tree.setProperty("bspPatternLink", owner->bspPatternLink.load(), nullptr);
    }
    if (isBsp())
    {
        {
            const juce::ScopedLock lock(patternLock);
            tree.setProperty("bspVelocityHeight", bspVelocityHeight, nullptr);
        }
        tree.setProperty("bspGroup", groupId.load(), nullptr);
        tree.setProperty("bspPatternLink", owner->bspPatternLink.load(), nullptr);
        // The row's timing cache and the group's project draft are written by their own work; a
        // saved one that this build does not read stays in the tree unchanged.
    }

    {
        const juce::SpinLock::ScopedLockType arrangement(arrangementLock);
        tree.setProperty("arrangement", arrangementText, nullptr);
    }
    {
        const juce::ScopedLock lock(instrumentLock);
        tree.setProperty("restSlot", restPatternSlot.load(), nullptr);
        tree.setProperty("configurationName", configurationName, nullptr);
        tree.setProperty("configurationNotes", configurationNotes, nullptr);
    }
    tree.setProperty("delayedRytmStart", delayedStartOn.load(), nullptr);
    tree.setProperty("rytmStartCueBar", startCueBar.load(), nullptr);
    tree.setProperty("songStopCueBar", (groupSize > 0 ? owner : this)->stopCueBar.load(), nullptr);
    {
        const juce::ScopedLock lock(patternLock);
        tree.setProperty("patternNames", patternNames, nullptr);
    }
    // In the framework's layout, but with escapes the strict reader of the restore takes (the
    // framework's writer escapes U+0007 as "\a").
    tree.setProperty("nativePortSettings", JsonText::write(nativeSettings(), false), nullptr);
    // A grouped lane is saved as direct whatever its own flag says. Another lane needs both a
    // hardware profile and the direct flag, so a flag left on a lane without hardware is saved as
    // live.
    const bool direct = groupSize > 0 || (profileAt(profileIndex()).hardware() && routedDirect.load());
    tree.setProperty("midiRouting", direct ? "direct" : "live", nullptr);
    {
        const juce::ScopedLock lock(owner->outputIdLock);
        tree.setProperty("midiOutputId", owner->midiOutputId, nullptr);
    }
    writePatternStore(tree);

    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, dest);
}

void Processor::restoreState(const void* data, int sizeInBytes, bool withLanes)
{
    // Everything that can be refused in the outer state is refused here, before a lane is touched.
    auto reading = readSavedState(data, sizeInBytes, parameters.state.getType());
    if (!reading.tree.isValid())
    {
        // Nothing changes; the support report tells why.
        master().activity.add("plugin", "state restore refused: " + reading.refusal, 0);
        return;
    }
    restoreTree(std::move(reading.tree), withLanes);
}

void Processor::restoreTree(juce::ValueTree saved, bool withLanes)
{
    auto& root = master();
    const juce::ScopedLock state(root.stateLock);
    const ScopedSettleDeadline settle(root.settleDeadlineMs);
    const bool rebuildLanes = withLanes && isMaster();
    if (rebuildLanes)
    {
        // Every lane leaves use and the audio thread leaves every lane before anything is reset;
        // every output claim goes before the restored lanes claim theirs.
        const bool primaryWas = primaryLaneCreated.exchange(false);
        std::array<bool, 7> activeWas{};
        for (size_t k = 0; k < lanes.size(); ++k)
            activeWas[k] = laneActive[k].exchange(false);
        bool idle = waitUntilIdle(primaryBusy);
        for (size_t k = 0; k < lanes.size() && idle; ++k)
            idle = waitUntilIdle(laneBusy[k]);
        // Nothing but the flags has changed yet, so putting them back restores the former session
        // in full.
        if (!idle)
        {
            primaryLaneCreated.store(primaryWas);
            for (size_t k = 0; k < lanes.size(); ++k)
                laneActive[k].store(activeWas[k]);
            activity.add("plugin", "state restore skipped: audio processing did not settle", 0);
            return;
        }
        // A removal that could be undone refers to lanes about to be replaced, so it is forgotten.
        removedLaneIndex = -1;
        removedGroupLanes.clear();
        for (int k = 0; k < static_cast<int>(lanes.size()); ++k)
            takeLaneOutOfUse(k);
        bspLease.clear();
    }

    // Lane 1 comes first because its restore installs the new parameter tree, and the secondary
    // lanes are read from that tree below. The result is held back until the end, when lane 1 is
    // marked in use.
    const bool primary = restoreLaneState(std::move(saved));

    if (rebuildLanes)
    {
        const auto masterLanes = parameters.state.getChildWithName(masterLanesType);
        // A missing child or version reads as 0, and then no secondary lane is restored; they all
        // stay empty.
        if (static_cast<int>(masterLanes.getProperty("version", 0)) == 1)
        {
            const auto id = masterIdFromState(masterLanes.getProperty("id").toString());
            // The id must be claimed before openLanePort runs, because port names contain it.
            if (id.isNotEmpty())
                claimMasterID(id);
            for (const auto lane : masterLanes)
            {
                const int index = lane.getProperty("index", -1);
                // The index must be one of the seven secondary lanes. Of two entries with the same
                // index the first that restores wins; if that one was refused, the second still
                // gets its turn.
                if (index < 0 || index > 6 || laneActive[static_cast<size_t>(index)].load())
                    continue;
                const auto encoded = lane.getProperty("state").toString();
                const auto laneState = memoryBlockFromBase64Text(encoded.toRawUTF8(), XmlLimits{}.maximumBytes);
                auto reading = laneState ? readSavedState(laneState->getData(), static_cast<int>(laneState->getSize()),
                                                          parameters.state.getType())
                                         : StateReading{{}, "the lane's state is not in the framework's base-64 form"};
                if (!reading.tree.isValid())
                {
                    // One refused lane is reported and skipped, and the others are still restored.
                    // Index 0 is reported as lane 2.
                    activity.add("plugin", "lane state restore refused: " + reading.refusal, index + 2);
                    continue;
                }
                auto& secondary = *lanes[static_cast<size_t>(index)];
                // The lane is restored, prepared at the master's sample rate and block size and
                // given its port before the flag lets the audio thread in. Raised earlier, the
                // flag would expose a half-restored lane.
                secondary.restoreTree(std::move(reading.tree), false);
                secondary.prepareInternal(audioSampleRate, audioBlockSize, true);
                openLanePort(index);
                laneActive[static_cast<size_t>(index)].store(true);
            }
        }
        ++layoutRevision;
    }
    if (isMaster())
        primaryLaneCreated.store(primary);
}

bool Processor::restoreLaneState(juce::ValueTree tree)
{
    // Work still running belongs to the state being replaced and could write into the new one, so
    // it is cancelled before anything is read.
    if (discovery.active || discovery.awaitingReply)
        cancelDiscovery();
    cancelBspTransfer();

    // A state without this property counts lane 1 as in use.
    const bool primary = !isMaster() || static_cast<bool>(take(tree, "primaryLaneCreated", true));
    laneEnabled.store(static_cast<bool>(take(tree, "laneEnabled", true)));
    soloOn.store(static_cast<bool>(take(tree, "laneSolo", false)));
    colourRow.store(laneColourIndex(take(tree, "laneColourOverride").toString().toStdString()));
    {
        const auto assignment = take(tree, "liveTrackAssignment").toString();
        const juce::ScopedLock lock(liveTrackLock);
        liveTrackAssignment = assignment;
    }

    juce::String arrangement;
    // The instrument is restored before the values whose meaning depends on it: the default notes,
    // the delayed start rule, the clock group and the routing.
    restoreInstrument(tree, arrangement);
    const int index = profileIndex();
    const auto& profile = profileAt(index);

    {
        const juce::ScopedLock lock(patternLock);
        bspVelocityHeight = clampedInt(take(tree, "bspVelocityHeight"), 30, 30, 300);
    }
    // The number must be in place before bspOwner is asked further down, since the owner is found
    // by it.
    groupId.store(clampedInt(take(tree, "bspGroup"), 0, 0, maxGroupId));
    // Clamping alone is not enough, as a number between -1 and 3 can still be a link this lane
    // does not support; that one becomes 0.
    const int link = clampedInt(take(tree, "bspPatternLink"), 0, -1, 3);
    bspPatternLink.store(supportsPatternLink(link) ? link : 0);

    {
        const auto name = take(tree, "configurationName", "Current configuration").toString();
        // Notes saved as empty stay empty; only a missing property brings the default notes.
        auto notes = tree.hasProperty("configurationNotes") ? take(tree, "configurationNotes").toString()
                                                            : Configuration::defaultNotes(index);
        if (notes == formerRytmNotes || (index == sq1ProfileIndex && notes == formerSq1Notes))
            notes = Configuration::defaultNotes(index);
        const juce::ScopedLock lock(instrumentLock);
        configurationName = name;
        configurationNotes = notes;
    }

    stopCueBar.store(clampedInt(take(tree, "songStopCueBar"), 0, 0, maxCueBar));

    bool delayed = static_cast<bool>(take(tree, "delayedRytmStart", false));
    // The same rule as in setDelayedStart, so a saved state cannot give the instrument an entry it
    // lacks. With a cue entry and no host entry, even a saved false becomes true.
    if (const auto* custom = profile.custom)
        delayed = delayed ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);
    delayedStartOn.store(delayed);

    // Taken even when the newer property is present, so it does not linger in the tree. It is used
    // only without rytmStartCueBar, and if both are missing the cue is 17 with a delayed owner and
    // 0 otherwise. That is why the delayed flag is stored first.
    const auto legacyStart = take(tree, "rytmStartBar");
    if (tree.hasProperty("rytmStartCueBar"))
    {
        startCueBar.store(clampedInt(tree.getProperty("rytmStartCueBar"), 0, 0, maxCueBar));
    }
    else
    {
        const bool ownerDelayed = bspOwner()->delayedStartOn.load();
        startCueBar.store(clampedInt(legacyStart, ownerDelayed ? 17 : 0, 0, maxCueBar));
    }

    restPatternSlot.store(clampedInt(take(tree, "restSlot"), 127, 0, 127));
    restVerified.store(false);
    tree.removeProperty("arrangement", nullptr);

    {
        // Text that is not strict JSON or not an object resets the settings to empty port names
        // and device 0, so none of the previous state's ports remain.
        const auto settings = StrictJson::read(take(tree, "nativePortSettings").toString(), maxPortSettingsBytes);
        const auto* object = settings ? settings->getDynamicObject() : nullptr;
        saveNativeSettings(object != nullptr ? object->getProperty("input").toString() : juce::String(),
                           object != nullptr ? object->getProperty("output").toString() : juce::String(),
                           object != nullptr ? clampedInt(object->getProperty("device"), 0, 0, 15) : 0);
    }
    {
        const auto names = take(tree, "patternNames").toString();
        const juce::ScopedLock lock(patternLock);
        patternNames = names;
    }

    const bool direct = take(tree, "midiRouting").toString() == "direct";
    const auto outputId = take(tree, "midiOutputId").toString();
    if (clockGroupSize() == 0 || ownsClockGroup())
    {
        // Lane 1 is marked in use only once its whole state is back, but it is routed as the lane
        // it will be.
        applyRouting(direct, outputId, primary);
    }
    else
    {
        // A member of a group holds no port of its own. Its flag and output id are stored
        // directly, because applyRouting would pass them on and route the owner with this lane's
        // values.
        bspLease.clear();
        hardwarePort.selectPort({});
        routedDirect.store(true);
        const juce::ScopedLock lock(outputIdLock);
        midiOutputId = outputId;
    }

    // This must come before replaceState, as it takes the pattern children out of the tree that is
    // about to become the parameter tree.
    readPatternStore(tree);

    parameters.replaceState(tree);
    // If the saved arrangement is not accepted, an empty one is installed, so that the arrangement
    // from before the restore does not stay with the new settings.
    if (setArrangement(arrangement) != 0)
        setArrangement({});
    // A transfer that is still running was started for the replaced state, so its result is marked
    // stale.
    if (rytmTransfer().busy())
        rytmResultStale = true;
    // Published here once more, after the values that were stored without a publication of their
    // own.
    publishSettings();
    ++laneRevisionCount;
    return primary;
}

void Processor::writePatternStore(juce::ValueTree& tree)
{
    juce::ValueTree drafts(draftsType);
    juce::ValueTree natives(nativesType);
    juce::ValueTree library(libraryType);
    {
        const juce::ScopedLock lock(patternLock);
        for (const auto& [slot, steps] : patternDrafts)
        {
            juce::ValueTree draft(draftType);
            draft.setProperty("slot", slot, nullptr);
            draft.setProperty("steps", steps, nullptr);
            drafts.appendChild(draft, nullptr);
        }
        for (const auto& [slot, record] : nativePatterns)
        {
            juce::ValueTree native(nativeType);
            native.setProperty("slot", slot, nullptr);
            native.setProperty("confirmed", base64Of(record.confirmed), nullptr);
            // An empty text means that the record has no edit, and the restore then leaves the
            // edited bytes empty.
            native.setProperty("edited", record.edited.empty() ? juce::String() : base64Of(record.edited), nullptr);
            natives.appendChild(native, nullptr);
        }
        for (const auto& [slot, info] : patternLibrary)
        {
            juce::ValueTree pattern(libraryPatternType);
            pattern.setProperty("slot", slot, nullptr);
            // An unknown cycle is written as -1, which the restore turns back into no value
            // because it is not above 0.
            pattern.setProperty("cycle", exactText(info.cycle.value_or(-1.0)), nullptr);
            pattern.setProperty("steps", info.steps, nullptr);
            pattern.setProperty("change", info.change, nullptr);
            pattern.setProperty("speed", info.speed, nullptr);
            pattern.setProperty("mode", info.mode, nullptr);
            library.appendChild(pattern, nullptr);
        }
    }
    // The children are built under patternLock and exchanged outside it, since the tree is local
    // to the save. Older children of the same types are removed first, or the next restore would
    // read those.
    for (auto* child : {&drafts, &natives, &library})
    {
        removeChildren(tree, child->getType());
        tree.appendChild(*child, nullptr);
    }
}

void Processor::readPatternStore(juce::ValueTree& tree)
{
    const auto drafts = tree.getChildWithName(draftsType);
    // The handle keeps the child alive after its removal, so the loop below can still read it.
    // With no such child the handle is invalid and the loop has nothing to visit.
    tree.removeChild(drafts, nullptr);
    {
        const juce::ScopedLock lock(patternLock);
        patternDrafts.clear();
        // The undo steps belong to the drafts just cleared and would bring back patterns of the
        // former state.
        patternUndo.clear();
        for (const auto draft : drafts)
        {
            // The slot must be present, because wholeNumberIn would read an absent one as slot 0
            // and the draft would land there.
            if (!draft.hasType(draftType) || !draft.hasProperty("slot"))
                continue;
            const auto slot = wholeNumberIn(draft.getProperty("slot"), 0, 127);
            const auto steps = draft.getProperty("steps").toString();
            if (slot && validPatternDraft(steps))
                patternDrafts.emplace(*slot, steps); // the first draft of a slot wins
        }
    }

    const auto natives = tree.getChildWithName(nativesType);
    {
        const juce::ScopedLock lock(patternLock);
        nativePatterns.clear();
        for (const auto native : natives)
        {
            if (!native.hasType(nativeType))
                continue;
            const auto slot = wholeNumberIn(native.getProperty("slot"), 0, 127);
            if (!slot)
                continue;
            const auto confirmed = bytesFromBase64(native.getProperty("confirmed").toString());
            // The confirmed dump is the base of the record, so a record without a readable one is
            // dropped. A missing slot reads as 0 here and still has to match the number inside the
            // dump.
            if (!confirmed || !patternOfSlot(*confirmed, *slot))
                continue;
            NativeRecord record{*confirmed, {}};
            if (const auto editedText = native.getProperty("edited").toString(); editedText.isNotEmpty())
            {
                // Text that is not base-64 costs only the edit: the record is then kept with its
                // confirmed bytes.
                if (const auto edited = bytesFromBase64(editedText))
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
            nativePatterns[*slot] = std::move(record); // a later record of a slot replaces one before
        }
    }
    tree.removeChild(natives, nullptr);

    const auto library = tree.getChildWithName(libraryType);
    {
        const juce::ScopedLock lock(patternLock);
        patternLibrary.clear();
        for (const auto pattern : library)
        {
            if (!pattern.hasType(libraryPatternType) || !pattern.hasProperty("slot"))
                continue;
            const auto slot = wholeNumberIn(pattern.getProperty("slot"), 0, 127);
            const auto mode = wholeNumberIn(pattern.getProperty("mode"), 0, 255);
            const auto speed = wholeNumberIn(pattern.getProperty("speed"), 0, 255);
            const auto steps = wholeNumberIn(pattern.getProperty("steps"), 0, 65535);
            const auto change = wholeNumberIn(pattern.getProperty("change"), 0, 65535);
            const auto cycle = numberIn(pattern.getProperty("cycle"));
            // One bad field drops the whole record. Absent numbers read as 0 and pass, so a record
            // without a cycle is kept with its cycle unknown. The finite test is needed because
            // "nan" would slip past the comparison with the limit.
            if (!slot || !mode || !speed || !steps || !change || !cycle || !std::isfinite(*cycle) ||
                *cycle > longestCycle)
                continue;
            LibraryInfo info;
            if (*cycle > 0.0)
                info.cycle = *cycle;
            info.steps = *steps;
            info.change = *change;
            info.speed = *speed;
            info.mode = *mode;
            info.fresh = false;
            patternLibrary[*slot] = info; // a later record of a slot replaces one before
        }
    }
    tree.removeChild(library, nullptr);
}

void Processor::restoreInstrument(juce::ValueTree& tree, juce::String& arrangementToInstall)
{
    const auto key = tree.getProperty("instrumentProfile", "rytm").toString();
    // The full name is needed, since inside the class the member profileIndex() hides the function
    // that looks up a key.
    const int index = kestrova::tamberlin::profileIndex(key.toStdString());
    const auto definition = tree.getProperty("instrumentDefinition").toString();
    const auto digest = tree.getProperty("instrumentDefinitionDigest").toString();
    const auto slotIds = tree.getProperty("instrumentSlotIds").toString();
    const auto cues = tree.getProperty("instrumentCues").toString();
    arrangementToInstall = tree.getProperty("arrangement").toString();

    // Held to the end, so no reader under this lock sees the new texts together with the old
    // resolution.
    const juce::ScopedLock lock(instrumentLock);
    instrumentDefinition = definition;
    instrumentDefinitionDigest = digest;
    instrumentSlotIds = slotIds;
    setupLines.clear();
    unresolvedProfileKey.clear();
    definitionProblem.clear();
    unresolvedCues = cues;

    bool resolved = false;
    if (definition.isNotEmpty())
    {
        // A lane saved with its instrument definition is resolved against that definition here,
        // once instrument definitions can be validated and bound; until then it stays unresolved
        // and keeps every saved definition property unchanged.
        resolved = false;
    }
    else
    {
        // A plain instrument resolves only if its key is known and no definition property was
        // saved with it. A known key with a digest but no definition text therefore stays
        // unresolved, and the digest is written again by the next save.
        resolved =
            index >= 0 && index < unresolvedProfileIndex && digest.isEmpty() && slotIds.isEmpty() && cues.isEmpty();
    }

    if (resolved)
    {
        // Values set aside by an earlier unresolved restore must go, or saveLaneState would write
        // them for the instrument now in force.
        for (const auto* name : groupPropertyNames)
            unresolvedProperties.remove(name);
        takeProfile(index);
    }
    else
    {
        // The key and the group properties are kept as saved and the lane runs on the unresolved
        // profile. A property missing from this state is also removed from the kept set, so
        // nothing of a previous restore mixes in.
        unresolvedProfileKey = key;
        if (definitionProblem.isEmpty())
            definitionProblem = "The saved definition is missing or unsupported.";
        for (const auto* name : groupPropertyNames)
        {
            if (tree.hasProperty(name))
                unresolvedProperties.set(name, tree.getProperty(name));
            else
                unresolvedProperties.remove(name);
        }
        takeProfile(unresolvedProfileIndex);
    }

    // These values now live in members or in the caller's arrangementToInstall, and saveLaneState
    // writes the properties anew from the lane's members.
    for (const auto* name : {"instrumentProfile", "instrumentDefinition", "instrumentDefinitionDigest",
                             "instrumentSlotIds", "instrumentCues"})
        tree.removeProperty(name, nullptr);
}

// Ties the cues to slot ids instead of positions in the list. With ids ["a", "b"], a cue with
// program 1 at position 5 becomes position 5 with slotId "b". Whenever the result would be
// incomplete it is empty, and the caller then saves no cues.
juce::String Processor::definitionCueState(const juce::String& arrangementText, const juce::String& slotIdsJson)
{
    if (arrangementText.isEmpty() || slotIdsJson.isEmpty())
        return {};
    const auto ids = StrictJson::read(slotIdsJson, maxSavedJsonBytes).value_or(juce::var());
    const auto* idArray = ids.getArray();
    const auto text = arrangementText.toStdString();
    const auto parsed = parseArrangement(text);
    if (parsed.errorLine != 0 || parsed.arrangement.count == 0 || idArray == nullptr)
        return {};

    juce::Array<juce::var> cues;
    for (size_t i = 0; i < parsed.arrangement.count; ++i)
    {
        const auto& cue = parsed.arrangement.cues[i];
        // A single cue that points past the ids discards the whole list, as a list with a gap
        // would pass for a complete one.
        if (cue.program < 0 || cue.program >= idArray->size())
            return {};
        // The var made from it below takes shared ownership, so the object needs no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty("position", cue.position);
        object->setProperty("slotId", (*idArray)[cue.program]);
        cues.add(juce::var(object));
    }
    return juce::JSON::toString(juce::var(cues), true, 15);
}

} // namespace kestrova::tamberlin
