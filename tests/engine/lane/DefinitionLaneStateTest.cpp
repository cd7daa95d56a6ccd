// Lanes that play an instrument definition, through the saved state of a real master: the
// definition comes back with its profile, part, cues by slot id and setup lines, or the lane stays
// "Unavailable instrument" with the reason and saves every definition and clock-group property
// back exactly as it read them.

#include "engine/Master.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "tests/engine/MasterRig.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::definition_lane_state_test
{
namespace
{
using Properties = std::vector<std::pair<juce::String, juce::String>>;

// Every property of a saved lane that a lane which cannot be resolved must write back unchanged.
const char* const keptProperties[] = {"instrumentProfile", "instrumentDefinition", "instrumentDefinitionDigest",
                                      "instrumentSlotIds", "instrumentCues",       "bspGroup",
                                      "bspPatternLink",    "bspTimingCache",       "bspProjectDraft"};

// Compared as a whole entry of the setup lines: the clock-group test expects it last, and the Beat
// Step Pro test expects it to be absent.
const char* const adapterLine = "Native adapter unavailable for this profile. MIDI cue playback is available.";

// Hashes the UTF-8 bytes of the text and gives lower-case hex. The digest case in capitals relies
// on this: the same digits in upper case must count as a mismatch.
juce::String sha256(const juce::String& text)
{
    return juce::SHA256(text.toUTF8()).toHexString();
}

// Gives the source text that the parser holds for a document, which may differ from the text
// passed in. Saved properties need this form, and their digest is taken over exactly this text.
juce::String canonical(const juce::String& document)
{
    return InstrumentDefinition::parse(document).source;
}

// A master's tree whose lane 1 carries the properties.
juce::ValueTree laneOneTree(const Properties& properties)
{
    // Lane 1's properties sit directly on the root of the tree, not in a child entry, and
    // rig.lane(0) is the lane that picks them up after a restore.
    juce::ValueTree tree("TamberlinPrototype");
    tree.setProperty("primaryLaneCreated", true, nullptr);
    for (const auto& [name, value] : properties)
        tree.setProperty(name, value, nullptr);
    return tree;
}

// The properties with some replaced (a value) or left out (none).
Properties changed(Properties properties,
                   const std::vector<std::pair<juce::String, std::optional<juce::String>>>& edits)
{
    // The properties are taken by value, so the caller's list stays as it was and one base list
    // can serve a whole table of cases. A replaced property moves to the end, which makes no
    // difference once laneOneTree sets them by name.
    for (const auto& [name, value] : edits)
    {
        // The name is captured through an initialiser because C++17 does not let a lambda capture
        // a structured binding directly.
        auto found = std::find_if(properties.begin(), properties.end(),
                                  [&name = name](const auto& p) { return p.first == name; });
        // Erasing end() is undefined, so a name that is not there yet is just added. The iterator
        // is invalid after the erase and must not be used for the insertion below.
        if (found != properties.end())
            properties.erase(found);
        if (value)
            properties.emplace_back(name, *value);
    }
    return properties;
}

// Passes the key's length along with its data, so the conversion does not depend on a terminating
// null.
juce::String keyOf(const Lane& lane)
{
    const auto& profile = profileAt(lane.profileIndex());
    return juce::String::fromUTF8(profile.key.data(), static_cast<int>(profile.key.size()));
}

// Writes cues at consecutive whole positions that cycle through s0 to s3: cuesAt(2) gives
// [{"position":0,"slotId":"s0"},{"position":1,"slotId":"s1"}]. Positions rise and slot ids exist
// in MonoLane, so a list of 257 can be refused for its length alone.
juce::String cuesAt(int count, int firstPosition = 0)
{
    juce::StringArray cues;
    for (int i = 0; i < count; ++i)
        cues.add(R"({"position":)" + juce::String(firstPosition + i) + R"(,"slotId":"s)" + juce::String(i % 4) + "\"}");
    return "[" + cues.joinIntoString(",") + "]";
}

// A one-part custom definition of four slots, s0 to s3, saved on lane 1 with a clock-group
// property of each kind and an arrangement of its own.
struct MonoLane
{
    // Must stay declared before the properties: members are initialised in declaration order, and
    // both the saved definition and its digest are built from this one.
    juce::String definition = canonical(text(runtimeDocument("my.rig.mono", 3)));
    // The key is the id and revision given to runtimeDocument, joined by "@". The cue and the
    // arrangement agree here, since s1 is the second slot and so A02; tests that need them to
    // differ replace one of them.
    Properties properties{{"instrumentProfile", "my.rig.mono@3"},
                          {"instrumentDefinition", definition},
                          {"instrumentDefinitionDigest", sha256(definition)},
                          {"instrumentSlotIds", R"(["s0", "s1", "s2", "s3"])"},
                          {"instrumentCues", R"([{"position": 0.0, "slotId": "s1"}])"},
                          {"bspGroup", "7"},
                          {"bspPatternLink", "2"},
                          {"bspTimingCache", R"({"source": "kept as saved"})"},
                          {"bspProjectDraft", "BSPD1:4.kept"},
                          {"arrangement", "0 A02\n"}};
};

// Three midi-clock parts of one clock group: kick and hat on the four "banks" slots, bass on the
// one slot "a" of the "other" set; parts of different sets cannot link patterns.
juce::String trioDocument()
{
    // The replacement values are JSON text, so strings carry their own quotes while the revision
    // is a bare 1. Bass moves to a set of its own, which is why the pattern link modes go too.
    // Part order matters to the tests: kick is part 0, bass part 1 and hat part 2.
    return edited(validatorBase,
                  {{"id", R"("my.rig.trio")"},
                   {"revision", "1"},
                   {"playback.1", std::nullopt},
                   {"playback.0.patternLinkModes", std::nullopt},
                   {"parts.1.patternSet", R"("other")"},
                   {"parts.2", R"({"id": "hat", "name": "Hat", "patternSet": "banks", "defaultChannel": 3})"}});
}
} // namespace

// Each case starts from the same valid lane and changes as little as it can, so the expected
// reason shows which check refused it. A new case should leave the rest of the lane valid, or
// another check may answer first.
TEST(DefinitionLaneState, LaneThatCannotBeResolvedKeepsEverySavedPropertyAndTellsWhy)
{
    const MonoLane mono;
    auto oneCharacterChanged = mono.definition;
    oneCharacterChanged = oneCharacterChanged.replaceFirstOccurrenceOf("\"Mono\"", "\"Mona\"");
    // Without this check a fixture whose name no longer contains "Mono" would leave the text
    // unchanged, and the first case would restore a perfectly valid lane.
    ASSERT_NE(oneCharacterChanged, mono.definition);
    // Saved together with its own digest, so the digest check passes and the parser's message is
    // the one the lane must show.
    const juce::String notADefinition = R"({"format":"QuillmarchInstrument"})";

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, std::optional<juce::String>>> edits;
        // Holds its own text because one expected reason comes from a parseError call and not from
        // a literal.
        std::string problem;
    };
    // Some refusals are stricter than they look. Slot ids are compared as text, so the same four
    // ids without spaces after the commas do not match. Cue positions must strictly rise, and 4
    // and 4.0 are one position. A key with a part is refused for a one-part definition, and even
    // the key "tb303" is refused when slot ids are saved without a definition.
    const Case cases[] = {
        {"one character of the definition changed after saving",
         {{"instrumentDefinition", oneCharacterChanged}},
         "Instrument definition digest mismatch."},
        {"the digest in capitals",
         {{"instrumentDefinitionDigest", sha256(mono.definition).toUpperCase()}},
         "Instrument definition digest mismatch."},
        {"a text with its digest that is no valid definition",
         {{"instrumentDefinition", notADefinition}, {"instrumentDefinitionDigest", sha256(notADefinition)}},
         parseError(notADefinition)},
        {"the key of another revision",
         {{"instrumentProfile", "my.rig.mono@4"}},
         "Instrument definition does not match saved lane."},
        {"a part key for a one-part definition",
         {{"instrumentProfile", "my.rig.mono@3/mono"}},
         "Instrument definition does not match saved lane."},
        {"a slot id missing",
         {{"instrumentSlotIds", R"(["s0", "s1", "s2"])"}},
         "Saved instrument slot IDs do not match the definition."},
        {"the slot ids written otherwise",
         {{"instrumentSlotIds", R"(["s0","s1","s2","s3"])"}},
         "Saved instrument slot IDs do not match the definition."},
        {"two cues at one position",
         {{"instrumentCues", R"([{"position": 4, "slotId": "s0"}, {"position": 4.0, "slotId": "s1"}])"}},
         "A saved cue has an unknown slot or invalid position."},
        {"cues out of order",
         {{"instrumentCues", R"([{"position": 8, "slotId": "s0"}, {"position": 4, "slotId": "s1"}])"}},
         "A saved cue has an unknown slot or invalid position."},
        {"a negative position",
         {{"instrumentCues", R"([{"position": -1, "slotId": "s0"}])"}},
         "A saved cue has an unknown slot or invalid position."},
        {"a position as text",
         {{"instrumentCues", R"([{"position": "4", "slotId": "s0"}])"}},
         "A saved cue has an unknown slot or invalid position."},
        {"an unknown slot id",
         {{"instrumentCues", R"([{"position": 0, "slotId": "s4"}])"}},
         "A saved cue has an unknown slot or invalid position."},
        {"a cue that is no object",
         {{"instrumentCues", "[4]"}},
         "A saved cue has an unknown slot or invalid position."},
        {"257 cues", {{"instrumentCues", cuesAt(257)}}, "Saved instrument cues are invalid."},
        {"cues that are no array",
         {{"instrumentCues", R"({"position": 0, "slotId": "s0"})"}},
         "Saved instrument cues are invalid."},
        {"cues that are no JSON", {{"instrumentCues", "[{"}}, "Saved instrument cues are invalid."},
        {"a custom key without its definition",
         {{"instrumentDefinition", std::nullopt}},
         "The saved definition is missing or unsupported."},
        {"\"tb303\" with slot ids and no definition",
         {{"instrumentProfile", "tb303"},
          {"instrumentDefinition", std::nullopt},
          {"instrumentDefinitionDigest", std::nullopt},
          {"instrumentCues", std::nullopt}},
         "The saved definition is missing or unsupported."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new master for each case, so no lane or problem text left by one case can satisfy the
        // next.
        MasterRig rig;
        const auto saved = laneOneTree(changed(mono.properties, c.edits));
        restore(*rig.master, saved);
        auto& lane = rig.lane(0);
        EXPECT_EQ(lane.profileIndex(), unresolvedProfileIndex);
        EXPECT_EQ(lane.texts().definitionProblem().toStdString(), c.problem);
        EXPECT_TRUE(lane.texts().setupLines().isEmpty());
        // The form of the text tells its origin: a text rebuilt from cues would have ten decimals,
        // as in "0.0000000000 A02", while the saved one reads "0 A02".
        EXPECT_EQ(lane.arrangement().arrangementText(), "0 A02\n") << "the saved arrangement, not the saved cues";

        const auto again = stateOf(*rig.master);
        for (const auto* name : keptProperties)
        {
            // Presence is compared as well as text, because a missing property reads as an empty
            // string. Several cases leave properties out, and saving those as empty ones would
            // otherwise go unnoticed.
            EXPECT_EQ(again.hasProperty(name), saved.hasProperty(name)) << name;
            EXPECT_EQ(again.getProperty(name).toString(), saved.getProperty(name).toString()) << name;
        }
    }
}

TEST(DefinitionLaneState, DefinitionLaneComesBackWithItsProfileAndSavedCues)
{
    const MonoLane mono;
    MasterRig rig;
    // The cues and the arrangement disagree on purpose, to show which one a resolved lane plays.
    // The cues put s1 at 0 and s3 at 4.5, the second and fourth slots, while the text has A01 at 0
    // and A02 at 8.
    const auto saved = laneOneTree(changed(
        mono.properties, {{"instrumentCues", R"([{"position": 0, "slotId": "s1"}, {"position": 4.5, "slotId": "s3"}])"},
                          {"arrangement", "0 A01\n8 A02\n"}}));
    restore(*rig.master, saved);
    auto& lane = rig.lane(0);
    // A custom definition gets an index from the custom range, and its exact value is left open.
    // The key below identifies the profile.
    EXPECT_GE(lane.profileIndex(), firstCustomProfileIndex) << lane.texts().definitionProblem();
    EXPECT_EQ(keyOf(lane), "my.rig.mono@3");
    EXPECT_EQ(lane.texts().definitionProblem(), "");
    EXPECT_TRUE(lane.texts().setupLines().isEmpty()) << "the definition declares no setup and no adapter";
    EXPECT_EQ(lane.arrangement().arrangementText(), "0.0000000000 A02\n4.5000000000 A04\n")
        << "the saved cues win, in the text form of copied cues";
    EXPECT_EQ(lane.status().cueCount, 2);

    const auto again = stateOf(*rig.master);
    EXPECT_EQ(again.getProperty("instrumentProfile").toString(), "my.rig.mono@3");
    for (const auto* name : {"instrumentDefinition", "instrumentDefinitionDigest", "instrumentSlotIds"})
        EXPECT_EQ(again.getProperty(name).toString(), saved.getProperty(name).toString()) << name;
    // The position saved as 0 comes back as 0.0, so a resolved lane writes its cues anew, unlike
    // an unresolved one, which returns the text it read.
    EXPECT_EQ(again.getProperty("instrumentCues").toString(),
              R"([{"position": 0.0, "slotId": "s1"}, {"position": 4.5, "slotId": "s3"}])");
    EXPECT_EQ(again.getProperty("arrangement").toString(), "0.0000000000 A02\n4.5000000000 A04\n");
    EXPECT_FALSE(again.hasProperty("bspGroup")) << "a resolved one-part lane keeps no clock-group property";
}

TEST(DefinitionLaneState, SavedSlotIdsAndCuesKeepTheirTextsAndReadBackAsThemselves)
{
    const auto mono = InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 3)));

    // Ordinary content: the texts earlier versions saved (JUCE 7's writer), byte for byte. JUCE 8's
    // writer gives every double 15 decimal places, so it is the reference only under JUCE 7.
    {
        MasterRig rig;
        // The result is the index of the first lane the definition fills: 0 in an empty master, 1
        // in the clock-group test further down, where a lane already exists.
        ASSERT_EQ(rig.master->loadInstrumentDefinition(mono), 0);
        ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n0.25 A02\n8.5 A03\n12.3333333333 A04\n131068.75 A01\n"),
                  0);
        const auto saved = stateOf(*rig.master);
        const auto ids = saved.getProperty("instrumentSlotIds").toString();
        const auto cues = saved.getProperty("instrumentCues").toString();
        EXPECT_EQ(ids, R"(["s0", "s1", "s2", "s3"])");
        // Whole positions gain ".0", and fractions are written without padding zeros. The last cue
        // returns to A01, so s0 appears twice: a slot may repeat as long as the positions differ.
        EXPECT_EQ(cues, R"([{"position": 0.0, "slotId": "s0"}, {"position": 0.25, "slotId": "s1"}, )"
                        R"({"position": 8.5, "slotId": "s2"}, {"position": 12.3333333333, "slotId": "s3"}, )"
                        R"({"position": 131068.75, "slotId": "s0"}])");
#if JUCE_MAJOR_VERSION < 8
        // Reading the text and writing it again on one line with up to 15 decimals must reproduce
        // it, which checks the spacing and the number form together.
        EXPECT_EQ(ids, juce::JSON::toString(OutsideJson::parse(ids, 1 << 20), true, 15));
        EXPECT_EQ(cues, juce::JSON::toString(OutsideJson::parse(cues, 1 << 20), true, 15));
#endif
    }

    // A position of 2^64 quarter notes: the framework wrote 16 digits of it, a neighbouring double.
    {
        MasterRig rig;
        ASSERT_EQ(rig.master->loadInstrumentDefinition(mono), 0);
        ASSERT_EQ(rig.lane(0).commands().setArrangement("4 A02\n18446744073709551616 A01\n"), 0);
        const auto cues = OutsideJson::parse(stateOf(*rig.master).getProperty("instrumentCues").toString(), 1 << 20);
        ASSERT_EQ(cues.size(), 2);
        // An exact comparison is right because 2^64 is itself a double. Sixteen digits give
        // 18446744073709550000, which lies nearer to the double 2048 below and would read back as
        // that one.
        EXPECT_EQ(static_cast<double>(cues[1]["position"]), 18446744073709551616.0);
        EXPECT_EQ(cues[1]["slotId"].toString(), "s0");
    }

    // Ids with a bell and a character beyond the Basic Multilingual Plane, which the framework
    // wrote as "\a" and as two surrogate escapes.
    DefinedPart part;
    const std::string bell = "bell\a", keys = "\xF0\x9F\x8E\xB9";
    // The order of the slots gives their cell names: the bell id is A01 and the keys id is A02.
    part.slots = {{bell, "Bell", 0, false}, {keys, "Keys", 1, false}};
    const auto ids = definitionSlotIds(part);
    EXPECT_EQ(ids.toStdString(), R"(["bell\u0007", ")" + keys + R"("])");
    const auto readIds = OutsideJson::parse(ids, 1 << 20);
    ASSERT_EQ(readIds.size(), 2);
    EXPECT_EQ(readIds[0].toString(), juce::String::fromUTF8(bell.c_str()));
    EXPECT_EQ(readIds[1].toString(), juce::String::fromUTF8(keys.c_str()));

    // The ids are passed as the text just written, so this also covers looking up a cell in that
    // list: A02 at 0 takes the second id and A01 at 4 the first.
    const auto cues = definitionCueState("0 A02\n4 A01\n", ids);
    EXPECT_EQ(cues.toStdString(),
              R"([{"position": 0.0, "slotId": ")" + keys + R"("}, {"position": 4.0, "slotId": "bell\u0007"}])");
    const auto readCues = OutsideJson::parse(cues, 1 << 20);
    ASSERT_EQ(readCues.size(), 2);
    // The indexes cross because the first cue plays the second slot. Comparing with the ids read
    // back shows that both texts give the same id after parsing.
    EXPECT_EQ(readCues[0]["slotId"].toString(), readIds[1].toString());
    EXPECT_EQ(readCues[1]["slotId"].toString(), readIds[0].toString());
}

TEST(DefinitionLaneState, UpTo256SavedCuesComeBack)
{
    const MonoLane mono;
    struct Case
    {
        int cues;
        bool resolved;
    };
    // The two sides of the limit. With 256 cues the last one is s3 at position 255; one more
    // refuses the whole lane and does not cut the list short.
    for (const auto& c : {Case{256, true}, Case{257, false}})
    {
        MasterRig rig;
        restore(*rig.master, laneOneTree(changed(mono.properties, {{"instrumentCues", cuesAt(c.cues)}})));
        EXPECT_EQ(rig.lane(0).profileIndex() != unresolvedProfileIndex, c.resolved) << c.cues;
        // The refused lane counts 1 because it plays the saved arrangement "0 A02", which holds a
        // single cue.
        EXPECT_EQ(rig.lane(0).status().cueCount, c.resolved ? c.cues : 1) << c.cues;
    }
}

TEST(DefinitionLaneState, ClockGroupLaneComesBackAsThePartItsKeyNames)
{
    const auto trio = canonical(trioDocument());
    // For a definition of several parts the key ends in "/" and the part id, and the slot ids are
    // those of that part alone: bass has the single slot "a".
    const Properties bass{{"instrumentProfile", "my.rig.trio@1/bass"},
                          {"instrumentDefinition", trio},
                          {"instrumentDefinitionDigest", sha256(trio)},
                          {"instrumentSlotIds", R"(["a"])"},
                          {"instrumentCues", R"([{"position": 8, "slotId": "a"}])"},
                          {"bspGroup", "3"}};
    {
        MasterRig rig;
        restore(*rig.master, laneOneTree(bass));
        auto& lane = rig.lane(0);
        EXPECT_EQ(keyOf(lane), "my.rig.trio@1/bass") << lane.texts().definitionProblem();
        // The part number is the position in the definition's part list, counted from 0, so bass
        // follows kick.
        EXPECT_EQ(lane.clockPart(), 1);
        EXPECT_EQ(lane.bspGroup(), 3);
        EXPECT_EQ(lane.arrangement().arrangementText(), "8.0000000000 A01\n");
        // The order is part of the check: the two setup lines first, then the adapter line.
        EXPECT_EQ(lane.texts().setupLines(),
                  juce::StringArray("Set both receive channels.", "Clock comes from the plug-in.", adapterLine));
    }

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, std::optional<juce::String>>> edits;
        const char* problem;
    };
    // The key without a part is the form a one-part definition needs, yet it is refused here
    // because it does not say which part is meant. The last case drops the cues, so the slot ids
    // are the one thing that conflicts with the bass key.
    const Case cases[] = {
        {"a part id the definition lacks",
         {{"instrumentProfile", "my.rig.trio@1/snare"}},
         "Cannot identify the saved clock group part."},
        {"a key without a part",
         {{"instrumentProfile", "my.rig.trio@1"}},
         "Cannot identify the saved clock group part."},
        {"the first part's slot ids",
         {{"instrumentSlotIds", R"(["p01", "p02", "p03", "intro"])"}, {"instrumentCues", std::nullopt}},
         "Saved instrument slot IDs do not match the definition."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MasterRig rig;
        const auto saved = laneOneTree(changed(bass, c.edits));
        restore(*rig.master, saved);
        EXPECT_EQ(rig.lane(0).profileIndex(), unresolvedProfileIndex);
        EXPECT_EQ(rig.lane(0).texts().definitionProblem(), c.problem);
        const auto again = stateOf(*rig.master);
        for (const auto* name : keptProperties)
            EXPECT_EQ(again.getProperty(name).toString(), saved.getProperty(name).toString()) << name;
    }

    // The first part's key with those slot ids is that part.
    MasterRig rig;
    restore(*rig.master, laneOneTree(changed(bass, {{"instrumentProfile", "my.rig.trio@1/kick"},
                                                    {"instrumentSlotIds", R"(["p01", "p02", "p03", "intro"])"},
                                                    {"instrumentCues", R"([{"position": 0, "slotId": "intro"}])"}})));
    EXPECT_EQ(keyOf(rig.lane(0)), "my.rig.trio@1/kick") << rig.lane(0).texts().definitionProblem();
    EXPECT_EQ(rig.lane(0).clockPart(), 0);
    // "intro" is the fourth of kick's slot ids, hence A04.
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), "0.0000000000 A04\n");
}

TEST(DefinitionLaneState, BeatStepProDefinitionComesBackOnTheSavedRow)
{
    juce::ValueTree saved;
    const auto definition = InstrumentDefinition::parse(text(bspBindingDocument()));
    {
        // The source master is gone at the end of this block, before another one restores the
        // state that it saved.
        MasterRig source;
        ASSERT_EQ(source.master->loadInstrumentDefinition(definition), 0);
        ASSERT_EQ(source.lane(2).commands().setArrangement("0 A01\n4 A16\n"), 0);
        saved = stateOf(*source.master);
    }
    // Lane entries in the saved tree are numbered one behind the lanes: entry 1 belongs to
    // lane(2), the one arranged above. The two checks below make sure it is the drum row and has
    // cues before it is altered.
    const auto drumRow = laneStateIn(saved, 1);
    ASSERT_EQ(drumRow.getProperty("instrumentProfile").toString(), "bsp-drum");
    ASSERT_TRUE(drumRow.hasProperty("instrumentCues"));

    {
        MasterRig rig;
        restore(*rig.master, saved);
        auto& drum = rig.lane(2);
        // A fixed built-in index, not one from the custom range: this definition binds to existing
        // profiles.
        EXPECT_EQ(drum.profileIndex(), 11) << drum.texts().definitionProblem();
        EXPECT_EQ(drum.clockPart(), 2);
        EXPECT_EQ(drum.texts().definitionProblem(), "");
        EXPECT_EQ(drum.texts().instrumentDefinition(), definition.source);
        // The short text survives because it agrees with the saved cues. Had they differed, the
        // lane would show a text rebuilt with ten decimals.
        EXPECT_EQ(drum.arrangement().arrangementText(), "0 A01\n4 A16\n");
        EXPECT_FALSE(drum.texts().setupLines().contains(adapterLine)) << "a built-in binding keeps its native adapter";
        EXPECT_TRUE(drum.sharesClockGroup(rig.lane(0)));
    }

    // Copying a ValueTree copies a handle to the same tree, so saved should not be taken as the
    // untouched state from here on. The row is a real copy, which keeps its edit away from
    // drumRow.
    auto onAnotherRow = saved;
    auto rytmRow = drumRow.createCopy();
    // The definition and cues stay those of the drum row; just the profile key changes, to a row
    // this part does not belong to.
    rytmRow.setProperty("instrumentProfile", "rytm", nullptr);
    replaceLaneState(onAnotherRow, 1, rytmRow);
    MasterRig rig;
    restore(*rig.master, onAnotherRow);
    EXPECT_EQ(rig.lane(2).profileIndex(), unresolvedProfileIndex);
    EXPECT_EQ(rig.lane(2).texts().definitionProblem(), "Instrument part does not match saved lane.");
}

// Saving a definition lane, restoring it and saving again gives the very bytes of the first save,
// whether its arrangement text is the arranger's or the one rebuilt from the saved cues.
TEST(DefinitionLaneState, ASaveAfterRestoringWritesTheBytesOfTheSaveBefore)
{
    const MonoLane mono;
    const auto saveOf = [](Master& master)
    {
        juce::MemoryBlock block;
        master.saveState(block);
        return block;
    };
    // Restores from the raw bytes in a master of its own and returns a second save. It checks that
    // the lane resolved, because an unresolved lane also writes its definition back unchanged and
    // could make the bytes agree for the wrong reason.
    const auto savedAgain = [&](const juce::MemoryBlock& saved, const juce::String& arrangement)
    {
        MasterRig rig;
        rig.master->restoreState(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(rig.lane(0).texts().definitionProblem(), "");
        EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), arrangement);
        return saveOf(*rig.master);
    };

    // The arranger's text, with a position of more than ten decimals.
    juce::MemoryBlock first;
    {
        MasterRig rig;
        ASSERT_EQ(rig.master->loadInstrumentDefinition(InstrumentDefinition::parse(mono.definition)), 0);
        // Rebuilt with ten decimals, this position would read 5.3333333333, so a lane that
        // replaced the text on restoring would fail the comparison.
        ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A02\n5.333333333333333 A04\n"), 0);
        first = saveOf(*rig.master);
    }
    const auto again = savedAgain(first, "0 A02\n5.333333333333333 A04\n");
    EXPECT_TRUE(again == first) << blockDifference(first, again);

    // Saved cues that the saved text does not hold: the text rebuilt from them is saved as it is.
    juce::MemoryBlock rebuilt;
    {
        MasterRig rig;
        // The arrangement is still MonoLane's "0 A02", which conflicts with the cue on s2 at 16,
        // so the text has to be rebuilt. The clock-group properties are left out, as a resolved
        // one-part lane does not save them.
        restore(*rig.master,
                laneOneTree(changed(mono.properties, {{"instrumentCues", R"([{"position": 16, "slotId": "s2"}])"},
                                                      {"bspGroup", std::nullopt},
                                                      {"bspPatternLink", std::nullopt},
                                                      {"bspTimingCache", std::nullopt},
                                                      {"bspProjectDraft", std::nullopt}})));
        ASSERT_EQ(rig.lane(0).arrangement().arrangementText(), "16.0000000000 A03\n");
        // The comparison starts from this save, made after the rebuild, and not from the hand-made
        // tree.
        rebuilt = saveOf(*rig.master);
    } // the master's id is free again, as in a host that closed the project
    const auto rebuiltAgain = savedAgain(rebuilt, "16.0000000000 A03\n");
    EXPECT_TRUE(rebuiltAgain == rebuilt) << blockDifference(rebuilt, rebuiltAgain);
}

TEST(DefinitionLaneState, SaveRestoreSaveOfAClockGroupWritesTheSameValues)
{
    juce::ValueTree first;
    {
        MasterRig source;
        // An ordinary lane comes first, so the group fills lanes 1 to 3 and the test covers parts
        // whose lane index differs from their part number.
        source.master->addSingleLane(0);
        ASSERT_EQ(source.master->loadInstrumentDefinition(InstrumentDefinition::parse(trioDocument())), 1);
        // Each part gets different cues, so parts swapped on restoring would show. Bass can use
        // A01 alone, having one slot.
        ASSERT_EQ(source.lane(1).commands().setArrangement("0 A01\n16 A04\n"), 0);
        ASSERT_EQ(source.lane(2).commands().setArrangement("4.5 A01\n"), 0);
        ASSERT_EQ(source.lane(3).commands().setArrangement("0 A03\n"), 0);
        first = stateOf(*source.master);
    }
    ASSERT_EQ(laneStateIn(first, 1).getProperty("instrumentProfile").toString(), "my.rig.trio@1/bass");

    MasterRig rig;
    restore(*rig.master, first);
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(rig.lane(index).texts().definitionProblem(), "") << "lane " << index + 1;
    // The first and last lanes of the group, kick and hat, must still run on one clock.
    EXPECT_TRUE(rig.lane(1).sharesClockGroup(rig.lane(3)));
    const auto again = stateOf(*rig.master);

    // The arrangement texts are the ones the saved cues were written from, and stay as they were.
    const char* const arrangements[] = {"0 A01\n16 A04\n", "4.5 A01\n", "0 A03\n"};
    for (int entry = 0; entry < 3; ++entry)
    {
        SCOPED_TRACE("lane entry " + std::to_string(entry));
        const auto before = laneStateIn(first, entry);
        const auto after = laneStateIn(again, entry);
        // Both must be there, or the comparison below could pass on lanes that saved no definition
        // or cues at all.
        ASSERT_TRUE(before.hasProperty("instrumentDefinition"));
        ASSERT_TRUE(before.hasProperty("instrumentCues"));
        // Catches a property added by the second save, which the loop over the names of the first
        // save would miss.
        EXPECT_EQ(after.getNumProperties(), before.getNumProperties());
        for (int i = 0; i < before.getNumProperties(); ++i)
        {
            const auto name = before.getPropertyName(i);
            // The arrangement is left to the check after the loop, which compares it with the text
            // originally set and so would also notice a first save that had already changed it.
            if (name.toString() != "arrangement")
            {
                EXPECT_EQ(after.getProperty(name).toString(), before.getProperty(name).toString()) << name.toString();
            }
        }
        EXPECT_EQ(after.getProperty("arrangement").toString(), arrangements[entry]);
    }
}

} // namespace kestrova::tamberlin::test::definition_lane_state_test
