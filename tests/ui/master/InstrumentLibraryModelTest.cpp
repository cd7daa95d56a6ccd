// The master window's instrument chooser over a real library folder: the built-in choices and
// the library's entries with their ids, the selection across reloads, the once-a-second re-check
// of the folder, imports and the definition file chosen through the file-chooser seam, and the
// chooser menu through the menu presenter seam.

#include "ui/master/InstrumentLibraryModel.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::instrument_library_model_test
{
namespace
{

// The tests run the library model over a scratch folder, with a clock they move by hand and hooks
// that record statuses and events. A test usually stores definition files first, makes the model,
// then changes the folder and asks for a reload, a re-check or an import. Library ids start at
// 1000 and follow the sorted order, so they shift when an entry is added; selections are therefore
// checked by key as well as by id. File and menu choices go through test doubles that hold the
// request until the test answers it, which also allows answers after the model is gone.
std::vector<juce::String> texts(const std::vector<InstrumentChoice>& choices, bool libraryOnly = true)
{
    // The default leaves the built-in choices out, so an expected list names only library entries.
    // Passing false keeps every choice in the model's order.
    std::vector<juce::String> found;
    for (const auto& choice : choices)
        if (!libraryOnly || choice.id >= InstrumentLibraryModel::firstLibraryId)
            found.push_back(juce::String(choice.id) + " " + choice.text);
    return found;
}

// A model over a folder of its own, with a clock the test moves and the reports it made.
struct Rig
{
    // With false the folder is only a path that has not been created, for the tests that start
    // without a library.
    explicit Rig(bool createFolder = true)
    {
        if (!createFolder)
            folder = root.child("Instrument Library");
        if (createFolder)
            folder.createDirectory();
    }

    // Lists the folder as it stands at this moment, so files a test wants in the first list have
    // to be stored before. The hooks and the clock capture this rig, which must outlive the model.
    std::unique_ptr<InstrumentLibraryModel> make()
    {
        return std::make_unique<InstrumentLibraryModel>(
            folder,
            InstrumentLibraryModel::Hooks{[this](const juce::String& text) { statuses.push_back(text); },
                                          [this](const juce::String& category, const juce::String& code)
                                          { events.push_back(category + ": " + code); }},
            [this] { return clockMs; });
    }

    // A definition file written where the user keeps it, to be imported.
    juce::File source(const std::string& id, int revision, const std::string& name)
    {
        // The revision is part of the name so that two revisions of one definition can lie side by
        // side. The dash sets it apart from the library's own id@revision names.
        return sources.write(juce::String(id) + "-" + juce::String(revision) + ".json",
                             runtimeDocument(id, revision, name));
    }

    // A definition stored straight into the library folder, as another program would copy it.
    void store(const std::string& id, int revision, const std::string& name)
    {
        // The name and the contents agree here, and they have to: a file whose name gives another
        // id or revision than its contents is left out of the list.
        folder.getChildFile(juce::String(id) + "@" + juce::String(revision) + ".json")
            .replaceWithText(text(runtimeDocument(id, revision, name)));
    }

    ScratchFolder root;
    ScratchFolder sources;
    juce::File folder = root.child("library");
    // Time moves only when a test adds to it, which makes the one-second limit exact to the
    // millisecond.
    double clockMs = 5000.0;
    std::vector<juce::String> statuses;
    std::vector<juce::String> events;
};

} // namespace

TEST(InstrumentLibraryModel, ListsTheBuiltInChoicesThenTheLibrary)
{
    struct Case
    {
        const char* name;
        bool createFolder;
        std::function<void(Rig&)> fill;
        std::vector<juce::String> library;
    };
    const Case cases[] = {
        {"no folder yet", false, [](Rig&) {}, {}},
        {"an empty folder", true, [](Rig&) {}, {}},
        {"entries by name without regard to case, then id, then revision",
         true,
         [](Rig& r)
         {
             // The two "Alpha" files differ only in revision, so 2 comes before 3. "BETA" and
             // "beta" are equal without regard to case, so their ids decide, and my.lib.gamma
             // comes before my.lib.zeta.
             r.store("my.lib.zeta", 1, "beta");
             r.store("my.lib.alpha", 3, "Alpha");
             r.store("my.lib.alpha", 2, "Alpha");
             r.store("my.lib.gamma", 1, "BETA");
         },
         {"1000 Alpha (rev 2)", "1001 Alpha (rev 3)", "1002 BETA (rev 1)", "1003 beta (rev 1)"}},
        {"files it cannot use are left out",
         true,
         [](Rig& r)
         {
             r.store("my.lib.kept", 1, "Kept");
             // Cut off after the first key, so it cannot be parsed.
             r.folder.getChildFile("broken@1.json").replaceWithText("{\"format\": ");
             // Valid contents under the wrong name: the file says my.lib.other revision 9, the
             // document my.lib.renamed revision 1.
             r.folder.getChildFile("my.lib.other@9.json")
                 .replaceWithText(text(runtimeDocument("my.lib.renamed", 1, "Moved")));
             // A directory with a name that fits the library's pattern.
             r.folder.getChildFile("folder@1.json").createDirectory();
             // Usable contents, but not a .json file.
             r.folder.getChildFile("notes.txt").replaceWithText(text(runtimeDocument("my.lib.txt", 1, "Text")));
             // Spaces between JSON tokens change nothing, so size alone can rule this one out.
             // 1048576 is 1024 times 1024, added on top of the document's own length.
             std::string oversized = runtimeDocument("my.lib.big", 1, "Big");
             oversized.insert(1, std::string(1048576, ' '));
             r.folder.getChildFile("my.lib.big@1.json").replaceWithData(oversized.data(), oversized.size());
         },
         {"1000 Kept (rev 1)"}},
    };
    for (const auto& c : cases)
    {
        Rig rig(c.createFolder);
        // The folder is filled before the model is made, so this test covers the first listing and
        // not a reload.
        c.fill(rig);
        const auto model = rig.make();
        const auto items = model->items();
        // Stops here if the list is too short for the fixed indexes 0, 5 and 9 read below.
        ASSERT_GE(items.size(), 10u) << c.name;
        EXPECT_EQ(texts(items, false)[0], "1 Elektron Analog Rytm") << c.name;
        EXPECT_EQ(texts(items, false)[5], "6 Roland Cloud TR-808") << c.name;
        EXPECT_EQ(texts(items, false)[9], "10 Arturia BeatStep Pro (3 rows)") << c.name;
        EXPECT_EQ(texts(items), c.library) << c.name;
        EXPECT_EQ(model->libraryDefinitions().size(), c.library.size()) << c.name;

        const auto menu = itemsOf(model->chooserMenu());
        const auto heading = std::find_if(menu.begin(), menu.end(), [](const ShownItem& i) { return i.header; });
        if (c.library.empty())
        {
            EXPECT_EQ(heading, menu.end()) << c.name << ": no heading without a definition";
        }
        else
        {
            ASSERT_NE(heading, menu.end()) << c.name;
            EXPECT_EQ(heading->text, "Instrument library");
            // The neighbours pin the heading to its place: id 1000 right after it, and id 10, the
            // last built-in choice, right before it.
            EXPECT_EQ(std::next(heading)->id, InstrumentLibraryModel::firstLibraryId) << "heads the library";
            EXPECT_EQ(std::prev(heading)->id, 10);
        }
    }
}

TEST(InstrumentLibraryModel, SelectionSurvivesAReload)
{
    Rig rig;
    rig.store("my.lib.mid", 1, "Middle");
    auto model = rig.make();
    ASSERT_TRUE(model->select(1000));
    ASSERT_EQ(model->selectedDefinition()->libraryKey(), "my.lib.mid@1");

    rig.store("my.lib.first", 1, "Aardvark"); // sorts before the selected entry
    model->refreshInstrumentLibrary();
    EXPECT_EQ(model->selectedId(), 1001) << "the same entry under its new id";
    EXPECT_EQ(model->selectedDefinition()->libraryKey(), "my.lib.mid@1");
    // Only built-in choices have a profile index; a library entry is reached through its
    // definition instead.
    EXPECT_FALSE(model->selectedProfileIndex());

    rig.folder.getChildFile("my.lib.mid@1.json").deleteFile();
    model->refreshInstrumentLibrary();
    EXPECT_EQ(model->selectedId(), 0) << "a removed entry selects nothing";
    EXPECT_FALSE(model->canAddLane());

    // A profile index is the id less one, so choice 6 gives 5.
    ASSERT_TRUE(model->select(6));
    model->refreshInstrumentLibrary();
    EXPECT_EQ(model->selectedId(), 6) << "a built-in choice stays";
    EXPECT_EQ(model->selectedProfileIndex(), 5);
    EXPECT_TRUE(model->canAddLane());

    // The values around each edge: 11 is just past the built-in choices and 999 just below the
    // library. 1001 was in use earlier, but only "Aardvark" is left, at 1000. A refused id must
    // leave the selection on 6.
    for (int refused : {-1, 11, 999, 1001, 5000})
    {
        EXPECT_FALSE(model->select(refused)) << refused;
        EXPECT_EQ(model->selectedId(), 6) << refused;
    }
}

TEST(InstrumentLibraryModel, RecheckFollowsTheFolderAtMostOnceASecond)
{
    Rig rig;
    auto model = rig.make();
    // The clock goes from 5000 to 6001, so the check is due and its false means that nothing had
    // changed, not that it was too early.
    rig.clockMs += 1001.0;
    const int revision = model->itemsRevision();
    EXPECT_FALSE(model->recheckLibrary()) << "nothing changed";
    EXPECT_EQ(model->itemsRevision(), revision) << "so nothing is rebuilt";

    rig.store("my.lib.copied", 1, "Copied"); // by another program, within the second of the listing
    // 7001 is exactly 1000 ms after the last check, which is not enough; the next millisecond is.
    rig.clockMs += 1000.0;
    EXPECT_FALSE(model->recheckLibrary()) << "not yet a second since the last check";
    rig.clockMs += 1.0;
    EXPECT_TRUE(model->recheckLibrary());
    EXPECT_EQ(texts(model->items()), (std::vector<juce::String>{"1000 Copied (rev 1)"}));

    // Another instance imports into a library of its own: the change count moves, the folder not.
    ScratchFolder elsewhere;
    InstrumentLibrary(elsewhere.file()).importFile(rig.source("my.lib.other", 1, "Other"));
    rig.clockMs += 1001.0;
    EXPECT_TRUE(model->recheckLibrary()) << "an import anywhere in the process is noticed within a second";
    // The import was taken into account by the check before, so one change leads to one reload and
    // not to a reload every second.
    rig.clockMs += 1001.0;
    EXPECT_FALSE(model->recheckLibrary());
}

TEST(InstrumentLibraryModel, RecheckSeesTheFolderAppear)
{
    // The model is made while its folder does not exist. That must not fail, and the model must
    // still notice the folder when it appears.
    Rig rig(false);
    auto model = rig.make();
    rig.folder.createDirectory();
    rig.store("my.lib.late", 1, "Late");
    rig.clockMs += 1001.0;
    EXPECT_TRUE(model->recheckLibrary());
    EXPECT_EQ(model->libraryDefinitions().size(), 1u);
}

TEST(InstrumentLibraryModel, ImportsADefinitionFile)
{
    Rig rig;
    auto model = rig.make();
    // A built-in choice, so that the import could be seen to move the selection if it did.
    ASSERT_TRUE(model->select(2));
    const auto file = rig.source("my.lib.mono", 1, "Mono");
    EXPECT_EQ(model->importInstrumentDefinition(file).libraryKey(), "my.lib.mono@1");
    EXPECT_EQ(texts(model->items()), (std::vector<juce::String>{"1000 Mono (rev 1)"}));
    EXPECT_EQ(model->selectedId(), 2) << "the user picks the new entry himself";
    EXPECT_EQ(rig.statuses, (std::vector<juce::String>{"Mono is available in the instrument list."}));
    EXPECT_EQ(rig.events, (std::vector<juce::String>{"instrument library: definition imported"}));

    // The same id, revision and contents are accepted again without a second entry.
    model->importInstrumentDefinition(file); // the same definition again
    EXPECT_EQ(model->libraryDefinitions().size(), 1u) << "listed once";

    // The same id and revision as the stored definition but another name, so the two cannot both
    // be my.lib.mono@1 and the import throws.
    const auto clash = rig.sources.write("clash.json", runtimeDocument("my.lib.mono", 1, "Other Mono"));
    // Taken after the successful imports, so the comparison below covers the refusal alone.
    const int revision = model->itemsRevision();
    rig.statuses.clear();
    EXPECT_THROW(model->importInstrumentDefinition(clash), std::runtime_error);
    EXPECT_EQ(model->itemsRevision(), revision) << "a refusal changes nothing";
    EXPECT_TRUE(rig.statuses.empty()) << "the caller reports the refusal";
}

TEST(InstrumentLibraryModel, DefinitionFileIsChosenThroughTheSeam)
{
    Rig rig;
    TestFileChooser files;
    auto model = rig.make();

    model->chooseInstrumentDefinition(files);
    ASSERT_TRUE(files.hasRequest());
    EXPECT_EQ(files.request().title, "Import Quillmarch instrument definition");
    EXPECT_EQ(files.request().patterns, "*.json");
    EXPECT_EQ(files.request().mode, ui::FileRequest::Mode::open);
    EXPECT_EQ(files.request().initial, juce::File()) << "the system's default place";
    EXPECT_TRUE(model->isChoosingDefinition());
    // Asked for while the first chooser is still open. The single `cancel` that follows leaves no
    // request behind, which shows that this call made none.
    model->chooseInstrumentDefinition(files);
    files.cancel();
    EXPECT_FALSE(files.hasRequest()) << "one chooser at a time";
    EXPECT_TRUE(model->isChoosingDefinition()) << "until the posted call after its completion";
    ASSERT_TRUE(pumpUntil([&] { return !model->isChoosingDefinition(); }));
    EXPECT_TRUE(rig.statuses.empty()) << "a cancelled chooser reports nothing";
    EXPECT_TRUE(rig.events.empty());

    struct Case
    {
        const char* name;
        juce::File file;
        juce::String status;
        juce::String event;
    };
    // The last file is only a path and was not written. It is reported with the same start and the
    // same event as a file that is not JSON.
    const Case cases[] = {
        {"a valid file", rig.source("my.lib.chosen", 4, "Chosen"), "Chosen is available in the instrument list.",
         "instrument library: definition imported"},
        {"not JSON", rig.sources.write("bad.json", std::string("not json")),
         "Instrument JSON: ", "instrument library: definition rejected"},
        {"missing", rig.sources.child("gone.json"), "Instrument JSON: ", "instrument library: definition rejected"},
    };
    for (const auto& c : cases)
    {
        rig.statuses.clear();
        rig.events.clear();
        model->chooseInstrumentDefinition(files);
        files.pick(c.file);
        // Checked before pumping: picking a file gives exactly one report, within the call. Here
        // the exception of a direct import becomes a status and an event.
        ASSERT_EQ(rig.statuses.size(), 1u) << c.name;
        EXPECT_TRUE(rig.statuses[0].startsWith(c.status)) << c.name << ": " << rig.statuses[0];
        EXPECT_EQ(rig.events, (std::vector<juce::String>{c.event})) << c.name;
        // Without this wait the next case's request would be ignored, and its `pick` would have
        // nothing to answer.
        ASSERT_TRUE(pumpUntil([&] { return !model->isChoosingDefinition(); })) << c.name;
    }
    // The two refused files added nothing.
    EXPECT_EQ(texts(model->items()), (std::vector<juce::String>{"1000 Chosen (rev 4)"}));

    model->chooseInstrumentDefinition(files);
    // The chooser's answer now arrives after the model is destroyed, so the callback has to find
    // that out before it touches the model.
    model.reset(); // the window closed while the chooser was open
    files.pick(rig.source("my.lib.after", 1, "After"));
    // Lets anything the answer posted run first, so that a late import would be seen by the check
    // below.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_FALSE(rig.folder.getChildFile("my.lib.after@1.json").exists()) << "nothing is imported for a closed window";
}

TEST(InstrumentLibraryModel, ChooserMenuSelectsWhatItShowed)
{
    Rig rig;
    rig.store("my.lib.one", 1, "One");
    TestMenuPresenter menus;
    juce::Component box;
    auto model = rig.make();
    // Gives the menu a choice to tick.
    ASSERT_TRUE(model->select(3));
    int chosen = 0;

    model->showChooser(menus, box, [&] { ++chosen; });
    const auto shown = menus.openItems();
    const auto ticked = std::find_if(shown.begin(), shown.end(), [](const ShownItem& i) { return i.ticked; });
    ASSERT_NE(ticked, shown.end());
    EXPECT_EQ(ticked->id, 3);
    EXPECT_EQ(menus.openMenu().attachedTo.getComponent(), &box);
    menus.choose(1000);
    EXPECT_EQ(model->selectedId(), 1000);
    EXPECT_EQ(chosen, 1);

    // Dismissing must leave the selection alone and must not call back; the count is still 1 in
    // the checks further down.
    model->showChooser(menus, box, [&] { ++chosen; });
    menus.dismiss();
    EXPECT_EQ(model->selectedId(), 1000) << "dismissed: nothing changes";

    model->showChooser(menus, box, [&] { ++chosen; });
    // "Aaa" takes id 1000 and "One" moves to 1001, while the open menu still shows the old ids.
    // Taking 1000 at its word would select an entry the user never saw there.
    rig.store("my.lib.first", 1, "Aaa"); // id 1000 now names another entry
    model->refreshInstrumentLibrary();
    menus.choose(1000);
    EXPECT_EQ(model->selectedDefinition()->libraryKey(), "my.lib.one@1") << "a choice from stale items is dropped";
    EXPECT_EQ(chosen, 1);

    model->showChooser(menus, box, [&] { ++chosen; });
    model.reset();
    // 2 is a built-in id that a living model would accept, so only the missing model can keep the
    // callback from running.
    menus.choose(2); // after the window is gone
    EXPECT_EQ(chosen, 1);
}

} // namespace kestrova::tamberlin::test::instrument_library_model_test
