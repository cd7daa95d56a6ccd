/*
 * Checks how a project text becomes timing caches, one for each of the three parts with sixteen
 * patterns each, and how a cache is stored as JSON and read back. Most tests take the fixture's
 * members, change one, write the text and read it, so that a single fault decides the outcome.
 * Refusals are compared by their exact message, and "(no error)" stands for a successful read. The
 * last test covers the step before this, from a file's bytes to a text.
 */
#include "transfer/bsp/BspProject.h"

#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <tuple>

namespace kestrova::tamberlin::test::bsp_project_test
{
namespace
{

// One message covers every text that is no such project, whether the reader, the byte check or the
// file reader finds out, so all three must keep the same wording.
constexpr const char* notAProject =
    "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device";

// The length is passed on so that the whole text is converted. The name and the empty output play
// no part in the refusals tested here.
std::string readError(const std::string& text)
{
    return errorOf([&] { (void)readBspProject(juce::String::fromUTF8(text.data(), (int)text.size()), "p", ""); });
}

BspTimingCaches read(const std::string& text, const juce::String& output = "BSP out")
{
    return readBspProject(juce::String::fromUTF8(text.data(), (int)text.size()), "song.beatsteppro", output);
}

std::string fieldError(const std::string& key)
{
    return "Missing or invalid BSP field " + key + ". Export the complete project; existing metadata is unchanged.";
}

TEST(BspMccNormaliser, DropsOnlyCommasBeforeClosers)
{
    // Only the comma goes; the blanks after it stay. An escaped quote does not end a string, but a
    // quote after an escaped backslash does, so the comma behind it is dropped. A form feed is no
    // JSON blank, so the comma before it remains, as does one with no closer after it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[1, 2, 3,]", "[1, 2, 3]"},
        {"{\"a\": 1,}", "{\"a\": 1}"},
        {"{\"a\": 1,\n    }", "{\"a\": 1\n    }"},
        {"{\"a\": [1,\r\n\t],}", "{\"a\": [1\r\n\t]}"},
        {"{\"a\": \"x,}\"}", "{\"a\": \"x,}\"}"},
        {"{\"a\": \"q\\\",]\",}", "{\"a\": \"q\\\",]\"}"},
        {"{\"a\": \"back\\\\\",}", "{\"a\": \"back\\\\\"}"},
        {"{\"a\": 1,\f}", "{\"a\": 1,\f}"},
        {"[1,", "[1,"},
        {"{\"a\": 1, \"b\": 2}", "{\"a\": 1, \"b\": 2}"},
        {"{\"\xC3\xA9\": \"\xE2\x9C\x93\",}", "{\"\xC3\xA9\": \"\xE2\x9C\x93\"}"},
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ(normaliseMccJSON(std::string_view(in)), out) << in;

    EXPECT_EQ(normaliseMccJSON(juce::String::fromUTF8("{\"\xC3\xA9\": [1,],}")),
              juce::String::fromUTF8("{\"\xC3\xA9\": [1]}"));
}

TEST(BspProjectReader, WholeProjectTiming)
{
    const auto members = fullBspMembers();
    const auto text = mccText(members);
    // Taken before the read, so the import time cannot lie earlier. The check below still allows a
    // second for rounding in the written form.
    const auto before = juce::Time::getCurrentTime();
    const auto caches = read(text);

    // The hash covers the text exactly as it was given, with MCC's trailing commas, and not a
    // tidied form of it.
    const auto hash = juce::SHA256(text.data(), text.size()).toHexString();
    ASSERT_EQ(hash.length(), 64);

    for (int part = 0; part < 3; ++part)
    {
        const auto& cache = caches[(size_t)part];
        // Parts 0, 1 and 2 use the key blocks 16, 21 and 26.
        const int block = part == 0 ? 16 : part == 1 ? 21 : 26;
        EXPECT_TRUE(cache.loaded);
        EXPECT_EQ(cache.sourceName, "song.beatsteppro");
        EXPECT_EQ(cache.sourceOutput, "BSP out");
        EXPECT_EQ(cache.sourceHash, hash);
        const auto at = juce::Time::fromISO8601(cache.importedAt);
        EXPECT_GE(at.toMilliseconds(), before.toMilliseconds() - 1000) << cache.importedAt;
        // The stored form must have the date and time joined by T and carry a fraction of a
        // second.
        EXPECT_TRUE(cache.importedAt.containsChar('T') && cache.importedAt.containsChar('.')) << cache.importedAt;

        for (int n = 1; n <= 16; ++n)
        {
            // Keys count patterns from 1 and the cache from 0, so 16_99_1 fills the first entry.
            const auto& timing = cache.patterns[(size_t)n - 1];
            const auto value = [&](int param) {
                return std::stoi(bspMember(members, bspFixtureKey({block, param, n})));
            };
            EXPECT_EQ(timing.steps, value(99));
            EXPECT_EQ(timing.division, value(98));
            EXPECT_EQ(timing.triplet, value(101));
            EXPECT_EQ(timing.direction, value(97));
            // Only the drum part has a polyrhythm field and track lengths. The SEQ parts keep
            // zeros there.
            EXPECT_EQ(timing.polyrhythm, part == 2 ? value(80) : 0);

            for (int t = 1; t <= 16; ++t)
                EXPECT_EQ(timing.trackSteps[(size_t)t - 1],
                          part == 2 ? std::stoi(bspMember(members, bspFixtureKey({26, 99, n, t}))) : 0);
        }
    }
}

TEST(BspProjectReader, SizeLimitIsEightMebibytesOfText)
{
    auto text = oneLineText(fullBspMembers());
    // The padding below is a subtraction of unsigned sizes, which would wrap if the fixture were
    // already over the limit.
    ASSERT_LT(text.size(), BspProjectText::maximumBytes);
    // The blanks go in before the last character, inside the object, so the text stays valid JSON
    // and its size is the only thing under test.
    text.insert(text.size() - 1, BspProjectText::maximumBytes - text.size(), ' ');
    ASSERT_EQ(text.size(), 8388608u);
    EXPECT_EQ(readError(text), "(no error)");

    // The limit itself is accepted; one byte more, 8388609, is refused.
    text.push_back(' ');
    EXPECT_EQ(readError(text), "BSP project exceeds 8 MiB");
}

// A wrong device, bad JSON and numbers the framework would alter all end in the same refusal. The
// three byte strings at the end are ill-formed UTF-8 in different ways: a lead byte without its
// continuation, an encoded surrogate and an overlong slash.
TEST(BspProjectReader, RefusesWhatIsNotABeatStepProProject)
{
    auto members = fullBspMembers();
    // The argument is the JSON text of the value, so a string brings its own quotes and a bare 1
    // is a number.
    const auto withDevice = [&](const std::string& device)
    {
        auto copy = members;
        setBspMember(copy, "device", device);
        return mccText(copy);
    };
    auto withoutDevice = members;
    removeBspMember(withoutDevice, "device");
    auto deep = members;
    setBspMember(deep, "mccLayout", std::string(30, '[') + std::string(30, ']'));
    auto wrapping = members;
    // This is 2 to the power of 64 plus 1, which would wrap to 1 in 64 bits. The timing does not
    // use the field, yet the whole text is refused.
    setBspMember(wrapping, "projectName", "18446744073709551617");
    auto hugeExponent = members;
    // The largest double is about 1.8e308, so this value would become infinite.
    setBspMember(hugeExponent, "projectName", "1e400");

    const std::vector<std::pair<const char*, std::string>> cases{
        {"another device", withDevice("\"KeyStep\"")},
        {"another case", withDevice("\"beatsteppro\"")},
        {"a trailing space", withDevice("\"BeatStepPro \"")},
        {"not a string", withDevice("1")},
        {"a settings export without a device", mccText(withoutDevice)},
        {"an array", "[{\"device\": \"BeatStepPro\"}]"},
        {"not JSON", "{\"device\": \"BeatStepPro\" \"16_99_1\": 4}"},
        {"an unterminated object", "{\"device\": \"BeatStepPro\""},
        {"a duplicate member", "{\"device\": \"BeatStepPro\", \"device\": \"BeatStepPro\"}"},
        {"deeper than the scanner allows", mccText(deep)},
        {"an integer the framework would wrap", mccText(wrapping)},
        {"an exponent the framework would overflow", mccText(hugeExponent)},
        {"empty", ""},
    };

    for (const auto& [name, text] : cases)
        EXPECT_EQ(readError(text), notAProject) << name;

    // Bytes are checked before any framework string sees them.
    for (const auto* bytes : {"{\"device\": \"BeatStepPro\", \"n\": \"\xC3\x28\"}",
                              "{\"device\": \"BeatStepPro\", \"n\": \"\xED\xA0\x80\"}",
                              "{\"device\": \"BeatStepPro\", \"n\": \"\xC0\xAF\"}"})
        EXPECT_EQ(errorOf([&] { (void)BspProjectText::read(bytes); }), notAProject) << bytes;
}

TEST(BspProjectReader, FieldErrorsNameTheKey)
{
    struct Case
    {
        const char* key;
        const char* value; // nullptr removes the member
    };
    // A value must be a plain integer literal within its range. 1e1 equals 10, a fitting track
    // length, and is still refused for its spelling; 2147483648 is one more than a 32-bit int can
    // hold.
    const std::vector<Case> cases{
        {"21_98_7", nullptr}, {"16_99_3", "65"},    {"16_99_4", "0"},    {"26_97_2", "3"},
        {"26_80_9", "2"},     {"26_99_16_16", "0"}, {"21_101_1", "1.0"}, {"16_98_5", "\"2\""},
        {"26_99_1_1", "1e1"}, {"21_99_2", "null"},  {"16_97_16", "-1"},  {"26_98_1", "2147483648"},
    };

    for (const auto& c : cases)
    {
        auto members = fullBspMembers();

        if (c.value == nullptr)
            removeBspMember(members, c.key);
        else
            setBspMember(members, c.key, c.value);

        // The message must name the key that was changed, which shows that no other field of the
        // fixture is at fault.
        EXPECT_EQ(readError(mccText(members)), fieldError(c.key)) << c.key << " = " << (c.value ? c.value : "absent");
    }
}

TEST(BspProjectReader, ScopedSnapshotReadsOnlyListedPatterns)
{
    // Part 2 and pattern 4 count from 0, so the snapshot holds drum pattern 5 and its keys read
    // 26_99_5 and so on.
    auto members = bspPatternSnapshot(2, 4);
    const auto caches = read(oneLineText(members));

    EXPECT_FALSE(caches[0].loaded);
    EXPECT_FALSE(caches[1].loaded);
    EXPECT_TRUE(caches[2].loaded);
    EXPECT_EQ(caches[0].patterns[4].steps, 0);

    // A length read from a project is at least 1, so zero steps mark a pattern that was not read.
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(caches[2].patterns[(size_t)p].steps != 0, p == 4) << p;

    EXPECT_EQ(caches[2].patterns[4].steps, std::stoi(bspMember(members, "26_99_5")));
    EXPECT_EQ(caches[2].patterns[4].trackSteps[15], std::stoi(bspMember(members, "26_99_5_16")));

    // A null list is no list; a listed pattern must be complete.
    setBspMember(members, "kestrovaBspSeq1Slots", "null");
    EXPECT_FALSE(read(oneLineText(members))[0].loaded);
    // The list now promises pattern 2 of the first SEQ part, which this drum snapshot lacks. Its
    // length is the first field reported as missing.
    setBspMember(members, "kestrovaBspSeq1Slots", "[2]");
    EXPECT_EQ(readError(oneLineText(members)), fieldError("16_99_2"));
}

TEST(BspProjectReader, SlotListErrors)
{
    // The list as a whole is checked first: it must be an array of 1 to 16 entries. The list of 17
    // ends in a duplicate, yet it is the count that is reported. Then each entry must be an
    // integer literal from 1 to 16 that has not appeared before.
    const std::vector<std::pair<std::string, const char*>> cases{
        {"[3, 3]", "Invalid scoped BSP slot"},
        {"[0]", "Invalid scoped BSP slot"},
        {"[17]", "Invalid scoped BSP slot"},
        {"[5.0]", "Invalid scoped BSP slot"},
        {"[\"5\"]", "Invalid scoped BSP slot"},
        {"[]", "Invalid scoped BSP snapshot"},
        {"[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16]", "Invalid scoped BSP snapshot"},
        {"5", "Invalid scoped BSP snapshot"},
        {"{\"a\": 5}", "Invalid scoped BSP snapshot"},
    };

    for (const auto& [list, message] : cases)
    {
        auto members = bspPatternSnapshot(2, 4);
        setBspMember(members, "kestrovaBspDrumSlots", list);
        EXPECT_EQ(readError(oneLineText(members)), message) << list;
    }

    // A slot list is honoured only beside a marker that is the integer 1. A missing marker,
    // another number, a quoted 1 and true are all refused.
    for (const auto* project : {"", "2", "\"1\"", "true"})
    {
        auto members = bspPatternSnapshot(2, 4);
        if (*project == 0)
            removeBspMember(members, "kestrovaBspProject");
        else
            setBspMember(members, "kestrovaBspProject", project);
        EXPECT_EQ(readError(oneLineText(members)), "Invalid scoped BSP snapshot") << project;
    }

    // A trailing comma inside the list is MCC's and is accepted.
    auto members = bspPatternSnapshot(2, 4);
    setBspMember(members, "kestrovaBspDrumSlots", "[5,\n]");
    EXPECT_EQ(readError(mccText(members)), "(no error)");
}

BspTimingCache sampleCache()
{
    BspTimingCache cache;
    cache.sourceName = "song.beatsteppro";
    // Two characters repeated 32 times give the 64 hex digits that parse demands.
    cache.sourceHash = juce::String::repeatedString("ab", 32);
    cache.sourceOutput = "BSP out";
    cache.importedAt = "2026-03-01T10:00:00.000+01:00";
    // The values stand for steps, division, triplet, direction, polyrhythm and track lengths. This
    // pattern has no polyrhythm, so its track lengths may stay zero.
    cache.patterns[0] = {16, 2, 0, 1, 0, {}};
    // With the polyrhythm on, each of the 16 tracks needs a length. They all differ, so a mix-up
    // of their order would show.
    cache.patterns[3] = {64, 3, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64}};
    cache.loaded = true;
    return cache;
}

TEST(BspTimingCacheJson, RoundTripsWithNullForUnknownPatterns)
{
    const auto cache = sampleCache();
    const auto json = cache.json();
    const auto text = juce::JSON::toString(json, true);

    // The members are written in a fixed order, starting with the version.
    EXPECT_TRUE(text.startsWith("{\"version\": 1, \"sourceName\": \"song.beatsteppro\", \"sourceHash\": ")) << text;
    const auto* patterns = json["patterns"].getArray();
    ASSERT_NE(patterns, nullptr);
    ASSERT_EQ(patterns->size(), 16);
    // A pattern with zero steps is written as null, which keeps the list at 16 entries and each
    // pattern at its own index.
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(patterns->getReference(p).isVoid(), p != 0 && p != 3) << p;

    EXPECT_EQ(juce::JSON::toString(patterns->getReference(3), true),
              "{\"steps\": 64, \"division\": 3, \"triplet\": 1, \"direction\": 2, \"polyrhythm\": 1, \"trackSteps\": "
              "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64]}");

    // The cache goes through text and not just through the var, so the values have the types a
    // JSON reader gives them.
    EXPECT_EQ(BspTimingCache::parse(juce::JSON::parse(text)), cache);
}

TEST(BspTimingCacheJson, ParseRefusals)
{
    const auto base = sampleCache().json();
    const auto with = [&](const char* member, const juce::var& value)
    {
        // Copying the var would share the same underlying object, and setting a member would then
        // change the base for later cases. Writing and parsing it makes a separate one.
        auto copy = juce::JSON::parse(juce::JSON::toString(base, true));
        copy.getDynamicObject()->setProperty(member, value);
        return copy;
    };
    const auto withPattern = [&](const juce::var& pattern)
    {
        juce::Array<juce::var> list;
        // The other 15 entries are null, which parse accepts as unknown, so only the pattern at
        // index 1 can cause a refusal.
        for (int p = 0; p < 16; ++p)
            list.add(p == 1 ? pattern : juce::var());
        return with("patterns", list);
    };
    const auto pattern = [](const char* text) { return juce::JSON::parse(text); };
    // The last track has length 0, which is allowed without a polyrhythm and refused with one.
    constexpr auto tracks = "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0]";
    const auto drum = [&](int poly)
    {
        return pattern(("{\"steps\": 16, \"division\": 2, \"triplet\": 0, \"direction\": 0, \"polyrhythm\": " +
                        std::to_string(poly) + ", \"trackSteps\": " + tracks + "}")
                           .c_str());
    };

    // Capital hex digits are accepted and kept as they are, not turned into small ones.
    EXPECT_EQ(BspTimingCache::parse(with("sourceHash", juce::String::repeatedString("AB", 32))).sourceHash,
              juce::String::repeatedString("AB", 32));
    EXPECT_EQ(BspTimingCache::parse(withPattern(drum(0))).patterns[1].trackSteps[15], 0);

    // These entries are all null and valid one by one; only their number is wrong.
    juce::Array<juce::var> fifteen;
    fifteen.resize(15);

    // The messages tell which check failed: the header members, the pattern list, a pattern's own
    // numbers, its list of track lengths, or a zero track under a polyrhythm. A version of 1.0 is
    // a double and does not pass for the integer 1.
    const std::vector<std::tuple<const char*, juce::var, const char*>> cases{
        {"a hash of 63 digits", with("sourceHash", juce::String::repeatedString("a", 63)),
         "Invalid BSP timing cache provenance"},
        {"a hash with a non-digit", with("sourceHash", juce::String::repeatedString("g", 64)),
         "Invalid BSP timing cache provenance"},
        {"an empty source name", with("sourceName", ""), "Invalid BSP timing cache provenance"},
        {"version 2", with("version", 2), "Invalid BSP timing cache provenance"},
        {"a version of 1.0", with("version", 1.0), "Invalid BSP timing cache provenance"},
        {"no output", with("sourceOutput", juce::var()), "Invalid BSP timing cache provenance"},
        {"no import time", with("importedAt", 5), "Invalid BSP timing cache provenance"},
        {"15 patterns", with("patterns", fifteen), "Missing BSP pattern lengths"},
        {"no pattern list", with("patterns", "x"), "Missing BSP pattern lengths"},
        {"65 steps",
         withPattern(pattern("{\"steps\": 65, \"division\": 0, \"triplet\": 0, \"direction\": 0, "
                             "\"polyrhythm\": 0, \"trackSteps\": []}")),
         "Invalid BSP timing cache"},
        {"a fractional division",
         withPattern(pattern("{\"steps\": 4, \"division\": 1.5, \"triplet\": 0, "
                             "\"direction\": 0, \"polyrhythm\": 0, \"trackSteps\": []}")),
         "Invalid BSP timing cache"},
        {"a pattern that is a number", withPattern(7), "Invalid BSP timing cache"},
        {"15 track lengths",
         withPattern(pattern("{\"steps\": 4, \"division\": 1, \"triplet\": 0, \"direction\": 0, "
                             "\"polyrhythm\": 0, \"trackSteps\": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "
                             "1, 1, 1, 1, 1]}")),
         "Invalid BSP track-length cache"},
        {"a polyrhythm with a zero track", withPattern(drum(1)), "Invalid BSP drum length"},
    };

    for (const auto& [name, value, message] : cases)
        EXPECT_EQ(errorOf([&value = value] { (void)BspTimingCache::parse(value); }), message) << name;
}

TEST(BspMccProjectFile, ReadsUtf8TextUpToEightMebibytes)
{
    // The call gives an unused name only; the next line makes the folder.
    const auto folder = juce::File::createTempFile("bsp-files");
    ASSERT_TRUE(folder.createDirectory());
    const auto text = mccText(fullBspMembers());

    const auto good = folder.getChildFile("good.beatsteppro");
    ASSERT_TRUE(good.replaceWithData(text.data(), text.size()));
    // Compared whole: a report of how two texts of a whole project differ would not fit in memory.
    EXPECT_TRUE(readMccProjectFile(good).toStdString() == text);

    const auto large = folder.getChildFile("large.beatsteppro");
    // One byte over the limit and blanks only. The message is about the size, so the size is
    // checked before the content.
    const std::string padding(BspProjectText::maximumBytes + 1, ' ');
    ASSERT_TRUE(large.replaceWithData(padding.data(), padding.size()));
    EXPECT_EQ(errorOf([&] { (void)readMccProjectFile(large); }), "Project exceeds 8 MiB");

    // A byte-order mark is no part of the text; a UTF-16 text is no UTF-8 text.
    const auto marked = folder.getChildFile("marked.beatsteppro");
    const auto withMark = "\xEF\xBB\xBF" + text;
    ASSERT_TRUE(marked.replaceWithData(withMark.data(), withMark.size()));
    EXPECT_TRUE(readMccProjectFile(marked).toStdString() == text) << "the text without its mark";
    const auto wide = folder.getChildFile("utf16.beatsteppro");
    // The length must be given because the text contains zero bytes. These six bytes are a UTF-16
    // mark and "{}" in little-endian order.
    const std::string utf16("\xFF\xFE{\0}\0", 6);
    ASSERT_TRUE(wide.replaceWithData(utf16.data(), utf16.size()));
    EXPECT_EQ(errorOf([&] { (void)readMccProjectFile(wide); }), notAProject);

    const auto latin = folder.getChildFile("latin1.beatsteppro");
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte character, and
    // the quote after it cannot continue one.
    const std::string bytes = "{\"device\": \"BeatStepPro\", \"name\": \"caf\xE9\"}";
    ASSERT_TRUE(latin.replaceWithData(bytes.data(), bytes.size()));
    EXPECT_EQ(errorOf([&] { (void)readMccProjectFile(latin); }), notAProject);

    const auto withNul = folder.getChildFile("nul.beatsteppro");
    // The 26 counts the 25 characters of the object and the zero byte after it. Without the length
    // the string would end before that byte and the case would test a valid project.
    const std::string nul("{\"device\": \"BeatStepPro\"}\0", 26);
    ASSERT_TRUE(withNul.replaceWithData(nul.data(), nul.size()));
    EXPECT_EQ(errorOf([&] { (void)readMccProjectFile(withNul); }), notAProject);

    // A file that cannot be read has a message of its own, apart from one whose content is
    // refused.
    EXPECT_EQ(errorOf([&] { (void)readMccProjectFile(folder.getChildFile("missing.beatsteppro")); }),
              "Cannot read the MCC project file.");

    folder.deleteRecursively();
}

} // namespace
} // namespace kestrova::tamberlin::test::bsp_project_test
