// The master window's instrument chooser box bound to the library model over a real library
// folder: the items with the library under its heading, the selection kept across rebuilds, Add
// lane's enabling, the once-a-second re-check seeing another instance's import, and the import of
// a chosen definition file with its status texts and activity events on a real master.

#include "ui/master/InstrumentChooser.h"

#include "engine/Master.h"
#include "tests/engine/MasterRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/master/InstrumentLibraryModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin::test
{
namespace
{

// The box as the user sees it: "h:" a heading, else the id and the text; ">" marks the selection.
std::vector<juce::String> shown(juce::ComboBox& box)
{
    std::vector<juce::String> items;
    // The box's menu holds the headings as well as the items, and false keeps the walk to its top
    // level.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu(), false); it.next();)
    {
        const auto& item = it.getItem();
        // Headings have to be sorted out first: they carry no id of their own, so with nothing
        // selected a comparison with id 0 would mark them as chosen.
        if (item.isSectionHeader)
            items.push_back("h:" + item.text);
        else
            items.push_back((item.itemID == box.getSelectedId() ? ">" : "") + juce::String(item.itemID) + " " +
                            item.text);
    }
    return items;
}

// The expected rows for the built-in choices, in the form `shown` gives. Ids start at 1 and the
// texts at index 0, so id 6 takes `builtInTexts[5]`. The default of 0 matches no id and marks no
// row.
std::vector<juce::String> builtIns(int selected = 0)
{
    std::vector<juce::String> items;
    for (int id = 1; id <= InstrumentLibraryModel::builtInCount; ++id)
        items.push_back((id == selected ? ">" : "") + juce::String(id) + " " +
                        InstrumentLibraryModel::builtInTexts[static_cast<size_t>(id - 1)]);
    return items;
}

std::vector<juce::String> with(std::vector<juce::String> items, const std::vector<juce::String>& more)
{
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// A window's chooser over a library folder: the master for the activity log, the box, the Add
// lane button and the clock of the re-check.
struct ChooserRig
{
    ChooserRig() { folder.createDirectory(); }

    void store(const std::string& id, int revision, const std::string& name)
    {
        folder.getChildFile(juce::String(id) + "@" + juce::String(revision) + ".json")
            .replaceWithText(text(runtimeDocument(id, revision, name)));
    }

    // Writes a definition outside the library folder, so it becomes an entry only by being
    // imported.
    juce::File source(const std::string& id, int revision, const std::string& name)
    {
        return sources.write(juce::String(id) + ".json", runtimeDocument(id, revision, name));
    }

    // Builds the model and then the chooser, which keeps to that order because the chooser is
    // given the model. The hooks record statuses here and send activity to the real master. They
    // capture this rig, so it must stay where it is while the model lives.
    void bind()
    {
        model = std::make_unique<InstrumentLibraryModel>(
            folder,
            InstrumentLibraryModel::Hooks{[this](const juce::String& status) { statuses.push_back(status); },
                                          [this](const juce::String& category, const juce::String& code)
                                          { plugin.master->logSupportActivity(category, code); }},
            [this] { return clockMs; });
        chooser = std::make_unique<InstrumentChooser>(*model, box, addLane, [this] { ++picks; });
    }

    // Takes only the library's own category, so other activity the master may log does not disturb
    // the comparisons.
    std::vector<juce::String> libraryEvents() const
    {
        std::vector<juce::String> codes;
        for (const auto& event : plugin.master->supportActivity().events())
            if (event.category == "instrument library")
                codes.push_back(event.code);
        return codes;
    }

    // The user picks an item of the box.
    void pick(int id) { box.setSelectedId(id, juce::sendNotificationSync); }

    MasterRig plugin;
    ScratchFolder root;
    ScratchFolder sources;
    // Made from `root`, which therefore has to be declared before it.
    juce::File folder = root.child("library");
    double clockMs = 10000.0;
    juce::ComboBox box;
    juce::TextButton addLane{"Add lane"};
    std::vector<juce::String> statuses;
    int picks = 0;
    // The model and the chooser come last so that they are destroyed first, while the box, the
    // button, the clock and the lists they use still exist.
    std::unique_ptr<InstrumentLibraryModel> model;
    std::unique_ptr<InstrumentChooser> chooser;
};

} // namespace

TEST(InstrumentChooser, ShowsTheBuiltInsAndTheLibraryUnderItsHeading)
{
    {
        ChooserRig rig;
        rig.bind();
        EXPECT_EQ(shown(rig.box), builtIns()) << "no heading without a definition";
        EXPECT_EQ(rig.box.getSelectedId(), 0);
        EXPECT_FALSE(rig.addLane.isEnabled());
    }
    ChooserRig rig;
    // Stored in the opposite order to the one expected. A sort that minded case would also put
    // "Zeta" first, since capitals come before small letters; ids are then given from 1000 in
    // sorted order.
    rig.store("my.lib.zeta", 1, "Zeta");
    rig.store("my.lib.alpha", 4, "alpha");
    rig.bind();
    EXPECT_EQ(shown(rig.box), with(builtIns(), {"h:Instrument library", "1000 alpha (rev 4)", "1001 Zeta (rev 1)"}));
}

TEST(InstrumentChooser, APickSelectsInTheModelAndEnablesAddLane)
{
    ChooserRig rig;
    rig.store("my.lib.mono", 3, "Mono");
    rig.bind();

    rig.pick(1000);
    EXPECT_EQ(rig.model->selectedId(), 1000);
    ASSERT_NE(rig.model->selectedDefinition(), nullptr);
    EXPECT_EQ(rig.model->selectedDefinition()->name, "Mono");
    EXPECT_TRUE(rig.addLane.isEnabled());
    EXPECT_EQ(rig.picks, 1);

    rig.box.setEnabled(false); // the window's refresh disables the chooser while Live plays
    // The selection is still 1000. `showSelection` takes the box's enabled state into account, so
    // Add lane goes off with the box and comes back when both calls are repeated.
    rig.chooser->showSelection();
    EXPECT_FALSE(rig.addLane.isEnabled());
    rig.box.setEnabled(true);
    rig.chooser->showSelection();
    EXPECT_TRUE(rig.addLane.isEnabled());

    // Both the box and the model are cleared, and the pick callback must not run.
    rig.chooser->clearSelection();
    EXPECT_EQ(rig.box.getSelectedId(), 0);
    EXPECT_EQ(rig.model->selectedId(), 0);
    EXPECT_FALSE(rig.addLane.isEnabled());
    EXPECT_EQ(rig.picks, 1) << "clearing is not a pick";
}

TEST(InstrumentChooser, TheSelectionSurvivesRebuilds)
{
    struct Case
    {
        const char* name;
        int picked;
        int after; // the id of the same choice once "Alpha" sorts first
    };
    // "Alpha" sorts before "Mono" and takes id 1000, so the picked entry moves to 1001. Built-in
    // ids do not depend on the library, and no selection stays none.
    const Case cases[] = {{"built-in", 6, 6}, {"library entry", 1000, 1001}, {"nothing", 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChooserRig rig;
        rig.store("my.lib.mono", 3, "Mono");
        rig.bind();
        if (c.picked != 0)
            rig.pick(c.picked);
        // 1 after a pick and 0 in the case without one, so the later check compares against this
        // count and not a fixed number.
        const int picks = rig.picks;

        rig.store("my.lib.alpha", 1, "Alpha");
        rig.chooser->refreshInstrumentLibrary();

        // A box that only kept its number would mark "1000 Alpha" here; the mark has to follow the
        // definition to its new id.
        EXPECT_EQ(shown(rig.box),
                  with(builtIns(c.after),
                       {"h:Instrument library", (c.after == 1000 ? ">" : "") + juce::String("1000 Alpha (rev 1)"),
                        (c.after == 1001 ? ">" : "") + juce::String("1001 Mono (rev 3)")}));
        EXPECT_EQ(rig.model->selectedId(), c.after);
        // The button follows the kept selection: on for 6 and 1001, off for 0.
        EXPECT_EQ(rig.addLane.isEnabled(), c.after > 0);
        EXPECT_EQ(rig.picks, picks) << "a rebuild is no pick";
    }
}

TEST(InstrumentChooser, RecheckShowsAnotherInstancesImportWithinASecond)
{
    ChooserRig rig;
    rig.bind();
    // The clock goes from 10000 to 11001, past the one-second limit, so this check really looks at
    // the folder and becomes the start of the next wait.
    rig.clockMs += 1001.0;
    rig.chooser->recheck(); // the first check
    ASSERT_EQ(shown(rig.box), builtIns());

    // Another plug-in instance in this process imports into the same folder.
    InstrumentLibrary(rig.folder).importFile(rig.source("my.lib.other", 2, "Other"));
    // 11501 is 500 ms after the last check but 1501 ms after the model was made, so the limit has
    // to run from the latest check.
    rig.clockMs += 500.0;
    rig.chooser->recheck();
    EXPECT_EQ(shown(rig.box), builtIns()) << "at most once a second";

    // 12002, which is 1001 ms after the last check, so the folder is looked at again.
    rig.clockMs += 501.0;
    rig.chooser->recheck();
    EXPECT_EQ(shown(rig.box), with(builtIns(), {"h:Instrument library", "1000 Other (rev 2)"}));
}

TEST(InstrumentChooser, AChosenDefinitionIsImportedAndReported)
{
    ChooserRig rig;
    rig.bind();
    // A selection made before the import, so that the rows afterwards can show that it was kept.
    rig.pick(2);
    TestFileChooser files;

    rig.model->chooseInstrumentDefinition(files);
    ASSERT_TRUE(files.hasRequest());
    EXPECT_EQ(files.request().title, "Import Quillmarch instrument definition");
    EXPECT_EQ(files.request().patterns, "*.json");
    EXPECT_TRUE(rig.model->isChoosingDefinition());
    // Completes the open request. No message is pumped before the checks that follow, so the
    // import, the rebuild and the reports must all happen within this call.
    files.pick(rig.source("my.lib.mono", 3, "Mono"));

    EXPECT_EQ(shown(rig.box), with(builtIns(2), {"h:Instrument library", "1000 Mono (rev 3)"}))
        << "the box is rebuilt at once, the selection unchanged";
    EXPECT_EQ(rig.statuses, std::vector<juce::String>{"Mono is available in the instrument list."});
    EXPECT_EQ(rig.libraryEvents(), std::vector<juce::String>{"definition imported"});
    // The choosing state ends only once the message loop runs. The next request has to wait for
    // that, because one made earlier is ignored.
    EXPECT_TRUE(pumpUntil([&] { return !rig.model->isChoosingDefinition(); }));

    // The same definition again: accepted, listed once.
    rig.model->chooseInstrumentDefinition(files);
    // The same id, revision and contents are not a conflict: the user gets a second status, but
    // the list keeps one row.
    files.pick(rig.source("my.lib.mono", 3, "Mono"));
    EXPECT_EQ(shown(rig.box), with(builtIns(2), {"h:Instrument library", "1000 Mono (rev 3)"}));
    EXPECT_EQ(rig.statuses.size(), 2u);
    EXPECT_TRUE(pumpUntil([&] { return !rig.model->isChoosingDefinition(); }));
}

TEST(InstrumentChooser, ARejectedOrCancelledChoiceLeavesTheBox)
{
    struct Case
    {
        const char* name;
        bool cancel;
        std::string fileText;
        juce::String status; // empty: nothing shown
        std::vector<juce::String> events;
    };
    // The rejected case gives only the start of its status; the reason after it comes from the
    // library and is checked by length. The cancelled case has no file text because nothing is
    // written or picked.
    const Case cases[] = {
        {"not JSON", false, "{ not json", "Instrument JSON: ", {"definition rejected"}},
        {"cancelled", true, {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChooserRig rig;
        rig.store("my.lib.mono", 3, "Mono");
        rig.bind();
        rig.pick(1000);
        // Includes the mark on 1000, so comparing with it later covers the selection as well as
        // the rows.
        const auto before = shown(rig.box);
        TestFileChooser files;

        rig.model->chooseInstrumentDefinition(files);
        if (c.cancel)
            files.cancel();
        else
            files.pick(rig.sources.write("bad.json", c.fileText));

        EXPECT_EQ(shown(rig.box), before);
        EXPECT_EQ(rig.model->libraryDefinitions().size(), 1u);
        if (c.status.isEmpty())
        {
            EXPECT_TRUE(rig.statuses.empty());
        }
        else
        {
            ASSERT_EQ(rig.statuses.size(), 1u);
            EXPECT_TRUE(rig.statuses[0].startsWith(c.status));
            EXPECT_GT(rig.statuses[0].length(), c.status.length()) << "the library's reason follows";
        }
        EXPECT_EQ(rig.libraryEvents(), c.events);
        // A cancelled or rejected choice must end the choosing state too, or no further chooser
        // could be opened.
        EXPECT_TRUE(pumpUntil([&] { return !rig.model->isChoosingDefinition(); }));
    }
}

} // namespace kestrova::tamberlin::test
