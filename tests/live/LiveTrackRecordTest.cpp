/*
 * Pins down a track record kept as JSON: the assigned track and its epoch, the rack or external
 * sound map that goes with it, and the remembered copy mappings and slot. The tests get a record
 * by parsing text or from assignedTrackRecord, hand it to the functions that change it, then
 * compare single keys or the whole written text. Text that is no usable object reads as an empty
 * one, and wrongly typed remembered values read as nullopt. The copy map keys are checked against
 * SHA-256 digests of spelled-out text, so a change in that text's layout fails here.
 */
#include "live/LiveTrackRecord.h"

#include "platform/Json.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <vector>

namespace live_track_record_test
{
using namespace kestrova::tamberlin;

namespace
{

// Uses EXPECT because the fatal ASSERT macros need a function returning void. Text that fails to
// parse marks the test as failed, and the caller goes on with whatever the value holds.
juce::var parsed(const juce::String& text)
{
    juce::var value;
    EXPECT_TRUE(JsonText::parseTrusted(text, value).wasOk()) << text;
    return value;
}

// Name and length are the same for each pattern; neither appears in the texts hashed for the
// expected keys.
TransferPattern patternOf(std::vector<TransferTrack> tracks)
{
    TransferPattern pattern;
    pattern.name = "A01";
    pattern.length = 4.0;
    pattern.tracks = std::move(tracks);
    return pattern;
}

// An entry {112, 36} becomes the property "112_3" with the value 36. Numbers left out get no
// property, which copyMapKey writes as an empty field.
juce::var drumMapWith(std::initializer_list<std::pair<int, juce::var>> entries)
{
    auto map = juce::var(new juce::DynamicObject());
    for (const auto& [n, value] : entries)
        map.getDynamicObject()->setProperty(juce::String(n) + "_3", value);
    return map;
}

// Hashes the UTF-8 bytes apart from copyMapKey, so an expected key can be given as readable text.
juce::String sha256(const juce::String& text)
{
    return juce::SHA256(text.toUTF8()).toHexString();
}

// Both strings go into the JSON unescaped, so a quote or backslash in either would break the
// parse.
juce::var track(const juce::String& id, const juce::String& name)
{
    return parsed("{\"id\": \"" + id + "\", \"name\": \"" + name + "\"}");
}

} // namespace

// The hashed text joins with bars the string argument, the rack, the snapshot, one id:note:role
// per track and sixteen fields for the numbers 112 to 127. A void record leaves rack and snapshot
// empty, hence the three leading bars; with only 112 mapped, 36 is followed by fifteen bars.
TEST(LiveTrackRecord, CopyMapKeyOfTheDocumentedExample)
{
    const auto pattern = patternOf({{"bd", "BD", 36, "kick"}});
    const auto key = copyMapKey(pattern, drumMapWith({{112, 36}}), juce::var(), "");
    // The literal digest holds the key fixed even if the helper and copyMapKey were to change in
    // the same way.
    EXPECT_EQ(key, "b8f6697917cb97a12b5e72236023bc5c8ebb0f8030cd2c30eb55a70c5ad392e5");
    EXPECT_EQ(key, sha256("|||bd:36:kick|36|||||||||||||||"));
}

// Every ingredient goes into the text in its place, unescaped; a different one makes another key.
TEST(LiveTrackRecord, CopyMapKeyChangesWithEachIngredient)
{
    const auto record = parsed(R"({"rack": "rack-1", "rack_snapshot": "pads-1", "sound_map": "external"})");
    // The second track's id contains both separators, and its note of -1 and empty role are still
    // written, giving "x|y:z:-1:".
    const auto pattern = patternOf({{"rytm-0", "BD", 36, "kick"}, {"x|y:z", "Odd", -1, ""}});
    const auto map = drumMapWith({{112, 36}, {113, 38}, {127, 51}});

    // 114 to 126 are unmapped, so thirteen empty fields put fourteen bars between 38 and 51. The
    // track names and the sound_map value are not in the text.
    EXPECT_EQ(copyMapKey(pattern, map, record, "hw:1"),
              sha256("hw:1|rack-1|pads-1|rytm-0:36:kick|x|y:z:-1:|36|38||||||||||||||51"));

    const auto base = copyMapKey(pattern, map, record, "hw:1");
    auto otherNote = pattern;
    otherNote.tracks[0].note = 35;
    auto otherRole = pattern;
    otherRole.tracks[0].role = "snare";
    const auto otherRack = parsed(R"({"rack": "rack-2", "rack_snapshot": "pads-1"})");
    const auto otherPads = parsed(R"({"rack": "rack-1", "rack_snapshot": "pads-2"})");
    // Each key differs from the base in one hashed ingredient. The two other records also lack
    // sound_map, which does not count because it is never hashed.
    for (const auto& other : {copyMapKey(pattern, map, record, "hw:2"), copyMapKey(otherNote, map, record, "hw:1"),
                              copyMapKey(otherRole, map, record, "hw:1"), copyMapKey(pattern, map, otherRack, "hw:1"),
                              copyMapKey(pattern, map, otherPads, "hw:1"),
                              copyMapKey(pattern, drumMapWith({{112, 36}, {113, 38}, {127, 52}}), record, "hw:1")})
        EXPECT_NE(other, base);

    EXPECT_EQ(base.length(), 64);
    EXPECT_TRUE(base.containsOnly("0123456789abcdef"));
}

TEST(LiveTrackRecord, RecordKeysRoundTripThroughTheText)
{
    const auto drumEmoji = juce::String::fromUTF8("Drums \xf0\x9f\xa5\x81");
    auto record = assignedTrackRecord("set-1", track("track-1", drumEmoji));
    // The rack sits on another track, so id and name change from track-1 to track-4 and "Kit".
    // That overwrites the emoji name, which is why it gets a record of its own at the end.
    chooseDrumRack(record, "set-1",
                   parsed(R"({"id": "rack-1", "snapshot": "pads-1", "track": "track-4", "track_name": "Kit"})"));
    // The key has 64 characters, as long as a real one, and the -1 inside the mapping has to
    // survive the round trip.
    rememberCopyMapping(record, juce::String::repeatedString("ab", 32), {0, 1, -1, 3}, 5);

    const auto text = liveTrackRecordText(record);
    EXPECT_TRUE(text.contains("\r\n")) << "the multi-line layout";
    const auto back = readLiveTrackRecord(text);
    // Writing the reread record must give the identical text, so saving an unchanged record
    // changes nothing.
    EXPECT_EQ(liveTrackRecordText(back), text);
    EXPECT_EQ(back["epoch"].toString(), "set-1");
    EXPECT_EQ(back["id"].toString(), "track-4");
    EXPECT_EQ(back["name"].toString(), "Kit");
    EXPECT_EQ(back["rack"].toString(), "rack-1");
    EXPECT_EQ(back["rack_snapshot"].toString(), "pads-1");
    EXPECT_EQ(rememberedCopyMapping(back, juce::String::repeatedString("ab", 32)), (std::vector<int>{0, 1, -1, 3}));
    EXPECT_EQ(rememberedCopySlot(back), 5);

    // A name outside the Basic Multilingual Plane reads back as itself.
    const auto named = assignedTrackRecord("set-1", track("track-1", drumEmoji));
    EXPECT_EQ(readLiveTrackRecord(liveTrackRecordText(named))["name"].toString(), drumEmoji);
}

// Covers blank text, valid JSON of other types, and objects refused for being cut off, repeating a
// key or having text after the end.
TEST(LiveTrackRecord, TextThatIsNotAnObjectReadsAsAnEmptyObject)
{
    for (const juce::String text : {"", "   ", "[]", "[{\"id\": \"t\"}]", "42", "\"text\"", "null",
                                    "{\"id\": ", "{\"id\": \"a\", \"id\": \"b\"}", "{\"id\": \"a\"} trailing"})
    {
        SCOPED_TRACE(text);
        const auto record = readLiveTrackRecord(text);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(record.getDynamicObject(), nullptr);
        EXPECT_EQ(record.getDynamicObject()->getProperties().size(), 0);
    }

    // The first writer makes a proper object of it.
    auto record = readLiveTrackRecord("[1, 2]");
    rememberCopyMapping(record, "k", {2}, 3);
    EXPECT_EQ(liveTrackRecordText(record),
              JsonText::write(parsed(R"({"copy_maps": {"k": [2]}, "copy_slot": 3})"), false));
}

// Choosing a track by hand replaces the whole record: no sound destination and no remembered
// mapping stays.
TEST(LiveTrackRecord, HandAssignmentKeepsOnlyTheTrack)
{
    auto old = parsed(R"({"epoch": "set-0", "id": "t-0", "name": "Old", "sound_map": "external",
                          "rack": "r", "rack_snapshot": "p", "copy_maps": {"k": [0]}, "copy_slot": 2})");
    // Only the epoch and the track are passed in, so nothing from an earlier record can carry
    // over. Comparing the whole text would expose any extra key.
    auto record = assignedTrackRecord("set-1", track("t-1", "Bass"));
    EXPECT_EQ(liveTrackRecordText(record),
              JsonText::write(parsed(R"({"epoch": "set-1", "id": "t-1", "name": "Bass"})"), false));
    EXPECT_EQ(old["copy_slot"].toString(), "2") << "the old record is not touched";
}

// The return value reports whether the record changed: true needs a matching epoch, a listed id
// and a different name.
TEST(LiveTrackRecord, TracksReplyRefreshesTheNameWithinTheEpochOnly)
{
    const std::vector<juce::var> tracks{track("t-1", "Renamed"), track("t-2", "Other")};
    struct Case
    {
        const char* name;
        juce::String record;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"same epoch, listed", R"({"epoch": "set-1", "id": "t-1", "name": "Drums", "copy_slot": 4})", true},
        {"same name already", R"({"epoch": "set-1", "id": "t-1", "name": "Renamed"})", false},
        {"another epoch", R"({"epoch": "set-0", "id": "t-1", "name": "Drums"})", false},
        {"track not listed", R"({"epoch": "set-1", "id": "t-9", "name": "Drums"})", false},
        {"no track", R"({"epoch": "set-1"})", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto record = readLiveTrackRecord(c.record);
        // Taken before the call, so the cases returning false can show that the whole record is
        // left alone, not just the name.
        const auto before = liveTrackRecordText(record);
        EXPECT_EQ(refreshAssignedTrackName(record, "set-1", tracks), c.changes);
        if (c.changes)
        {
            EXPECT_EQ(record["name"].toString(), "Renamed");
            EXPECT_EQ(static_cast<int>(record["copy_slot"]), 4) << "other keys stay";
        }
        else
            EXPECT_EQ(liveTrackRecordText(record), before);
    }

    // Ids are compared as text: a numeric id matches its text.
    auto numeric = readLiveTrackRecord(R"({"epoch": "set-1", "id": "7", "name": "Drums"})");
    EXPECT_TRUE(refreshAssignedTrackName(numeric, "set-1", {parsed(R"({"id": 7, "name": "Keys"})")}));
    EXPECT_EQ(numeric["name"].toString(), "Keys");
}

TEST(LiveTrackRecord, KitChangesSetTheSoundDestination)
{
    auto record = readLiveTrackRecord(R"({"epoch": "set-1", "id": "t-1", "name": "Drums", "rack": "r-1",
                                          "rack_snapshot": "p-1", "copy_slot": 3})");
    // Choosing the external map drops rack and rack_snapshot and adds sound_map, while the
    // assignment and the slot stay.
    chooseExternalSoundMap(record);
    EXPECT_EQ(liveTrackRecordText(record),
              JsonText::write(parsed(R"({"epoch": "set-1", "id": "t-1", "name": "Drums", "copy_slot": 3,
                                         "sound_map": "external"})"),
                              false));

    // A rack on another track re-assigns the lane to that track.
    chooseDrumRack(record, "set-2",
                   parsed(R"({"id": "r-2", "snapshot": "p-2", "track": "t-5", "track_name": "Perc", "name": "Kit"})"));
    // A record holds either a rack or an external sound map, so choosing the rack removes
    // sound_map.
    EXPECT_FALSE(record.getDynamicObject()->hasProperty("sound_map"));
    EXPECT_EQ(record["rack"].toString(), "r-2");
    EXPECT_EQ(record["rack_snapshot"].toString(), "p-2");
    EXPECT_EQ(record["epoch"].toString(), "set-2");
    EXPECT_EQ(record["id"].toString(), "t-5");
    // The name comes from track_name, not from the rack's own name "Kit".
    EXPECT_EQ(record["name"].toString(), "Perc");
    EXPECT_EQ(static_cast<int>(record["copy_slot"]), 3);
}

TEST(LiveTrackRecord, RememberedMappingsAndSlot)
{
    // The copy_maps value is a string here; the first remembered mapping has to replace it with an
    // object.
    auto record = readLiveTrackRecord(R"({"epoch": "set-1", "id": "t-1", "copy_maps": "broken"})");
    rememberCopyMapping(record, "k1", {0, -1}, 2);
    rememberCopyMapping(record, "k2", {1}, 7);
    EXPECT_EQ(rememberedCopyMapping(record, "k1"), (std::vector<int>{0, -1})) << "every key stays";
    EXPECT_EQ(rememberedCopyMapping(record, "k2"), std::vector<int>{1});
    EXPECT_EQ(rememberedCopyMapping(record, "k3"), std::nullopt);
    // Mappings are kept per key, but there is one slot for the record, so the 7 stored with k2
    // replaces the 2 stored with k1.
    EXPECT_EQ(rememberedCopySlot(record), 7);

    // One element that is not a number discards the whole mapping, so a caller never gets a
    // shortened one.
    EXPECT_EQ(rememberedCopyMapping(readLiveTrackRecord(R"({"copy_maps": {"k": [0, "1"]}})"), "k"), std::nullopt);
    EXPECT_EQ(rememberedCopyMapping(readLiveTrackRecord(R"({"copy_maps": {"k": 3}})"), "k"), std::nullopt);
    // Numbers are clamped to 0 to 15, so 40 gives 15 and -3 gives 0. A string or a missing slot
    // gives nullopt instead.
    EXPECT_EQ(rememberedCopySlot(readLiveTrackRecord(R"({"copy_slot": 40})")), 15);
    EXPECT_EQ(rememberedCopySlot(readLiveTrackRecord(R"({"copy_slot": -3})")), 0);
    EXPECT_EQ(rememberedCopySlot(readLiveTrackRecord(R"({"copy_slot": "4"})")), std::nullopt);
    EXPECT_EQ(rememberedCopySlot(readLiveTrackRecord("{}")), std::nullopt);
}

// An assignment counts only in the epoch it was made in.
TEST(LiveTrackRecord, AssignedTrackCountsOnlyInItsEpoch)
{
    const auto record = readLiveTrackRecord(R"({"epoch": "set-1", "id": "t-1", "name": "Drums"})");
    EXPECT_EQ(assignedTrackId(record, "set-1"), juce::String("t-1"));
    EXPECT_EQ(assignedTrackId(record, "set-2"), std::nullopt);
    // An empty epoch does not match the stored one, and an empty id counts as no assignment even
    // when the epoch matches.
    EXPECT_EQ(assignedTrackId(record, ""), std::nullopt);
    EXPECT_EQ(assignedTrackId(readLiveTrackRecord(R"({"epoch": "set-1", "id": ""})"), "set-1"), std::nullopt);
    EXPECT_EQ(assignedTrackId(readLiveTrackRecord(""), "set-1"), std::nullopt);
}

} // namespace live_track_record_test
