#pragma once

#include "ui/seams/MenuPresenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestrova::tamberlin
{
class Master;
class Editor;

// The master window's lane menu (the Options button, and a lane row's menu button): the selected
// lane's Pattern Editor, Setup and Live cue tools, its colour, Remove lane and Undo remove, the
// full BeatStep Pro project read, the instrument-definition import, About, the support report and
// the Live track refresh. Built from the lane set of the moment it opens and shown through the
// menu seam; a choice that arrives after the selected lane or the lane set changed is dropped,
// except Import, About and Support report. It reaches the window only through Hooks. Message
// thread.
class LaneMenu
{
public:
    enum Item : int
    {
        patternEditorItem = 1,
        setupItem = 2,
        removeItem = 3,
        undoRemoveItem = 4,
        refreshLiveItem = 5,
        liveCueToolsItem = 6,
        readBspProjectItem = 7,
        importDefinitionItem = 8,
        aboutItem = 9,
        supportItem = 10,
        instrumentColourItem = 100,
        firstPaletteItem = 101 // palette colour k is item 101 + k
    };

    // What the menu needs of the window; each is called only when set.
    struct Hooks
    {
        std::function<int()> selectedLane;      // 0..7, -1 none
        std::function<Editor*()> currentEditor; // the selected lane's editor, null for none
        std::function<void()> openDetails;      // lower editor shown, the selected lane's details marked opened
        std::function<void()> layout;           // lays the window out again
        std::function<bool()> removeEnabled;    // Remove lane may run now
        std::function<bool()> undoEnabled;      // Undo remove may run now
        std::function<void()> removeLane;
        std::function<void()> undoRemove;
        std::function<void()> requestTracks;
        std::function<void()> openAbout;
        std::function<void()> openSupport;
        std::function<bool()> choosingDefinition; // a definition file chooser is open
        std::function<void()> chooseDefinition;   // opens one
        std::function<void()> syncOverview;       // the overview rows follow the lanes
        std::function<void(const juce::String& text)> showStatus;
    };

    LaneMenu(Master& master, ui::MenuPresenter& menus, Hooks hooks);
    ~LaneMenu();
    LaneMenu(const LaneMenu&) = delete;
    LaneMenu& operator=(const LaneMenu&) = delete;

    // The menu for the lane set and selection as they are now.
    juce::PopupMenu buildMenu() const;

    // Shows the menu attached to a component of the window. The choice is carried out only while
    // this menu object exists, and (but for Import, About and Support report) only while the
    // selected lane and the lane set are those the menu was opened for.
    void openLaneMenu(juce::Component& attachedTo);

    // Carries out a chosen item for the lane and lane-set revision the menu was opened for.
    void perform(int itemId, int openedLane, int openedRevision);

private:
    int chosenLane() const;
    void setColour(int lane, int itemId);
    void readBspProject(int lane);

    Master& master;
    ui::MenuPresenter& menus;
    Hooks hooks;
    // Callbacks that may outlive the menu object hold this weakly and do nothing once it is gone.
    std::shared_ptr<LaneMenu*> alive;
};

} // namespace kestrova::tamberlin
