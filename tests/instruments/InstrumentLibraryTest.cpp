/*
 * Tests the on-disk library of instrument definitions: where its folder lies, what an import
 * writes, what a listing returns and how parallel importers are kept apart. Documents are written
 * into one scratch folder, passed to importFile, and then checked through the files, list() and
 * changeCount(). That counter is static and shared by every library object, so tests that use it
 * take its value first and compare differences. Refusals are checked by their exact message,
 * followed in several tests by proof that the counter and folder stayed as they were.
 */
#include "instruments/InstrumentLibrary.h"

#include "platform/UserFolders.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace instrument_library_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

// Keeps order and duplicates, so comparing the result with a literal list checks the sorting as
// well as the contents.
std::vector<std::string> keysOf(const std::vector<InstrumentDefinition>& definitions)
{
    std::vector<std::string> keys;
    for (const auto& d : definitions)
        keys.push_back(d.libraryKey().toStdString());
    return keys;
}

// Hidden files are included, so the lock file shows up in the result. Folder enumeration has no
// promised order; the case-sensitive sort makes the list comparable, with ".import.lock" ahead of
// names that start with a letter.
juce::StringArray filesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}

// Collects the child's output until the word appears or the time is up. The pause after an empty
// read stops the loop from spinning once the child has nothing more to give, and the final check
// decides the result even if the word arrived just at the deadline.
bool waitForWord(juce::ChildProcess& process, const juce::String& word, int timeoutMilliseconds)
{
    juce::String output;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    // One byte at a time: a longer read waits until its buffer is full or the child has ended.
    char byte = 0;
    while (juce::Time::getMillisecondCounter() < end && !output.contains(word))
    {
        if (process.readProcessOutput(&byte, 1) == 1)
            output += juce::String::charToString(static_cast<juce::juce_wchar>(byte));
        else
            juce::Thread::sleep(5);
    }
    return output.contains(word);
}

} // namespace

TEST(InstrumentLibrary, DefaultDirectoryIsTheUserDataFolder)
{
    ScratchFolder config, home;
    {
        // The override must end with this block, because the fallback cases below set the same
        // process-wide variable again.
        const ScopedVariable xdg("XDG_CONFIG_HOME", config.file().getFullPathName().toRawUTF8());
        EXPECT_EQ(InstrumentLibrary::defaultDirectory(),
                  config.child("Kestrova").getChildFile("Quillmarch").getChildFile("Instrument Library"));
        EXPECT_EQ(userDataFolder(), config.child("Kestrova/Quillmarch"));
        EXPECT_FALSE(InstrumentLibrary::defaultDirectory().exists()) << "not created";
    }

    const ScopedVariable homeVariable("HOME", home.file().getFullPathName().toRawUTF8());
    // Unset, empty and relative values must all fall back to .config under HOME. The cast gives
    // the three list elements one type; a bare nullptr would stop the loop's list type from being
    // deduced.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/config"})
    {
        const ScopedVariable xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(InstrumentLibrary::defaultDirectory(), home.child(".config/Kestrova/Quillmarch/Instrument Library"))
            << (unusable == nullptr ? "unset" : unusable);
    }
}

TEST(InstrumentLibrary, ImportStoresTheCanonicalTextOnce)
{
    ScratchFolder sources, root;
    const auto folder = root.child("nested/Instrument Library");
    const InstrumentLibrary library(folder);

    EXPECT_TRUE(library.list().empty()) << "a missing folder lists nothing";

    const auto counter = InstrumentLibrary::changeCount();
    const auto imported = library.importFile(sources.write("mono.json", runtimeDocument("my.rig.mono", 3)));
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter + 1);

    const auto target = folder.getChildFile("my.rig.mono@3.json");
    ASSERT_TRUE(target.existsAsFile()) << "the folder and its parents are created";
    // Reads the file afresh on each call, so the later checks see what is on disk at that moment.
    const auto stored = [&]
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(target.loadFileAsData(bytes));
        return bytes;
    };
    EXPECT_EQ(stored().toString(), imported.source) << "exactly the canonical text: no mark, no line end";
    // The size is compared in bytes as well, so the check does not depend on how toString()
    // decodes them. getNumBytesAsUTF8() leaves out the terminating zero.
    EXPECT_EQ(stored().getSize(), imported.source.getNumBytesAsUTF8());

    // The same definition again, with another "$schema", layout and member order, is already there.
    const auto before = target.getLastModificationTime();
    auto reordered = parseVar(runtimeDocument("my.rig.mono", 3).c_str());
    auto* object = reordered.getDynamicObject();
    const auto name = object->getProperty("name");
    // Setting an existing property would keep its position. Removing it and adding it again moves
    // "name" to the end, which gives the different member order.
    object->removeProperty("name");
    object->setProperty("name", name);
    object->setProperty("$schema", "quillmarch-instrument-1");
    for (const auto& variant : {juce::String(runtimeDocument("my.rig.mono", 3)), JsonText::write(reordered, false)})
    {
        const auto again = library.importFile(sources.write("again.json", variant.toStdString()));
        EXPECT_TRUE(again.sameDefinition(imported));
    }
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter + 1);
    // Equal contents alone would not show that the write was skipped, since rewriting the same
    // bytes gives the same text. The unchanged time and counter cover that.
    EXPECT_EQ(target.getLastModificationTime(), before);
    EXPECT_EQ(stored().toString(), imported.source);

    // Another document under the same key is refused and changes nothing.
    const auto other = sources.write("other.json", runtimeDocument("my.rig.mono", 3, "Renamed"));
    // Only the name differs, so the key is still my.rig.mono@3 while the definition is not the
    // same.
    EXPECT_EQ(errorOf([&] { library.importFile(other); }),
              "revision: this instrument ID and revision already identify a different library definition");
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter + 1);
    EXPECT_EQ(stored().toString(), imported.source);

    // Errors of the chosen file pass through unchanged, and nothing is written.
    EXPECT_EQ(errorOf([&] { library.importFile(sources.write("bad.json", std::string("\xC3\x28"))); }),
              "File: expected UTF-8 JSON without NUL bytes");
    EXPECT_EQ(errorOf([&] { library.importFile(sources.write("two.json", std::string(validatorBase))); }),
              "playback: custom playback requires at least one part and one mode");
    EXPECT_EQ(errorOf(
                  [&]
                  {
                      library.importFile(sources.write(
                          "colour.json", edited(validatorBase, {{"parts.1.colour", "\"Cyan\""}}).toStdString()));
                  }),
              "parts[1].colour: expected a lane palette name or legacy #RRGGBB colour");
    // The lock file stays behind after an import and is part of the expected contents. None of the
    // refused sources left a file, not even a partial one.
    EXPECT_EQ(filesIn(folder), juce::StringArray({".import.lock", "my.rig.mono@3.json"}));
}

TEST(InstrumentLibrary, ListReturnsEveryImportedDefinitionSorted)
{
    ScratchFolder sources, folder;
    const InstrumentLibrary library(folder.file());

    // Names escaped in the source: 80 characters ending outside the Basic Multilingual Plane, a
    // bell, case-only differences; one id in two revisions.
    const std::string eighty = std::string(79, 'z') + "\\ud83c\\udfb9";
    const std::vector<std::pair<std::string, std::string>> fixtures{
        {"my.rig.piano", eighty}, {"my.rig.bell", "Bell \\u0007"}, {"my.rig.b", "drums"},
        {"my.rig.a", "Drums"},    {"my.rig.ab", "drums"},          {"my.rig.rev", "Rev"},
    };

    for (const auto& [id, name] : fixtures)
        library.importFile(sources.write(id + ".json", runtimeDocument(id, 2, name)));
    // Revision 10 next to revision 2 tells numeric order from text order: as text, "10" would come
    // before "2".
    library.importFile(sources.write("rev10.json", runtimeDocument("my.rig.rev", 10, "Rev")));
    library.importFile(
        sources.write("group.json", edited(validatorBase, {{"playback.1", std::nullopt}}).toStdString()));

    // Files the list must leave out: valid but stored under another key, valid text the engine
    // cannot run, broken text, a folder, another extension.
    folder.write("other.json", runtimeDocument("my.rig.elsewhere", 1));
    // The file name matches the key inside, so here the playback rule alone keeps the definition
    // out of the list.
    folder.write("my.rig.two@2.json", edited(validatorBase, {{"id", "\"my.rig.two\""}}).toStdString());
    folder.write("my.rig.broken@1.json", std::string("{\"format\":"));
    folder.write("my.rig.text@1.txt", runtimeDocument("my.rig.text", 1));
    folder.child("my.rig.dir@1.json").createDirectory();

    const auto listed = library.list();
    // The order is by name without regard to case, then by id, then by revision. "Drums" and
    // "drums" count as equal, so my.rig.a, my.rig.ab and my.rig.b follow their ids, and all three
    // precede "Rev", which a case-sensitive sort would put first.
    EXPECT_EQ(keysOf(listed),
              (std::vector<std::string>{"my.rig.bell@2", "my.rig.a@2", "my.rig.ab@2", "my.rig.b@2", "my.rig.rev@2",
                                        "my.rig.rev@10", "my.rig.drums@2", "my.rig.piano@2"}));

    for (const auto& definition : listed)
    {
        if (definition.id == "my.rig.piano")
        {
            EXPECT_EQ(definition.name, std::string(79, 'z') + "\xF0\x9F\x8E\xB9");
            // Length counts code points: 79 letters plus one character make 80, although the name
            // takes 83 bytes in UTF-8.
            EXPECT_EQ(juce::String::fromUTF8(definition.name.c_str()).length(), 80);
        }
        if (definition.id == "my.rig.bell")
        {
            EXPECT_EQ(definition.name, "Bell \a");
        }
    }

    // The list drops this file silently, whereas importing it reports the reason.
    EXPECT_EQ(errorOf([&] { library.importFile(folder.child("my.rig.two@2.json")); }),
              "playback: custom playback requires at least one part and one mode");
}

TEST(InstrumentLibrary, RefusesWhenTheFolderCannotBeCreated)
{
    ScratchFolder sources, root;
    // A regular file stands where a parent folder is needed, so creating the directory fails
    // whatever the user's permissions are.
    const auto blocker = root.write("blocker", std::string("a file"));
    const InstrumentLibrary library(blocker.getChildFile("Instrument Library"));
    const auto counter = InstrumentLibrary::changeCount();

    EXPECT_EQ(errorOf([&] { library.importFile(sources.write("mono.json", runtimeDocument("my.rig.mono", 1))); }),
              "Instrument library: cannot create the library directory");
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter);
    EXPECT_TRUE(library.list().empty());
}

TEST(InstrumentLibrary, AnotherProcessHoldingTheLockRefusesTheImport)
{
    ScratchFolder sources, folder;
    const InstrumentLibrary library(folder.file());
    const auto source = sources.write("mono.json", runtimeDocument("my.rig.mono", 1));
    const auto lock = InstrumentLibrary::lockFile(folder.file());
    const auto counter = InstrumentLibrary::changeCount();

    {
        // Holds the lock until the release file exists.
        const auto release = sources.file().getChildFile("release");
        juce::ChildProcess holder;
        ASSERT_TRUE(holder.start(
            juce::StringArray{QUILLMARCH_LOCK_HOLDER_PATH, "hold", lock.getFullPathName(), release.getFullPathName()}));
        // The import may start only once the child reports that it has the lock; otherwise the
        // import could get there first and succeed.
        ASSERT_TRUE(waitForWord(holder, "locked", 10000));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ(errorOf([&] { library.importFile(source); }),
                  "Instrument library: another instance is importing a definition");
        // The bound leaves 100 ms of slack below the one-second wait.
        EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - started, 900.0) << "waits about a second first";
        EXPECT_FALSE(folder.child("my.rig.mono@1.json").exists());
        // The release file belongs to the sources folder, so it cannot disturb this listing.
        EXPECT_EQ(filesIn(folder.file()), juce::StringArray({".import.lock"})) << "nothing written";
        EXPECT_EQ(InstrumentLibrary::changeCount(), counter);
        ASSERT_TRUE(release.create());
        // Waiting for the child to end makes sure its lock is gone before the same import is tried
        // again below.
        ASSERT_TRUE(holder.waitForProcessToFinish(10000));
    }

    EXPECT_EQ(library.importFile(source).libraryKey(), "my.rig.mono@1");
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter + 1);
}

TEST(InstrumentLibraryThreads, ConcurrentImportsWriteEachDefinitionOnce)
{
    ScratchFolder sources, folder;
    constexpr int threads = 8;
    constexpr int definitions = 4;
    std::vector<juce::File> files;
    // One id with revisions 1 to 4 gives four separate keys, and so four files.
    for (int n = 0; n < definitions; ++n)
        files.push_back(sources.write("d" + juce::String(n) + ".json", runtimeDocument("my.rig.same", n + 1)));

    const auto counter = InstrumentLibrary::changeCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // Each worker has its own library object, so the imports cannot be coordinated by
                // state held in one instance.
                const InstrumentLibrary library(folder.file());
                for (int n = 0; n < definitions; ++n)
                {
                    // An exception leaving a thread function would end the whole test program, so
                    // failures are counted here and checked after the join.
                    try
                    {
                        // The start is shifted by the thread number: thread 1 imports 1, 2, 3, 0.
                        // With eight threads, two share each starting file, so both equal and
                        // different keys compete.
                        library.importFile(files[static_cast<size_t>((n + t) % definitions)]);
                    }
                    catch (const std::runtime_error&)
                    {
                        failures.fetch_add(1);
                    }
                }
            });
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(failures.load(), 0);
    // Of the 32 imports, four write a file and raise the counter; the other 28 must find their
    // definition already stored and succeed without a change.
    EXPECT_EQ(InstrumentLibrary::changeCount(), counter + definitions) << "each file written once";
    EXPECT_EQ(InstrumentLibrary(folder.file()).list().size(), static_cast<size_t>(definitions));
}

} // namespace instrument_library_test
