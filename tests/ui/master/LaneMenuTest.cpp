// The lane menu over a real master and real lane editors, shown through the test menu presenter:
// its items for each kind of lane, their enabling and ticks, the lane colours with the host told
// only of a change, each item's action, and choices that arrive after the selection or the lane
// set changed.

#include "ui/master/LaneMenu.h"

#include "engine/lane/LaneBsp.h"
#include "instruments/LanePalette.h"
#include "tests/sim/BspSimulator.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/EditorRig.h"
#include "transfer/bsp/BspPortLease.h"
#include "ui/master/InstrumentLibraryModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::lane_menu_test
{
namespace
{

// The window as the menu sees it, recording what the menu asked of it.
struct MenuWindow
{
    explicit MenuWindow(Master& owner) : master(owner) {}

    // The hooks capture this window by pointer and read its fields when the menu calls them, so a
    // test can change a field between opening the menu and choosing an item. The window must stay
    // at its address for as long as the menu may call a hook.
    LaneMenu::Hooks hooks()
    {
        // Builds one hook per name. Each appends its own name to calls, so a test can check which
        // actions ran, how often and in what order. Only the pointer is kept, which is enough for
        // string literals.
        auto record = [this](const char* call) { return [this, call] { calls.push_back(call); }; };
        return {.selectedLane = [this] { return selected; },
                .currentEditor = [this] { return editor; },
                .openDetails = record("openDetails"),
                .layout = record("layout"),
                .removeEnabled = [this] { return removeEnabled; },
                .undoEnabled = [this] { return undoEnabled; },
                .removeLane = record("removeLane"),
                .undoRemove = record("undoRemove"),
                .requestTracks = record("requestTracks"),
                .openAbout = record("openAbout"),
                .openSupport = record("openSupport"),
                .choosingDefinition = [this] { return choosing; },
                .chooseDefinition = record("chooseDefinition"),
                .syncOverview = record("syncOverview"),
                .showStatus = [this](const juce::String& text) { statuses.push_back(text); }};
    }

    Master& master;
    // Lane indices count from 0: the BeatStep Pro group that the rig's list gives as 2 to 4 is 1
    // to 3 here. -1 means that no lane is selected.
    int selected = 0;
    // Not owned. A test that sets it keeps the editor alive itself; null means that there is no
    // editor to open pages in.
    Editor* editor = nullptr;
    bool removeEnabled = true;
    bool undoEnabled = false;
    bool choosing = false;
    std::vector<std::string> calls;
    std::vector<juce::String> statuses;
};

// Lanes of the rig: 1 Rytm, 2 to 4 BeatStep Pro, 5 Korg SQ-1, 6 a one-part definition, 7 and 8
// a definition's clock group.
struct MenuRig
{
    MenuRig() { attached.setSize(100, 30); }

    // The top-level items of the menu shown: "h:" a header, "sub:" a submenu, "-" a separator,
    // else the id and the text.
    std::vector<std::string> shownItems() const
    {
        // The iterator does not enter submenus, so "Lane colour" appears as a single "sub:" entry
        // without its palette. Headers, separators and submenus are told apart before the id is
        // used, since the id matters only for items that can be chosen.
        std::vector<std::string> items;
        for (juce::PopupMenu::MenuItemIterator it(seams().menus.openMenu().menu, false); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                items.push_back("h:" + item.text.toStdString());
            else if (item.isSeparator)
                items.push_back("-");
            else if (item.subMenu != nullptr)
                items.push_back("sub:" + item.text.toStdString());
            else
                items.push_back(std::to_string(item.itemID) + " " + item.text.toStdString());
        }
        return items;
    }

    // A top-level or submenu item of the open menu.
    ShownItem shown(int itemId) const
    {
        // Searches the presenter's list, which covers submenu entries too, and skips the entries
        // that merely open a submenu. An unknown id records a failure without stopping the test
        // and yields a default item, so checks that follow may fail as well.
        for (const auto& item : seams().menus.openItems())
            if (item.id == itemId && !item.submenu)
                return item;
        ADD_FAILURE() << "no item " << itemId;
        return {};
    }

    void open() { menu->openLaneMenu(attached); }
    void choose(int itemId) { seams().menus.choose(itemId); }

    TestServices& seams() const { return editors.seams; }
    Master& master() { return editors.master(); }

    // Mutable because the const helpers above need the non-const services inside it. The order of
    // these members matters: the window and the menu are built from the editors, and on
    // destruction the menu goes before the window that its hooks point to.
    mutable EditorRig editors;
    MenuWindow window{editors.master()};
    std::unique_ptr<LaneMenu> menu = std::make_unique<LaneMenu>(editors.master(), editors.seams.menus, window.hooks());
    juce::Component attached;
};

// Looks the name up through the lane's profile index, so the expectation for a definition's lane
// follows whatever name its profile carries.
std::string profileNameOf(const Lane& lane)
{
    return std::string(profileAt(lane.profileIndex()).name);
}

} // namespace

// Each expected menu is put together as head, middle, the shared tail, after, then refresh. For
// BeatStep Pro SEQ 2 the end therefore reads "4 Undo lane removal", "7 Read full BSP project",
// "-", "5 Refresh Live tracks".
TEST(LaneMenu, ItemsFollowTheChosenLane)
{
    // Expected in every case, even with no lane selected, because none of these items needs a
    // present lane to be listed.
    const std::vector<std::string> tail{"8 Import instrument JSON...", "9 About Quillmarch...", "10 Support report...",
                                        "4 Undo lane removal"};
    auto join = [](std::vector<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> refresh{"-", "5 Refresh Live tracks"};

    struct Case
    {
        const char* name;
        int lane;
        // May be empty. The loop tests it first, since calling an empty std::function throws.
        std::function<void(MenuRig&)> prepare;
        std::vector<std::string> head;   // up to Remove
        std::vector<std::string> middle; // between Remove and Import
        std::vector<std::string> after;  // between Undo and the last separator
    };
    const Case cases[] = {
        {"Rytm",
         0,
         {},
         {"h:Elektron Analog Rytm", "1 Pattern Editor...", "2 Setup...", "sub:Lane colour", "-", "3 Remove lane"},
         {"6 Live cue tools..."},
         {}},
        {"BeatStep Pro SEQ 2",
         2,
         {},
         {"h:BeatStep Pro - SEQ 2", "1 Pattern Editor...", "2 Setup...", "sub:Lane colour", "-",
          "3 Remove instrument group"},
         {},
         {"7 Read full BSP project"}},
        {"Korg SQ-1", 4, {}, {"h:Korg SQ-1", "2 Setup...", "sub:Lane colour", "-", "3 Remove lane"}, {}, {}},
        {"TR-808",
         4,
         [](MenuRig& rig)
         {
             // Removing lane 4 frees its slot, and the new lane must land in that same slot
             // because the case selects index 4. A failed assertion here leaves only this lambda;
             // the case then carries on and reports its own mismatches.
             rig.master().removeSingleLane(4);
             ASSERT_EQ(rig.master().addLane(5), 4);
         },
         {"h:Roland Cloud TR-808", "2 Setup...", "sub:Lane colour", "-", "3 Remove lane"},
         {"6 Live cue tools..."},
         {}},
        {"definition", 5, {}, {"h:*", "2 Setup...", "sub:Lane colour", "-", "3 Remove lane"}, {}, {}},
        {"definition group", 7, {}, {"h:*", "2 Setup...", "sub:Lane colour", "-", "3 Remove instrument group"}, {}, {}},
        {"no lane", -1, {}, {"3 Remove lane"}, {}, {}},
        {"lane not present", 4, [](MenuRig& rig) { rig.master().removeSingleLane(4); }, {"3 Remove lane"}, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        if (c.prepare)
            c.prepare(rig);
        rig.window.selected = c.lane;
        // A copy, since the cases are const and the "h:*" placeholder has to be replaced. The real
        // name can be looked up only now, when the rig with its lanes exists.
        auto head = c.head;
        if (head.front() == "h:*") // a definition's part, named by the definition
            head.front() = "h:" + profileNameOf(rig.editors.lane(c.lane));
        rig.open();
        EXPECT_EQ(rig.shownItems(), join({head, c.middle, tail, c.after, refresh}));
    }
}

TEST(LaneMenuThreads, EnablingFollowsTheWindowAndTheLane)
{
    struct Case
    {
        const char* name;
        bool removeEnabled, undoEnabled, choosing, playing, transferBusy;
        bool remove, undo, import, readBsp;
    };
    // In these rows remove and undo equal the window's two flags, import is the opposite of
    // choosing, and readBsp is true only when neither playing nor transferBusy is set. "Live
    // plays" thus keeps import enabled while readBsp is off.
    const Case cases[] = {
        {"idle", true, false, false, false, false, true, false, true, true},
        {"undo possible", false, true, false, false, false, false, true, true, true},
        {"definition chooser open", true, false, true, false, false, true, false, false, true},
        {"Live plays", false, true, false, true, false, false, true, true, false},
        {"BSP transfer running", false, false, false, false, true, false, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        BspSimulator::Faults silent;
        // The fault is meant for the transfer case: a device that does not answer keeps the read
        // unfinished while the menu is opened and checked.
        silent.silentAfterReads = 0;
        // Each case gets its own port names, declared to the rig's MIDI before the simulator is
        // built on them.
        const BspPorts ports = uniqueBspPorts();
        ports.declare(rig.editors.rig->ports.midi());
        auto device = std::make_unique<BspSimulator>(rig.editors.rig->ports.midi(), ports);
        device->setFaults(silent);
        // Timing and output are set through lane 1, although lane 3 is the selected one and starts
        // the read. The three BeatStep Pro lanes share one transfer, so any of them reaches it.
        EngineHooks::bspLane(rig.editors.lane(1)).transfer().setTiming(quickBspTiming());
        rig.editors.lane(1).setRouting(true, ports.output);
        if (c.transferBusy)
        {
            // Fatal on failure: without a running transfer the expected disabled item would prove
            // nothing.
            ASSERT_TRUE(rig.editors.lane(3).bsp().readBspHardware({}, -1, 2));
        }
        if (c.playing)
            EngineHooks::setHostPosition(rig.editors.lane(0), 4.0);
        rig.window.selected = 3; // DRUM
        rig.window.removeEnabled = c.removeEnabled;
        rig.window.undoEnabled = c.undoEnabled;
        rig.window.choosing = c.choosing;

        rig.open();
        EXPECT_EQ(rig.shown(LaneMenu::removeItem).enabled, c.remove);
        EXPECT_EQ(rig.shown(LaneMenu::undoRemoveItem).enabled, c.undo);
        EXPECT_EQ(rig.shown(LaneMenu::importDefinitionItem).enabled, c.import);
        EXPECT_EQ(rig.shown(LaneMenu::readBspProjectItem).enabled, c.readBsp);
        rig.seams().menus.dismiss();
        if (c.transferBusy)
        {
            // The transfer has to end before the simulator is destroyed below, so that it does not
            // lose its device halfway. The condition is polled through the pump, with a limit of
            // 10000.
            EXPECT_TRUE(pumpUntil([&] { return !EngineHooks::bspLane(rig.editors.lane(1)).transfer().busy(); }, 10000));
        }
        device.reset();
        // The lock file is named after the output port. With fresh port names for every case,
        // files left behind would pile up.
        juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
    }
}

TEST(LaneMenu, LaneColoursShowThePaletteAndTickTheLanesColour)
{
    MenuRig rig;
    rig.window.selected = 1;
    rig.open();
    // Colours are read from the JUCE menu itself, with the iterator entering submenus because the
    // palette sits in one. A missing id gives transparent black, which then fails the comparison
    // with an opaque palette colour.
    const auto colourOf = [&](int itemId)
    {
        for (juce::PopupMenu::MenuItemIterator it(rig.seams().menus.openMenu().menu, true); it.next();)
            if (it.getItem().itemID == itemId && it.getItem().subMenu == nullptr)
                return it.getItem().colour;
        return juce::Colour();
    };
    // A lane without a colour override ticks "Use instrument colour", and no palette entry may be
    // ticked beside it.
    EXPECT_TRUE(rig.shown(LaneMenu::instrumentColourItem).ticked);
    EXPECT_EQ(rig.shown(LaneMenu::instrumentColourItem).text, "Use instrument colour");
    for (size_t k = 0; k < lanePalette.size(); ++k)
    {
        // Palette entries have consecutive ids in palette order, so entry 4 is firstPaletteItem +
        // 4. The override stored in the lane is that same palette index.
        const int itemId = LaneMenu::firstPaletteItem + static_cast<int>(k);
        EXPECT_EQ(rig.shown(itemId).text, juce::String(std::string(lanePalette[k].displayName)));
        EXPECT_EQ(colourOf(itemId).getARGB(), lanePalette[k].argb);
        EXPECT_FALSE(rig.shown(itemId).ticked);
    }
    rig.seams().menus.dismiss();

    // The menu was dismissed and is opened again after this change, since the ticks are checked on
    // a newly built menu. With override 4 the loop expects a tick at k == 4 and at no other entry.
    rig.editors.lane(1).commands().setLaneColourOverride(4);
    rig.open();
    EXPECT_FALSE(rig.shown(LaneMenu::instrumentColourItem).ticked);
    for (size_t k = 0; k < lanePalette.size(); ++k)
        EXPECT_EQ(rig.shown(LaneMenu::firstPaletteItem + static_cast<int>(k)).ticked, k == 4);
}

TEST(LaneMenu, AColourChoiceTellsTheHostOnlyWhenItChanged)
{
    MenuRig rig;
    HostNotifications host;
    rig.editors.rig->plugin->addListener(&host);
    // Lane 6 is the first part of the definition's clock group and lane 7 the other, which lets
    // the end of the test check that a colour stays with the part it was chosen for.
    rig.window.selected = 6;

    struct Step
    {
        int itemId;
        int colourOverride;
        int notifications; // in all so far
    };
    // Traced through: palette 2 notifies once, choosing 2 again leaves the count at 1, 11 raises
    // it to 2, returning to the instrument colour (-1) raises it to 3, and repeating that leaves
    // it at 3.
    const Step steps[] = {
        {LaneMenu::firstPaletteItem + 2, 2, 1},   {LaneMenu::firstPaletteItem + 2, 2, 1}, // the colour it has
        {LaneMenu::firstPaletteItem + 11, 11, 2}, {LaneMenu::instrumentColourItem, -1, 3},
        {LaneMenu::instrumentColourItem, -1, 3},
    };
    int syncs = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.itemId);
        rig.open();
        rig.choose(step.itemId);
        EXPECT_EQ(rig.editors.lane(6).status().colourOverride, step.colourOverride);
        EXPECT_EQ(host.stateChanges, step.notifications);
        // The expected count grows with every step, reaching 5 after the last, while the host has
        // been told only 3 times. A repeated choice still refreshes the overview.
        EXPECT_EQ(std::count(rig.window.calls.begin(), rig.window.calls.end(), "syncOverview"), ++syncs)
            << "the rows follow every choice";
    }
    EXPECT_EQ(rig.editors.lane(7).status().colourOverride, -1) << "the group's other part keeps its own";
    // The listener is declared after the rig and so is destroyed before it. Without this call the
    // plugin would keep a pointer to a dead object while the rig shuts down.
    rig.editors.rig->plugin->removeListener(&host);
}

TEST(LaneMenu, ItemsOpenTheirPlaceInTheSelectedLanesEditor)
{
    struct Case
    {
        const char* name;
        int lane;
        int itemId;
        int page;
        int section; // 0: not looked at
        bool liveClipTools;
    };
    const Case cases[] = {
        {"Rytm pattern editor", 0, LaneMenu::patternEditorItem, Editor::patternEditorPage, 0, false},
        {"BeatStep Pro pattern editor", 1, LaneMenu::patternEditorItem, Editor::patternEditorPage, 0, false},
        {"Rytm setup", 0, LaneMenu::setupItem, Editor::setupPage, Editor::connectionsSection, false},
        {"SQ-1 setup", 4, LaneMenu::setupItem, Editor::setupPage, Editor::connectionsSection, false},
        {"Rytm Live cue tools", 0, LaneMenu::liveCueToolsItem, Editor::arrangerPage, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        auto editor = rig.editors.open(c.lane);
        // The setup cases end on the page that is already open here, so it is the section that
        // proves they moved: from playbackSection to connectionsSection. For the other cases the
        // page itself has to change.
        editor->openLaneDetails(Editor::playbackSection); // somewhere else first
        ASSERT_EQ(editor->currentPage(), Editor::setupPage);
        rig.window.selected = c.lane;
        rig.window.editor = editor.get();

        rig.open();
        rig.choose(c.itemId);

        EXPECT_EQ(editor->currentPage(), c.page);
        if (c.section != 0)
        {
            EXPECT_EQ(editor->selectedSection(), c.section);
        }
        EXPECT_EQ(editor->liveClipToolsOpen(), c.liveClipTools);
        // Compares the whole list, so each hook must run exactly once, with the details opened
        // before the layout is done.
        EXPECT_EQ(rig.window.calls, (std::vector<std::string>{"openDetails", "layout"}));
    }

    MenuRig rig; // without an editor the items do nothing
    rig.window.selected = 0;
    for (const int itemId : {LaneMenu::patternEditorItem, LaneMenu::setupItem, LaneMenu::liveCueToolsItem})
    {
        rig.open();
        rig.choose(itemId);
    }
    // Covers the window hooks as well: with no editor the menu must not even open the details area
    // or lay it out.
    EXPECT_TRUE(rig.window.calls.empty());
}

TEST(LaneMenu, CommandItemsRunTheirWindowActions)
{
    struct Case
    {
        int itemId;
        bool removeEnabled, undoEnabled, choosing;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {LaneMenu::removeItem, true, false, false, {"removeLane"}},
        {LaneMenu::removeItem, false, false, false, {}},
        {LaneMenu::undoRemoveItem, false, true, false, {"undoRemove"}},
        {LaneMenu::undoRemoveItem, false, false, false, {}},
        {LaneMenu::refreshLiveItem, false, false, false, {"requestTracks"}},
        {LaneMenu::aboutItem, false, false, false, {"openAbout"}},
        {LaneMenu::supportItem, false, false, false, {"openSupport"}},
        {LaneMenu::importDefinitionItem, false, false, false, {"chooseDefinition"}},
        {LaneMenu::importDefinitionItem, false, false, true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.itemId);
        MenuRig rig;
        // Remove, undo and import are all enabled when the menu opens. The rows that expect no
        // call therefore show that the flags are read again on the choice, not remembered from the
        // opening.
        rig.window.selected = 0;
        rig.window.removeEnabled = true;
        rig.window.undoEnabled = true;
        rig.open();
        // The window's state when the choice arrives is what counts.
        rig.window.removeEnabled = c.removeEnabled;
        rig.window.undoEnabled = c.undoEnabled;
        rig.window.choosing = c.choosing;
        rig.choose(c.itemId);
        EXPECT_EQ(rig.window.calls, c.calls);
    }
}

TEST(LaneMenu, ReadingTheWholeBspProjectShowsWhyItDidNotStart)
{
    struct Case
    {
        const char* name;
        bool playing;
        const char* status; // null: the group's transfer status, whatever the worker said
    };
    const Case cases[] = {
        {"Live plays", true, "Stop playback and finish the current BSP transfer first."},
        {"no output chosen", false, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        rig.window.selected = 2;
        // Opening before playback starts leaves the read item enabled, so the refusal has to come
        // from the attempt to start the transfer and reach the user as a status text.
        rig.open(); // while stopped
        if (c.playing)
        {
            for (int lane = 0; lane < 8; ++lane) // as every lane's block sees the host play
                EngineHooks::setHostPosition(rig.editors.lane(lane), 4.0);
        }
        rig.choose(LaneMenu::readBspProjectItem);

        ASSERT_EQ(rig.window.statuses.size(), 1u);
        // Needed for the case without a fixed text: there the next check compares with the lane's
        // own transfer status, and two empty strings would count as equal.
        EXPECT_FALSE(rig.window.statuses[0].isEmpty());
        EXPECT_EQ(rig.window.statuses[0],
                  c.status != nullptr ? juce::String(c.status) : rig.editors.lane(2).bsp().bspTransferStatus());
        EXPECT_FALSE(rig.editors.lane(2).status().bspTransferBusy);
    }
}

TEST(LaneMenuThreads, ReadingTheWholeBspProjectStartsTheGroupsTransfer)
{
    MenuRig rig;
    const BspPorts ports = uniqueBspPorts();
    ports.declare(rig.editors.rig->ports.midi());
    auto device = std::make_unique<BspSimulator>(rig.editors.rig->ports.midi(), ports);
    EngineHooks::bspLane(rig.editors.lane(1)).transfer().setTiming(quickBspTiming());
    // The output is set on lane 1 and the read is chosen on lane 3, which shows that the item acts
    // on the group and not just on the selected lane.
    rig.editors.lane(1).setRouting(true, ports.output);
    rig.window.selected = 3;
    rig.open();
    rig.choose(LaneMenu::readBspProjectItem);

    // A status text is shown only when the read does not start, so a successful start must leave
    // the list empty.
    EXPECT_TRUE(rig.window.statuses.empty()) << "the window's refresh shows the transfer";
    EXPECT_TRUE(rig.editors.lane(1).status().bspTransferBusy);
    // The read runs on after the choice returns, so the test pumps until the busy flag falls and
    // only then looks for the draft. If there is none, the transfer status is printed with the
    // failure.
    EXPECT_TRUE(pumpUntil([&] { return !rig.editors.lane(1).status().bspTransferBusy; }, 20000));
    EXPECT_TRUE(EngineHooks::bspLane(rig.editors.lane(1)).hasDraft()) << rig.editors.lane(1).bsp().bspTransferStatus();
    device.reset();
    juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
}

TEST(LaneMenu, AStaleChoiceIsDroppedButImportAboutAndSupportStillWork)
{
    struct Change
    {
        const char* name;
        std::function<void(MenuRig&)> apply;
    };
    // Both changes are small on purpose. Lane 2 belongs to the same BeatStep Pro group as lane 1,
    // and removing lane 7 leaves lane 1 selected and present, yet either one must make the open
    // menu stale.
    const Change changes[] = {
        {"another lane selected", [](MenuRig& rig) { rig.window.selected = 2; }},
        {"the lane set changed", [](MenuRig& rig) { rig.master().removeSingleLane(7); }},
    };
    const int dropped[] = {LaneMenu::patternEditorItem,   LaneMenu::setupItem,
                           LaneMenu::removeItem,          LaneMenu::undoRemoveItem,
                           LaneMenu::refreshLiveItem,     LaneMenu::liveCueToolsItem,
                           LaneMenu::readBspProjectItem,  LaneMenu::instrumentColourItem,
                           LaneMenu::firstPaletteItem + 3};
    const std::pair<int, const char*> kept[] = {{LaneMenu::importDefinitionItem, "chooseDefinition"},
                                                {LaneMenu::aboutItem, "openAbout"},
                                                {LaneMenu::supportItem, "openSupport"}};
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        MenuRig rig;
        auto editor = rig.editors.open(1);
        rig.window.editor = editor.get();
        rig.window.undoEnabled = true;
        // Override 5 differs from what both colour items in the list would set, -1 and 3, so a
        // choice that slipped through would show in the status.
        rig.editors.lane(1).commands().setLaneColourOverride(5);
        const int page = editor->currentPage();
        for (const int itemId : dropped)
        {
            SCOPED_TRACE(itemId);
            // Set again in every round, because the first change leaves lane 2 selected.
            rig.window.selected = 1;
            rig.open();
            change.apply(rig);
            rig.choose(itemId);
            EXPECT_TRUE(rig.window.calls.empty());
            EXPECT_TRUE(rig.window.statuses.empty());
            EXPECT_EQ(rig.editors.lane(1).status().colourOverride, 5);
            EXPECT_EQ(editor->currentPage(), page);
            EXPECT_FALSE(rig.editors.lane(1).status().bspTransferBusy);
            // True only after the change that removes lane 7. Restoring the lane lets the next
            // round remove it again and so change the lane set once more.
            if (!rig.master().laneInUse(7))
                rig.master().undoSingleLaneRemoval();
        }
        for (const auto& [itemId, call] : kept)
        {
            rig.window.selected = 1;
            // The rounds share one window, so the call of the previous item has to be cleared
            // before exactly one new call can be expected.
            rig.window.calls.clear();
            rig.open();
            change.apply(rig);
            rig.choose(itemId);
            EXPECT_EQ(rig.window.calls, std::vector<std::string>{call});
            if (!rig.master().laneInUse(7))
                rig.master().undoSingleLaneRemoval();
        }
    }
}

TEST(LaneMenu, AChoiceAfterTheMenuObjectWentDoesNothing)
{
    MenuRig rig;
    rig.window.selected = 1;
    rig.open();
    // The popup is still open when its menu object is destroyed. A choice that arrives later must
    // neither reach the lane nor call the hooks.
    rig.menu.reset();
    rig.choose(LaneMenu::firstPaletteItem);
    EXPECT_EQ(rig.editors.lane(1).status().colourOverride, -1);
    EXPECT_TRUE(rig.window.calls.empty());
}

TEST(LaneMenu, ImportOpensOneDefinitionChooserAtATime)
{
    MenuRig rig;
    ScratchFolder library;
    InstrumentLibraryModel model(library.file(), {});
    TestFileChooser files;
    // Replaces the rig's menu by one whose two definition hooks use a real library model, so the
    // choosing state comes from the model and not from a flag. The other hooks remain those of the
    // window.
    rig.menu = std::make_unique<LaneMenu>(rig.master(), rig.seams().menus,
                                          [&]
                                          {
                                              auto hooks = rig.window.hooks();
                                              hooks.choosingDefinition = [&] { return model.isChoosingDefinition(); };
                                              hooks.chooseDefinition = [&] { model.chooseInstrumentDefinition(files); };
                                              return hooks;
                                          }());
    rig.open();
    rig.open(); // a second menu, opened while no chooser is open yet
    rig.choose(LaneMenu::importDefinitionItem);
    ASSERT_TRUE(files.hasRequest());
    // Both menus were built while import was allowed. This choice has to be stopped by asking
    // choosingDefinition again when it arrives, as the first choice has opened the chooser by
    // then.
    rig.choose(LaneMenu::importDefinitionItem); // the second menu's item, enabled when it opened

    rig.open();
    EXPECT_FALSE(rig.shown(LaneMenu::importDefinitionItem).enabled) << "disabled while the chooser is open";
    rig.seams().menus.dismiss();

    files.cancel();
    // A second chooser would still have its request pending after this single cancel.
    EXPECT_FALSE(files.hasRequest()) << "one chooser only";
    // The model may leave its choosing state only after the cancel has been delivered, so the test
    // pumps messages before it expects the item to be enabled again.
    EXPECT_TRUE(pumpUntil([&] { return !model.isChoosingDefinition(); }));
    rig.open();
    EXPECT_TRUE(rig.shown(LaneMenu::importDefinitionItem).enabled);
}

} // namespace kestrova::tamberlin::test::lane_menu_test
