#pragma once

// A lane's texts: its instrument definition's texts, its preset name and notes, what a restore
// could not resolve, its Live-track assignment and the lane editor's view to restore, each kept
// under the lock that guards it, and the routing texts and the preset read from the lane.

#include "engine/lane/LaneStatus.h"
#include "instruments/Configuration.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace kestrova::tamberlin
{
class Lane;
struct LaneShared;
struct LaneSwitches;
struct InstrumentDefinition;

// Built and owned by its lane. Readers may run on any thread but the audio thread (they lock);
// every writer runs on the message thread.
class LaneTexts
{
public:
    LaneTexts(const Lane& lane, const LaneShared& shared, const LaneSwitches& switches);
    LaneTexts(const LaneTexts&) = delete;
    LaneTexts& operator=(const LaneTexts&) = delete;

    // The lane's current settings as a preset.
    Configuration configuration() const;
    // A definition lane's texts: the definition, its digest, its slot ids, why a saved definition
    // could not be restored, and its external setup lines.
    juce::String instrumentDefinition() const;
    juce::String instrumentDefinitionDigest() const;
    juce::String instrumentSlotIds() const;
    juce::String definitionProblem() const;
    juce::StringArray setupLines() const;
    // The last output id given to the lane's routing, and the name of its lane port (lanes 2 to
    // 8).
    juce::String midiOutputId() const;
    juce::String lanePortName() const;
    // The Live-track assignment, a JSON object as text or empty.
    juce::String liveTrackAssignment() const;
    // The lane editor's page and Setup section to restore.
    LaneEditorView editorView() const;

    // The engine's writers (message thread).
    //
    // Another instrument takes the lane (from the profile `from` to `to`): the definition's texts
    // and what a restore left unresolved go; notes that were the old profile's default become the
    // new one's.
    void changeInstrument(int from, int to);
    // A lane just added as part `part` of a definition, its setup lines from the profile of the
    // definition's first part.
    void setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile);
    // A preset's name and notes.
    void setConfigurationNameAndNotes(const juce::String& name, const juce::String& notes);
    // Stores the assignment text as it is; whether it changed.
    bool setLiveTrackAssignment(const juce::String& json);
    // Keeps a DRUM copy's note mapping and slot in the Live-track record.
    void rememberCopyMapping(const juce::String& mapKey, const std::vector<int>& mapping, int program);
    void setEditorView(LaneEditorView view);

    // The saved state (any thread the host saves on; the restores on the message thread).
    //
    // Writes "liveTrackAssignment".
    void saveLiveTrack(juce::ValueTree& tree) const;
    // Writes "instrumentProfile" (the lane's profile key, or the key a restore could not resolve),
    // the unresolved group properties, "instrumentDefinition", "instrumentDefinitionDigest",
    // "instrumentSlotIds" and "instrumentCues" (by slot id, from the arrangement's text), the
    // profile read under the texts' lock.
    void saveInstrument(juce::ValueTree& tree, const juce::String& arrangementText) const;
    // Writes "configurationName" and "configurationNotes".
    void saveConfiguration(juce::ValueTree& tree) const;
    // Takes "liveTrackAssignment" out of the tree.
    void restoreLiveTrack(juce::ValueTree& tree);
    // Takes the saved instrument's properties out of the tree and keeps its texts; a lane whose
    // instrument cannot be resolved keeps its key, its problem and its group properties to save
    // them again, and takes the unresolved profile. takeProfile gives the lane its profile under
    // the texts' lock, so that a save never finds the texts of one profile beside another. Returns
    // the arrangement text to install.
    juce::String restoreInstrument(juce::ValueTree& tree, const std::function<void(int)>& takeProfile);
    // Takes the preset's name and notes out of the tree; notes of a former default text become
    // the profile's default.
    void restoreConfiguration(juce::ValueTree& tree, int profileIndex);

private:
    const Lane& lane;
    const LaneShared& shared;
    const LaneSwitches& switches;

    // The instrument's texts and the preset's, guarded by instrumentLock.
    mutable juce::CriticalSection instrumentLock;
    juce::String configurationName{"Current configuration"};
    juce::String configurationNotes;
    juce::String definitionText;
    juce::String digestText;
    juce::String slotIdsText;
    juce::String problemText;
    juce::StringArray instrumentSetupLines;
    // What the last restore could not resolve: the profile key, the saved cues by slot id and the
    // group properties, saved again as they came.
    juce::String unresolvedProfileKey;
    juce::String unresolvedCues;
    juce::NamedValueSet unresolvedProperties;

    mutable juce::CriticalSection liveTrackLock;
    juce::String liveTrackText;
    mutable juce::CriticalSection editorViewLock;
    LaneEditorView editorViewState;
};

} // namespace kestrova::tamberlin
