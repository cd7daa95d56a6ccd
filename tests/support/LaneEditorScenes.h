#pragma once

// The lane editor in every state a window test or a picture looks at: a master with a lane of
// each kind the editor tells apart, and the clicks that bring one lane's editor to each of its
// pages, Setup sections and fold-outs.

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentDefinition.h"
#include "ui/lane/Editor.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

// The lanes that addEditorLaneKinds adds: lane 1 a Rytm, lanes 2 to 4 a BeatStep Pro group
// (SEQ 1, SEQ 2, DRUM), lane 5 a Korg SQ-1 and lane 6 an instrument definition.
struct EditorLaneKinds
{
    static constexpr int rytm = 0, seq1 = 1, seq2 = 2, drum = 3, squareOne = 4, definition = 5;

    static bool beatStepPro(int lane) { return lane == seq1 || lane == seq2 || lane == drum; }
};

// Adds a lane of each kind to an empty master; the Rytm lane gets a short song.
inline void addEditorLaneKinds(Master& master)
{
    master.addLane(0);
    master.addLane(9);
    master.addLane(8);
    master.loadInstrumentDefinition(InstrumentDefinition::parse(
        R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"studio.rig.poly","revision":2,"name":"Poly",)"
        R"("patternSets":{"set":{"scope":"device-slots","slots":[)"
        R"({"type":"program-change","id":"a","label":"Verse","value":0},)"
        R"({"type":"program-change","id":"b","label":"Chorus","value":1}]}},)"
        R"("parts":[{"id":"poly","name":"Poly","patternSet":"set","defaultChannel":4}],)"
        R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
        R"("defaultLeadQuarterNotes":1}]})"));
    master.lane(EditorLaneKinds::rytm).commands().setArrangement("0 A01\n16 A02\n32 B05\n");
}

struct LaneEditorScene
{
    std::string name; // lower case words joined by hyphens, fit for a file name
    std::function<void(Editor&)> reach;
};

// The scenes of the editor of one of addEditorLaneKinds' lanes: every lane's pages and Setup
// sections, the pattern editor of the Rytm and the BeatStep Pro, and the Rytm's own sections
// and fold-outs.
inline std::vector<LaneEditorScene> laneEditorScenes(int lane)
{
    const bool rytm = lane == EditorLaneKinds::rytm;
    const bool bsp = EditorLaneKinds::beatStepPro(lane);
    const auto section = [](int id)
    {
        return [id](Editor& e)
        {
            e.controls().navigation.setupSectionBox.setSelectedId(id, juce::dontSendNotification);
            e.showPage(Editor::setupPage);
        };
    };
    std::vector<LaneEditorScene> scenes{
        {"arranger", [](Editor& e) { e.showPage(Editor::arrangerPage); }},
        {"setup-playback", section(1)},
        {"setup-connections", section(2)},
        {"setup-configurations", section(3)},
        {"status-open",
         [](Editor& e)
         {
             e.showPage(Editor::arrangerPage);
             e.controls().status.statusDetailsButton.onClick();
         }},
    };
    if (rytm || bsp)
        scenes.push_back({"pattern-editor", [](Editor& e) { e.showPage(Editor::patternEditorPage); }});
    if (bsp)
        scenes.push_back({"pattern-editor-status-open", [](Editor& e)
                          {
                              e.showPage(Editor::patternEditorPage);
                              e.controls().status.statusDetailsButton.onClick();
                          }});
    if (rytm)
    {
        scenes.push_back({"setup-rest-pattern", section(4)});
        scenes.push_back({"setup-restore-backup", section(5)});
        scenes.push_back({"setup-midi-diagnostics", section(6)});
        scenes.push_back({"live-clips-open", [](Editor& e) { e.controls().liveTools.liveClipToolsButton.onClick(); }});
        scenes.push_back({"transfer-open", [](Editor& e)
                          {
                              e.showPage(Editor::patternEditorPage);
                              e.controls().patternTools.transferToolsButton.onClick();
                          }});
    }
    scenes.push_back({"help", [](Editor& e) { e.controls().pages.helpButton.onClick(); }});
    return scenes;
}

} // namespace kestrova::tamberlin::test
