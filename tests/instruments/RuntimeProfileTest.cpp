/*
 * Builds instrument documents as JSON text, parses them into definitions and checks what
 * runtimeProfile() makes of them. A reserved ID must match a built-in row exactly and yields that
 * row's index; other supported definitions publish custom profiles, one for each part asked for.
 * Validation runs on a document that already parses, so these errors are separate from the
 * parser's. Custom slots last as long as the process, and several tests name exact slots or expect
 * empty ones, so each of those needs a process where no other test has published.
 */
#include "instruments/InstrumentDefinition.h"

#include "instruments/InstrumentProfile.h"
#include "tests/instruments/DefinitionFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace runtime_profile_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

// The position is the built-in profile index, and builtInDocument() branches on 0, 8 and 9, so the
// order must not change. The last ID stands for a three-part instrument and binds to index 9.
const std::vector<std::string> reservedIds{
    "com.kestrova.elektron-analog-rytm", "com.kestrova.roland-cloud-tb-303", "com.kestrova.roland-cloud-tr-606",
    "com.kestrova.roland-cloud-tr-707",  "com.kestrova.roland-cloud-tr-727", "com.kestrova.roland-cloud-tr-808",
    "com.kestrova.roland-cloud-tr-909",  "com.kestrova.roland-cloud-cr-78",  "com.kestrova.korg-sq1",
    "com.kestrova.arturia-beatstep-pro"};

// Leaves the JSON object open with a trailing comma after the parts. The caller has to append the
// playback section and the closing brace. The arguments are inserted as raw JSON, without
// escaping.
std::string head(const std::string& id, const std::string& sets, const std::string& parts)
{
    return R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":")" + id +
           R"(","revision":1,"name":"Built-in","patternSets":{)" + sets + R"(},"parts":[)" + parts + "],";
}

std::string slotList(const std::vector<int>& values, bool notes)
{
    std::string slots;
    // The comma goes before each item but the first, so an empty list gives "[]". The values 60
    // and 65 become slots s0 and s1, labelled S0 and S1.
    for (size_t k = 0; k < values.size(); ++k)
        slots += std::string(k > 0 ? "," : "") + R"({"type":")" + (notes ? "note" : "program-change") + R"(","id":"s)" +
                 std::to_string(k) + R"(","label":"S)" + std::to_string(k) + R"(","value":)" +
                 std::to_string(values[k]) + "}";
    return "[" + slots + "]";
}

std::string nativeAdapter(const std::string& id, const std::string& access)
{
    // `access` follows the capabilities array directly, so it must be empty or start with its own
    // comma.
    return R"("adapters":[{"id":")" + id +
           R"(","apiVersion":1,"capabilities":["pattern-timing","pattern-read","pattern-edit","pattern-write"])" +
           access + "}],";
}

// A document written for built-in profile `index` that matches it exactly.
std::string builtInDocument(int index)
{
    // There is no range check: `index` must be 0 to 9.
    const auto& id = reservedIds[static_cast<size_t>(index)];

    // The 128 patterns are written as one program range starting at program 0, not as 128 slots.
    // One of the mismatch cases shortens that count to 127.
    if (index == 0)
        return head(
                   id,
                   R"("patterns":{"scope":"device-slots","slots":[{"type":"program-range","idPrefix":"p","labelPrefix":"P","firstNumber":1,"pad":3,"count":128,"firstProgram":0}]})",
                   R"({"id":"rytm","name":"Rytm","patternSet":"patterns","defaultChannel":1,"patternEditor":{"kind":"drum-grid","adapterId":"com.kestrova.analog-rytm-native"}})") +
               nativeAdapter("com.kestrova.analog-rytm-native", "") +
               R"("playback":[{"mode":"external","routes":["direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":1},)" +
               R"({"mode":"prepared-midi-clock","routes":["direct-midi"],"entryPolicies":["on-start-cue"],"defaultLeadQuarterNotes":1,"ownerPart":"rytm"}]})";

    // The pattern sets stay empty and the part names none, in line with a built-in row whose slot
    // 0 already gives -1.
    if (index == 8)
        return head(id, "", R"({"id":"sq1","name":"SQ-1"})") +
               R"("playback":[{"mode":"midi-clock","routes":["direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0,"ownerPart":"sq1"}]})";

    if (index == 9)
    {
        // Sixteen programs numbered 0 to 15, one set shared by the three parts. The mismatch cases
        // below remove the last slot to break the match.
        std::vector<int> sixteen;
        for (int k = 0; k < 16; ++k)
            sixteen.push_back(k);

        return head(
                   id, R"("patterns":{"scope":"loaded-project","slots":)" + slotList(sixteen, false) + "}",
                   R"({"id":"seq1","name":"SEQ 1","patternSet":"patterns","defaultChannel":1,"patternEditor":{"kind":"piano-roll","adapterId":"com.kestrova.beatstep-pro-native"}},)"
                   R"({"id":"seq2","name":"SEQ 2","patternSet":"patterns","defaultChannel":2,"patternEditor":{"kind":"piano-roll","adapterId":"com.kestrova.beatstep-pro-native"}},)"
                   R"({"id":"drum","name":"DRUM","patternSet":"patterns","defaultChannel":10,"patternEditor":{"kind":"drum-grid","adapterId":"com.kestrova.beatstep-pro-native"}})") +
               nativeAdapter("com.kestrova.beatstep-pro-native",
                             R"(,"patternAccess":{"scope":"saved-project","projectNumber":1})") +
               R"("playback":[{"mode":"midi-clock","routes":["direct-midi"],"entryPolicies":["with-host","on-start-cue"],"defaultLeadQuarterNotes":0,"ownerPart":"seq1","patternLinkModes":["off","absolute","relative"]}]})";
    }

    // The Roland Cloud instruments: software in the DAW, selected by notes.
    const auto& row = instrumentProfiles[static_cast<size_t>(index)];
    // Slot values and the Run and Stop notes are read from the built-in table itself, so the
    // document follows the table if a row changes. Velocity 100 and gate 10 are fixed here, and
    // the mismatch cases move them by one.
    std::vector<int> values;
    for (int k = 0; k < row.patternCount; ++k)
        values.push_back(slotValue(row, k));

    return head(id, R"("notes":{"scope":"loaded-pattern","slots":)" + slotList(values, true) + "}",
                R"({"id":"main","name":"Main","patternSet":"notes","defaultChannel":10})") +
           R"("playback":[{"mode":"note-pulse","routes":["daw-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0,"ownerPart":"main","notePulse":{"run":)" +
           std::to_string(row.runNote) + R"(,"stop":)" + std::to_string(row.stopNote) +
           R"(,"velocity":100,"gateMilliseconds":10}}]})";
}

InstrumentDefinition definitionOf(const juce::String& document)
{
    return InstrumentDefinition::parse(document);
}

std::string reservedError(int index)
{
    return "id: the reserved ID " + reservedIds[static_cast<size_t>(index)] +
           " does not match a compatible built-in instrument";
}

} // namespace

TEST(BuiltInBinding, EachReservedIdBindsToItsProfile)
{
    for (int index = 0; index < 10; ++index)
    {
        SCOPED_TRACE(reservedIds[static_cast<size_t>(index)]);
        const auto definition = definitionOf(text(builtInDocument(index)));
        // Both calls give the profile index for a bound definition. For one that binds to nothing
        // builtInBinding() gives -1, and for a supported custom one validateRuntimeSupport() does
        // too.
        EXPECT_EQ(definition.builtInBinding(), index);
        EXPECT_EQ(definition.validateRuntimeSupport(), index);
        EXPECT_EQ(definition.runtimeProfile(0), index);
        EXPECT_EQ(definition.runtimeProfile(7), index) << "the part index plays no part for a built-in";
    }

    EXPECT_EQ(customProfileEntry(0), nullptr) << "built-ins create no custom profile";
}

TEST(BuiltInBinding, AMismatchOfEachBuiltInIsRefused)
{
    // The edits are applied together to the matching document of `index`. The list must not be
    // empty, because the trace message uses the path of its first edit.
    struct Case
    {
        int index;
        std::vector<Edit> edits;
        std::string expected;
    };

    // The deviations are kept small, such as 127 programs for 128, velocity 101 for 100 or a slot
    // value of 23 for 24, to show that a near match is still refused. Index 9 has its own messages
    // for its parts and for its playback group; its project number and owner part fall back to the
    // general reserved-ID message.
    const std::vector<Case> cases{
        {0, {{"parts.0.patternEditor.kind", "\"piano-roll\""}}, reservedError(0)},
        {0, {{"patternSets.patterns.slots.0.count", "127"}}, reservedError(0)},
        {0, {{"adapters.0.apiVersion", "2"}}, reservedError(0)},
        {0, {{"adapters.0.capabilities.3", std::nullopt}}, reservedError(0)},
        {0, {{"adapters.0.patternAccess", R"({"scope":"saved-project","projectNumber":1})"}}, reservedError(0)},
        {0,
         {{"playback.2",
           R"({"mode":"midi-clock","routes":["direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0,"ownerPart":"rytm"})"}},
         reservedError(0)},
        {1, {{"patternSets.notes.slots.7.value", "73"}, {"playback.0.notePulse.run", "74"}}, reservedError(1)},
        {1, {{"playback.0.notePulse.stop", "76"}}, reservedError(1)},
        {2, {{"playback.0.notePulse.velocity", "101"}}, reservedError(2)},
        {3, {{"playback.0.notePulse.gateMilliseconds", "11"}}, reservedError(3)},
        {4, {{"patternSets.notes.slots.7", std::nullopt}}, reservedError(4)},
        {5, {{"playback.0.notePulse.velocity", "101"}}, reservedError(5)},
        {6, {{"patternSets.notes.slots.0.value", "23"}}, reservedError(6)},
        {7, {{"playback.0.notePulse.run", "34"}}, reservedError(7)},
        {8,
         {{"patternSets.one",
           R"({"scope":"device-slots","slots":[{"type":"program-change","id":"a","label":"A","value":0}]})"},
          {"parts.0.patternSet", "\"one\""},
          {"parts.0.defaultChannel", "1"}},
         reservedError(8)},
        {8,
         {{"playback.0",
           R"({"mode":"external","routes":["direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":0})"}},
         reservedError(8)},
        {9,
         {{"parts.2.id", "\"drums\""}, {"playback.0.ownerPart", "\"seq1\""}},
         "parts: BeatStep Pro parts must match SEQ 1, SEQ 2 and DRUM"},
        {9,
         {{"parts.1.patternEditor.kind", "\"drum-grid\""}},
         "parts: BeatStep Pro parts must match SEQ 1, SEQ 2 and DRUM"},
        {9,
         {{"patternSets.patterns.slots.15", std::nullopt}},
         "parts: BeatStep Pro parts must match SEQ 1, SEQ 2 and DRUM"},
        {9,
         {{"playback.0.patternLinkModes", R"(["off","absolute"])"}},
         "playback: the built-in BeatStep Pro group requires both entry policies and all three linking modes"},
        {9,
         {{"playback.0.entryPolicies", R"(["with-host"])"}},
         "playback: the built-in BeatStep Pro group requires both entry policies and all three linking modes"},
        {9, {{"adapters.0.patternAccess.projectNumber", "2"}}, reservedError(9)},
        {9, {{"playback.0.ownerPart", "\"drum\""}}, reservedError(9)},
    };

    for (const auto& c : cases)
    {
        const auto base = builtInDocument(c.index);
        const auto document = edited(base.c_str(), c.edits);
        SCOPED_TRACE(c.edits.front().path);
        // Ensures that the edited document is still well formed. Otherwise a parser error could
        // hide the fact that the runtime check was never reached.
        ASSERT_EQ(parseError(document), "no error");
        const auto definition = definitionOf(document);
        EXPECT_EQ(errorOf([&] { definition.validateRuntimeSupport(); }), c.expected);
        // Asking for a profile must fail with the same text as validating, so a caller that skips
        // validation still cannot obtain a profile for a mismatched document.
        EXPECT_EQ(errorOf([&] { definition.runtimeProfile(0); }), c.expected);
    }

    // The ids of the reserved namespace that bind to nothing are refused as well.
    const auto other = definitionOf(text(runtimeDocument("com.kestrova.other-thing", 1)));
    // Finding no binding is not an error in itself and is reported as -1. The refusal comes from
    // validateRuntimeSupport(), which does not let a reserved ID pass as a custom instrument.
    EXPECT_EQ(other.builtInBinding(), -1);
    EXPECT_EQ(errorOf([&] { other.validateRuntimeSupport(); }),
              "id: the reserved ID com.kestrova.other-thing does not match a compatible built-in instrument");
}

TEST(RuntimeSupport, RefusesWhatThePlaybackEngineCannotRun)
{
    const auto pulse = definitionOf(notePulseBase);
    // -1 means supported but not built-in. An unsupported definition throws instead.
    EXPECT_EQ(pulse.validateRuntimeSupport(), -1);

    // Without its second playback mode the two-part document is accepted. The first case below is
    // the same document unedited, and it is refused.
    const auto group = edited(validatorBase, {{"playback.1", std::nullopt}});
    EXPECT_EQ(definitionOf(group).validateRuntimeSupport(), -1);

    const std::string prepared =
        R"({"mode":"prepared-midi-clock","routes":["direct-midi"],"entryPolicies":["on-start-cue"],"defaultLeadQuarterNotes":1,"ownerPart":"main"})";

    struct Case
    {
        juce::String document;
        std::string expected;
    };

    // Each document breaks one runtime rule while staying valid for the parser. The last two
    // differ in the number of parts: a group needs slots in each part, and a single part needs
    // them unless its mode is midi-clock, as the transport case below shows.
    const std::vector<Case> cases{
        {validatorBase, "playback: custom playback requires at least one part and one mode"},
        {edited(notePulseBase, {{"playback.0", prepared},
                                {"patternSets.notes.slots.0.type", "\"program-change\""},
                                {"patternSets.notes.slots.1.type", "\"program-change\""}}),
         "playback: multiple parts require a shared MIDI clock mode"},
        {edited(validatorBase, {{"playback.0", std::nullopt}}),
         "playback: multiple parts require a shared MIDI clock mode"},
        {edited(validatorBase, {{"playback.1", std::nullopt},
                                {"playback.0.patternLinkModes", std::nullopt},
                                {"parts.1", R"({"id":"bass","name":"Bass"})"}}),
         "parts: each part of a shared clock group requires pattern slots"},
        {edited(validatorBase, {{"playback.0", std::nullopt}, {"parts", R"([{"id":"solo","name":"Solo"}])"}}),
         "parts: this playback mode requires pattern slots"},
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ(parseError(c.document), "no error") << c.expected;
        const auto definition = definitionOf(c.document);
        EXPECT_EQ(errorOf([&] { definition.validateRuntimeSupport(); }), c.expected);
    }

    // One midi-clock part without slots is a transport-only instrument.
    const auto transport = definitionOf(edited(validatorBase, {{"playback.1", std::nullopt},
                                                               {"playback.0.patternLinkModes", std::nullopt},
                                                               {"playback.0.ownerPart", "\"solo\""},
                                                               {"parts", R"([{"id":"solo","name":"Solo"}])"}}));
    EXPECT_EQ(transport.validateRuntimeSupport(), -1);
    // Asking for the profile is what publishes it; validation alone creates nothing. With no slots
    // the count is 0, and the part is both transport-only and hardware.
    const auto& profile = profileAt(transport.runtimeProfile(0));
    EXPECT_EQ(profile.patternCount, 0);
    EXPECT_TRUE(profile.transportOnly());
    EXPECT_TRUE(profile.hardware());
}

TEST(RuntimeProfile, PublishesEachPartOnceWithItsRuntimeData)
{
    const auto mono = definitionOf(text(runtimeDocument("my.rig.mono", 3)));
    // The key is the ID and the revision joined by "@". A one-part definition uses it unchanged as
    // its profile key.
    EXPECT_EQ(mono.libraryKey(), "my.rig.mono@3");

    // Expecting the very first custom index requires that nothing was published earlier in this
    // process.
    const auto index = mono.runtimeProfile(0);
    EXPECT_EQ(index, firstCustomProfileIndex);
    EXPECT_EQ(mono.runtimeProfile(0), index) << "asked again";
    // The definition parsed anew is a different object, so the equal index shows that identity
    // comes from the content and not from the object.
    EXPECT_EQ(definitionOf(mono.source).runtimeProfile(0), index) << "re-read from its canonical text";
    // A one-part definition has just part 0. Unlike a built-in, which ignores the part index, a
    // custom definition refuses one out of range.
    EXPECT_EQ(errorOf([&] { mono.runtimeProfile(1); }), "parts: invalid playback part");

    const auto& profile = profileAt(index);
    ASSERT_NE(profile.custom, nullptr);
    EXPECT_EQ(profile.key, "my.rig.mono@3");
    EXPECT_EQ(profile.name, "Mono") << "a one-part definition shows the definition's name";
    EXPECT_EQ(profile.patternCount, 4);
    EXPECT_EQ(profile.runNote, -1);
    EXPECT_TRUE(profile.hardware());
    EXPECT_EQ(profileIndex("my.rig.mono@3"), index);

    const auto& entry = *profile.custom;
    EXPECT_EQ(entry.source, mono.source);
    EXPECT_EQ(entry.definitionName, "Mono");
    EXPECT_EQ(entry.slotValues[0], 100);
    EXPECT_EQ(entry.slotValues[3], 103);
    // Storage beyond the four slots holds zeros and empty labels, and 0 is also a legal slot
    // value. Code must therefore go by patternCount and not by the array contents.
    EXPECT_EQ(entry.slotValues[4], 0);
    EXPECT_EQ(entry.slotLabels[2], "Slot 2");
    EXPECT_TRUE(entry.slotLabels[4].empty());
    EXPECT_EQ(entry.colour, 0xFF73A8F2u);
    EXPECT_TRUE(entry.hasColour);
    EXPECT_TRUE(entry.directRoute && entry.dawRoute && entry.hostEntry && !entry.startCueEntry);
    // A one-part entry leaves this empty because its own key already names the definition. The
    // group entries below fill it, since their keys also carry the part.
    EXPECT_TRUE(entry.definitionKey.empty());
    EXPECT_EQ(entry.linkModes, 1);
    EXPECT_FALSE(entry.transportOnly);

    // A note-pulse part: a software instrument with its Run and Stop notes.
    const auto pulse = definitionOf(notePulseBase);
    const auto& soft = profileAt(pulse.runtimeProfile(0));
    EXPECT_EQ(soft.key, "my.soft.drum@1");
    EXPECT_EQ(soft.runNote, 32);
    EXPECT_EQ(soft.stopNote, 33);
    EXPECT_FALSE(soft.hardware());
    EXPECT_EQ(soft.custom->noteVelocity, 100);
    EXPECT_EQ(soft.custom->noteGateMs, 10);
    // A colour is present even when the definition gave none; hasColour tells the two cases apart.
    // The value is the lane palette's cyan, while the entry above has its blue.
    EXPECT_EQ(soft.custom->colour, 0xFF35C4D4u);
    EXPECT_FALSE(soft.custom->hasColour);

    // A shared clock group: one profile per part, keyed by the part, with the group's data.
    const auto group = definitionOf(edited(validatorBase, {{"playback.1", std::nullopt}}));
    // Part 1 is requested before part 0 on purpose. Profiles take slots in the order they are
    // asked for, so a part's place in the table says nothing about its place in the definition.
    const auto bassIndex = group.runtimeProfile(1);
    const auto kickIndex = group.runtimeProfile(0);
    EXPECT_EQ(profileAt(bassIndex).key, "my.rig.drums@2/bass");
    EXPECT_EQ(profileAt(kickIndex).key, "my.rig.drums@2/kick");
    EXPECT_EQ(group.runtimeProfile(1), bassIndex);
    const auto& bass = *profileAt(bassIndex).custom;
    EXPECT_EQ(bass.name, "Bass");
    EXPECT_EQ(bass.definitionKey, "my.rig.drums@2");
    EXPECT_EQ(bass.partCount, 2);
    EXPECT_EQ(bass.partIndex, 1);
    // The owner is given as a part index, so 0 means the kick, although the kick was published
    // after the bass.
    EXPECT_EQ(bass.ownerPart, 0);
    EXPECT_EQ(bass.linkModes, 3);
    EXPECT_TRUE(bass.directRoute && !bass.dawRoute && bass.hostEntry && bass.startCueEntry);
}

TEST(RuntimeProfile, OneIdentityHoldsOneDocument)
{
    const auto original = definitionOf(text(runtimeDocument("my.rig.mono", 5)));
    const auto index = original.runtimeProfile(0);

    // Another "$schema", another layout: the same definition.
    const auto schema = definitionOf(edited(original.source.toRawUTF8(), {{"$schema", "\"elsewhere\""}}));
    EXPECT_EQ(schema.runtimeProfile(0), index);

    const auto renamed = definitionOf(text(runtimeDocument("my.rig.mono", 5, "Renamed")));
    EXPECT_EQ(errorOf([&] { renamed.runtimeProfile(0); }),
              "revision: this instrument ID and revision already identify a different definition");
    // The index directly after the original's shows that the refused "Renamed" document took no
    // slot.
    EXPECT_EQ(definitionOf(text(runtimeDocument("my.rig.mono", 6, "Renamed"))).runtimeProfile(0), index + 1)
        << "a new revision is a new identity";

    // A multi-part document whose id and revision a one-part profile already holds is refused
    // even for a part not yet published, and so is the other way round.
    const auto group = definitionOf(edited(validatorBase, {{"playback.1", std::nullopt}}));
    // Publishes the kick alone. The bass of `changed` has never been published, so its refusal
    // must come from comparing whole definitions and not just the entry of the requested part.
    group.runtimeProfile(0);
    const auto changed =
        definitionOf(edited(validatorBase, {{"playback.1", std::nullopt}, {"parts.1.name", "\"Sub\""}}));
    EXPECT_EQ(errorOf([&] { changed.runtimeProfile(1); }),
              "revision: this instrument ID and revision already identify a different definition");
    // This one-part document has the key "my.rig.drums@2", the same text as the group's definition
    // key. It must collide even though the published profile's key ends in "/kick".
    const auto single = definitionOf(text(runtimeDocument("my.rig.drums", 2)));
    EXPECT_EQ(errorOf([&] { single.runtimeProfile(0); }),
              "revision: this instrument ID and revision already identify a different definition");

    // Slots 0, 1 and 2 hold revision 5, revision 6 and the kick, so slot 3 is the first one a
    // refusal could have taken by mistake.
    EXPECT_EQ(customProfileEntry(3), nullptr) << "refusals publish nothing";
}

TEST(RuntimeProfile, TheProcessHoldsAtMost512CustomProfiles)
{
    // Revision 1 takes the first custom index and revision 512 the last, so the loop succeeds only
    // when it starts with an empty table.
    for (int revision = 1; revision <= maxCustomProfiles; ++revision)
        ASSERT_EQ(definitionOf(text(runtimeDocument("my.rig.many", revision))).runtimeProfile(0),
                  firstCustomProfileIndex + revision - 1);

    // A full table appears here as an error with a message, whereas publishCustomProfile() reports
    // it by returning -1.
    EXPECT_EQ(errorOf([&] { definitionOf(text(runtimeDocument("my.rig.more", 1))).runtimeProfile(0); }),
              "id: the session's custom definition limit has been reached");

    // Those already loaded still resolve, the same index as before.
    EXPECT_EQ(definitionOf(text(runtimeDocument("my.rig.many", 1))).runtimeProfile(0), firstCustomProfileIndex);
    // A known definition has to be found before a free slot is sought, or reloading an existing
    // instrument would fail once the table is full.
    EXPECT_EQ(definitionOf(text(runtimeDocument("my.rig.many", 512))).runtimeProfile(0), lastProfileIndex);
    EXPECT_EQ(profileAt(lastProfileIndex).key, "my.rig.many@512");
}

TEST(RuntimeProfileThreads, ConcurrentReadersSeeOnlyCompleteProfiles)
{
    constexpr int definitions = 200;
    std::vector<InstrumentDefinition> documents;
    // The number of slots is 1 + n % 28, so it runs from 1 to 28: n = 27 gives 28 and n = 28 gives
    // 1. The documents are parsed before any thread starts, and both writers then share them.
    for (int n = 1; n <= definitions; ++n)
        documents.push_back(
            definitionOf(text(runtimeDocument("my.rig.thread", n, "Rig " + std::to_string(n), 1 + n % 28))));

    std::atomic<bool> done{false};
    std::atomic<int> incomplete{0};
    std::atomic<int> seen{0};

    auto reader = [&]
    {
        // The acquire load pairs with the release store made after the writers have joined.
        while (!done.load(std::memory_order_acquire))
        {
            for (int i = firstCustomProfileIndex; i < firstCustomProfileIndex + definitions; ++i)
            {
                const auto& profile = profileAt(i);

                if (profile.custom == nullptr)
                {
                    // An empty slot must show the unresolved profile's key. Any other key without
                    // an entry would mean that a profile became visible before it was complete.
                    if (profile.key != "unavailable-json")
                        incomplete.fetch_add(1);
                    break; // slots fill in order
                }

                // Every field derives from the revision in the key.
                const auto key = std::string(profile.key);
                // For "my.rig.thread@29" the revision is 29 and the slot count 1 + 29 % 28 = 2, so
                // the last slot must hold 101 and read "Slot 1".
                const auto revision = std::stoi(key.substr(key.find('@') + 1));
                const auto slots = 1 + revision % 28;
                // The comma in the searched text keeps revision 2 from matching inside "29". The
                // last slot is checked because its position depends on the count, so a wrong count
                // shows up there as well.
                bool complete =
                    profile.patternCount == slots && profile.name == "Rig " + std::to_string(revision) &&
                    profile.custom->source.contains("\"revision\": " + juce::String(revision) + ",") &&
                    profile.custom->slotValues[static_cast<size_t>(slots - 1)] == 100 + slots - 1 &&
                    profile.custom->slotLabels[static_cast<size_t>(slots - 1)] == "Slot " + std::to_string(slots - 1);
                if (!complete)
                    incomplete.fetch_add(1);
                // Relaxed order is enough because the total is read after the readers have been
                // joined. It is compared with 0 so that the test cannot pass without having
                // checked a single profile.
                seen.fetch_add(1, std::memory_order_relaxed);
            }
        }
    };

    // Two writers load the same definitions in opposite orders; each part must get one index.
    std::vector<int> forward(definitions), backward(definitions);
    // The readers start first, so that they are scanning while profiles appear.
    std::thread readerA(reader), readerB(reader);
    std::thread writerA(
        [&]
        {
            for (int n = 0; n < definitions; ++n)
                forward[static_cast<size_t>(n)] = documents[static_cast<size_t>(n)].runtimeProfile(0);
        });
    std::thread writerB(
        [&]
        {
            // Counting down makes the two writers meet somewhere in the range, where both may ask
            // for the same definition at nearly the same time. Before that point each publishes
            // what the other will later find.
            for (int n = definitions - 1; n >= 0; --n)
                backward[static_cast<size_t>(n)] = documents[static_cast<size_t>(n)].runtimeProfile(0);
        });
    writerA.join();
    writerB.join();
    // Set after both writers have finished, so the readers keep scanning for as long as anything
    // can still be published.
    done.store(true, std::memory_order_release);
    readerA.join();
    readerB.join();

    EXPECT_EQ(incomplete.load(), 0);
    EXPECT_GT(seen.load(), 0);
    // Equal vectors mean that both writers got the same index for each definition, whichever of
    // them published it.
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(std::set<int>(forward.begin(), forward.end()).size(), static_cast<size_t>(definitions));
    // With 200 distinct indices, an empty slot 200 shows that no definition was stored twice: a
    // writer that came second took no extra slot.
    EXPECT_EQ(customProfileEntry(definitions), nullptr);
}

} // namespace runtime_profile_test
