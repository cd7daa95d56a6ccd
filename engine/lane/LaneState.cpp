// A lane's saved state: one value tree in the framework's binary XML form (the master's tree is
// lane 1's with the lane set added). A property or child that the restore does not read stays in
// the lane's parameter tree and is written again by the next save.

#include "engine/lane/LaneLifecycle.h"

#include "engine/lane/ClockGroups.h"
#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneSwitches.h"
#include "engine/lane/LaneTexts.h"
#include "engine/lane/RytmPatternStore.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/LanePalette.h"
#include "platform/Json.h"
#include "platform/XmlText.h"
#include "platform/XmlWriter.h"

#include <optional>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{
using namespace lane_support;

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

void LaneLifecycle::saveBinary(juce::MemoryBlock& dest) const
{
    XmlWriter::toBinary(saveTree(), dest); // what copyXmlToBinary(*tree.createXml(), dest) writes
}

juce::ValueTree LaneLifecycle::saveTree(const std::function<void(juce::ValueTree&)>& addFirst) const
{
    // The parameter tree is read, not changed: copyState reads under the tree's own lock.
    auto tree = parts.lane.parameterState().copyState();
    if (addFirst)
        addFirst(tree);

    tree.setProperty("laneEnabled", parts.switches.enabled.load(), nullptr);
    tree.setProperty("laneSolo", parts.switches.solo.load(), nullptr);
    if (const int colour = parts.switches.colourRow.load();
        colour >= 0 && colour < static_cast<int>(lanePalette.size()))
        tree.setProperty("laneColourOverride",
                         juce::String(lanePalette[static_cast<size_t>(colour)].name.data(),
                                      lanePalette[static_cast<size_t>(colour)].name.size()),
                         nullptr);
    else
        tree.removeProperty("laneColourOverride", nullptr);
    parts.texts.saveLiveTrack(tree);
    parts.texts.saveInstrument(tree, parts.arrangement.arrangementText());

    const int groupSize = parts.lane.clockGroupSize();
    const auto& owner = groupOwner();
    if (groupSize > 0 && !parts.lane.isBsp())
    {
        tree.setProperty("bspGroup", parts.shared.routing.groupId(), nullptr);
        tree.setProperty("bspPatternLink", owner.parts.shared.routing.patternLink(), nullptr);
    }
    if (parts.lane.isBsp())
    {
        tree.setProperty("bspVelocityHeight", parts.bsp.velocityHeight(), nullptr);
        tree.setProperty("bspGroup", parts.shared.routing.groupId(), nullptr);
        tree.setProperty("bspPatternLink", owner.parts.shared.routing.patternLink(), nullptr);
        parts.bsp.saveBspState(tree);
    }

    tree.setProperty("arrangement", parts.arrangement.arrangementText(), nullptr);
    tree.setProperty("restSlot", parts.switches.restSlot.load(), nullptr);
    parts.texts.saveConfiguration(tree);
    tree.setProperty("delayedRytmStart", parts.switches.delayedStart.load(), nullptr);
    tree.setProperty("rytmStartCueBar", parts.switches.startBar.load(), nullptr);
    tree.setProperty("songStopCueBar", owner.parts.switches.stopBar.load(), nullptr);
    // "patternNames" and "nativePortSettings", then the store's children.
    parts.store.save(tree);
    const bool direct =
        groupSize > 0 || (profileAt(parts.lane.profileIndex()).hardware() && parts.shared.routing.direct());
    tree.setProperty("midiRouting", direct ? "direct" : "live", nullptr);
    tree.setProperty("midiOutputId", owner.parts.shared.routing.outputId(), nullptr);
    return tree;
}

std::optional<juce::String> LaneLifecycle::restoreBase64(const juce::String& encoded)
{
    const auto laneState = memoryBlockFromBase64Text(encoded.toRawUTF8(), XmlLimits{}.maximumBytes);
    if (!laneState)
        return juce::String("the lane's state is not in the framework's base-64 form");
    return restoreBinary(laneState->getData(), laneState->getSize(), true);
}

std::optional<juce::String> LaneLifecycle::restoreBinary(const void* data, size_t size, bool present)
{
    auto reading = readSavedState(data, size, parts.lane.parameterState().state.getType());
    if (!reading.tree.isValid())
        return reading.refusal;
    restore(std::move(reading.tree), present);
    return std::nullopt;
}

void LaneLifecycle::restore(juce::ValueTree tree, bool present)
{
    if (parts.discovery.state().active || parts.discovery.state().awaitingReply)
        parts.discovery.cancelDiscovery();
    parts.bsp.cancelOwnTransfer();

    parts.switches.enabled.store(static_cast<bool>(take(tree, "laneEnabled", true)));
    parts.switches.solo.store(static_cast<bool>(take(tree, "laneSolo", false)));
    parts.switches.colourRow.store(laneColourIndex(take(tree, "laneColourOverride").toString().toStdString()));
    parts.texts.restoreLiveTrack(tree);

    const auto arrangementText = parts.texts.restoreInstrument(tree, hooks.takeProfile);
    const int index = parts.lane.profileIndex();
    const auto& profile = profileAt(index);

    parts.bsp.setVelocityHeight(
        clampedInt(take(tree, "bspVelocityHeight"), BspLaneData::defaultVelocityHeight, 30, 300));
    parts.shared.routing.setGroupId(clampedInt(take(tree, "bspGroup"), 0, 0, maxGroupId));
    const int link = clampedInt(take(tree, "bspPatternLink"), 0, -1, 3);
    parts.shared.routing.setPatternLink(parts.lane.supportsPatternLink(link) ? link : 0);
    parts.bsp.restoreBspState(tree);

    parts.texts.restoreConfiguration(tree, index);

    parts.switches.stopBar.store(clampedInt(take(tree, "songStopCueBar"), 0, 0, maxCueBar));

    bool delayed = static_cast<bool>(take(tree, "delayedRytmStart", false));
    if (const auto* custom = profile.custom)
        delayed = delayed ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);
    parts.switches.delayedStart.store(delayed);

    const auto legacyStart = take(tree, "rytmStartBar");
    if (tree.hasProperty("rytmStartCueBar"))
    {
        // Taken like the rest, so that the next save writes it in its own place among them.
        parts.switches.startBar.store(clampedInt(take(tree, "rytmStartCueBar"), 0, 0, maxCueBar));
    }
    else
    {
        const bool ownerDelayed = parts.lane.bspOwner()->lifecycle().parts.switches.delayedStart.load();
        parts.switches.startBar.store(clampedInt(legacyStart, ownerDelayed ? 17 : 0, 0, maxCueBar));
    }

    parts.switches.restSlot.store(clampedInt(take(tree, "restSlot"), 127, 0, 127));
    parts.switches.restVerified.store(false);
    tree.removeProperty("arrangement", nullptr);

    // "nativePortSettings", "patternNames" and the store's children; a Rytm job running now no
    // longer belongs to the store.
    parts.store.restore(tree);

    const bool direct = take(tree, "midiRouting").toString() == "direct";
    const auto outputId = take(tree, "midiOutputId").toString();
    if (parts.lane.clockGroupSize() == 0 || ClockGroups::owns(index))
    {
        // Lane 1 is marked in use only once its whole state is back, but it is routed as the lane
        // it will be.
        hooks.route(direct, outputId, present);
    }
    else
    {
        parts.shared.routing.followGroupOwner(outputId);
    }

    parts.lane.parameterState().replaceState(tree);
    if (parts.arrangement.setArrangement(arrangementText) != 0)
        parts.arrangement.setArrangement({});
    hooks.publishSettings();
    ++parts.shared.laneRevision;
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
