// The preset files: their folder, the list, reading them as outside text and writing them with a
// backup of the version they replace.

#include "ui/lane/PresetFolder.h"

#include "platform/Json.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::preset_folder_test
{

namespace
{
// Expected for anything that does not read as a preset object: malformed text, another format, or
// a file that is missing or cannot be opened. The tests compare the whole sentence, so rewording
// it in the folder code fails them.
constexpr const char* unsupported = "Not a supported Quillmarch configuration.";
// Saving and reading must refuse bad values with this same sentence, so a preset that cannot be
// read back is not written either.
constexpr const char* outOfRange = "Configuration values are out of range or delayed Start lacks Direct MIDI.";

// Serves both as the preset that is written and as the value a read must equal, so a field set
// here is covered by the round-trip tests.
Configuration clubSet()
{
    Configuration preset;
    preset.name = "Club set";
    preset.output = "hw-1";
    preset.nativeInput = "rytm-in";
    preset.nativeOutput = "rytm-out";
    // The line break is deliberate: the save test looks for its escaped form in the file.
    preset.notes = "Overbridge off.\nClock from the plug-in.";
    preset.direct = true;
    preset.delayedStart = true;
    preset.channel = 10;
    preset.device = 3;
    // 0.3125 is 5/16 and exact in binary, so the equality checks after a trip through text do not
    // hang on rounding.
    preset.lead = 0.3125;
    return preset;
}

// Loads the file without translating line endings, which the CR LF checks depend on. A failed load
// is not reported here and yields an empty string.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block.toString().toStdString();
}

// Must return void because ASSERT_TRUE does. A failed write leaves only this helper, and the
// calling test goes on.
void writeBytes(const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

// A valid preset text padded with blanks before its closing brace to exactly `size` bytes.
std::string paddedPreset(std::size_t size)
{
    auto text = PresetFolder::fileText(clubSet());
    const auto close = text.rfind('}');
    // The blanks go between the last value and the closing brace, where JSON ignores them, so the
    // preset still equals clubSet(). A 400-byte text padded to 1000 gets 600 blanks. The size must
    // not be below the text's own length, or the unsigned subtraction wraps.
    text.insert(close, size - text.size(), ' ');
    return text;
}

// Keeps the order of the array and drops the paths, so expectations do not depend on where the
// scratch folder lies.
std::vector<juce::String> namesOf(const juce::Array<juce::File>& files)
{
    std::vector<juce::String> names;
    for (const auto& file : files)
        names.push_back(file.getFileName());
    return names;
}

class PresetFolderTest : public ::testing::Test
{
protected:
    void TearDown() override { root.deleteRecursively(); }

    // The three members are initialised in this order, each from the one before. None of them is
    // meant to create the configurations folder, so tests that need it make it themselves.
    juce::File root = uniqueTemporaryFolder("presets");
    juce::File dir = root.getChildFile("Configurations");
    PresetFolder folder{dir};
};
} // namespace

TEST_F(PresetFolderTest, ConfigurationDirectoryFollowsTheVariable)
{
    // Points the standard location into the scratch folder, which makes the expected path known
    // and keeps the user's own settings out of the test.
    const ScopedVariable config("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8());
    const auto standard = root.getChildFile("Kestrova/Quillmarch/Configurations");
    const auto chosen = root.getChildFile("elsewhere");
    struct Case
    {
        const char* name;
        // Tells a variable that is not set (nullopt) from one set to an empty text; both must fall
        // back to the standard folder, as must a relative path.
        std::optional<juce::String> value;
        juce::File expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, standard},
        {"empty", juce::String(), standard},
        {"relative", juce::String("presets"), standard},
        {"absolute", chosen.getFullPathName(), chosen},
    };
    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so a case does not inherit the value of the one before.
        const ScopedVariable presets("KESTROVA_CONFIG_PRESETS_DIR", c.value ? c.value->toRawUTF8() : nullptr);
        EXPECT_EQ(PresetFolder::configurationDirectory(), c.expected) << c.name;
    }
    EXPECT_FALSE(standard.exists()) << "finding the folder creates nothing";
}

TEST_F(PresetFolderTest, SavedFileIsMultiLineJsonWithCrLfThatReadsBack)
{
    const auto file = folder.save(clubSet(), false);
    EXPECT_EQ(file, dir.getChildFile("Club set.json")) << "the missing folder is created";

    const auto bytes = bytesOf(file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), '{') << "no byte-order mark";
    // Finding the CR LF and the two blanks together pins both the line ending and the indentation.
    EXPECT_NE(bytes.find("\r\n  \"format\": \"QuillmarchConfiguration\""), std::string::npos) << bytes;
    // Visits each line feed in turn. Reading the byte before it stays in range because the first
    // byte was just found to be a brace.
    for (std::size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        EXPECT_EQ(bytes[i - 1], '\r') << "line break at byte " << i << " lacks its CR";
    EXPECT_NE(bytes.find("\\n"), std::string::npos) << "a line break inside the notes stays escaped";

    EXPECT_EQ(PresetFolder::read(file), clubSet());
    // Asks for files and folders alike, so a leftover of either kind would show up in the list.
    EXPECT_EQ(namesOf(dir.findChildFiles(juce::File::findFilesAndDirectories, false)),
              std::vector<juce::String>{"Club set.json"})
        << "no temporary file is left beside it";
}

TEST_F(PresetFolderTest, OverwriteKeepsThePreviousVersionAndOnlyWhenAllowed)
{
    auto first = clubSet();
    const auto file = folder.save(first, false);
    const auto firstBytes = bytesOf(file);

    auto second = first;
    second.channel = 4;
    // The name is taken and overwriting is not allowed, so the save must fail before it touches
    // anything: the file keeps its bytes and no backup appears.
    EXPECT_EQ(errorOf([&] { folder.save(second, false); }),
              "That name already exists. Use Update preset or choose a new name.");
    EXPECT_EQ(bytesOf(file), firstBytes);
    EXPECT_FALSE(dir.getChildFile("Club set.previous").exists());

    folder.save(second, true);
    EXPECT_EQ(PresetFolder::read(file), second);
    EXPECT_EQ(bytesOf(dir.getChildFile("Club set.previous")), firstBytes);

    auto third = second;
    third.channel = 7;
    folder.save(third, true);
    EXPECT_EQ(PresetFolder::read(file), third);
    // After the third save the backup holds the second version, not the first: one step back is
    // kept. Comparing with fileText also shows that the file is written exactly as that function
    // returns it.
    EXPECT_EQ(bytesOf(dir.getChildFile("Club set.previous")), PresetFolder::fileText(second))
        << "an older backup is replaced";
    EXPECT_EQ(folder.list().size(), 1) << "the backup is no preset";
}

TEST_F(PresetFolderTest, NamesBecomeLegalFileNamesOrAreRefused)
{
    struct Case
    {
        const char* name;
        juce::String presetName;
        const char* fileName; // nullptr: refused
        const char* refusal;
    };
    // A slash is dropped, so a name cannot lead into a subfolder, and two dots merely gain the
    // extension. The question marks pass the value check but leave nothing once illegal characters
    // are gone, hence their own message.
    const Case cases[] = {
        {"slash", "Live/Set", "LiveSet.json", nullptr},
        {"dots", "..", "...json", nullptr},
        {"only illegal characters", "???", nullptr, "Enter a configuration name."},
        {"blank", "   ", nullptr, outOfRange},
        {"81 characters", juce::String::repeatedString("n", 81), nullptr, outOfRange},
    };
    for (const auto& c : cases)
    {
        auto preset = clubSet();
        preset.name = c.presetName;
        if (c.fileName == nullptr)
        {
            // Overwriting is allowed here, so an existing file cannot be the reason for the
            // refusal.
            EXPECT_EQ(errorOf([&] { folder.save(preset, true); }), c.refusal) << c.name;
            continue;
        }
        EXPECT_EQ(folder.save(preset, false), dir.getChildFile(c.fileName)) << c.name;
        // The lookup by name must lead to the same file that saving chose.
        EXPECT_EQ(folder.fileFor(c.presetName), dir.getChildFile(c.fileName)) << c.name;
    }
    auto longNotes = clubSet();
    longNotes.notes = juce::String::repeatedString("x", 1001);
    EXPECT_EQ(errorOf([&] { folder.save(longNotes, false); }), outOfRange);
    // Searches recursively, so a folder made from the slash in "Live/Set" would be found.
    EXPECT_EQ(namesOf(dir.findChildFiles(juce::File::findFilesAndDirectories, true)),
              (std::vector<juce::String>{"...json", "LiveSet.json"}))
        << "no subfolder, nothing written for a refused preset";
}

TEST_F(PresetFolderTest, SaveRefusesWhatItCannotWriteSafely)
{
    ASSERT_TRUE(dir.replaceWithText("a file where the folder belongs"));
    EXPECT_EQ(errorOf([&] { folder.save(clubSet(), false); }), "Cannot create the configurations folder.");
    ASSERT_TRUE(dir.deleteFile());

    // A folder where the preset file belongs cannot be backed up or replaced: it stays.
    ASSERT_TRUE(dir.getChildFile("Club set.json").createDirectory());
    // Overwriting has to be allowed to get past the check for an existing name and reach the
    // backup step.
    EXPECT_EQ(errorOf([&] { folder.save(clubSet(), true); }), "Cannot back up the previous configuration.");
    EXPECT_TRUE(dir.getChildFile("Club set.json").isDirectory());

    const PresetFolder nested(root.getChildFile("a/b/c"));
    EXPECT_TRUE(nested.save(clubSet(), false).existsAsFile()) << "missing parents are created";
}

TEST_F(PresetFolderTest, ReadTakesOnlyStrictPresetFilesOfTheLimit)
{
    ASSERT_TRUE(dir.createDirectory());
    auto crlf = juce::String(PresetFolder::fileText(clubSet())).toStdString();
    auto lf = juce::String(crlf).replace("\r\n", "\n").toStdString();
    auto otherShape = clubSet().toJSON();
    // The var refers to a shared object, so this changes otherShape itself. Only the channel is
    // wrong: MIDI channels end at 16.
    otherShape.getDynamicObject()->setProperty("channel", 17);
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* refusal; // nullptr: reads as clubSet()
    };
    // The two padded texts differ by one byte and fix the size limit as inclusive. The unknown
    // instrument case needs "rytm" in the written text as a complete quoted value; the quotes in
    // the search keep the port names "rytm-in" and "rytm-out" unchanged.
    const std::vector<Case> cases = {
        {"CR LF", crlf, nullptr},
        {"LF", lf, nullptr},
        {"exactly the limit", paddedPreset(Configuration::maximumFileBytes), nullptr},
        {"one byte over", paddedPreset(Configuration::maximumFileBytes + 1), "Configuration file is too large."},
        {"empty", "", unsupported},
        {"not JSON", "format = QuillmarchConfiguration", unsupported},
        {"duplicate key", "{\"format\": \"QuillmarchConfiguration\", \"format\": \"x\"}", unsupported},
        {"trailing text", crlf + "}", unsupported},
        {"an array", "[1, 2]", unsupported},
        {"another format", "{\"format\": \"Other\", \"version\": 3}", unsupported},
        {"out of range", JsonText::write(otherShape, false).toStdString(), outOfRange},
        {"unknown instrument", juce::String(crlf).replace("\"rytm\"", "\"tr-9000\"").toStdString(),
         "Unknown instrument profile."},
    };
    const auto file = dir.getChildFile("case.json");
    for (const auto& c : cases)
    {
        writeBytes(file, c.bytes);
        if (c.refusal == nullptr)
            EXPECT_EQ(PresetFolder::read(file), clubSet()) << c.name;
        else
            EXPECT_EQ(errorOf([&] { PresetFolder::read(file); }), c.refusal) << c.name;
    }

    // The link exists but its target "gone" is never created, so opening it fails although the
    // folder has an entry of that name.
    const auto dangling = dir.getChildFile("dangling.json");
    ASSERT_TRUE(dir.getChildFile("gone").createSymbolicLink(dangling, true));
    EXPECT_EQ(errorOf([&] { PresetFolder::read(dangling); }), unsupported) << "unreadable";
    EXPECT_EQ(errorOf([&] { PresetFolder::read(dir.getChildFile("missing.json")); }), unsupported);
    EXPECT_EQ(errorOf([&] { PresetFolder::read(juce::File()); }), unsupported);
}

TEST_F(PresetFolderTest, HugeFileIsRefusedWithoutBeingRead)
{
    // Sparse, so it takes no disk: eight gigabytes that a reader of whole files would try to load.
    ASSERT_TRUE(dir.createDirectory());
    const auto file = dir.getChildFile("huge.json");
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 8 << 30 does not fit a 32-bit int. The result is
    // 8589934592 bytes.
    ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
    EXPECT_EQ(errorOf([&] { PresetFolder::read(file); }), "Configuration file is too large.");
}

TEST_F(PresetFolderTest, ListHoldsTheJsonFilesDirectlyInTheFolderSorted)
{
    EXPECT_TRUE(folder.list().isEmpty()) << "a missing folder lists nothing";
    ASSERT_TRUE(dir.getChildFile("sub").createDirectory());
    ASSERT_TRUE(dir.getChildFile("folder.json").createDirectory());
    // The content is no valid preset, so the list must go by name and kind without reading the
    // files.
    for (const char* name : {"b.json", "a.json", "B.json", "c.previous", "d.txt", "sub/f.json"})
        ASSERT_TRUE(dir.getChildFile(name).replaceWithText("{}"));
    ASSERT_TRUE(dir.getChildFile("a.json").createSymbolicLink(dir.getChildFile("link.json"), true));

    const auto files = folder.list();
    // Capitals sort before small letters, so "B.json" precedes "a.json". The link to a file counts
    // as a file, while the folder named "folder.json" is left out.
    EXPECT_EQ(namesOf(files), (std::vector<juce::String>{"B.json", "a.json", "b.json", "link.json"}));
    for (const auto& file : files)
        EXPECT_EQ(file.getParentDirectory(), dir);
}

} // namespace kestrova::tamberlin::test::preset_folder_test
