// A lane's saved state: one value tree in the framework's binary XML form (the master's tree is
// lane 1's with the lane set added). A property or child that the restore does not read stays in
// the lane's parameter tree and is written again by the next save.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/LanePalette.h"
#include "platform/Json.h"
#include "platform/XmlText.h"
#include "platform/XmlWriter.h"

#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{

const char* const groupPropertyNames[] = {"bspGroup", "bspPatternLink", "bspTimingCache", "bspProjectDraft"};

constexpr const char* formerRytmNotes = "External Overbridge/Live settings must be changed manually.";
constexpr const char* formerSq1Notes = "SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                       "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                       "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";

} // namespace

namespace lane_support
{
// The value tree of a saved state, or why there is none. Only the form that the plug-in writes
// is read (XmlText), so no damaged or foreign state reaches the framework's readers.
StateReading readSavedState(const void* data, size_t size, const juce::Identifier& type)
{
    const auto text = size > 0 ? XmlText::textInBinary(data, size) : std::nullopt;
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
} // namespace lane_support

void Lane::saveBinary(juce::MemoryBlock& dest) const
{
    XmlWriter::toBinary(saveTree(), dest); // what copyXmlToBinary(*tree.createXml(), dest) writes
}

juce::ValueTree Lane::saveTree(const std::function<void(juce::ValueTree&)>& addFirst) const
{
    // The parameter tree is read, not changed: copyState reads under the tree's own lock.
    auto tree = const_cast<juce::AudioProcessorValueTreeState&>(parameters).copyState();
    if (addFirst)
        addFirst(tree);

    tree.setProperty("laneEnabled", enabledOn.load(), nullptr);
    tree.setProperty("laneSolo", soloOn.load(), nullptr);
    if (const int colour = colourRow.load(); colour >= 0 && colour < static_cast<int>(lanePalette.size()))
        tree.setProperty("laneColourOverride",
                         juce::String(lanePalette[static_cast<size_t>(colour)].name.data(),
                                      lanePalette[static_cast<size_t>(colour)].name.size()),
                         nullptr);
    else
        tree.removeProperty("laneColourOverride", nullptr);
    {
        const juce::ScopedLock lock(liveTrackLock);
        tree.setProperty("liveTrackAssignment", liveTrackText, nullptr);
    }

    {
        const juce::ScopedLock lock(instrumentLock);
        const auto& profile = profileAt(profileIndex());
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
        setWhenPresent("instrumentDefinition", instrumentDefinitionText);
        setWhenPresent("instrumentDefinitionDigest", instrumentDefinitionDigestText);
        setWhenPresent("instrumentSlotIds", instrumentSlotIdsText);
        juce::String cues = unresolvedCues;
        if (unresolvedProfileKey.isEmpty())
            cues = definitionCueState(arrangementState.arrangementText(), instrumentSlotIdsText);
        setWhenPresent("instrumentCues", cues);
    }

    const int groupSize = clockGroupSize();
    const auto* owner = bspOwner();
    if (groupSize > 0 && !isBsp())
    {
        tree.setProperty("bspGroup", shared->routing.groupId(), nullptr);
        tree.setProperty("bspPatternLink", owner->bspPatternLink(), nullptr);
    }
    if (isBsp())
    {
        tree.setProperty("bspVelocityHeight", bspSide->velocityHeight(), nullptr);
        tree.setProperty("bspGroup", shared->routing.groupId(), nullptr);
        tree.setProperty("bspPatternLink", owner->bspPatternLink(), nullptr);
        bspSide->saveBspState(tree);
    }

    tree.setProperty("arrangement", arrangementState.arrangementText(), nullptr);
    {
        const juce::ScopedLock lock(instrumentLock);
        tree.setProperty("restSlot", restPatternSlot.load(), nullptr);
        tree.setProperty("configurationName", configurationName, nullptr);
        tree.setProperty("configurationNotes", configurationNotes, nullptr);
    }
    tree.setProperty("delayedRytmStart", delayedStartOn.load(), nullptr);
    tree.setProperty("rytmStartCueBar", startCueBar.load(), nullptr);
    tree.setProperty("songStopCueBar", (groupSize > 0 ? owner : this)->songStopCueBar(), nullptr);
    // "patternNames" and "nativePortSettings", then the store's children.
    patternStore->save(tree);
    const bool direct = groupSize > 0 || (profileAt(profileIndex()).hardware() && shared->routing.direct());
    tree.setProperty("midiRouting", direct ? "direct" : "live", nullptr);
    tree.setProperty("midiOutputId", owner->midiOutputId(), nullptr);
    return tree;
}

std::optional<juce::String> Lane::restoreBase64(const juce::String& encoded)
{
    const auto laneState = memoryBlockFromBase64Text(encoded.toRawUTF8(), XmlLimits{}.maximumBytes);
    if (!laneState)
        return juce::String("the lane's state is not in the framework's base-64 form");
    return restoreBinary(laneState->getData(), laneState->getSize(), true);
}

std::optional<juce::String> Lane::restoreBinary(const void* data, size_t size, bool present)
{
    auto reading = readSavedState(data, size, parameters.state.getType());
    if (!reading.tree.isValid())
        return reading.refusal;
    restore(std::move(reading.tree), present);
    return std::nullopt;
}

void Lane::restore(juce::ValueTree tree, bool present)
{
    if (discoveryRun.state().active || discoveryRun.state().awaitingReply)
        discoveryRun.cancelDiscovery();
    bspSide->cancelOwnTransfer();

    enabledOn.store(static_cast<bool>(take(tree, "laneEnabled", true)));
    soloOn.store(static_cast<bool>(take(tree, "laneSolo", false)));
    colourRow.store(laneColourIndex(take(tree, "laneColourOverride").toString().toStdString()));
    {
        const auto assignment = take(tree, "liveTrackAssignment").toString();
        const juce::ScopedLock lock(liveTrackLock);
        liveTrackText = assignment;
    }

    juce::String arrangement;
    restoreInstrument(tree, arrangement);
    const int index = profileIndex();
    const auto& profile = profileAt(index);

    bspSide->setVelocityHeight(
        clampedInt(take(tree, "bspVelocityHeight"), BspLaneData::defaultVelocityHeight, 30, 300));
    shared->routing.setGroupId(clampedInt(take(tree, "bspGroup"), 0, 0, maxGroupId));
    const int link = clampedInt(take(tree, "bspPatternLink"), 0, -1, 3);
    shared->routing.setPatternLink(supportsPatternLink(link) ? link : 0);
    bspSide->restoreBspState(tree);

    {
        const auto name = take(tree, "configurationName", "Current configuration").toString();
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
    if (const auto* custom = profile.custom)
        delayed = delayed ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);
    delayedStartOn.store(delayed);

    const auto legacyStart = take(tree, "rytmStartBar");
    if (tree.hasProperty("rytmStartCueBar"))
    {
        // Taken like the rest, so that the next save writes it in its own place among them.
        startCueBar.store(clampedInt(take(tree, "rytmStartCueBar"), 0, 0, maxCueBar));
    }
    else
    {
        const bool ownerDelayed = bspOwner()->delayedRytmStart();
        startCueBar.store(clampedInt(legacyStart, ownerDelayed ? 17 : 0, 0, maxCueBar));
    }

    restPatternSlot.store(clampedInt(take(tree, "restSlot"), 127, 0, 127));
    restVerified.store(false);
    tree.removeProperty("arrangement", nullptr);

    // "nativePortSettings", "patternNames" and the store's children; a Rytm job running now no
    // longer belongs to the store.
    patternStore->restore(tree);

    const bool direct = take(tree, "midiRouting").toString() == "direct";
    const auto outputId = take(tree, "midiOutputId").toString();
    if (clockGroupSize() == 0 || ownsClockGroup())
    {
        // Lane 1 is marked in use only once its whole state is back, but it is routed as the lane
        // it will be.
        applyRouting(direct, outputId, present);
    }
    else
    {
        shared->routing.followGroupOwner(outputId);
    }

    parameters.replaceState(tree);
    if (arrangementState.setArrangement(arrangement) != 0)
        arrangementState.setArrangement({});
    publishSettings();
    ++shared->laneRevision;
}

void Lane::restoreInstrument(juce::ValueTree& tree, juce::String& arrangementToInstall)
{
    SavedInstrument saved;
    saved.key = tree.getProperty("instrumentProfile", "rytm").toString();
    saved.definition = tree.getProperty("instrumentDefinition").toString();
    saved.digest = tree.getProperty("instrumentDefinitionDigest").toString();
    saved.slotIds = tree.getProperty("instrumentSlotIds").toString();
    saved.cues = tree.getProperty("instrumentCues").toString();
    saved.arrangement = tree.getProperty("arrangement").toString();

    // The decision reads the saved texts only; the lane's members change under the lock below.
    const auto restored = resolveSavedInstrument(saved);
    arrangementToInstall = restored.arrangement;

    const juce::ScopedLock lock(instrumentLock);
    // The definition texts stay as saved: a resolved lane saves them again unchanged, and so does
    // one that cannot be resolved.
    instrumentDefinitionText = saved.definition;
    instrumentDefinitionDigestText = saved.digest;
    instrumentSlotIdsText = saved.slotIds;
    instrumentSetupLines = restored.setupLines;
    unresolvedCues = saved.cues;

    if (restored.profile)
    {
        unresolvedProfileKey.clear();
        definitionProblemText.clear();
        for (const auto* name : groupPropertyNames)
            unresolvedProperties.remove(name);
        takeProfile(*restored.profile);
    }
    else
    {
        unresolvedProfileKey = saved.key;
        definitionProblemText = restored.problem;
        for (const auto* name : groupPropertyNames)
        {
            if (tree.hasProperty(name))
                unresolvedProperties.set(name, tree.getProperty(name));
            else
                unresolvedProperties.remove(name);
        }
        takeProfile(unresolvedProfileIndex);
    }

    for (const auto* name : {"instrumentProfile", "instrumentDefinition", "instrumentDefinitionDigest",
                             "instrumentSlotIds", "instrumentCues"})
        tree.removeProperty(name, nullptr);
}

juce::String definitionCueState(const juce::String& arrangementText, const juce::String& slotIdsJson)
{
    if (arrangementText.isEmpty() || slotIdsJson.isEmpty())
        return {};
    const auto ids = OutsideJson::read(slotIdsJson, maxSavedJsonBytes).value_or(juce::var());
    const auto* idArray = ids.getArray();
    const auto text = arrangementText.toStdString();
    const auto parsed = parseArrangement(text);
    if (parsed.errorLine != 0 || parsed.arrangement.count == 0 || idArray == nullptr)
        return {};

    juce::Array<juce::var> cues;
    for (size_t i = 0; i < parsed.arrangement.count; ++i)
    {
        const auto& cue = parsed.arrangement.cues[i];
        if (cue.program < 0 || cue.program >= idArray->size())
            return {};
        auto* object = new juce::DynamicObject();
        object->setProperty("position", cue.position);
        object->setProperty("slotId", (*idArray)[cue.program]);
        cues.add(juce::var(object));
    }
    return JsonText::write(juce::var(cues));
}

} // namespace kestrova::tamberlin
