/*
 * Checks that presets survive writing and reading, that a refused preset gives the exact message
 * expected, and that default notes follow the instrument profile. Most cases take one valid
 * preset, change or remove a few members and hand it to Configuration::parse; cases about the
 * file's text go through parseText, which also refuses malformed or oversized text. Custom
 * profiles stay published for the life of the process and are shared between the tests, so they
 * are found by key and their indices are never written down as numbers.
 */
#include "instruments/Configuration.h"

#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "tests/support/BrokenUtf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace configuration_test
{
using namespace kestrova::tamberlin;
namespace test = kestrova::tamberlin::test;

namespace
{
// The messages are compared whole, so a change of wording in Configuration has to be repeated
// here. This one covers several rules: length and range limits, routing, and delayed start.
constexpr const char* outOfRange = "Configuration values are out of range or delayed Start lacks Direct MIDI.";
constexpr const char* unsupported = "Not a supported Quillmarch configuration.";
constexpr const char* badText = "Configuration has a missing or invalid text field.";
constexpr const char* badNumber = "Configuration has an invalid numeric field.";
constexpr const char* badStartLead = "Configuration has invalid start/lead settings.";
constexpr const char* unknownProfile = "Unknown instrument profile.";

// Expected for profile index 0, and also for the indices 12 and -3, which have no text of their
// own in these tests.
constexpr const char* rytmNotes = "External Rytm, Overbridge and Live settings must be changed manually.";
// Expected for profile index 8 and for a custom profile that has transport only.
constexpr const char* sq1Notes =
    "SQ-1: choose SQ-1 CTRL for clock and Start/Stop; set notes and step resolution on the hardware.\n"
    "Live SQ-1 CTRL output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
    "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";

// A custom profile for the tests that need one; found again by key when the process has it.
int customProfile(const std::string& key, int runNote, bool transportOnly, int slots)
{
    // Tests may run in any order or alone, and each asks for the profile it needs; the lookup
    // keeps a second request from publishing the same key again.
    if (const int existing = profileIndex(key); existing >= 0)
        return existing;
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = key;
    entry->name = "Custom " + key;
    entry->transportOnly = transportOnly;
    entry->profile.runNote = runNote;
    // Run note 36 gives stop note 37. A run note of -1 keeps the stop note at -1 too; simply
    // adding one would give 0, which is a real MIDI note.
    entry->profile.stopNote = runNote < 0 ? -1 : runNote + 1;
    entry->profile.patternCount = slots;
    // The entry is handed over for good; the index returned is what a Configuration stores as its
    // profileIndex.
    return publishCustomProfile(std::move(entry));
}

// Plays notes 36 and 37 for run and stop. The tests expect it to be accepted on the DAW, even with
// delayed start, and refused on Direct MIDI.
int notePulseProfile()
{
    return customProfile("my.rig.mono@3", 36, false, 8);
}

// The counterpart of the note-pulse profile: no notes and transport only, accepted on Direct MIDI
// and refused on the DAW.
int clockOnlyProfile()
{
    return customProfile("my.rig.clock@1", -1, true, 0);
}

// Has no notes but is not transport only either, so it shows that the two properties are told
// apart: its default notes are the general custom text, not those of the clock-only profile.
int clockGroupProfile()
{
    return customProfile("my.rig.drums@2/kick", -1, false, 16);
}

juce::var jsonValue(const std::string& literal)
{
    // The framework's parser takes an object or array at the top level, so a bare literal is
    // wrapped and unwrapped: 3.0 is read as [3.0] and its first element, a double, is returned.
    return juce::JSON::parse(juce::String("[") + literal + "]")[0];
}

// A valid version 3 preset for the Analog Rytm on Direct MIDI, with members changed or removed
// (a missing literal removes the member).
using Change = std::pair<const char*, std::optional<std::string>>;

// The base preset has delayed start on and Direct MIDI routing, so a case that changes the routing
// alone also tests delayed start on the DAW. It is parsed afresh on each call, so changes do not
// carry over between cases.
juce::var preset(const std::vector<Change>& changes)
{
    auto json = juce::JSON::parse(R"({"format": "QuillmarchConfiguration", "version": 3, "instrument": "rytm",
        "name": "Rytm live set", "routing": "direct", "output": "out-1", "nativeInput": "in-2",
        "nativeOutput": "out-2", "channel": 10, "lead": 1.5, "device": 3, "delayedStart": true,
        "notes": "Kit 4"})");
    // Points into the object that json holds, so the edits below change the preset returned.
    auto* object = json.getDynamicObject();
    for (const auto& [member, literal] : changes)
    {
        // A literal "null" keeps the member with a null value, while an empty optional takes the
        // member away; both kinds appear in the cases.
        if (literal)
            object->setProperty(member, jsonValue(*literal));
        else
            object->removeProperty(member);
    }
    return json;
}

// Folds both outcomes into one string, so a table can list "accepted" beside the messages. An
// exception not derived from std::runtime_error escapes and fails the test.
std::string refusal(const juce::var& json)
{
    try
    {
        Configuration::parse(json);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

// Turns text into a JSON literal with its quotes and escapes, ready for a Change; a line break in
// the text becomes \n inside the literal.
std::string quoted(const juce::String& text)
{
    return juce::JSON::toString(text).toStdString();
}
} // namespace

TEST(Configuration, PresetsRoundTrip)
{
    // Holds a character beyond 16 bits and a control character, the two kinds the text pass below
    // leaves out.
    const juce::String emoji = juce::String::fromUTF8("Drums \xf0\x9f\xa5\x81 and bell \a");
    std::vector<Configuration> presets;
    // The values run: name, output, native input, native output, notes, direct, delayed start,
    // channel, device, profile index, lead. Here that is Direct MIDI with delayed start, channel
    // 10, device 3, profile 0 and lead 1.5.
    presets.push_back({"Rytm live set", "out-1", "in-2", "out-2", "Kit 4", true, true, 10, 3, 0, 1.5});
    presets.push_back({"TB on the DAW", "", "", "", Configuration::defaultNotes(1), false, false, 1, 0, 1, 0.0});
    // Channel 16, device 15 and lead 8.0 are each the highest value accepted.
    presets.push_back({"SQ", "sq-ctrl", "", "", "", true, false, 16, 15, 8, 8.0});
    presets.push_back({"Drum row", "bsp", "bsp-in", "bsp-out", "Row\nnotes", true, true, 3, 0, 11, 2.0});
    // The longest name and notes accepted, 80 and 1000 characters.
    presets.push_back({juce::String::repeatedString("n", 80), "", "", "", juce::String::repeatedString("x", 1000),
                       false, false, 2, 7, 5, 0.25});
    // The lead of 1/3 has no exact short decimal form. Because of its notes, this preset is
    // compared through the JSON object alone and not through text.
    presets.push_back({juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x80\x94 set"), "o", "i", "o2", emoji, true, false, 4, 1,
                       0, 1.0 / 3.0});
    // The last three use custom profiles. Their indices come from the helpers, which publish the
    // profile first if needed.
    presets.push_back({"Mono synth", "", "", "", "", false, true, 5, 0, notePulseProfile(), 1.0});
    presets.push_back({"Clock only", "clock", "", "", "", true, true, 6, 0, clockOnlyProfile(), 0.5});
    presets.push_back({"Kick part", "hw", "", "", "", true, true, 7, 0, clockGroupProfile(), 4.0});

    // The order in which members are written is part of what is checked, not just their presence.
    const std::vector<juce::String> order{"format", "version",      "instrument",   "name",    "routing",
                                          "output", "nativeInput",  "nativeOutput", "channel", "lead",
                                          "device", "delayedStart", "notes"};
    for (const auto& original : presets)
    {
        SCOPED_TRACE(original.name.toStdString());
        const auto json = original.toJSON();
        const auto& properties = json.getDynamicObject()->getProperties();
        // Stops the test on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(properties.size(), static_cast<int>(order.size()));
        for (int i = 0; i < properties.size(); ++i)
            EXPECT_EQ(properties.getName(i).toString(), order[static_cast<size_t>(i)]);
        // The instrument is stored by key, as the index of a custom profile depends on the order
        // of publishing.
        EXPECT_EQ(json["instrument"].toString().toStdString(), std::string(profileAt(original.profileIndex).key));
        // Reading refuses 3.0 as a version and 10.0 as a channel, so a number written as a double
        // would make a preset that cannot be loaded again.
        EXPECT_TRUE(json["version"].isInt());
        EXPECT_TRUE(json["channel"].isInt());
        EXPECT_TRUE(json["device"].isInt());

        // Compares the whole value, so a field lost in either direction shows up here.
        EXPECT_EQ(Configuration::parse(json), original);
        if (!original.notes.containsChar('\a') && !original.notes.containsChar(U'\U0001F941'))
        {
            // The preset file holds the JSON text.
            const auto text = juce::JSON::toString(json, true);
            EXPECT_EQ(Configuration::parse(juce::JSON::parse(text)), original) << text;
        }
    }
}

TEST(Configuration, RefusalsAndLimits)
{
    // Each case changes the valid base preset; what names it in the failure output, and expected
    // is a message or "accepted".
    struct Case
    {
        const char* what;
        std::vector<Change> changes;
        const char* expected;
    };
    const int notePulse = notePulseProfile();
    const int clockOnly = clockOnlyProfile();
    // The keys below are looked up by these indices, so the test stops here if a custom profile
    // did not get an index in the custom range.
    ASSERT_GE(notePulse, firstCustomProfileIndex);
    ASSERT_GE(clockOnly, firstCustomProfileIndex);
    const auto key = [](int index) { return quoted(juce::String(std::string(profileAt(index).key))); };

    // The order of checks matters when two things are wrong: a bad version beats a bad name, and a
    // bad text beats a bad number. A wrong type and a value out of range have different messages,
    // so channel 10.0 is an invalid number but 17 is out of range. The large numbers catch a cut
    // to 32 bits: 4294967299 would become version 3 and 4294967297 channel 1. Case "tb303 on
    // Direct MIDI" turns delayed start off so that the routing alone causes the refusal. Versions
    // 1 and 2 need no instrument.
    const std::vector<Case> cases{
        {"the base preset", {}, "accepted"},
        {"format missing", {{"format", std::nullopt}}, unsupported},
        {"format in other case", {{"format", R"("quillmarchconfiguration")"}}, unsupported},
        {"version 3.0", {{"version", "3.0"}}, unsupported},
        {"version 4", {{"version", "4"}}, unsupported},
        {"version 0", {{"version", "0"}}, unsupported},
        {"version as text", {{"version", R"("3")"}}, unsupported},
        {"version missing", {{"version", std::nullopt}}, unsupported},
        {"version 2^32 + 3", {{"version", "4294967299"}}, unsupported},
        {"first failure wins", {{"version", "4"}, {"name", "1"}}, unsupported},
        {"name missing", {{"name", std::nullopt}}, badText},
        {"notes a number", {{"notes", "5"}}, badText},
        {"output null", {{"output", "null"}}, badText},
        {"routing an array", {{"routing", R"(["direct"])"}}, badText},
        {"text before number", {{"nativeInput", "1"}, {"channel", R"("1")"}}, badText},
        {"channel as text", {{"channel", R"("10")"}}, badNumber},
        {"channel 10.0", {{"channel", "10.0"}}, badNumber},
        {"device missing", {{"device", std::nullopt}}, badNumber},
        {"delayedStart 1", {{"delayedStart", "1"}}, badStartLead},
        {"lead as text", {{"lead", R"("1")"}}, badStartLead},
        {"lead missing", {{"lead", std::nullopt}}, badStartLead},
        {"instrument missing", {{"instrument", std::nullopt}}, unknownProfile},
        {"instrument unresolved", {{"instrument", R"("unavailable-json")"}}, unknownProfile},
        {"instrument in capitals", {{"instrument", R"("RYTM")"}}, unknownProfile},
        {"instrument a number", {{"instrument", "0"}}, unknownProfile},
        {"definition not loaded", {{"instrument", R"("my.rig.other@1")"}}, unknownProfile},
        {"routing other", {{"routing", R"("Direct")"}}, outOfRange},
        {"name of spaces", {{"name", R"("   ")"}}, outOfRange},
        {"name of blanks", {{"name", R"(" \t\n")"}}, outOfRange},
        {"name of 80", {{"name", quoted(juce::String::repeatedString("a", 80))}}, "accepted"},
        {"name of 81", {{"name", quoted(juce::String::repeatedString("a", 81))}}, outOfRange},
        {"name of 80 non-ASCII",
         {{"name", quoted(juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 80))}},
         "accepted"},
        {"notes of 1000", {{"notes", quoted(juce::String::repeatedString("a", 1000))}}, "accepted"},
        {"notes of 1001", {{"notes", quoted(juce::String::repeatedString("a", 1001))}}, outOfRange},
        {"channel 16", {{"channel", "16"}}, "accepted"},
        {"channel 17", {{"channel", "17"}}, outOfRange},
        {"channel 0", {{"channel", "0"}}, outOfRange},
        {"channel 2^32 + 1", {{"channel", "4294967297"}}, outOfRange},
        {"device 15", {{"device", "15"}}, "accepted"},
        {"device -1", {{"device", "-1"}}, outOfRange},
        {"device 16", {{"device", "16"}}, outOfRange},
        {"lead 8", {{"lead", "8.0"}}, "accepted"},
        {"lead 8.5", {{"lead", "8.5"}}, outOfRange},
        {"lead integer 2", {{"lead", "2"}}, "accepted"},
        {"lead 0", {{"lead", "0"}}, "accepted"},
        {"lead below 0", {{"lead", "-0.25"}}, outOfRange},
        {"tb303 on Direct MIDI", {{"instrument", R"("tb303")"}, {"delayedStart", "false"}}, outOfRange},
        {"tb303 on the DAW", {{"instrument", R"("tb303")"}, {"routing", R"("live")"}}, "accepted"},
        {"bsp-drum on the DAW", {{"instrument", R"("bsp-drum")"}, {"routing", R"("live")"}}, outOfRange},
        {"bsp-drum on Direct MIDI", {{"instrument", R"("bsp-drum")"}}, "accepted"},
        {"sq1 on the DAW", {{"instrument", R"("sq1")"}, {"routing", R"("live")"}}, outOfRange},
        {"Rytm delayed on the DAW", {{"routing", R"("live")"}}, outOfRange},
        {"Rytm not delayed on the DAW", {{"routing", R"("live")"}, {"delayedStart", "false"}}, "accepted"},
        {"v2 delayed on the DAW",
         {{"version", "2"}, {"instrument", std::nullopt}, {"routing", R"("live")"}},
         outOfRange},
        {"v2 delayed on Direct MIDI", {{"version", "2"}, {"instrument", std::nullopt}}, "accepted"},
        {"v1 ignores an instrument", {{"version", "1"}, {"instrument", R"("tb303")"}}, "accepted"},
        {"custom note-pulse on Direct MIDI", {{"instrument", key(notePulse)}}, outOfRange},
        {"custom note-pulse on the DAW", {{"instrument", key(notePulse)}, {"routing", R"("live")"}}, "accepted"},
        {"custom clock only on the DAW", {{"instrument", key(clockOnly)}, {"routing", R"("live")"}}, outOfRange},
        {"custom clock only on Direct MIDI", {{"instrument", key(clockOnly)}}, "accepted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(preset(c.changes)), c.expected) << c.what;

    // A value that is no object has no format member to find, so it must end in the same refusal
    // rather than a crash; an array and a plain number are included.
    for (const auto& notAnObject : {juce::var(), juce::var("text"), jsonValue("[1, 2]"), juce::var(3)})
        EXPECT_EQ(refusal(notAnObject), unsupported);
    // An object without members fails at the first check, with the same message.
    EXPECT_EQ(refusal(juce::JSON::parse("{}")), unsupported);
}

TEST(Configuration, ReadsValuesOfEachVersion)
{
    // Delayed start stays on here although the routing is the DAW. That is refused for "rytm" but
    // allowed for "tr909".
    const auto v3 = Configuration::parse(preset({{"instrument", R"("tr909")"}, {"routing", R"("live")"}}));
    // Built-in profiles have fixed indices, which is why this one can be written as a number.
    EXPECT_EQ(v3.profileIndex, 6);
    EXPECT_FALSE(v3.direct);
    EXPECT_EQ(v3.name, "Rytm live set");
    EXPECT_EQ(v3.output, "out-1");
    EXPECT_EQ(v3.nativeInput, "in-2");
    EXPECT_EQ(v3.nativeOutput, "out-2");
    EXPECT_EQ(v3.channel, 10);
    EXPECT_EQ(v3.device, 3);
    // Exact comparison works because 1.5 has an exact binary form.
    EXPECT_EQ(v3.lead, 1.5);
    EXPECT_TRUE(v3.delayedStart);
    EXPECT_EQ(v3.notes, "Kit 4");

    // Version 1 does not read the instrument, so "tb303" is passed over and the profile is 0. The
    // lead is given as the integer 3 and must arrive as 3.0.
    const auto v1 = Configuration::parse(preset({{"version", "1"}, {"instrument", R"("tb303")"}, {"lead", "3"}}));
    EXPECT_EQ(v1.profileIndex, 0);
    EXPECT_TRUE(v1.direct);
    EXPECT_EQ(v1.lead, 3.0);

    // Publishing has to come before parsing, since a key that is not loaded is refused as an
    // unknown profile.
    const int custom = notePulseProfile();
    const auto customPreset = Configuration::parse(
        preset({{"instrument", R"("my.rig.mono@3")"}, {"routing", R"("live")"}, {"delayedStart", "false"}}));
    EXPECT_EQ(customPreset.profileIndex, custom);
}

TEST(Configuration, EarlierDefaultNotesBecomeTheCurrentDefault)
{
    // Earlier default texts that saved presets may still hold. Parsing replaces them, so they must
    // stay here exactly as they were once written.
    const std::string oldRytm = quoted("External Overbridge/Live settings must be changed manually.");
    const std::string oldSq1 = quoted("SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                      "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                      "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.");
    struct Case
    {
        const char* what;
        std::vector<Change> changes;
        juce::String notes;
    };
    // The replacement follows the preset's instrument, not the text: the first old text in a
    // "tb303" preset becomes the default of profile 1. The old "sq1" text is replaced for that
    // instrument alone and kept elsewhere. The match is exact, so one blank at the end makes it
    // the user's own text.
    const std::vector<Case> cases{
        {"old Rytm text, version 2", {{"version", "2"}, {"notes", oldRytm}}, rytmNotes},
        {"old Rytm text, TB-303",
         {{"instrument", R"("tb303")"}, {"routing", R"("live")"}, {"notes", oldRytm}},
         Configuration::defaultNotes(1)},
        {"old SQ-1 text, SQ-1", {{"instrument", R"("sq1")"}, {"notes", oldSq1}}, sq1Notes},
        {"old SQ-1 text elsewhere is kept", {{"notes", oldSq1}}, jsonValue(oldSq1).toString()},
        {"old Rytm text with a blank is kept",
         {{"notes", quoted("External Overbridge/Live settings must be changed manually. ")}},
         "External Overbridge/Live settings must be changed manually. "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Configuration::parse(preset(c.changes)).notes, c.notes) << c.what;
}

TEST(Configuration, DefaultNotes)
{
    const juce::String bspNotes =
        "BeatStep Pro: use one shared Direct MIDI output and clock for SEQ 1, SEQ 2 and DRUM.\n"
        "Live BSP output: Track OFF, Sync OFF, Remote OFF. Match the three distinct receive channels.\n"
        "Import a matching MCC project for lengths; external settings must be applied manually.";
    const juce::String custom = "Follow the loaded instrument definition and match the receiving MIDI route.";
    // Indices 1, 5 and 7 share a pattern with the instrument's name filled in, and index 1 has an
    // extra line about its keyboard. Indices 9 and 11 share one text. An index without a text,
    // such as 12 or -3, falls back to that of index 0 instead of failing. Custom profiles get the
    // general text unless they are transport only.
    const std::vector<std::pair<int, juce::String>> cases{
        {1, "Roland Cloud TB-303: load the native pattern and set Position Lock to DAW OFF.\n"
            "TB-303 Keyboard: OFF.\n"
            "Live: use a separate receiving instrument track with Monitor In. Apply external settings manually."},
        {5, "Roland Cloud TR-808: load the native pattern and set Position Lock to DAW OFF.\n"
            "Live: use a separate receiving instrument track with Monitor In. Apply external settings manually."},
        {7, "Roland Cloud CR-78: load the native pattern and set Position Lock to DAW OFF.\n"
            "Live: use a separate receiving instrument track with Monitor In. Apply external settings manually."},
        {0, rytmNotes},
        {12, rytmNotes},
        {-3, rytmNotes},
        {8, sq1Notes},
        {9, bspNotes},
        {11, bspNotes},
        {clockOnlyProfile(), sq1Notes},
        {notePulseProfile(), custom},
        {clockGroupProfile(), custom},
    };
    // The index is added to the failure output because several rows expect the same text.
    for (const auto& [index, notes] : cases)
        EXPECT_EQ(Configuration::defaultNotes(index), notes) << index;
}

TEST(Configuration, PresetFileTextsPassTheStrictScannerBeforeTheyAreRead)
{
    // Does for parseText what refusal does for parse, starting from the file's text instead of
    // parsed JSON.
    const auto textRefusal = [](const std::string& text)
    {
        try
        {
            Configuration::parseText(text);
        }
        catch (const std::runtime_error& error)
        {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    const std::string valid = juce::JSON::toString(preset({}), false).toStdString();
    // The cases below are edits of this text, so their refusals prove nothing unless the unedited
    // text is accepted.
    ASSERT_EQ(textRefusal(valid), "accepted");
    const auto read = Configuration::parseText(valid);
    EXPECT_EQ(read.channel, 10);
    EXPECT_EQ(read.nativeOutput, "out-2");

    // The framework's reader would wrap these into range: version 3, channel 1, lead 1.0.
    const auto withMember = [&valid](const std::string& member, const std::string& literal)
    {
        // Works on a copy, so valid stays unchanged for the next case.
        auto text = valid;
        // Finds the start of the value: the member's name plus 4 for two quotes, a colon and a
        // space. For "lead" that is 8 characters past the match.
        const auto at = text.find("\"" + member + "\": ") + member.size() + 4;
        // The value ends at the next comma or brace, which suits the numbers replaced here but not
        // a text holding a comma.
        const auto end = text.find_first_of(",}", at);
        return text.replace(at, end - at, literal);
    };
    struct Case
    {
        std::string text;
        const char* expected;
    };
    // The size limit comes first: 65,536 brackets are refused for their content, 65,537 for their
    // size. Numbers too long or with huge exponents are refused even where the value would be
    // harmless, as with 0e5555555555. Device -18446744073709551613 would wrap to 3. A repeated
    // member, trailing text or a byte order mark is refused too, while trailing blanks are
    // accepted. Channel 17 is well-formed, so it gets the range message from the later check.
    const std::vector<Case> cases{
        {std::string(65536, '['), unsupported},
        {std::string(65537, '['), "Configuration file is too large."},
        {withMember("version", "18446744073709551619"), unsupported},
        {withMember("channel", "18446744073709551617"), unsupported},
        {withMember("device", "-18446744073709551613"), unsupported},
        {withMember("lead", "1e4294967296"), unsupported},
        {withMember("lead", "0e5555555555"), unsupported},
        {withMember("lead", "12345678901234567890.5"), unsupported},
        {valid.substr(0, valid.size() - 1) + ", \"name\": \"Again\"}", unsupported},
        {valid + " x", unsupported},
        {"\xEF\xBB\xBF" + valid, unsupported},
        {"", unsupported},
        {"[]", unsupported},
        {withMember("channel", "17"), outOfRange},
        // Exactly 65,536 bytes is read.
        {valid + std::string(65536 - valid.size(), ' '), "accepted"},
        {valid + std::string(65537 - valid.size(), ' '), "Configuration file is too large."},
    };
    // Shows at most 200 characters of the text, as some cases are over 65,000 bytes long.
    for (const auto& c : cases)
        EXPECT_EQ(textRefusal(c.text), c.expected) << c.text.substr(0, 200);

    // The offset passed below is 4 past this, just after "Rytm", so it lies inside the name's
    // value and not in the JSON structure around it.
    const auto name = valid.find("Rytm live set");
    for (const auto& shape : test::brokenUtf8Shapes())
        for (const auto& placed : test::placeBroken(shape, valid, name + 4))
            EXPECT_EQ(textRefusal(placed.text), unsupported) << placed.where;
}

TEST(Configuration, ALoneSurrogateInATextMemberIsReadAsTheReplacementCharacter)
{
    const auto fffd = juce::String::fromUTF8("\xEF\xBF\xBD");
    const auto emoji = juce::String::fromUTF8("\xF0\x9F\x8E\xB9");
    using Member = juce::String Configuration::*;
    const std::vector<std::tuple<const char*, Member, std::string, juce::String>> cases{
        {"name", &Configuration::name, R"("Kit \ud83c")", "Kit " + fffd},
        {"name", &Configuration::name, R"("\udfb9\ud83c\udfb9\ud83c")", fffd + emoji + fffd},
        {"notes", &Configuration::notes, R"("\ud83c\ud83c")", fffd + fffd},
        {"output", &Configuration::output, R"("port \udfff")", "port " + fffd},
        {"nativeInput", &Configuration::nativeInput, R"("\ud800-in")", fffd + "-in"},
        {"nativeOutput", &Configuration::nativeOutput, R"("\udbff")", fffd},
    };
    for (const auto& [name, member, literal, expected] : cases)
    {
        SCOPED_TRACE(std::string(name) + " " + literal);
        auto text = juce::JSON::toString(preset({}), true).toStdString();
        std::string key = "\"";
        key.append(name).append("\": ");
        // The position of the value's opening quote, since the key searched for ends with the
        // blank after the colon.
        const auto at = text.find(key) + key.size();
        // Replaces the value with both its quotes, up to the next quote; this works because the
        // base preset's texts hold no escaped quotes.
        text.replace(at, text.find('"', at + 1) + 1 - at, literal);
        EXPECT_EQ(Configuration::parseText(text).*member, expected);

        // A preset holding the text as JSON reads it, surrogate pair joined, as a lane applies it.
        juce::var read;
        // The literal is wrapped in an array and taken out again as in jsonValue. A failed read
        // stops the test, as there would be no element to use.
        ASSERT_TRUE(JsonText::parseTrusted(juce::String("[") + literal + "]", read).wasOk());
        auto held = Configuration::parse(preset({}));
        // Set directly on the field, after parsing, so the value has not been through
        // Configuration's reading yet; writing it out and parsing it again must still give the
        // replacement character.
        held.*member = read[0].toString();
        EXPECT_EQ(Configuration::parse(held.toJSON()).*member, expected);
    }
}

} // namespace configuration_test
