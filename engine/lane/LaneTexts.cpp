// A lane's texts under their locks, and their part of the lane's saved state.

#include "engine/lane/LaneTexts.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneSwitches.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/InstrumentDefinition.h"
#include "live/LiveTrackRecord.h"

#include <algorithm>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Group properties that restoreInstrument sets aside in unresolvedProperties while the saved
// profile cannot be resolved, so that saveInstrument can write them back. A restore that resolves
// its profile drops them. restoreInstrument reads them from the tree but leaves them there.
const char* const groupPropertyNames[] = {"bspGroup", "bspPatternLink", "bspTimingCache", "bspProjectDraft"};

// Matched by exact text in changeInstrument and restoreConfiguration, so a change to a single
// character here would leave old saved notes standing as if a user had written them.
constexpr const char* formerRytmNotes = "External Overbridge/Live settings must be changed manually.";
// Replaced on restore under the SQ-1 profile alone; the same text saved with another profile stays
// as it is.
constexpr const char* formerSq1Notes = "SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                       "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                       "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";
} // namespace

// The notes start as the default of profile 0, so a first changeInstrument(0, n) recognises them
// as untouched and replaces them with the default of n.
LaneTexts::LaneTexts(const Lane& owningLane, const LaneShared& laneShared, const LaneSwitches& laneSwitches)
    : lane(owningLane), shared(laneShared), switches(laneSwitches), configurationNotes(Configuration::defaultNotes(0))
{
}

// Gathers the preset from several places, not as one atomic picture: name and notes belong
// together because they share one hold of the lock, while the routing, port settings and
// parameters are read after it is released.
Configuration LaneTexts::configuration() const
{
    Configuration preset;
    {
        const juce::ScopedLock lock(instrumentLock);
        preset.name = configurationName;
        preset.notes = configurationNotes;
    }
    preset.profileIndex = lane.profileIndex();
    const bool grouped = lane.clockGroupSize() > 0;
    // A lane in a clock group counts as direct whatever its own routing says. Without a group both
    // conditions must hold: a profile that is not hardware gives false even when the routing is
    // direct.
    preset.direct = grouped || (profileAt(preset.profileIndex).hardware() && shared.routing.direct());
    // The group's output and delayed start are its owner's; a lane of no group is its own owner.
    const auto& owner = lane.bspOwner()->texts();
    preset.output = owner.midiOutputId();
    const auto settings = lane.rytmStore().nativeSettings();
    preset.nativeInput = settings["input"].toString();
    preset.nativeOutput = settings["output"].toString();
    preset.device = static_cast<int>(settings["device"]);
    preset.channel = static_cast<int>(shared.channel->load(std::memory_order_relaxed));
    preset.lead = static_cast<double>(shared.lead->load(std::memory_order_relaxed));
    preset.delayedStart = owner.switches.delayedStart.load();
    return preset;
}

// This getter and the four after it return by value, and the copy is made before the lock is
// released, so the caller holds a text that a later restore or instrument change cannot alter.
juce::String LaneTexts::instrumentDefinition() const
{
    const juce::ScopedLock lock(instrumentLock);
    return definitionText;
}

juce::String LaneTexts::instrumentDefinitionDigest() const
{
    const juce::ScopedLock lock(instrumentLock);
    return digestText;
}

juce::String LaneTexts::instrumentSlotIds() const
{
    const juce::ScopedLock lock(instrumentLock);
    return slotIdsText;
}

juce::String LaneTexts::definitionProblem() const
{
    const juce::ScopedLock lock(instrumentLock);
    return problemText;
}

juce::StringArray LaneTexts::setupLines() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentSetupLines;
}

juce::String LaneTexts::midiOutputId() const
{
    return shared.routing.outputId();
}

juce::String LaneTexts::lanePortName() const
{
    return shared.routing.lanePortName();
}

juce::String LaneTexts::liveTrackAssignment() const
{
    const juce::ScopedLock lock(liveTrackLock);
    return liveTrackText;
}

LaneEditorView LaneTexts::editorView() const
{
    const juce::ScopedLock lock(editorViewLock);
    return editorViewState;
}

void LaneTexts::changeInstrument(int from, int to)
{
    const juce::ScopedLock lock(instrumentLock);
    // Notes are replaced if they equal the old profile's default or the former Rytm text, the
    // latter whatever `from` is. Notes that differ from both by even one character count as the
    // user's and stay.
    if (configurationNotes == Configuration::defaultNotes(from) || configurationNotes == formerRytmNotes)
        configurationNotes = Configuration::defaultNotes(to);
    definitionText.clear();
    digestText.clear();
    slotIdsText.clear();
    instrumentSetupLines.clear();
    // With this key empty, saveInstrument goes back to writing the lane's own profile key and to
    // deriving the cues from the arrangement, so unresolvedCues needs no clearing here.
    unresolvedProfileKey.clear();
    problemText.clear();
    unresolvedProperties.clear();
}

void LaneTexts::setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile)
{
    // A part past the end takes the last one: part 5 of a three-part definition gives index 2. The
    // definition needs at least one part, because with none the subtraction wraps around and the
    // clamp no longer bounds the index.
    const auto& defined = definition.parts[std::min(part, definition.parts.size() - 1)];
    const juce::ScopedLock lock(instrumentLock);
    definitionText = definition.source;
    digestText = definitionDigest(definition.source);
    slotIdsText = definitionSlotIds(defined);
    instrumentSetupLines = definitionSetupLines(definition, firstPartProfile);
}

void LaneTexts::setConfigurationNameAndNotes(const juce::String& name, const juce::String& notes)
{
    const juce::ScopedLock lock(instrumentLock);
    configurationName = name;
    configurationNotes = notes;
}

bool LaneTexts::setLiveTrackAssignment(const juce::String& json)
{
    const juce::ScopedLock lock(liveTrackLock);
    // The comparison and the store share one hold of the lock, so the returned answer describes
    // exactly the text that was replaced. The comparison is textual: the same JSON with other
    // spacing counts as a change.
    if (liveTrackText == json)
        return false;
    liveTrackText = json;
    return true;
}

void LaneTexts::rememberCopyMapping(const juce::String& mapKey, const std::vector<int>& mapping, int program)
{
    // Held from the read of the record to its rewrite; otherwise an assignment stored in between
    // would be overwritten by the older record.
    const juce::ScopedLock lock(liveTrackLock);
    auto record = readLiveTrackRecord(liveTrackText);
    // The namespace must be spelled out, because inside this method the plain name finds the
    // member function and hides the free one.
    tamberlin::rememberCopyMapping(record, mapKey, mapping, program);
    liveTrackText = liveTrackRecordText(record);
}

void LaneTexts::setEditorView(LaneEditorView view)
{
    const juce::ScopedLock lock(editorViewLock);
    editorViewState = view;
}

void LaneTexts::saveLiveTrack(juce::ValueTree& tree) const
{
    const juce::ScopedLock lock(liveTrackLock);
    tree.setProperty("liveTrackAssignment", liveTrackText, nullptr);
}

// Works from either of two states, told apart by unresolvedProfileKey. When it is empty, the key
// and cues come from the live lane; when it is set, the key, cues and group properties go out as
// the last restore found them.
void LaneTexts::saveInstrument(juce::ValueTree& tree, const juce::String& arrangementText) const
{
    const juce::ScopedLock lock(instrumentLock);
    const auto& profile = profileAt(lane.profileIndex());
    tree.setProperty("instrumentProfile",
                     unresolvedProfileKey.isNotEmpty()
                         ? unresolvedProfileKey
                         : juce::String(juce::CharPointer_UTF8(profile.key.data()), profile.key.size()),
                     nullptr);
    for (const auto& property : unresolvedProperties)
        tree.setProperty(property.name, property.value, nullptr);
    // An empty text removes the property instead of writing an empty one, so a tree that already
    // carries an earlier instrument's value does not keep it.
    auto setWhenPresent = [&tree](const char* name, const juce::String& text)
    {
        if (text.isNotEmpty())
            tree.setProperty(name, text, nullptr);
        else
            tree.removeProperty(name, nullptr);
    };
    setWhenPresent("instrumentDefinition", definitionText);
    setWhenPresent("instrumentDefinitionDigest", digestText);
    setWhenPresent("instrumentSlotIds", slotIdsText);
    juce::String cues = unresolvedCues;
    // Cues of an unresolved lane cannot be derived again from its arrangement, so the saved ones
    // pass through; a resolved lane derives them from the current arrangement and slot ids.
    if (unresolvedProfileKey.isEmpty())
        cues = definitionCueState(arrangementText, slotIdsText);
    setWhenPresent("instrumentCues", cues);
}

void LaneTexts::saveConfiguration(juce::ValueTree& tree) const
{
    const juce::ScopedLock lock(instrumentLock);
    tree.setProperty("configurationName", configurationName, nullptr);
    tree.setProperty("configurationNotes", configurationNotes, nullptr);
}

void LaneTexts::restoreLiveTrack(juce::ValueTree& tree)
{
    const auto assignment = take(tree, "liveTrackAssignment").toString();
    const juce::ScopedLock lock(liveTrackLock);
    liveTrackText = assignment;
}

juce::String LaneTexts::restoreInstrument(juce::ValueTree& tree, const std::function<void(int)>& takeProfile)
{
    SavedInstrument saved;
    // State saved without a profile key is read as the Rytm profile.
    saved.key = tree.getProperty("instrumentProfile", "rytm").toString();
    saved.definition = tree.getProperty("instrumentDefinition").toString();
    saved.digest = tree.getProperty("instrumentDefinitionDigest").toString();
    saved.slotIds = tree.getProperty("instrumentSlotIds").toString();
    saved.cues = tree.getProperty("instrumentCues").toString();
    // The arrangement is read here but left in the tree; the text to install is the one returned,
    // which the resolution may have changed.
    saved.arrangement = tree.getProperty("arrangement").toString();

    // The decision reads the saved texts only; the texts change under the lock below.
    const auto restored = resolveSavedInstrument(saved);

    {
        const juce::ScopedLock lock(instrumentLock);
        // The definition texts stay as saved: a resolved lane saves them again unchanged, and so
        // does one that cannot be resolved.
        definitionText = saved.definition;
        digestText = saved.digest;
        slotIdsText = saved.slotIds;
        instrumentSetupLines = restored.setupLines;
        unresolvedCues = saved.cues;

        // Both branches call takeProfile with instrumentLock held. The lock is re-entrant, so the
        // callback may read these texts on the same thread, but any other lock it takes is taken
        // after this one, an order other code has to respect.
        if (restored.profile)
        {
            unresolvedProfileKey.clear();
            problemText.clear();
            for (const auto* name : groupPropertyNames)
                unresolvedProperties.remove(name);
            takeProfile(*restored.profile);
        }
        else
        {
            unresolvedProfileKey = saved.key;
            problemText = restored.problem;
            for (const auto* name : groupPropertyNames)
            {
                // A property missing from this tree is removed from the set as well, so a value
                // kept by an earlier unresolved restore is not saved with this one.
                if (tree.hasProperty(name))
                    unresolvedProperties.set(name, tree.getProperty(name));
                else
                    unresolvedProperties.remove(name);
            }
            takeProfile(unresolvedProfileIndex);
        }
    }

    for (const auto* name : {"instrumentProfile", "instrumentDefinition", "instrumentDefinitionDigest",
                             "instrumentSlotIds", "instrumentCues"})
        tree.removeProperty(name, nullptr);
    return restored.arrangement;
}

void LaneTexts::restoreConfiguration(juce::ValueTree& tree, int profileIndex)
{
    const auto name = take(tree, "configurationName", "Current configuration").toString();
    // hasProperty tells absent notes from empty ones: absent notes become the profile's default,
    // while notes saved as an empty text stay empty.
    auto notes = tree.hasProperty("configurationNotes") ? take(tree, "configurationNotes").toString()
                                                        : Configuration::defaultNotes(profileIndex);
    // Former defaults move on to today's text. The Rytm text is replaced under any profile, the
    // SQ-1 text under its own alone.
    if (notes == formerRytmNotes || (profileIndex == sq1ProfileIndex && notes == formerSq1Notes))
        notes = Configuration::defaultNotes(profileIndex);
    setConfigurationNameAndNotes(name, notes);
}

} // namespace kestrova::tamberlin
