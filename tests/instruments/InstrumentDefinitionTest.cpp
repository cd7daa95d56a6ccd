/*
 * Checks how InstrumentDefinition turns JSON text into a model and which exact message a refusal
 * carries. The refusal tests take a valid base document, change it by path, write it back as JSON
 * and compare the one reported error, so the order of the parser's checks is part of what they
 * hold. Others read the model of valid documents, try values at the edge of a limit, and parse the
 * canonical source again to reach the same definition. The last tests feed raw bytes through files
 * and strings, where size and encoding are judged before the fields.
 */
#include "instruments/InstrumentDefinition.h"

#include "platform/Json.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/BrokenUtf8.h"

#include <gtest/gtest.h>

namespace instrument_definition_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

// One refusal case: a list of changes to a valid base document and the single error the parser
// then has to report.
struct Mutation
{
    // Applied in list order to the same parsed tree, so a later edit sees the earlier ones. One
    // case adds playback.2 and then changes playback.2.entryPolicies, and removing playback.0
    // moves the following entry down to index 0.
    std::vector<Edit> edits;
    // Compared as a whole string, path and punctuation included, so rewording a parser message
    // means changing it here too.
    std::string expected;
};

// Runs each case through edited() and parseError(). A case that makes the document valid again
// yields "no error", which then differs from the expected message and fails like a wrong message
// would.
void expectMutations(const char* base, const std::vector<Mutation>& mutations)
{
    // The untouched base has to parse first. Otherwise a fault in the base could hide the one a
    // case adds, and the whole table would fail for an unrelated reason. ASSERT leaves only this
    // helper, so the calling test goes on with its next statements.
    ASSERT_EQ(parseError(juce::String::fromUTF8(base)), "no error");

    // edited() parses the base anew for each case, so no edit leaks into the next one and the
    // order of the table does not matter between cases.
    for (const auto& m : mutations)
    {
        // The cases share one EXPECT line, so the failure text has to say which case it was. It
        // lists each edit as path=json, with "(removed)" for an edit that has no value.
        std::string described;
        for (const auto& e : m.edits)
            described += e.path + "=" + e.json.value_or("(removed)") + " ";

        // EXPECT, not ASSERT, lets the rest of the table run after a mismatch. A path that does
        // not exist in the base is reported by applyEdit itself, which then returns without making
        // that change.
        EXPECT_EQ(parseError(edited(base, m.edits)), m.expected) << described;
    }
}

// Builds texts and arrays of an exact length. The unit may be longer than one character: twelve
// times "l" with quotes and a comma, followed by one more "l", gives an array of 13 items. A count
// of zero gives an empty string.
std::string repeat(const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

// Reads back nearly each kind of field from the two fixture documents, including the values a
// field takes when the document leaves it out.
TEST(InstrumentDefinition, BuildsTheModelOfAValidDocument)
{
    const auto definition = InstrumentDefinition::parse(validatorBase);

    EXPECT_EQ(definition.id, "my.rig.drums");
    EXPECT_EQ(definition.name, "Rig Drums");
    EXPECT_EQ(definition.revision, 2);
    EXPECT_EQ(definition.setup, juce::StringArray{"Set both receive channels."});
    // The key joins ID and revision with "@", so two revisions of one instrument get different
    // keys.
    EXPECT_EQ(definition.libraryKey(), "my.rig.drums@2");

    // ASSERT rather than EXPECT, because the following lines index into the vector and would read
    // past its end if parts were missing. The other size checks before an index have the same
    // reason.
    ASSERT_EQ(definition.parts.size(), 2u);
    const auto& kick = definition.parts[0];
    EXPECT_EQ(kick.id, "kick");
    EXPECT_EQ(kick.patternSet, "banks");
    EXPECT_EQ(kick.defaultChannel, 1);
    // The palette name "red" becomes a number with the alpha byte FF on top, followed by red,
    // green and blue.
    EXPECT_EQ(kick.colour, 0xFFE57979u);
    EXPECT_TRUE(kick.hasColour);
    EXPECT_EQ(kick.editorKind, "drum-grid");
    // The editor and the pattern names refer to their adapters separately. Here both name the same
    // one, but a part may have either reference without the other.
    EXPECT_EQ(kick.editorAdapterId, "my.rig.native");
    EXPECT_EQ(kick.patternNamesAdapterId, "my.rig.native");

    // The program range expands with padded numbers; the explicit slot follows.
    ASSERT_EQ(kick.slots.size(), 4u);
    // Expected slots as ID, label and value. The range starts at number 1 with a pad of 2, so its
    // first number is written "01" and goes behind both prefixes, giving "p01" and "Pattern 01".
    // Values count up from firstProgram: 0, 1, 2. The intro slot carries its own ID, label and
    // value 10.
    const std::vector<std::tuple<std::string, std::string, int>> slots{
        {"p01", "Pattern 01", 0}, {"p02", "Pattern 02", 1}, {"p03", "Pattern 03", 2}, {"intro", "Intro", 10}};
    for (size_t k = 0; k < slots.size(); ++k)
    {
        EXPECT_EQ(kick.slots[k].id, std::get<0>(slots[k]));
        EXPECT_EQ(kick.slots[k].label, std::get<1>(slots[k]));
        EXPECT_EQ(kick.slots[k].value, std::get<2>(slots[k]));
        // False for slots from a program range as well as for a single program change. Only the
        // slot type "note" sets it, as the note-pulse document below shows.
        EXPECT_FALSE(kick.slots[k].note);
    }

    // The bass part has a pattern set and a channel but no patternEditor, so its editor fields
    // stay empty.
    const auto& bass = definition.parts[1];
    EXPECT_EQ(bass.colour, 0xFF35C4D4u) << "#35c4d4 lands on cyan";
    EXPECT_TRUE(bass.editorKind.empty());

    ASSERT_EQ(definition.adapters.size(), 1u);
    EXPECT_EQ(definition.adapters[0].projectNumber, 4);
    // Capabilities are compared as a list, so they have to keep the order of the document.
    EXPECT_EQ(definition.adapters[0].capabilities,
              (std::vector<std::string>{"pattern-read", "pattern-edit", "pattern-name-read"}));

    ASSERT_EQ(definition.playback.size(), 2u);
    const auto& clock = definition.playback[0];
    EXPECT_EQ(clock.mode, DefinedPlayback::Mode::midiClock);
    // directFirst depends on the order of the routes array, not just on its content. This entry
    // lists direct-midi alone; the external entry below lists daw-midi before it, so both routes
    // are on there and directFirst is false.
    EXPECT_TRUE(clock.directMidi && clock.directFirst && !clock.dawMidi);
    // The policies work the same way: with-host stands before on-start-cue, so both flags are set
    // while startCueFirst stays false.
    EXPECT_TRUE(clock.withHost && clock.onStartCue && !clock.startCueFirst);
    EXPECT_EQ(clock.ownerPart, "kick");
    EXPECT_EQ(clock.linkModes, (std::vector<std::string>{"off", "absolute"}));
    EXPECT_EQ(clock.setup, juce::StringArray{"Clock comes from the plug-in."});
    // This entry has no notePulse object, so these are the values the model holds without one. The
    // -1 lies outside the MIDI note range 0 to 127 and cannot be mistaken for a real Run note.
    EXPECT_EQ(clock.run, -1);
    EXPECT_EQ(clock.velocity, 100);
    EXPECT_EQ(clock.gateMilliseconds, 10);

    const auto& external = definition.playback[1];
    EXPECT_EQ(external.mode, DefinedPlayback::Mode::external);
    EXPECT_TRUE(external.dawMidi && external.directMidi && !external.directFirst);
    EXPECT_DOUBLE_EQ(external.lead, 1.5);
    // The external mode has no owner; naming one is refused, as the playback test checks.
    EXPECT_TRUE(external.ownerPart.empty());

    const auto pulse = InstrumentDefinition::parse(notePulseBase);
    // Run 32 and Stop 33 differ from the -1 of an entry without notePulse, so they can only come
    // from the document.
    const auto& entry = pulse.playback[0];
    EXPECT_EQ(entry.mode, DefinedPlayback::Mode::notePulse);
    EXPECT_EQ(entry.run, 32);
    EXPECT_EQ(entry.stop, 33);
    EXPECT_TRUE(pulse.parts[0].slots[0].note);
    // A part without a colour still gets one, and it is the same number that bass got from
    // "#35c4d4". The number alone therefore cannot tell a chosen colour from the default;
    // hasColour does.
    EXPECT_EQ(pulse.parts[0].colour, 0xFF35C4D4u);
    EXPECT_FALSE(pulse.parts[0].hasColour);
}

// The counterpart of the refusal tests: values that sit right on a limit have to pass, while their
// neighbours one step further are refused there, such as a name of 80 against 81 characters or a
// revision of 2147483647 against 2147483648.
TEST(InstrumentDefinition, AcceptsTheLimits)
{
    // Each inner list is one document's set of edits. The program range covers 120 to 127, the
    // last MIDI value, and its numbers from 100 are wider than the pad. The revision 3.0 counts as
    // whole although it is written with a fraction part. The setup array has 11 short lines plus
    // one of 300 characters, so item count and text length are both at their maximum.
    const std::vector<std::vector<Edit>> accepted{
        {{"name", quoted(repeat("n", 80))}},
        {{"id", quoted("a.b.c")}},
        {{"id", quoted("a1-." + repeat("b", 122) + ".c")}}, // 128 characters
        {{"patternSets.other", std::nullopt},
         {"patternSets.x",
          R"({"scope":"device-slots","slots":[{"type":"program-range","idPrefix":"q","labelPrefix":"Q","firstNumber":100,"pad":2,"count":8,"firstProgram":120}]})"}},
        {{"patternSets.other.slots.0.label", quoted("INTRO")}}, // the same label in another set
        {{"playback.1.defaultLeadQuarterNotes", "8"}},
        {{"playback.1.defaultLeadQuarterNotes", "0.25"}},
        {{"revision", "2147483647"}},
        {{"revision", "3.0"}},
        {{"parts.0.colour", quoted("magenta")}},
        {{"parts.0.colour", quoted("#FFFFFF")}},
        {{"setup", "[" + repeat(quoted("line") + ",", 11) + quoted(repeat("x", 300)) + "]"}},
    };

    // Only the path of the first edit is printed on failure, so a case with several edits is named
    // by its first one.
    for (const auto& edits : accepted)
        EXPECT_EQ(parseError(edited(validatorBase, edits)), "no error") << edits.front().path;

    // The same range again, this time in "banks". The model is read through its parts, and both
    // parts use that set, so the expanded slots can be seen in parts[0].
    const auto ranged = InstrumentDefinition::parse(edited(
        validatorBase,
        {{"patternSets.banks.slots",
          R"([{"type":"program-range","idPrefix":"q","labelPrefix":"Q","firstNumber":100,"pad":2,"count":8,"firstProgram":120}])"}}));
    // The pad is a minimum width: 100 has three digits, so a pad of 2 adds nothing and drops
    // nothing.
    EXPECT_EQ(ranged.parts[0].slots.front().id, "q100") << "never cut";
    // Eight slots from number 100 end at 100 + 7 = 107.
    EXPECT_EQ(ranged.parts[0].slots.back().label, "Q107");
    // Likewise 120 + 7 = 127. A count of 9 would reach 128, which the next test expects to be
    // refused.
    EXPECT_EQ(ranged.parts[0].slots.back().value, 127);
    // A hex colour is not taken over as it stands: white comes out as a different colour. Only the
    // result is fixed here, together with "#35c4d4" above, which keeps its own value.
    EXPECT_EQ(
        InstrumentDefinition::parse(edited(validatorBase, {{"parts.0.colour", quoted("#FFFFFF")}})).parts[0].colour,
        0xFFBD83EDu);
}

// Covers the fields up to the adapters and the cross-checks between parts and adapters. The path
// style depends on the place: unknown or missing root fields start with "Profile.", errors inside
// a slot name the set but no slot index, parts and adapters use an index, and the cross-checks
// name a part by its ID. When a document has two faults, the expected message fixes which is found
// first: with playback and format both gone, format is reported.
TEST(InstrumentDefinition, RootPatternSetsPartsAndAdaptersRefuseWithPathAndMessage)
{
    // The start of a program-range object, left open after a comma; the cases add count,
    // firstProgram and the closing brace. A count of 9 from 120 would end at 128, above the MIDI
    // limit. A count of 128 from 0 ends at 127, but together with the intro slot that remains it
    // makes 129 slots, over the limit of 128.
    const std::string range =
        R"({"type":"program-range","idPrefix":"p","labelPrefix":"Pattern ","firstNumber":1,"pad":2,)";
    // One complete slot, repeated in each of the nine sets below. Duplicates are looked for within
    // a set only, so the repetition is no fault in itself.
    const std::string program = R"({"type":"program-change","id":"intro","label":"Intro","value":10})";
    // The lambda is called at once, so nineSets is the finished JSON text. It holds sets s0 to s8,
    // one more than the eight allowed.
    const auto nineSets = [&]
    {
        // Each set is valid alone, which leaves the count as the fault of the patternSets object.
        // The sets the parts refer to are gone as well, but the count is reported because pattern
        // sets are checked before parts.
        std::string sets = "{";
        for (int i = 0; i < 9; ++i)
            sets += std::string(i > 0 ? "," : "") + "\"s" + std::to_string(i) +
                    "\":{\"scope\":\"device-slots\",\"slots\":[" + program + "]}";
        return sets + "}";
    }();

    // The bytes E2 80 93 are an en dash in UTF-8. The literal is split after them because a hex
    // escape takes in every hex digit that follows, so the digits of "12 items" would otherwise
    // become part of the escape. Limits can also apply after expansion: an idPrefix of 31
    // characters passes by itself, but with its two-digit number the slot ID has 33, too long for
    // an ID.
    expectMutations(
        validatorBase,
        {
            // Root shape and values, checked in the required order.
            {{{"x", "1"}}, "Profile.x: unknown field"},
            {{{"playback", std::nullopt}}, "Profile.playback: required field is missing"},
            {{{"playback", std::nullopt}, {"format", std::nullopt}}, "Profile.format: required field is missing"},
            {{{"$schema", "5"}}, "$schema: expected text"},
            {{{"$schema", quoted(repeat("s", 257))}}, "$schema: text is empty or too long"},
            {{{"format", quoted("QuillmarchConfiguration")}}, "format: unsupported value 'QuillmarchConfiguration'"},
            {{{"schemaVersion", "2"}}, "schemaVersion: number out of range"},
            {{{"schemaVersion", "1.5"}}, "schemaVersion: number out of range"},
            {{{"schemaVersion", quoted("1")}}, "schemaVersion: expected a number"},
            {{{"schemaVersion", "true"}}, "schemaVersion: expected a number"},
            {{{"revision", "1.5"}}, "revision: expected a whole number"},
            {{{"revision", "0"}}, "revision: number out of range"},
            {{{"revision", "2147483648"}}, "revision: number out of range"},
            {{{"id", quoted("a.b")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("a..c.d")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("a.b.")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("1a.b.c")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("a.B.c")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("a.b_c.d")}}, "id: expected a namespaced ID"},
            {{{"id", quoted("a.b." + repeat("c", 125))}}, "id: text is empty or too long"},
            {{{"name", quoted(repeat("n", 81))}}, "name: text is empty or too long"},
            {{{"name", quoted(" \t ")}}, "name: text is empty or too long"},
            {{{"name", "[]"}}, "name: expected text"},
            {{{"setup", "[]"}},
             "setup: expected an array with 1\xE2\x80\x93"
             "12 items"},
            {{{"setup", "[" + repeat(quoted("l") + ",", 12) + quoted("l") + "]"}},
             "setup: expected an array with 1\xE2\x80\x93"
             "12 items"},
            {{{"setup", "[5]"}}, "setup: expected text"},
            {{{"setup", "[" + quoted(repeat("x", 301)) + "]"}}, "setup: text is empty or too long"},
            // Pattern sets and their slots.
            {{{"patternSets", "[]"}}, "patternSets: expected an object with up to eight pattern sets"},
            {{{"patternSets", nineSets}}, "patternSets: expected an object with up to eight pattern sets"},
            {{{"patternSets.Bad", "{}"}}, "patternSets key: expected a lowercase ID"},
            {{{"patternSets." + repeat("k", 33), "{}"}}, "patternSets key: text is empty or too long"},
            {{{"patternSets.banks.x", "1"}}, "patternSets.banks.x: unknown field"},
            {{{"patternSets.banks.scope", std::nullopt}}, "patternSets.banks.scope: required field is missing"},
            {{{"patternSets.banks.scope", quoted("everywhere")}},
             "patternSets.banks.scope: unsupported value 'everywhere'"},
            {{{"patternSets.banks.slots", "[]"}},
             "patternSets.banks.slots: expected an array with 1\xE2\x80\x93"
             "128 items"},
            {{{"patternSets.banks.slots.1", "5"}}, "patternSets.banks.slots.type: expected text"},
            {{{"patternSets.banks.slots.1.type", quoted("sysex")}},
             "patternSets.banks.slots.type: unsupported value 'sysex'"},
            {{{"patternSets.banks.slots.1.x", "1"}}, "patternSets.banks.slots.x: unknown field"},
            {{{"patternSets.banks.slots.1.count", "1"}}, "patternSets.banks.slots.count: unknown field"},
            {{{"patternSets.banks.slots.1.id", quoted("Intro")}},
             "patternSets.banks.slots.id: expected a lowercase ID"},
            {{{"patternSets.banks.slots.1.label", std::nullopt}}, "patternSets.banks.slots.label: expected text"},
            {{{"patternSets.banks.slots.1.value", "128"}}, "patternSets.banks.slots.value: number out of range"},
            {{{"patternSets.banks.slots.0.pad", "4"}}, "patternSets.banks.slots.pad: number out of range"},
            {{{"patternSets.banks.slots.0.firstNumber", "1000"}},
             "patternSets.banks.slots.firstNumber: number out of range"},
            {{{"patternSets.banks.slots.0.labelPrefix", quoted(repeat("L", 33))}},
             "patternSets.banks.slots.labelPrefix: text is empty or too long"},
            {{{"patternSets.banks.slots.0", range + R"("count":9,"firstProgram":120})"}},
             "patternSets.banks.slots: program range exceeds MIDI value 127"},
            {{{"patternSets.banks.slots.0", range + R"("count":128,"firstProgram":0})"}},
             "patternSets.banks.slots: expanded slots exceed the format limits"},
            {{{"patternSets.banks.slots.0.idPrefix", quoted(repeat("q", 31))}},
             "patternSets.banks.slots: expanded slots exceed the format limits"},
            {{{"patternSets.banks.slots.1.label", quoted("PATTERN 02")}},
             "patternSets.banks.slots: duplicate slot ID, label, or MIDI value"},
            {{{"patternSets.banks.slots.1.value", "1"}},
             "patternSets.banks.slots: duplicate slot ID, label, or MIDI value"},
            {{{"patternSets.banks.slots.1.id", quoted("p03")}},
             "patternSets.banks.slots: duplicate slot ID, label, or MIDI value"},
            {{{"patternSets.other.slots.1", R"({"type":"program-change","id":"b","label":"a","value":1})"}},
             "patternSets.other.slots: duplicate slot ID, label, or MIDI value"},
            // Parts.
            {{{"parts", "[]"}},
             "parts: expected an array with 1\xE2\x80\x93"
             "8 items"},
            {{{"parts", "[" + repeat(R"({"id":"x","name":"X"},)", 8) + R"({"id":"x","name":"X"}])"}},
             "parts: expected an array with 1\xE2\x80\x93"
             "8 items"},
            {{{"parts.1", "7"}}, "parts[1]: expected an object"},
            {{{"parts.1.extra", "1"}}, "parts[1].extra: unknown field"},
            {{{"parts.1.name", std::nullopt}}, "parts[1].name: required field is missing"},
            {{{"parts.1.id", quoted("kick")}}, "parts[1].id: duplicate part ID"},
            {{{"parts.1.id", quoted("-bass")}}, "parts[1].id: expected a lowercase ID"},
            {{{"parts.0.defaultChannel", std::nullopt}},
             "parts[0]: patternSet and defaultChannel must be supplied together"},
            {{{"parts.1.patternSet", std::nullopt}},
             "parts[1]: patternSet and defaultChannel must be supplied together"},
            {{{"parts.0.patternSet", quoted("nope")}}, "parts[0].patternSet: unknown pattern set"},
            {{{"parts.0.defaultChannel", "17"}}, "parts[0].defaultChannel: number out of range"},
            {{{"parts.0.defaultChannel", "0"}}, "parts[0].defaultChannel: number out of range"},
            {{{"parts.0.colour", quoted("Cyan")}},
             "parts[0].colour: expected a lane palette name or legacy #RRGGBB colour"},
            {{{"parts.0.colour", quoted("#35C4D")}},
             "parts[0].colour: expected a lane palette name or legacy #RRGGBB colour"},
            {{{"parts.0.colour", quoted("#35C4DG")}},
             "parts[0].colour: expected a lane palette name or legacy #RRGGBB colour"},
            {{{"parts.0.colour", quoted(" red")}},
             "parts[0].colour: expected a lane palette name or legacy #RRGGBB colour"},
            {{{"parts.0.colour", "7"}}, "parts[0].colour: expected text"},
            {{{"parts.1.patternSet", std::nullopt},
              {"parts.1.defaultChannel", std::nullopt},
              {"parts.1.patternEditor", R"({"kind":"drum-grid","adapterId":"my.rig.native"})"}},
             "parts[1].patternEditor: an editor requires a pattern set"},
            {{{"parts.1.patternSet", std::nullopt},
              {"parts.1.defaultChannel", std::nullopt},
              {"parts.1.patternNames", R"({"adapterId":"my.rig.native"})"}},
             "parts[1].patternNames: pattern names require a pattern set"},
            {{{"parts.0.patternEditor.kind", quoted("grid")}}, "parts[0].patternEditor.kind: unsupported value 'grid'"},
            {{{"parts.0.patternEditor.adapterId", std::nullopt}}, "parts[0].patternEditor.adapterId: expected text"},
            {{{"parts.0.patternEditor.extra", "1"}}, "parts[0].patternEditor.extra: unknown field"},
            {{{"parts.0.patternNames", "{}"}}, "parts[0].patternNames.adapterId: required field is missing"},
            {{{"parts.0.patternNames.adapterId", quoted("native")}},
             "parts[0].patternNames.adapterId: expected a namespaced ID"},
            // Adapters.
            {{{"adapters", "[]"}},
             "adapters: expected an array with 1\xE2\x80\x93"
             "4 items"},
            {{{"adapters.0.extra", "1"}}, "adapters[0].extra: unknown field"},
            {{{"adapters.0.apiVersion", std::nullopt}}, "adapters[0].apiVersion: required field is missing"},
            {{{"adapters.0.apiVersion", "0"}}, "adapters[0].apiVersion: number out of range"},
            {{{"adapters.1", R"({"id":"my.rig.native","apiVersion":1,"capabilities":["pattern-read"]})"}},
             "adapters[1].id: duplicate adapter ID"},
            {{{"adapters.0.capabilities", R"(["pattern-read","pattern-edit","pattern-read"])"}},
             "adapters[0].capabilities: duplicate value"},
            {{{"adapters.0.capabilities", R"(["pattern-read","sing"])"}},
             "adapters[0].capabilities: unsupported value 'sing'"},
            {{{"adapters.0.capabilities",
               R"(["pattern-timing","pattern-read","pattern-edit","pattern-write","project-file-timing-import","pattern-name-read","pattern-name-write","pattern-read"])"}},
             "adapters[0].capabilities: expected an array with 1\xE2\x80\x93"
             "7 items"},
            {{{"adapters.0.capabilities", R"(["pattern-edit","pattern-name-write"])"}},
             "adapters[0].capabilities: pattern-name-write requires pattern-name-read for verification"},
            {{{"adapters.0.capabilities", R"(["pattern-edit","pattern-timing"])"}},
             "adapters[0].patternAccess: requires native pattern or pattern name access"},
            {{{"adapters.0.patternAccess.scope", quoted("loaded-project")}},
             "adapters[0].patternAccess.scope: unsupported value 'loaded-project'"},
            {{{"adapters.0.patternAccess.projectNumber", std::nullopt}},
             "adapters[0].patternAccess.projectNumber: expected a number"},
            {{{"adapters.0.patternAccess.extra", "1"}}, "adapters[0].patternAccess.extra: unknown field"},
            // Cross-checks name the part by its id; every editor is checked before any names.
            {{{"adapters.0.capabilities", R"(["pattern-read","pattern-name-read"])"}},
             "parts.kick.patternEditor: requires a declared pattern-edit adapter"},
            {{{"adapters.0.capabilities", R"(["pattern-read","pattern-edit"])"}},
             "parts.kick.patternNames: requires a declared pattern-name-read adapter"},
            {{{"adapters", std::nullopt}}, "parts.kick.patternEditor: requires a declared pattern-edit adapter"},
            {{{"parts.0.patternEditor", std::nullopt},
              {"parts.0.patternNames.adapterId", quoted("my.rig.other")},
              {"parts.1.patternEditor", R"({"kind":"piano-roll","adapterId":"my.rig.other"})"}},
             "parts.bass.patternEditor: requires a declared pattern-edit adapter"},
        });
}

// Covers single playback fields first and then the rules that tie an entry to its mode, its owner
// and the parts. A part is addressed when it has a pattern set and a channel; the rules about
// channels and shared pattern sets look at those parts.
TEST(InstrumentDefinition, PlaybackEntriesRefuseWithPathAndMessage)
{
    // Accepted as an entry by itself, but it needs exactly one addressed part and the base has
    // two, so adding it is refused for that reason. With with-host added to its policies, the
    // Start cue rule answers first.
    const std::string prepared =
        R"({"mode":"prepared-midi-clock","routes":["direct-midi"],"entryPolicies":["on-start-cue"],"defaultLeadQuarterNotes":1,"ownerPart":"kick"})";

    // Removing playback.0 makes the external entry the first one. The case that also turns the
    // intro slot into a note therefore still reports playback[0], and shows that external refuses
    // note slots just as midi-clock does. Moving bass to the other set, or taking its set away,
    // leaves no two addressed parts on one set, which is what the link modes need.
    expectMutations(
        validatorBase,
        {
            {{{"playback", "[]"}},
             "playback: expected an array with 1\xE2\x80\x93"
             "4 items"},
            {{{"playback.0.extra", "1"}}, "playback[0].extra: unknown field"},
            {{{"playback.0.entryPolicies", std::nullopt}}, "playback[0].entryPolicies: required field is missing"},
            {{{"playback.0.mode", quoted("pulse")}}, "playback[0].mode: unsupported value 'pulse'"},
            {{{"playback.0.routes", "[]"}},
             "playback[0].routes: expected an array with 1\xE2\x80\x93"
             "2 items"},
            {{{"playback.0.routes", R"(["direct-midi","direct-midi"])"}}, "playback[0].routes: duplicate value"},
            {{{"playback.0.entryPolicies", R"(["later"])"}}, "playback[0].entryPolicies: unsupported value 'later'"},
            {{{"playback.1.defaultLeadQuarterNotes", quoted("1")}},
             "playback[1].defaultLeadQuarterNotes: expected a number"},
            {{{"playback.1.defaultLeadQuarterNotes", "8.01"}},
             "playback[1].defaultLeadQuarterNotes: number out of range"},
            {{{"playback.1.defaultLeadQuarterNotes", "-0.5"}},
             "playback[1].defaultLeadQuarterNotes: number out of range"},
            {{{"playback.1.setup", "[\"\"]"}}, "playback[1].setup: text is empty or too long"},
            {{{"playback.0.patternLinkModes", R"(["absolute","off"])"}},
             "playback[0].patternLinkModes: requires midi-clock with off first"},
            {{{"playback.0.patternLinkModes", R"(["off","off"])"}}, "playback[0].patternLinkModes: duplicate value"},
            {{{"playback.1.patternLinkModes", R"(["off"])"}},
             "playback[1].patternLinkModes: requires midi-clock with off first"},
            {{{"playback.1.entryPolicies", R"(["with-host","on-start-cue"])"}},
             "playback[1]: external mode uses with-host entry and external transport"},
            {{{"playback.1.ownerPart", quoted("kick")}},
             "playback[1]: external mode uses with-host entry and external transport"},
            {{{"playback.1.notePulse", "{}"}},
             "playback[1]: external mode uses with-host entry and external transport"},
            {{{"playback.0.ownerPart", std::nullopt}}, "playback[0].ownerPart: expected text"},
            {{{"playback.0.ownerPart", quoted("Kick")}}, "playback[0].ownerPart: expected a lowercase ID"},
            {{{"playback.0.ownerPart", quoted("snare")}}, "playback[0].ownerPart: unknown part"},
            {{{"playback.0.routes", R"(["direct-midi","daw-midi"])"}},
             "playback[0]: MIDI clock modes require Direct MIDI"},
            {{{"playback.0.routes", R"(["daw-midi"])"}}, "playback[0]: MIDI clock modes require Direct MIDI"},
            {{{"playback.0.notePulse", R"({"run":1,"stop":2,"velocity":3,"gateMilliseconds":4})"}},
             "playback[0]: MIDI clock modes require Direct MIDI"},
            {{{"playback.0.defaultLeadQuarterNotes", "0.5"}},
             "playback[0].defaultLeadQuarterNotes: midi-clock requires zero lead"},
            {{{"playback.1",
               R"({"mode":"midi-clock","routes":["direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0,"ownerPart":"bass"})"}},
             "playback[1].mode: duplicate mode"},
            {{{"playback.2",
               R"({"mode":"external","routes":["daw-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0})"}},
             "playback[2].mode: duplicate mode"},
            {{{"playback.2", prepared}}, "playback[2]: the mode requires exactly one addressed part"},
            {{{"playback.2", prepared}, {"playback.2.entryPolicies", R"(["on-start-cue","with-host"])"}},
             "playback[2].entryPolicies: prepared MIDI clock requires a Start cue"},
            {{{"parts.1.defaultChannel", "1"}}, "playback[0]: shared clock group requires distinct receive channels"},
            {{{"parts.1.patternSet", quoted("other")}},
             "playback[0].patternLinkModes: requires at least two addressed parts sharing one pattern set"},
            {{{"parts.1", R"({"id":"bass","name":"Bass"})"}},
             "playback[0].patternLinkModes: requires at least two addressed parts sharing one pattern set"},
            {{{"patternSets.banks.slots.1.type", quoted("note")}},
             "playback[0]: pattern slot message type is incompatible with the playback mode"},
            {{{"patternSets.banks.slots.1.type", quoted("note")}, {"playback.0", std::nullopt}},
             "playback[0]: pattern slot message type is incompatible with the playback mode"},
        });

    // A third part without a pattern set does not count for the receive channels.
    EXPECT_EQ(parseError(edited(validatorBase, {{"parts.2", R"({"id":"fx","name":"FX"})"}})), "no error");
    // With a pattern set the third part is addressed and takes part in the channel check. Channel
    // 3 differs from 1 and 2, so the group stays valid.
    EXPECT_EQ(parseError(edited(validatorBase,
                                {{"parts.2", R"({"id":"fx","name":"FX","patternSet":"banks","defaultChannel":3})"}})),
              "no error");
    // Channel 1 is already the receive channel of kick, so the same part is now refused.
    EXPECT_EQ(parseError(edited(validatorBase,
                                {{"parts.2", R"({"id":"fx","name":"FX","patternSet":"banks","defaultChannel":1})"}})),
              "playback[0]: shared clock group requires distinct receive channels");

    // The same kind of entry as above, but owned by "main", the only part of the note-pulse
    // document. With "kick" the unknown owner would be a fault of its own.
    const std::string prepare =
        R"({"mode":"prepared-midi-clock","routes":["direct-midi"],"entryPolicies":["on-start-cue"],"defaultLeadQuarterNotes":1,"ownerPart":"main"})";
    // The slots of this base are notes 24 and 25, with Run 32 and Stop 33. Run 25 or Stop 24 hits
    // a slot, while 36 for both hits none and leaves only the rule that they differ. For the
    // prepared clock, an extra part without a pattern set is enough for a refusal, unlike in the
    // midi-clock group; with main alone, the note slots are the reason.
    expectMutations(
        notePulseBase,
        {
            {{{"playback.0.notePulse.run", "36"}, {"playback.0.notePulse.stop", "36"}},
             "playback[0].notePulse: Run and Stop notes must differ"},
            {{{"playback.0.notePulse.run", "25"}}, "playback[0]: selection notes collide with Run or Stop"},
            {{{"playback.0.notePulse.stop", "24"}}, "playback[0]: selection notes collide with Run or Stop"},
            {{{"playback.0.routes", R"(["daw-midi","direct-midi"])"}},
             "playback[0]: note-pulse requires DAW MIDI and zero lead"},
            {{{"playback.0.routes", R"(["direct-midi"])"}}, "playback[0]: note-pulse requires DAW MIDI and zero lead"},
            {{{"playback.0.defaultLeadQuarterNotes", "0.25"}},
             "playback[0]: note-pulse requires DAW MIDI and zero lead"},
            {{{"playback.0.notePulse", std::nullopt}}, "playback[0].notePulse: expected an object"},
            {{{"playback.0.notePulse.gateMilliseconds", std::nullopt}},
             "playback[0].notePulse.gateMilliseconds: expected a number"},
            {{{"playback.0.notePulse.extra", "1"}}, "playback[0].notePulse.extra: unknown field"},
            {{{"playback.0.notePulse.velocity", "0"}}, "playback[0].notePulse.velocity: number out of range"},
            {{{"playback.0.notePulse.gateMilliseconds", "1001"}},
             "playback[0].notePulse.gateMilliseconds: number out of range"},
            {{{"playback.0.notePulse.run", "128"}}, "playback[0].notePulse.run: number out of range"},
            {{{"patternSets.notes.slots.1.type", quoted("program-change")}},
             "playback[0]: pattern slot message type is incompatible with the playback mode"},
            {{{"parts.0.patternSet", std::nullopt}, {"parts.0.defaultChannel", std::nullopt}},
             "playback[0]: the mode requires exactly one addressed part"},
            {{{"parts.1", R"({"id":"more","name":"More","patternSet":"notes","defaultChannel":11})"}},
             "playback[0]: the mode requires exactly one addressed part"},
            {{{"playback.0", prepare}, {"parts.1", R"({"id":"more","name":"More"})"}},
             "playback[0]: the mode requires exactly one addressed part"},
            {{{"playback.0", prepare}},
             "playback[0]: pattern slot message type is incompatible with the playback mode"},
        });
}

// The source field has to be a stable form of the document: equal for equal content, and unchanged
// when it is parsed and written again.
TEST(InstrumentDefinition, CanonicalSourceReadsBackAsTheSameDefinition)
{
    // Layout and escapes differ; the canonical text does not, and it has no line breaks.
    const auto compact = InstrumentDefinition::parse(edited(validatorBase, {}));
    // The fixture as typed, with its line breaks and indentation, while the one above went through
    // a JSON writer first. Equal sources show that layout does not reach the canonical text.
    const auto spaced = InstrumentDefinition::parse(validatorBase);
    EXPECT_EQ(compact.source, spaced.source);
    EXPECT_FALSE(spaced.source.containsAnyOf("\r\n"));
    EXPECT_TRUE(spaced.source.startsWith(R"({"$schema": "quillmarch-instrument-1", "format": "QuillmarchInstrument")"));

    // Names with a bell, a tab, a quote and characters outside the Basic Multilingual Plane,
    // written as escapes and as raw UTF-8; a name of 80 characters ending in one such character.
    const auto eighty = repeat("n", 79) + "\\ud83c\\udfb9";
    // Each name is given as JSON source, so a doubled backslash in C++ is one escape in the
    // document. It replaces both the definition's name and the kick part's name, which is why one
    // value can be compared with both below.
    for (const std::string& name :
         std::vector<std::string>{std::string("Bell \\u0007 tab \\t quote \\\" end"), eighty,
                                  std::string("Keys \xF0\x9F\x8E\xB9 and \\ud834\\udd1e clef"),
                                  std::string("Controls \\u0001\\u001f\\u007f")})
    {
        // Spliced into the text as written, so the escapes reach the reader as they are.
        const auto document = juce::String(validatorBase)
                                  .replace("\"Rig Drums\"", text(quoted(name)))
                                  .replace("\"Kick\"", text(quoted(name)));
        // The first parse produces the canonical text; the second one below reads that text
        // instead of the document.
        const auto first = InstrumentDefinition::parse(document);
        EXPECT_NO_THROW(OutsideJson::check(first.source.toStdString())) << first.source;

        const auto second = InstrumentDefinition::parse(first.source);
        // Canonical text that is parsed again gives itself. Without this, saving and loading would
        // change the source each time.
        EXPECT_EQ(second.source, first.source);
        EXPECT_EQ(second.name, first.name);
        EXPECT_EQ(second.parts[0].name, first.name);
        EXPECT_TRUE(first.sameDefinition(second));
        // Passes the byte count rather than the character count, since a name with characters
        // outside ASCII takes more bytes than characters and the check would stop before the end.
        EXPECT_TRUE(isWellFormedUtf8({first.source.toRawUTF8(), first.source.getNumBytesAsUTF8()}));
    }

    // Replaces only the definition's name, so a refusal can point to nothing but "name". As above,
    // the text goes in unparsed.
    const auto withName = [](const std::string& name)
    { return juce::String(validatorBase).replace("\"Rig Drums\"", text(quoted(name))); };
    // The escaped pair and the raw four bytes have to give the same single character. With 79
    // letters that makes 80, the longest name accepted; counting UTF-16 units or bytes would
    // already refuse it.
    EXPECT_EQ(InstrumentDefinition::parse(withName(eighty)).name, repeat("n", 79) + "\xF0\x9F\x8E\xB9");
    EXPECT_EQ(InstrumentDefinition::parse(withName(repeat("n", 79) + "\xF0\x9F\x8E\xB9")).name,
              repeat("n", 79) + "\xF0\x9F\x8E\xB9");
    // One more letter makes 81 characters.
    EXPECT_EQ(parseError(withName("n" + eighty)), "name: text is empty or too long");

    // Here the name goes through edited(), so the escape is read and written once before the
    // definition is parsed.
    const auto bell = InstrumentDefinition::parse(edited(validatorBase, {{"name", quoted("Bell \\u0007")}}));
    EXPECT_EQ(bell.name, "Bell \a");
    // The model holds the real control character, and the source writes it as an escape again.
    // JSON does not allow a raw control character inside a string.
    EXPECT_TRUE(bell.source.contains("\"Bell \\u0007\""));

    // Numbers keep their value: a fractional lead and whole numbers written as doubles.
    const auto numbers = InstrumentDefinition::parse(
        edited(validatorBase, {{"playback.1.defaultLeadQuarterNotes", "0.1"}, {"revision", "7.0"}}));
    const auto reread = InstrumentDefinition::parse(numbers.source);
    // An exact comparison on purpose: 0.1 has no exact binary form, so the source has to carry
    // enough digits to read back as the same double.
    EXPECT_EQ(reread.playback[1].lead, 0.1);
    EXPECT_EQ(reread.revision, 7);
    EXPECT_EQ(reread.source, numbers.source);
}

// The number is 2 to the power of 64 plus 1, so keeping only the low 64 bits would leave 1.
TEST(InstrumentDefinition, IntegersBeyondSixtyFourBitsAreRefusedNotWrapped)
{
    // The framework would read 18446744073709551617 as 1, a valid revision.
    const juce::String document =
        juce::String(R"({"format": "QuillmarchInstrument", "schemaVersion": 1, "revision": 18446744073709551617})");
    // Positions count from 1, and the first digit of the number is byte 68. The document also
    // lacks several required fields, but the number is refused while the text is still being
    // scanned, before fields are looked at.
    EXPECT_EQ(parseError(document), "JSON byte 68: number is too large or too small");
}

// A file passes three stages: opening and size, then encoding, then the same parser as a text. The
// prefix of a message shows the stage: "File:" for the first two, "JSON byte" or a field path
// after that.
TEST(InstrumentDefinition, LoadChecksTheFileBeforeTheText)
{
    // Removes the folder and its files when the test ends, also when an ASSERT leaves early.
    ScratchFolder folder;
    const std::string valid = validatorBase;

    // One file to write and the error that loading it has to give.
    struct Case
    {
        std::string name;
        // A std::string keeps its length, so a NUL byte can be part of the content and still reach
        // the file.
        std::string bytes;
        std::string expected;
    };

    // The valid document without its opening brace, put behind a start that holds malformed bytes.
    // The encoding check answers before the JSON is read, so what follows those bytes does not
    // change the message.
    const std::string tail = valid.substr(1);
    // The malformed cases hold overlong forms, an encoded surrogate, a value above U+10FFFF, a
    // lone continuation byte and a sequence cut at the end. Sizes: 1048577 is one byte over 1 MiB,
    // while 1048574 spaces plus "{}" are exactly 1048576 and get as far as the fields. A byte
    // order mark is well-formed UTF-8, so it passes the encoding check and is refused by the JSON
    // scanner at byte 1.
    const std::vector<Case> cases{
        {"valid.json", valid, "no error"},
        {"utf8.json", "{\"name\": \"caf\xC3\xA9 \xF0\x9F\x8E\xB9\"}", "Profile.format: required field is missing"},
        {"pair.json", "\xC3\x28", "File: expected UTF-8 JSON without NUL bytes"},
        {"overlong.json", "{\"name\": \"\xC0\xAF\"" + tail, "File: expected UTF-8 JSON without NUL bytes"},
        {"overlong3.json", "{\"name\": \"\xE0\x80\xAF\"" + tail, "File: expected UTF-8 JSON without NUL bytes"},
        {"surrogate.json", "{\"name\": \"\xED\xA0\x80\"" + tail, "File: expected UTF-8 JSON without NUL bytes"},
        {"above.json", "{\"name\": \"\xF4\x90\x80\x80\"" + tail, "File: expected UTF-8 JSON without NUL bytes"},
        {"stray.json", "{\"name\": \"\x80\"" + tail, "File: expected UTF-8 JSON without NUL bytes"},
        {"cut.json", valid + "\xE2\x82", "File: expected UTF-8 JSON without NUL bytes"},
        {"nul.json", valid + std::string(1, '\0'), "File: expected UTF-8 JSON without NUL bytes"},
        {"big.json", std::string(1048577, ' '), "File: expected 1 byte to 1 MiB"},
        {"limit.json", std::string(1048574, ' ') + "{}", "Profile.format: required field is missing"},
        {"bom.json", "\xEF\xBB\xBF" + valid, "JSON byte 1: expected digits"},
    };

    for (const auto& c : cases)
    {
        // The files stay in the folder after the loop; valid.json is loaded once more at the end.
        const auto file = folder.write(c.name, c.bytes);
        EXPECT_EQ(errorOf([&] { InstrumentDefinition::load(file); }), c.expected) << c.name;
    }

    // Made with create() because File::replaceWithData deletes the file when it is given zero
    // bytes, so the folder's write() could not leave an empty file.
    const auto empty = folder.child("empty.json");
    ASSERT_TRUE(empty.create().wasOk());
    // The empty file can be opened, so it is refused for its size. A missing file and a folder,
    // below, fail before that with the message about opening.
    EXPECT_EQ(errorOf([&] { InstrumentDefinition::load(empty); }), "File: expected 1 byte to 1 MiB");
    EXPECT_EQ(errorOf([&] { InstrumentDefinition::load(folder.child("missing.json")); }),
              "File: cannot open the instrument definition");
    EXPECT_EQ(errorOf([&] { InstrumentDefinition::load(folder.file()); }),
              "File: cannot open the instrument definition");

    // For a valid file the route makes no difference: loading gives the same canonical source as
    // parsing the text.
    EXPECT_EQ(InstrumentDefinition::load(folder.child("valid.json")).source,
              InstrumentDefinition::parse(validatorBase).source);
}

// Both entry points have to protect the JSON readers by themselves. Bad bytes give the same
// sentence from both, with "JSON:" in front when they come from a string and "File:" from a file.
// In the nesting case the 26th bracket is the one reported, however many follow.
TEST(InstrumentDefinition, ParseTakesAnyStringAndLoadAnyFile)
{
    // A juce::String can hold bytes that are no UTF-8; the framework's readers would run past
    // them (the second case wrote past a heap buffer in the framework's error path).
    for (const std::string& bytes : {std::string("{\"\xE0s\":[{}]}"), std::string("{\"name\": \"\xFF\"}"),
                                     std::string(validatorBase) + "\xC3", "\xED\xA0\x80" + std::string(validatorBase)})
        EXPECT_EQ(parseError(heldAsString(bytes)), "JSON: expected UTF-8 JSON without NUL bytes")
            << juce::String::toHexString(bytes.data(), static_cast<int>(bytes.size()));

    // A number whose exponent overflows the framework's int, in a text and in a file.
    auto document = std::string(validatorBase);
    // Matches the midi-clock entry, the one with a lead of 0 followed by a comma. The external
    // entry has 1.5.
    const auto lead = document.find("\"defaultLeadQuarterNotes\": 0,");
    // If the fixture text changes and the search finds nothing, replace() would throw on that
    // position, so the test stops here with a clear failure.
    ASSERT_NE(lead, std::string::npos);
    // The searched text is 29 characters long, comma included, and the replacement brings its own
    // comma.
    document.replace(lead, 29, "\"defaultLeadQuarterNotes\": 0e5555555555,");
    // The key with its quotes, the colon and the space take 27 bytes. The number therefore starts
    // at offset lead + 27, which is byte lead + 28 when counting from 1.
    const auto expected = "JSON byte " + std::to_string(lead + 28) + ": number exponent has too many digits";
    EXPECT_EQ(parseError(juce::String::fromUTF8(document.data(), static_cast<int>(document.size()))), expected);
    ScratchFolder folder;
    // The file holds well-formed UTF-8 of an allowed size, so it reaches the scanner and gives the
    // same message and position as the text.
    EXPECT_EQ(errorOf([&] { InstrumentDefinition::load(folder.write("exponent.json", document)); }), expected);

    // Deep nesting stops at the scanner, wherever it stands.
    EXPECT_EQ(parseError(juce::String::repeatedString("[", 65536)), "JSON byte 26: JSON nesting is too deep");
}

} // namespace instrument_definition_test
