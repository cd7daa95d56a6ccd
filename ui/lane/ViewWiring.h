#pragma once

#include "engine/lane/Lane.h"
#include "ui/seams/Services.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrova::tamberlin
{
class ArrangerView;
class BspPatternEditor;
class PatternEditorView;

// The lane editor's bindings of its three views to its lane: every callback of the arranger, the
// Rytm step editor and the BeatStep Pro editor, the BeatStep Pro transfers and project files,
// and the "Import BSP project lengths" command. Built by the editor after its views, in its
// constructor, and destroyed before them; it takes its callbacks back from the views when it
// goes. Every change of the lane's saved state that one binding makes reaches the host as one
// notification (Lane::StateChangeBatch); a refusal is shown in bspMessage or configMessage and
// changes nothing. File choosers answered after the wiring is gone do nothing.
//
// Message thread only.
class ViewWiring
{
public:
    struct Views
    {
        ArrangerView& arranger;
        PatternEditorView& rytmPatternEditor;
        BspPatternEditor& bspPatternEditor;
    };

    // What the bindings ask of the editor; each call is skipped while it is empty.
    struct Hooks
    {
        // The editor's refresh (its timer callback), run at once after a command.
        std::function<void()> refresh;
        // The hosting master window shows the lane details.
        std::function<void()> showDetailView;
        // Shows an editor page (patternEditorPage for "Pattern Editor").
        std::function<void(int page)> showPage;
        // Closes the editor's help.
        std::function<void()> hideHelp;
        // A Rytm slot (0..127) the arranger selected waits for a pattern-timing read; when
        // forced, also when the lane holds a current timing record ("Refresh pattern length").
        std::function<void(int slot, bool forced)> requestTiming;
    };

    // The editor page that editPattern shows.
    static constexpr int patternEditorPage = 1;
    // The file the project export offers first, in the user's documents folder.
    static constexpr std::string_view defaultExportName = "BSP-edited.beatsteppro";

    ViewWiring(Lane& lane, Views views, const ui::Services& services, Hooks hooks);
    ~ViewWiring();
    ViewWiring(const ViewWiring&) = delete;
    ViewWiring& operator=(const ViewWiring&) = delete;

    // "Import BSP project lengths": asks for a project file and imports the pattern lengths of
    // the three BeatStep Pro rows from it; the outcome goes to configMessage.
    void importBspLengths();

    // Brings the views up to date with the lane, for the editor's refresh: the arranger's cues
    // after an edit made elsewhere, its instrument, names and marker bars after a change of the
    // lane's instrument or pattern store, its transport state, the step editor's draft after a
    // store change, and the BeatStep Pro editor's status line and controls. Touches nothing that
    // did not change, so a refresh with nothing new repaints nothing.
    void refreshViews();

    // The BeatStep Pro editor's last message; while not empty the editor's status line shows it
    // instead of the lane's draft summary.
    const juce::String& bspMessage() const noexcept { return bspText; }
    // The Setup page's action message, shown after the configuration status; other Setup
    // commands write it too.
    const juce::String& configMessage() const noexcept { return configText; }
    void setConfigMessage(const juce::String& text) { configText = text; }

    // The lane's arrangement edit count last taken into the arranger.
    int seenArrangementEdits() const noexcept { return seenEdits; }

    // The BeatStep Pro part of the lane: 0 SEQ 1, 1 SEQ 2, 2 DRUM, -1 for other instruments.
    static int bspPart(const Lane& lane);

private:
    // One asynchronous file choice: a newer request of the same chooser makes an older answer
    // void, as a new chooser replaces the one still open.
    struct Chooser
    {
        std::uint64_t generation = 0;
    };

    void bindArranger();
    void bindRytmEditor();
    void bindBspEditor();
    void unbind();

    void publishStart(int bar);
    void publishStop(int bar);
    void publishArrangement(const juce::String& text);
    void publishNames(const juce::String& json);
    void selectPattern(int slot, bool refresh);
    void editPattern(int slot);

    void readBsp();
    void writeBsp();
    void undoBsp();
    void setVelocityHeight(int height);
    void importProject();
    void exportProject();
    void importProjectFile(const juce::File& file);
    void exportProjectFile(const juce::File& chosen);
    void importLengthsFile(const juce::File& file);
    void choose(Chooser& chooser, ui::FileRequest request, void (ViewWiring::*answered)(const juce::File&));

    bool bspDraftHolds(int part, int pattern) const;
    void takeArrangementEdits();
    void showMarkers();
    void refresh();

    Lane& lane;
    Views views;
    ui::Services services;
    Hooks hooks;

    juce::String bspText;
    juce::String configText;
    Chooser bspChooser;
    Chooser lengthsChooser;
    int seenEdits = 0;
    int shownProfile = -1;
    int seenStoreRevision = -1;
    // The notifications of one arranger publish, which runs from its Start bar to its names.
    std::optional<Lane::StateChangeBatch> publishing;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ViewWiring)
};

} // namespace kestrova::tamberlin
