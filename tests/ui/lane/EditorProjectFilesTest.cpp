// The lane editor's two readings of a BeatStep Pro project file, from their buttons: "Import MCC
// project..." of the BeatStep Pro editor and "Import BSP project lengths" of Setup read the chosen
// file as well-formed UTF-8 and nothing else, so a UTF-16 text or a text with a byte that is not
// UTF-8 is refused with the project reader's sentence and gives the group neither a draft nor
// pattern lengths.

#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/EditorRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::editor_project_files_test
{
namespace
{
const juce::String notAProject =
    "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device";

// The ASCII text as UTF-16 with its byte-order mark, little- or big-endian.
std::string utf16(const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    bytes.reserve(2 + ascii.size() * 2);
    for (const char c : ascii)
    {
        bytes.push_back(bigEndian ? '\0' : c);
        bytes.push_back(bigEndian ? c : '\0');
    }
    return bytes;
}

// The project with one more member whose text holds "café" as Windows-1252 writes it.
std::string withLatinByte(const std::string& project)
{
    auto bytes = project;
    bytes.insert(bytes.find('{') + 1, "\"comment\": \"caf\xE9\", ");
    return bytes;
}

struct Files
{
    juce::File folder = uniqueTemporaryFolder("quillmarch-editor-project-files");

    Files() { folder.createDirectory(); }
    ~Files() { folder.deleteRecursively(); }

    juce::File write(const char* name, const std::string& bytes) const
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }
};

// The pattern lengths of the three rows of the group.
std::vector<BspTimingCache> lengthsOf(EditorRig& rig)
{
    std::vector<BspTimingCache> lengths;
    for (const int row : {EditorRig::seq1, EditorRig::seq2, EditorRig::drum})
        lengths.push_back(EngineHooks::bspLane(rig.lane(row)).timing());
    return lengths;
}
} // namespace

TEST(LaneEditorProjectFiles, AProjectFileThatIsNotUtf8IsRefusedAndChangesNothing)
{
    EditorRig rig;
    auto& drum = rig.lane(EditorRig::drum);
    const auto lengths = lengthsOf(rig);
    auto editor = rig.open(EditorRig::drum);
    editor->showPage(Editor::patternEditorPage);

    // Each a project once decoded the way it was written.
    const Files files;
    const auto project = wholeBspProject(5).toStdString();
    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        {"UTF-16, little-endian", files.write("le.beatsteppro", utf16(project, false))},
        {"UTF-16, big-endian", files.write("be.beatsteppro", utf16(project, true))},
        {"a byte that is not UTF-8", files.write("latin.beatsteppro", withLatinByte(project))},
    };
    auto& bspEditor = editor->bspPatternEditor();
    auto& lengthsButton = editor->controls().connections.importBspLengthsButton;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        click(bspEditor.importButton);
        rig.seams.files.pick(c.file);
        editor->timerCallback();
        EXPECT_EQ(bspEditor.statusLabel.getText(), notAProject);

        editor->openLaneDetails(Editor::connectionsSection);
        click(lengthsButton);
        rig.seams.files.pick(c.file);
        editor->timerCallback();
        EXPECT_EQ(editor->configMessage(), notAProject);
        EXPECT_TRUE(editor->controls().connections.bspLengthsLabel.getText().endsWith(notAProject));
        editor->showPage(Editor::patternEditorPage);

        EXPECT_EQ(drum.bsp().bspDraftVersion().draft, nullptr) << "no draft came of it";
        EXPECT_TRUE(lengthsOf(rig) == lengths);
    }
}

} // namespace kestrova::tamberlin::test::editor_project_files_test
