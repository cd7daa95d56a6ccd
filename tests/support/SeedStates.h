#pragma once

// States that a master writes as a user builds a song in it, one after another: the fuzz
// targets start from them and the state tests save, restore and save them again.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "tests/support/BspProjectFixture.h"

#include <functional>
#include <string>
#include <utility>

namespace kestrova::tamberlin::test
{

// A one-part definition of three Program Change slots played through the DAW.
inline constexpr const char* seedDefinition =
    R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"seed.rig.mono","revision":1,"name":"Seed Mono",)"
    R"("patternSets":{"set":{"scope":"device-slots","slots":[)"
    R"({"type":"program-change","id":"s0","label":"Slot 0","value":100},)"
    R"({"type":"program-change","id":"s1","label":"Slot 1","value":101},)"
    R"({"type":"program-change","id":"intro","label":"Intro","value":102}]}},)"
    R"("parts":[{"id":"mono","name":"Mono part","patternSet":"set","defaultChannel":3,"colour":"blue"}],)"
    R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
    R"("defaultLeadQuarterNotes":2}]})";

// Drives a fresh master through the steps and hands over the state it saves after each, under
// the state's file name: "fresh.state"; "rytm.state", lane 1 a Rytm with an arrangement, a
// draft, pattern names and native ports; "lanes.state", a TR-909 and the BeatStep Pro rows as
// one clock group added; "bsp-draft-and-definition.state", the group holding a project draft
// and every row's timing cache, and a lane that plays a definition, with cues by slot id.
// Throws what the master's operations throw.
inline void buildSeedStates(Master& master,
                            const std::function<void(const std::string& name, const juce::MemoryBlock&)>& saved)
{
    const auto save = [&](const char* name)
    {
        juce::MemoryBlock state;
        master.saveState(state);
        saved(name, state);
    };
    save("fresh.state");

    master.addSingleLane(0);
    auto& rytm = master.lane(0);
    rytm.commands().setArrangement("0 A01\n16 A02\n32.5 B16\n");
    std::string steps(768, '0');
    steps[0] = '2';
    steps[100] = '1';
    rytm.rytmStore().setPatternDraft(1, steps);
    rytm.rytmStore().setPatternNames("{\"A01\": \"Intro \\u00e9\", \"A02\": \"Verse\"}");
    rytm.rytmStore().saveNativeSettings("in-1", "out-\"2\"", 3);
    save("rytm.state");

    const int tr909 = master.addSingleLane(profileIndex("tr909"));
    master.laneAt(tr909)->commands().setArrangement("0 A01\n4 A03\n");
    const int bspSeq1 = master.addLane(profileIndex("bsp-seq1"));
    save("lanes.state");

    // Pattern reads of each row rather than a whole project: the draft takes the same restore
    // paths, and the inputs mutated from this seed stay tens of kilobytes rather than hundreds.
    for (const auto& [part, pattern] : {std::pair{0, 0}, std::pair{1, 3}, std::pair{2, 5}})
        master.laneAt(bspSeq1 + part)
            ->bsp()
            .importBspDraft(juce::String(oneLineText(bspPatternSnapshot(part, pattern))), "Seed.beatsteppro", pattern,
                            false, part);
    const int defined = master.loadInstrumentDefinition(InstrumentDefinition::parse(seedDefinition));
    master.laneAt(defined)->commands().setArrangement("0 A01\n8 A03\n");
    save("bsp-draft-and-definition.state");
}

} // namespace kestrova::tamberlin::test
