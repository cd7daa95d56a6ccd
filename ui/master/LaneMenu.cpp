/*
 * Offers the lane actions as a pop-up and carries one out later, when the choice comes back.
 * openLaneMenu notes the selected lane and the lane-layout revision, and its callback hands both
 * to perform together with the chosen item. perform runs import, About and support first, and
 * drops other choices when either noted value has changed. Because the state can move on while the
 * menu is open, tests such as removeEnabled are asked when the menu is built and again before the
 * action runs.
 */
#include "ui/master/LaneMenu.h"

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/LanePalette.h"
#include "ui/help/HelpTopics.h"
#include "ui/lane/Editor.h"

namespace kestrova::tamberlin
{
namespace
{

// A string_view need not end in a null character, so the length is passed along with the pointer.
juce::String textOf(std::string_view text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

bool hasPatternEditor(const InstrumentProfile& profile)
{
    return profile.key == "rytm" || profile.bsp();
}

// The Live cue tools serve the Rytm, the Roland Cloud rows and the unresolved profile: every
// profile but the Korg SQ-1, the BeatStep Pro rows and the profiles of imported definitions.
bool hasLiveCueTools(int profileIndex)
{
    // The index is checked before profileAt is asked: -1 and indexes above unresolvedProfileIndex
    // have no cue tools.
    if (profileIndex < 0 || profileIndex > unresolvedProfileIndex)
        return false;
    const auto& profile = profileAt(profileIndex);
    return profile.key != "sq1" && !profile.bsp();
}

// An unset test counts as false. Remove and undo are then disabled, while import, which negates
// its test, stays enabled.
bool call(const std::function<bool()>& test)
{
    return test && test();
}

// Overload for actions. A std::function<bool()> matches the other overload exactly, so a test
// passed to call keeps its result.
void call(const std::function<void()>& action)
{
    if (action)
        action();
}

} // namespace

// alive holds this object's own address, which stays right because the class cannot be copied.
LaneMenu::LaneMenu(Master& owner, ui::MenuPresenter& presenter, Hooks windowHooks)
    : master(owner), menus(presenter), hooks(std::move(windowHooks)), alive(std::make_shared<LaneMenu*>(this))
{
}

// Destroying the menu releases alive, so the weak pointer held by a pending menu callback no
// longer locks.
LaneMenu::~LaneMenu() = default;

// Turns a selection the master does not have in use into -1, so that buildMenu need not ask for an
// absent lane.
int LaneMenu::chosenLane() const
{
    const int lane = hooks.selectedLane ? hooks.selectedLane() : -1;
    return master.laneInUse(lane) ? lane : -1;
}

juce::PopupMenu LaneMenu::buildMenu() const
{
    juce::PopupMenu menu;
    const int lane = chosenLane();
    const Lane* chosen = lane >= 0 ? &master.lane(lane) : nullptr;
    // Without a lane the lookup is made with -1; the profile is then left unread, as its uses
    // below also require a chosen lane.
    const auto& profile = profileAt(chosen != nullptr ? chosen->status().profileIndex : -1);

    if (chosen != nullptr)
    {
        menu.addSectionHeader(textOf(profile.name));
        if (hasPatternEditor(profile))
            menu.addItem(patternEditorItem, "Pattern Editor...");
        menu.addItem(setupItem, "Setup...");

        // An override below 0 means the instrument's own colour; 0 and up is a palette index. An
        // override of 2 ticks item 103.
        const int colour = chosen->status().colourOverride;
        juce::PopupMenu colours;
        colours.addItem(instrumentColourItem, "Use instrument colour", true, colour < 0);
        colours.addSeparator();
        for (size_t k = 0; k < lanePalette.size(); ++k)
            colours.addColouredItem(firstPaletteItem + static_cast<int>(k), textOf(lanePalette[k].displayName),
                                    juce::Colour(lanePalette[k].argb), true, colour == static_cast<int>(k));
        menu.addSubMenu("Lane colour", colours);
    }

    menu.addSeparator();
    const bool group = chosen != nullptr && chosen->status().clockGroupSize > 0;
    menu.addItem(removeItem, group ? "Remove instrument group" : "Remove lane", call(hooks.removeEnabled));
    if (chosen != nullptr && hasLiveCueTools(chosen->status().profileIndex))
        menu.addItem(liveCueToolsItem, "Live cue tools...");
    menu.addItem(importDefinitionItem, "Import instrument JSON...", !call(hooks.choosingDefinition));
    menu.addItem(aboutItem, "About Quillmarch...");
    menu.addItem(supportItem, "Support report...");
    menu.addItem(undoRemoveItem, "Undo lane removal", call(hooks.undoEnabled));
    // The read is offered for a bsp() profile, but enabled only while the play position is below 0
    // and the lane has no transfer running.
    if (chosen != nullptr && profile.bsp())
        menu.addItem(readBspProjectItem, "Read full BSP project",
                     master.playPosition() < 0.0 && !chosen->status().bspTransferBusy);
    menu.addSeparator();
    menu.addItem(refreshLiveItem, "Refresh Live tracks");
    return menu;
}

void LaneMenu::openLaneMenu(juce::Component& attachedTo)
{
    // Takes the hook's raw answer, not chosenLane(), because perform compares it with the raw
    // answer again. A selected but absent lane would otherwise look like a changed selection.
    const int openedLane = hooks.selectedLane ? hooks.selectedLane() : -1;
    const int openedRevision = master.laneLayoutRevision();
    menus.show(buildMenu(), attachedTo,
               [weak = std::weak_ptr<LaneMenu*>(alive), openedLane, openedRevision](int itemId)
               {
                   // Item 0 is what the pop-up gives when it is dismissed without a choice. The
                   // lock fails once the LaneMenu is destroyed.
                   if (const auto menu = weak.lock(); menu != nullptr && itemId != 0)
                       (*menu)->perform(itemId, openedLane, openedRevision);
               });
}

void LaneMenu::perform(int itemId, int openedLane, int openedRevision)
{
    // These three items do not depend on a lane, so they are handled before the check for a
    // changed selection or layout.
    switch (itemId)
    {
    case supportItem:
        call(hooks.openSupport);
        return;
    case aboutItem:
        call(hooks.openAbout);
        return;
    case importDefinitionItem:
        // Asked again here, since a file chooser may have opened while the menu was showing.
        if (!call(hooks.choosingDefinition))
            call(hooks.chooseDefinition);
        return;
    default:
        break;
    }

    // The lane number alone is not enough: after a removal and an addition the same number can
    // name another lane, which the revision is there to reveal.
    const int selected = hooks.selectedLane ? hooks.selectedLane() : -1;
    if (selected != openedLane || master.laneLayoutRevision() != openedRevision)
        return;

    // Colour items form one range: with a palette of 8 colours it would run from 100 to 108.
    if (itemId >= instrumentColourItem && itemId < firstPaletteItem + static_cast<int>(lanePalette.size()))
    {
        setColour(openedLane, itemId);
        return;
    }

    // Fetched after the check above, so that it is the editor of the lane the menu was opened for.
    // A null editor skips the items that need one.
    Editor* editor = hooks.currentEditor ? hooks.currentEditor() : nullptr;
    switch (itemId)
    {
    case patternEditorItem:
        if (editor != nullptr)
        {
            call(hooks.openDetails);
            editor->openLaneDetails(0);
            call(hooks.layout);
        }
        break;
    case setupItem:
        if (editor != nullptr)
        {
            call(hooks.openDetails);
            // The box changes without notifying its listeners, so the page is shown explicitly.
            // The direct timerCallback then does the tick's work before the window is laid out,
            // not at the next tick.
            editor->controls().navigation.setupSectionBox.setSelectedId(Editor::connectionsSection,
                                                                        juce::dontSendNotification);
            editor->showPage(Editor::setupPage);
            editor->timerCallback();
            call(hooks.layout);
        }
        break;
    case removeItem:
        if (call(hooks.removeEnabled))
            call(hooks.removeLane);
        break;
    case undoRemoveItem:
        if (call(hooks.undoEnabled))
            call(hooks.undoRemove);
        break;
    case refreshLiveItem:
        call(hooks.requestTracks);
        break;
    case liveCueToolsItem:
        if (editor != nullptr)
        {
            call(hooks.openDetails);
            editor->performHelpAction(helpAction::liveClipTools); // opens the Live clip tools on the Arranger
            call(hooks.layout);
        }
        break;
    case readBspProjectItem:
        readBspProject(openedLane);
        break;
    default:
        break;
    }
}

// Item 100 becomes -1, which returns the lane to its instrument colour; item 101 becomes palette
// colour 0.
void LaneMenu::setColour(int lane, int itemId)
{
    if (!master.laneInUse(lane))
        return;
    auto& target = master.lane(lane);
    // The lane announces a change only if the command reports one; the overview is synchronised
    // either way.
    if (target.commands().setLaneColourOverride(itemId - firstPaletteItem))
        target.stateChanged();
    call(hooks.syncOverview);
}

void LaneMenu::readBspProject(int lane)
{
    if (!master.laneInUse(lane))
        return;
    auto& target = master.lane(lane);
    // The whole project; the window's refresh shows the transfer's progress from here on.
    if (!target.bsp().readBspHardware({}, -1, 2))
        if (hooks.showStatus)
            hooks.showStatus(target.bsp().bspTransferStatus());
}

} // namespace kestrova::tamberlin
