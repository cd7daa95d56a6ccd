// A lane's saved Live track assignment: which stored texts count as one, the exact text a fresh
// choice and a renamed assignment write, and that every name comes back as it was written.

#include "ui/master/LiveTrackAssignment.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"

#include "tests/support/PluginRig.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova::tamberlin::test::live_track_assignment_test
{
namespace
{

// Builds the Live track object that textFor() takes. The id is a var rather than a string, so a
// test can also pass a number, as 42 below.
juce::var track(const juce::var& id, const juce::var& name)
{
    auto entry = juce::var(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("id", id);
    entry.getDynamicObject()->setProperty("name", name);
    return entry;
}

// Lists the keys in the order the object holds them, which is the order they were set or parsed
// in. The argument must be an object: getDynamicObject() gives null for any other var.
juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add(property.name.toString());
    return keys;
}

} // namespace

TEST(LiveTrackAssignment, OnlyAnObjectCountsAsAnAssignment)
{
    const struct
    {
        const char* what;
        juce::String text;
    } none[] = {
        {"empty", ""},
        {"blank", "  \r\n"},
        {"broken", R"({"epoch": "set-1", "id": )"},
        {"an array", R"([{"epoch": "set-1"}])"},
        {"a text", R"("set-1")"},
        {"a duplicate key", R"({"id": "a", "id": "b"})"},
    };
    // Each of these has to be refused as a whole. The duplicate key is the one that is otherwise
    // well formed, and it is refused because it leaves two answers for the id.
    for (const auto& c : none)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LiveTrackAssignment::parse(c.text).has_value());
    }

    // Ids and epochs are compared as texts, whatever JSON value they were stored as.
    const auto parsed = LiveTrackAssignment::parse(R"({"epoch": 7, "id": 12, "name": "Bass", "copy_slot": 3})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->epoch, "7");
    EXPECT_EQ(parsed->id, "12");
    EXPECT_EQ(parsed->name, "Bass");
    // A key without a field of its own stays reachable through the parsed object, with its number
    // still a number.
    EXPECT_EQ(static_cast<int>(parsed->object["copy_slot"]), 3);

    const auto bare = LiveTrackAssignment::parse("{}");
    ASSERT_TRUE(bare.has_value()) << "an object without keys is an assignment to nothing";
    EXPECT_TRUE(bare->id.isEmpty());
}

// The lane's setter and parse() must agree on every text, so that a lane cannot hold one that the
// window fails to read. The expected result is taken from parse() and not written beside each
// text, so this case checks the agreement, while the case above checks parse() itself.
TEST(LiveTrackAssignment, TheLaneStoresExactlyTheTextsThatReadAsAnAssignment)
{
    const juce::String texts[] = {
        "  \r\n",
        R"({"epoch": "set-1", "id": )",
        R"([{"epoch": "set-1"}])",
        R"("set-1")",
        R"({"id": "a", "id": "b"})",
        R"({"id": "a"} {"id": "b"})",
        "{\"a\": " + juce::String::repeatedString("[", 30) + "1" + juce::String::repeatedString("]", 30) + "}",
        "{}",
        R"({"epoch": 7, "id": 12, "name": "Bass", "copy_slot": 3})",
        LiveTrackAssignment::textFor("set-1", track("track-1", "Drums")),
    };
    PluginRig rig;
    rig.master->addSingleLane(0);
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text.toStdString());
        // Empties the lane first. A refused text must then leave an empty assignment, where
        // otherwise the text of the previous round would still be there.
        rig.lane(0).commands().setLiveTrackAssignment({});
        bool stored = true;
        // Only a std::runtime_error counts as a refusal; an exception of another kind fails the
        // test.
        try
        {
            rig.lane(0).commands().setLiveTrackAssignment(text);
        }
        catch (const std::runtime_error&)
        {
            stored = false;
        }
        EXPECT_EQ(stored, LiveTrackAssignment::parse(text).has_value());
        // Compared as raw text, so the lane has to keep line breaks and spacing as given and not
        // write the JSON anew.
        EXPECT_EQ(rig.lane(0).texts().liveTrackAssignment(), stored ? text : juce::String());
    }
}

TEST(LiveTrackAssignment, WritesTheFrameworksMultiLineFormWithTheKeysInOrder)
{
    const auto text = LiveTrackAssignment::textFor("set-7f3a", track("track-1", "Drums"));

    auto expected = juce::var(new juce::DynamicObject());
    expected.getDynamicObject()->setProperty("epoch", "set-7f3a");
    expected.getDynamicObject()->setProperty("id", "track-1");
    expected.getDynamicObject()->setProperty("name", "Drums");
    // The expected text comes from JUCE's own writer, with false for "all on one line" and 15
    // decimal places. The keys were set as epoch, id, name, so another order in textFor() fails
    // here.
    EXPECT_EQ(text, juce::JSON::toString(expected, false, 15));
    EXPECT_TRUE(text.contains("\r\n")) << "not on one line";

    // A track's id is kept as text, and a fresh choice holds nothing but the three keys.
    const auto numbered = LiveTrackAssignment::parse(LiveTrackAssignment::textFor("set-1", track(42, "Keys")));
    ASSERT_TRUE(numbered.has_value());
    EXPECT_TRUE(numbered->object["id"].isString());
    EXPECT_EQ(numbered->id, "42");
    // StringArray compares position by position, so this checks the order of the keys as well as
    // their number.
    EXPECT_EQ(keysOf(numbered->object), juce::StringArray({"epoch", "id", "name"}));
}

TEST(LiveTrackAssignment, ARenameKeepsEveryOtherKeyInItsPlace)
{
    auto record = juce::var(new juce::DynamicObject());
    auto* keys = record.getDynamicObject();
    keys->setProperty("epoch", "set-7f3a");
    keys->setProperty("id", "track-1");
    keys->setProperty("name", "Old");
    keys->setProperty("sound_map", "external");
    auto maps = juce::var(new juce::DynamicObject());
    // A nested object with an array and a negative number: values the assignment has no field for
    // must survive the rename too.
    maps.getDynamicObject()->setProperty("k", juce::Array<juce::var>{0, 1, -1, 3});
    keys->setProperty("copy_maps", maps);
    keys->setProperty("copy_slot", 5);
    const auto stored = juce::JSON::toString(record, false, 15);
    const auto assignment = LiveTrackAssignment::parse(stored);
    ASSERT_TRUE(assignment.has_value());

    const auto renamed = assignment->textWithName("Drums");
    // The quotes in the search text limit the replacement to the whole value. As the rest is
    // compared character by character, a moved, dropped or reformatted key shows up.
    EXPECT_EQ(renamed, stored.replace("\"Old\"", "\"Drums\""));
    EXPECT_EQ(assignment->name, "Old");
    EXPECT_EQ(assignment->object["name"].toString(), "Old") << "the parsed object is left as it was";

    // An assignment made by hand, without an object, writes the three keys.
    LiveTrackAssignment fields;
    // Only the fields are set here, so textWithName() has no parsed object to copy keys from and
    // has to build the text from epoch, id and the new name.
    fields.epoch = "set-2";
    fields.id = "track-9";
    EXPECT_EQ(fields.textWithName("Pads"), LiveTrackAssignment::textFor("set-2", track("track-9", "Pads")));
}

TEST(LiveTrackAssignment, EveryNameReadsBackAsItWasWritten)
{
    const juce::String names[] = {
        juce::String::fromUTF8("Drums \xf0\x9f\xa5\x81"), // outside the Basic Multilingual Plane
        juce::String::fromUTF8("K\xc3\xb6rper"),
        juce::String::charToString(7) + "bell",
        "quote \" and back\\slash",
        "tab\tline\nend",
        juce::String::charToString(0x7f),
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.toStdString());
        // Both ways of writing are tried in turn: textFor() for a fresh choice, then
        // textWithName() on what was read back. Each has to escape quotes, backslashes and control
        // characters so that parse() restores them.
        const auto fresh = LiveTrackAssignment::parse(LiveTrackAssignment::textFor("set-1", track("t", name)));
        ASSERT_TRUE(fresh.has_value());
        EXPECT_EQ(fresh->name, name);

        const auto renamed = LiveTrackAssignment::parse(fresh->textWithName(name + "2"));
        ASSERT_TRUE(renamed.has_value());
        EXPECT_EQ(renamed->name, name + "2");
    }
}

} // namespace kestrova::tamberlin::test::live_track_assignment_test
