/*
 * Checks that a project text can be imported, edited by key and exported with only the edited
 * values changed. An import records where each value stands in the text, and edits are kept apart
 * from the imported values, so setting an imported value again removes its edit. Edit calls return
 * the earlier values as an undo list, which can be played back to restore the exact bytes. Most
 * tests copy the draft of one shared project, which is costly to build and stays const.
 */
#include "transfer/bsp/BspProjectDraft.h"

#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspProtocol.h"

#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::bsp_project_draft_test
{
namespace
{

// The view hands over the raw bytes with no framework string in between, which the comparisons of
// exported bytes rely on.
BspProjectDraft importText(const std::string& text, const juce::String& name = "song.beatsteppro")
{
    return BspProjectDraft::import(std::string_view(text), name);
}

// A whole project as MCC writes it, with its members kept for building expected texts.
struct WholeProject
{
    // The initialisers run in order of declaration: the text is written from the members and the
    // draft is imported from the text, so these three must keep their order.
    BspMembers members = fullBspMembers();
    std::string text = mccText(members);
    BspProjectDraft draft = importText(text);

    // The text MCC would have written with these members changed.
    std::string textWith(const std::vector<std::pair<std::string, int>>& changes) const
    {
        // The expected text is written afresh from changed members, not spliced into the old text,
        // so it checks the exporter by another route.
        auto changed = members;
        for (const auto& [key, value] : changes)
            setBspMember(changed, key, std::to_string(value));
        return mccText(changed);
    }

    int imported(const std::string& key) const { return std::stoi(bspMember(members, key)); }
};

const WholeProject& wholeProject()
{
    // Built on first use and then shared by the tests of this run. A test that edits must take its
    // own copy of the draft.
    static const WholeProject project;
    return project;
}

TEST(BspDraftIndex, SpansOfTopLevelValues)
{
    // The text packs the traps together: blanks around every token, a comma and closers inside a
    // string, nested containers, an escaped quote before a brace, a key spelled with an escape,
    // and a trailing comma.
    const std::string text = " \n\t{\"a\" : [1, \"x,}]\", {\"b\": [2, 3]}]  , \"c\":\"q\\\"}\" ,\"\\u0064\": 5 ,\r\n}";
    const auto spans = indexBspMembers(text);
    ASSERT_EQ(spans.size(), 3u);

    const auto valueOf = [&](const std::string& key)
    {
        // A span is a pair of offsets into the text, with the end one past the value's last
        // character and surrounding blanks left out.
        const auto [begin, end] = spans.at(key);
        return text.substr(begin, end - begin);
    };
    EXPECT_EQ(valueOf("a"), "[1, \"x,}]\", {\"b\": [2, 3]}]");
    EXPECT_EQ(valueOf("c"), "\"q\\\"}\"");
    EXPECT_EQ(valueOf("d"), "5");

    // A missing closing brace is the JSON reader's to refuse, not the index's.
    EXPECT_EQ(indexBspMembers("{\"a\": 1").at("a"), std::make_pair(size_t{6}, size_t{7}));

    const std::vector<std::pair<std::string, std::string>> refusals{
        {"[{\"a\": 1}]", "Invalid MCC project"},
        {"  ", "Invalid MCC project"},
        {"{\"a\" 1}", "Invalid MCC field"},
        {"{a: 1}", "Invalid MCC field"},
        {"{\"a\": 1, \"a\": 2}", "Duplicate MCC field: a"},
        {"{\"a\": 1, \"\\u0061\": 2}", "Duplicate MCC field: a"},
        {"{\"a\": \"open}", "Unclosed MCC string"},
        {"{\"open: 1}", "Unclosed MCC string"},
    };

    // The capture gives the structured binding a new name, since a lambda cannot capture such a
    // binding directly before C++20.
    for (const auto& [input, message] : refusals)
        EXPECT_EQ(errorOf([&input = input] { (void)indexBspMembers(input); }), message) << input;
}

TEST(BspDraftImport, WholeProjectValuesAndByteIdenticalExport)
{
    const auto& project = wholeProject();
    const auto& draft = project.draft;

    EXPECT_GT(project.text.size(), 1400000u);
    EXPECT_FALSE(draft.scoped());
    EXPECT_EQ(draft.name(), "song.beatsteppro");
    EXPECT_EQ(draft.spans().size(), project.members.size());
    // A SEQ pattern has 4 fields for each of 64 steps and 5 of its own, which is 261. A drum
    // pattern has 4 x 16 x 64 step fields, 16 track lengths and 6 of its own, which is 4118. The
    // whole project gives 74240 values.
    EXPECT_EQ(draft.values().size(), 2u * 16u * 261u + 16u * 4118u);
    EXPECT_TRUE(draft.edits().empty());

    for (const auto* key : {"16_99_1", "21_100_16", "26_80_3", "26_99_5_16", "16_104_2_64", "26_104_16_16_64",
                            "26_105_1_1_1", "21_107_9_33"})
        EXPECT_EQ(draft.values().at(key), project.imported(key)) << key;

    // Members outside the editable set are no values, even where the text must hold them, as it
    // must hold "device". Export still carries them, because it works on the text.
    for (const auto* key : {"16_96_1", "16_81_1", "26_102_1", "68_82_1_1_1", "112_3", "100_90", "device"})
        EXPECT_EQ(draft.values().count(key), 0u) << key;

    EXPECT_EQ(draft.exportBytes(), project.text);
    EXPECT_EQ(draft.exportText().toStdString(), project.text);

    for (int part = 0; part < 3; ++part)
        for (int pattern = 0; pattern < 16; ++pattern)
            EXPECT_TRUE(draft.hasPattern(part, pattern));
    // Numbers out of range are answered with false here, whereas key() refuses them with an error.
    EXPECT_FALSE(draft.hasPattern(3, 0));
    EXPECT_FALSE(draft.hasPattern(0, 16));
}

TEST(BspDraftImport, HardwareReadWrittenByTheFrameworkWriter)
{
    // The transfer worker assembles a pattern read as an object and writes it on one line.
    auto* object = new juce::DynamicObject();
    // The object starts without an owner; the var made from it for the writer below takes it over
    // and frees it.
    object->setProperty("device", "BeatStepPro");
    object->setProperty("kestrovaBspProject", 1);
    // Slot lists count from 1, so slot 2 is the pattern that hasPattern and bspPatternSnapshot
    // call 1.
    object->setProperty("kestrovaBspSeq1Slots", juce::Array<juce::var>(juce::var(2)));
    // Only the note and pattern fields are copied. The snapshot's own header members are left out
    // because they are set by hand above.
    for (const auto& [key, value] : bspPatternSnapshot(0, 1))
        if (key.rfind("16_", 0) == 0)
            object->setProperty(juce::Identifier(key), std::stoi(value));

    const auto text = juce::JSON::toString(juce::var(object), true, 15);
    const auto draft = BspProjectDraft::import(text, "BSP Project 1 USB read");
    EXPECT_TRUE(draft.scoped());
    EXPECT_TRUE(draft.hasPattern(0, 1));
    EXPECT_FALSE(draft.hasPattern(0, 0));
    // One SEQ pattern: 4 x 64 step fields and 5 pattern fields.
    EXPECT_EQ(draft.values().size(), 261u);
    EXPECT_EQ(draft.exportText(), text);
}

TEST(BspDraftImport, SwingIsRecordedOnlyWhenPresent)
{
    auto members = fullBspMembers();
    // This field may be missing without the import failing, unlike the step fields, but a value
    // that is present must be in range.
    removeBspMember(members, "21_100_4");
    const auto draft = importText(mccText(members));
    EXPECT_EQ(draft.values().count("21_100_4"), 0u);
    EXPECT_EQ(draft.values().count("21_100_5"), 1u);
    EXPECT_EQ(errorOf(
                  [&]
                  {
                      // With no value in the text there is nothing an edit could replace, so the
                      // key is refused as unknown and not as out of range.
                      auto copy = draft;
                      copy.set("21_100_4", 50);
                  }),
              "Invalid BSP editor selection");
}

TEST(BspDraftImport, RefusesIncompletePatterns)
{
    const auto noteField = [](const std::string& key)
    { return "Missing or invalid BSP note field " + key + ". Export a complete MCC project."; };
    struct Case
    {
        const char* key;
        const char* value; // nullptr removes the member
        std::string message;
    };
    // Step states fail in two ways: 200 is no valid field value at all, while 2 and 64 are valid
    // numbers but not supported states. Values must also be spelled as plain integers, so 1.0 and
    // a quoted 5 are refused.
    const std::vector<Case> cases{
        {"16_104_2_5", nullptr, noteField("16_104_2_5")},   {"26_106_3_4_17", "0", noteField("26_106_3_4_17")},
        {"26_104_1_1_1", "101", noteField("26_104_1_1_1")}, {"21_107_1_64", "101", noteField("21_107_1_64")},
        {"16_100_2", "101", noteField("16_100_2")},         {"16_105_1_1", "200", noteField("16_105_1_1")},
        {"16_105_1_1", "2", "Unsupported BSP step state"},  {"26_105_9_2_3", "64", "Unsupported BSP step state"},
        {"21_106_3_3", "1.0", noteField("21_106_3_3")},     {"21_106_3_4", "\"5\"", noteField("21_106_3_4")},
    };

    for (const auto& c : cases)
    {
        // Each case starts from intact members, so the message can only come from the one field it
        // changes.
        auto members = fullBspMembers();
        if (c.value == nullptr)
            removeBspMember(members, c.key);
        else
            setBspMember(members, c.key, c.value);
        EXPECT_EQ(errorOf([&] { (void)importText(mccText(members)); }), c.message) << c.key;
    }

    // The reader's own checks come first and pass through unchanged.
    EXPECT_EQ(errorOf([] { (void)importText("[1]"); }),
              "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device");
}

TEST(BspDraftKey, BuildsKeysFromZeroBasedNumbers)
{
    // Part 2 gives block 26, and pattern 0, track 3 and step 15 are written as 1, 4 and 16.
    EXPECT_EQ(BspProjectDraft::key(2, 105, 0, 3, 15), "26_105_1_4_16");
    EXPECT_EQ(BspProjectDraft::key(0, 99, 4, -1, -1), "16_99_5");
    // Any negative track or step means that the key has none. A negative part or pattern is an
    // error, as the cases below show.
    EXPECT_EQ(BspProjectDraft::key(0, 99, 0, -5, -1), "16_99_1");
    EXPECT_EQ(BspProjectDraft::key(1, 104, 15, -1, 63), "21_104_16_64");

    for (const auto& [part, pattern, track, step] : std::vector<std::tuple<int, int, int, int>>{
             {0, 0, 16, -1}, {3, 0, -1, -1}, {-1, 0, -1, -1}, {0, 16, -1, -1}, {0, -1, -1, -1}, {0, 0, -1, 64}})
        EXPECT_EQ(errorOf([&part = part, &pattern = pattern, &track = track, &step = step]
                          { (void)BspProjectDraft::key(part, 99, pattern, track, step); }),
                  "Invalid BSP editor selection");
}

TEST(BspDraftEdits, RangesOfSet)
{
    // One draft runs through all cases, so accepted edits pile up, and a refusal is checked
    // against the edits that stood just before it.
    auto draft = wholeProject().draft;
    struct Case
    {
        const char* key;
        int value;
        bool accepted;
    };
    // Most cases sit on a limit: a length runs from 1 to 64, and a drum 104 field ends at 100
    // where the SEQ field goes on to 127. A step state is checked against a set, so 1 and 127 pass
    // and 2 does not.
    const std::vector<Case> cases{
        {"16_105_1_1", 2, false},     {"16_105_1_1", 127, true},   {"16_105_1_1", 1, true},
        {"26_104_1_1_1", 101, false}, {"26_104_1_1_1", 100, true}, {"16_104_1_1", 127, true},
        {"16_104_1_1", 128, false},   {"16_99_1", 0, false},       {"16_99_1", 65, false},
        {"16_99_1", 64, true},        {"26_106_2_3_4", 0, false},  {"26_106_2_3_4", 127, true},
        {"21_107_5_5", 101, false},   {"21_98_5", 4, false},       {"21_97_5", 3, false},
        {"21_101_5", 2, false},       {"21_100_5", 101, false},    {"26_80_5", 2, true},
        {"26_80_5", 128, false},      {"26_99_5_3", 0, false},
    };

    for (const auto& c : cases)
    {
        const auto before = draft.edits();
        const auto error = errorOf([&] { draft.set(c.key, c.value); });
        EXPECT_EQ(error, c.accepted ? "(no error)" : "BSP value is outside its supported range")
            << c.key << " = " << c.value;
        if (!c.accepted)
            EXPECT_EQ(draft.edits(), before) << c.key;
        else
            EXPECT_EQ(draft.value(c.key), c.value) << c.key;
    }

    // The key has the right form but there is no pattern 17. The selection error keeps a wrong key
    // apart from a wrong value.
    EXPECT_EQ(errorOf([&] { draft.set("16_99_17", 4); }), "Invalid BSP editor selection");
    EXPECT_EQ(errorOf([&] { (void)draft.edit("nonsense", 4); }), "Invalid BSP editor selection");
}

TEST(BspDraftEdits, ExportChangesOnlyTheEditedValues)
{
    const auto& project = wholeProject();
    auto draft = project.draft;
    // Each new value is chosen to differ from the imported one: a length already at 64 becomes 1.
    // An equal value would leave no edit, and the count of edits below would fail.
    const std::vector<std::pair<std::string, int>> changes{
        {"16_99_1", project.imported("16_99_1") == 64 ? 1 : 64},
        {"26_107_16_16_64", project.imported("26_107_16_16_64") == 7 ? 8 : 7},
        {"21_104_8_33", project.imported("21_104_8_33") == 100 ? 101 : 100},
        {"26_105_4_4_4", project.imported("26_105_4_4_4") == 0 ? 127 : 0},
    };

    for (const auto& [key, value] : changes)
        draft.set(key, value);

    EXPECT_EQ(draft.edits().size(), changes.size());
    const auto exported = draft.exportBytes();
    EXPECT_EQ(exported, project.textWith(changes));
    EXPECT_EQ(draft.exportText().toStdString(), exported);

    // The exported text imports with the edits as its values.
    const auto reread = importText(exported);
    for (const auto& [key, value] : changes)
        EXPECT_EQ(reread.values().at(key), value) << key;

    // Setting the imported values back removes the edits.
    for (const auto& [key, value] : changes)
        draft.set(key, project.imported(key));
    EXPECT_TRUE(draft.edits().empty());
    // A draft without edits still reports an object here, an empty one; a null would break this
    // access.
    EXPECT_EQ(draft.state()["edits"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ(draft.exportBytes(), project.text);
}

TEST(BspDraftEdits, DrumLengthEditSetsTheTrackLengthsThatDiffer)
{
    auto members = fullBspMembers();
    setBspMember(members, "26_99_3", "16");
    // Tracks 2, 7 and 16 already have the new length and the other 13 do not, so the edit must
    // touch 1 + 13 = 14 values.
    for (int t = 1; t <= 16; ++t)
        setBspMember(members, bspFixtureKey({26, 99, 3, t}), t == 2 || t == 7 || t == 16 ? "32" : "12");
    auto draft = importText(mccText(members));
    const auto before = draft.exportBytes();

    const auto undo = draft.edit("26_99_3", 32);
    ASSERT_EQ(undo.size(), 14u);
    // The undo list holds the old values, the pattern length first and then the changed tracks in
    // rising order. Track 2 is skipped, and track 15 comes last because 16 did not change.
    EXPECT_EQ(undo[0], std::make_pair(juce::String("26_99_3"), 16));
    EXPECT_EQ(undo[1], std::make_pair(juce::String("26_99_3_1"), 12));
    EXPECT_EQ(undo[2], std::make_pair(juce::String("26_99_3_3"), 12));
    EXPECT_EQ(undo.back(), std::make_pair(juce::String("26_99_3_15"), 12));
    EXPECT_EQ(draft.edits().size(), 14u);
    for (int t = 1; t <= 16; ++t)
        EXPECT_EQ(draft.value(bspFixtureKey({26, 99, 3, t})), 32);

    // The same length again changes nothing; a SEQ length has no tracks.
    EXPECT_TRUE(draft.edit("26_99_3", 32).empty());
    EXPECT_EQ(draft.edit("16_99_3", 5).size(), 1u);
    // Puts the SEQ length back, which removes its edit, so that the count checked after the
    // refusal is 14 again.
    draft.set("16_99_3", std::stoi(bspMember(members, "16_99_3")));

    // A length outside its range changes no track.
    EXPECT_EQ(errorOf([&] { (void)draft.edit("26_99_3", 65); }), "BSP value is outside its supported range");
    EXPECT_EQ(draft.edits().size(), 14u);

    // Undoing the step restores the exact bytes.
    undoBspEdits(draft, undo);
    EXPECT_TRUE(draft.edits().empty());
    EXPECT_EQ(draft.exportBytes(), before);
}

TEST(BspDraftEdits, BatchIsOneUndoStep)
{
    const auto& project = wholeProject();
    auto draft = project.draft;
    const auto note = project.imported("16_104_3_9");
    // The remainder keeps the note within 0 to 127 whatever the fixture holds: 127 becomes 0.
    const auto otherNote = (note + 1) % 128;

    // A key changed twice in one batch undoes to its value before the batch.
    const auto undo = applyBspEdits(draft, {{"16_104_3_9", otherNote},
                                            {"16_105_3_9", 127},
                                            {"16_104_3_9", (note + 2) % 128},
                                            {"16_99_3", project.imported("16_99_3")}});
    // The last member of the batch sets a value the draft already has, and such a member adds
    // nothing to the undo list.
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo.front(), std::make_pair(juce::String("16_104_3_9"), note));
    EXPECT_EQ(draft.value("16_104_3_9"), (note + 2) % 128);

    undoBspEdits(draft, undo);
    EXPECT_TRUE(draft.edits().empty());
    EXPECT_EQ(draft.exportBytes(), project.text);
}

TEST(BspDraftEdits, RefusedBatchLeavesTheDraft)
{
    const auto& project = wholeProject();
    auto draft = project.draft;
    const auto note = project.imported("16_104_3_9");
    EXPECT_EQ(errorOf(
                  [&] {
                      (void)applyBspEdits(draft, {{"16_104_3_9", (note + 1) % 128}, {"16_106_3_9", 0}});
                  }),
              "BSP value is outside its supported range");
    // The first member was valid and may already have been applied when the second was refused;
    // nothing of it may remain.
    EXPECT_TRUE(draft.edits().empty());

    // An empty undo list means that the batch changed nothing, so there is no step to record.
    EXPECT_TRUE(applyBspEdits(draft, {{"16_104_3_9", note}}).empty());
    EXPECT_TRUE(applyBspEdits(draft, {}).empty());

    // The history takes steps of any type, plain numbers here. Of 600 steps pushed, the oldest 88
    // are dropped, so the kept ones run from 88 to 599.
    std::vector<int> steps;
    for (int i = 0; i < 600; ++i)
        pushBspUndoStep(steps, i);
    ASSERT_EQ(steps.size(), maximumBspUndoSteps);
    EXPECT_EQ(steps.front(), 600 - 512);
    EXPECT_EQ(steps.back(), 599);
}

TEST(BspDraftEdits, RefusedBatchPutsBackEarlierEditsOfItsKeys)
{
    const auto& project = wholeProject();
    auto draft = project.draft;
    const auto note = project.imported("16_104_3_9");
    // This edit must survive the refused batch, so a rollback to the imported value would be
    // wrong.
    const auto edited = (note + 3) % 128;
    (void)applyBspEdits(draft, {{"16_104_3_9", edited}});
    const auto before = draft.exportBytes();

    // The key edited before, an imported key, the first key again, then a refused key.
    EXPECT_EQ(errorOf(
                  [&]
                  {
                      (void)applyBspEdits(draft, {{"16_104_3_9", note},
                                                  {"16_104_3_10", (project.imported("16_104_3_10") + 1) % 128},
                                                  {"16_104_3_9", (note + 9) % 128},
                                                  {"16_999_3_9", 1}});
                  }),
              "Invalid BSP editor selection");
    // The batch first sets the key to its imported value, which drops the edit, and later changes
    // it again. The rollback has to end at the value before the batch, not at either of those.
    EXPECT_EQ(draft.exportBytes(), before);
    EXPECT_EQ(draft.edits(), (std::map<std::string, int>{{"16_104_3_9", edited}}));

    // An undo step that no longer fits the draft is refused as a whole too.
    EXPECT_THROW(undoBspEdits(draft, {{"16_106_3_9", 0}, {"16_104_3_9", note}}), std::runtime_error);
    EXPECT_EQ(draft.exportBytes(), before);
}

} // namespace
} // namespace kestrova::tamberlin::test::bsp_project_draft_test
