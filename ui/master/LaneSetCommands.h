#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kestrova::tamberlin
{
class Master;
class InstrumentLibraryModel;

// The master window's three commands on the lane set: Add lane (the instrument chosen in the
// chooser: one lane, the BeatStep Pro's three rows, or the lanes of a library definition), Remove
// lane (the selected lane together with its whole clock group) and Undo remove (the last
// removal, a whole group with its shared hardware route again). The master does the work; the
// commands refuse what the window itself refuses, show every refusal's text unchanged in the
// window's status line and leave the lanes as they were. They reach the window only through
// Hooks. Message thread.
class LaneSetCommands
{
public:
    // What the commands need of the window; each is called only when set.
    struct Hooks
    {
        std::function<int()> selectedLane;           // 0..7, -1 none
        std::function<bool()> selectedLaneBusy;      // a transfer, Live request or audition of the selected lane runs
        std::function<void(int lane)> selectLane;    // selects a present lane and shows its editor
        std::function<void(int lane)> forgetEditor;  // takes the lane's cached editor out of view and deletes it
        std::function<void()> clearSelection;        // no lane selected, lower editor closed
        std::function<void()> clearInstrumentChoice; // the chooser shows nothing selected, without notification
        std::function<void(const juce::String& text)> showStatus;
        std::function<void()> refreshNow; // runs the window's timer tick once
    };

    static constexpr const char* busyRefusal = "Wait for the current transfer.";
    static constexpr const char* bspTransferRefusal = "Cancel the BSP transfer before removing its lanes.";

    LaneSetCommands(Master& master, InstrumentLibraryModel& library, Hooks hooks);

    // Adds the instrument of a chooser id (1 to 10 a built-in choice, profile id - 1; 1000 + i
    // library entry i); 0 or below does nothing. Selects the (first) lane added, clears the
    // chooser and shows "Added <name>.".
    void addLane(int chooserId);

    // Removes the selected lane, or every present lane of its clock group in ascending order.
    // Every refusal is checked before anything changes, so a refused removal keeps the previous
    // removal for undo. Then selects the lowest present lane, or clears the selection.
    void removeLane();

    // Brings the last removal back: a single lane, or every lane of the removed group, each group
    // owner routed directly to the output its group holds; selects the first lane restored.
    void undoRemove();

    // The lanes that removing the selected lane would take: the selected lane, or the present
    // lanes of its clock group in ascending order; empty when no present lane is selected.
    std::vector<int> lanesToRemove() const;

private:
    void report(const juce::String& text) const;
    void settleSelection(int removedLane);
    void removeGroup(const std::vector<int>& group, bool asGroup);

    Master& master;
    InstrumentLibraryModel& library;
    Hooks hooks;
};

} // namespace kestrova::tamberlin
