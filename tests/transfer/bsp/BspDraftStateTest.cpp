/*
 * Checks how a draft is merged with a fresh device snapshot and how it is saved and restored. The
 * merge tests edit a draft, lay a snapshot over it and check which edits survive, which are
 * dropped and which stop the merge. The state tests go through state and restore; the saved form
 * wraps that state as compressed JSON behind a prefix, and deserialise reports a failure of each
 * layer with its own sentence. Snapshot and merge calls count patterns from zero, while member
 * keys and slot lists count from one. The shared whole project is const, so tests copy it before
 * editing.
 */
#include "transfer/bsp/BspProjectDraft.h"

#include "platform/Utf8Text.h"
#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::bsp_draft_state_test
{
namespace
{

// The default name matches the one the whole-project merges pass, so drafts from both routes can
// be compared by name as well.
BspProjectDraft importText(const std::string& text, const juce::String& name = "song.beatsteppro")
{
    return BspProjectDraft::import(std::string_view(text), name);
}

// Built on first use and then shared by the tests; a test that needs other values changes a copy.
const BspMembers& wholeMembers()
{
    static const auto members = fullBspMembers();
    return members;
}

const BspProjectDraft& wholeDraft()
{
    static const auto draft = importText(mccText(wholeMembers()));
    return draft;
}

// Works only for members whose text starts with an integer, because std::stoi throws on anything
// else.
int memberValue(const BspMembers& members, const std::string& key)
{
    return std::stoi(bspMember(members, key));
}

// A value of the key that differs from the given ones, within every parameter's range.
int otherThan(int a, int b = -1)
{
    // Counting starts at 1, so the default b of -1 excludes nothing. With two values excluded the
    // result is at most 3: otherThan(1) gives 2 and otherThan(1, 2) gives 3.
    for (int v = 1;; ++v)
        if (v != a && v != b)
            return v;
}

// The full sentence is compared, so a merge that stops at a different key fails the test too.
std::string conflict(const std::string& key)
{
    return "Import conflicts with a local edit (" + key +
           "). Export your draft first; the current project is unchanged.";
}

// Compares the imported text and the edits as well as the resulting values, because two drafts can
// agree on values while one has lost track of what was edited locally.
void expectSameDraft(const BspProjectDraft& actual, const BspProjectDraft& expected)
{
    EXPECT_EQ(actual.name(), expected.name());
    EXPECT_EQ(actual.source(), expected.source());
    EXPECT_EQ(actual.edits(), expected.edits());
    EXPECT_EQ(actual.values(), expected.values());
    EXPECT_EQ(actual.exportBytes(), expected.exportBytes());
}

TEST(BspDraftMerge, DrumSnapshotReplacesItsPatternAndDropsItsEdits)
{
    auto previous = wholeDraft();
    // Near misses of drum pattern 3: another drum pattern, the same pattern number under the 16_
    // prefix, and pattern 13, whose number also ends in 3.
    const std::vector<std::string> keptKeys{"26_106_4_1_1", "16_106_3_1", "26_99_13_1"};
    // These belong to drum pattern 3 at different key depths, so dropping must go by the pattern
    // number and not by the length of the key.
    const std::vector<std::string> droppedKeys{"26_106_3_1_1", "26_99_3", "26_105_3_16_64"};

    for (const auto& key : keptKeys)
        previous.set(key, otherThan(*previous.value(key)));
    for (const auto& key : droppedKeys)
        previous.set(key,
                     key == "26_105_3_16_64" ? (*previous.value(key) == 0 ? 127 : 0) : otherThan(*previous.value(key)));

    // Index 2 here and as the last merge argument is the third pattern, whose keys carry a 3, as
    // in 26_99_3.
    const auto snapshot = bspPatternSnapshot(2, 2);
    const auto merged =
        BspProjectDraft::mergeSnapshot(std::string_view(oneLineText(snapshot)), "Fresh BSP drum backup", &previous, 2);

    EXPECT_FALSE(merged.scoped()); // merged into a whole project
    EXPECT_EQ(merged.name(), "Fresh BSP drum backup");
    EXPECT_EQ(merged.edits().size(), keptKeys.size());
    for (const auto& key : keptKeys)
        EXPECT_EQ(merged.edits().at(key), previous.edits().at(key)) << key;

    // The snapshot's values win for keys that had a dropped edit and also for 26_99_3_7, which was
    // never edited.
    for (const auto* key : {"26_106_3_1_1", "26_99_3", "26_99_3_7", "26_104_3_16_64"})
        EXPECT_EQ(merged.values().at(key), memberValue(snapshot, key)) << key;
    EXPECT_EQ(merged.values().at("21_104_9_9"), previous.values().at("21_104_9_9"));
    // The slot list describes a scoped snapshot; the merged draft is a whole project, so the list
    // must not be carried into it.
    EXPECT_EQ(merged.spans().count("kestrovaBspDrumSlots"), 0u);
    EXPECT_EQ(merged.spans().count("mccLayout"), 1u);

    // The merged text is written again on one line and keeps the previous members' order.
    const auto& text = merged.source();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a test for the opening
    // members.
    EXPECT_EQ(text.rfind("{\"device\": \"BeatStepPro\", \"projectName\": ", 0), 0u) << text.substr(0, 80);
    // The label holds a comma and closing brackets inside a string, so finding the end of a member
    // by looking for those characters alone would cut it short.
    EXPECT_NE(text.find("\"mccLayout\": {\"zoom\": [1, 2, 3], \"label\": \"a, } ] b\"}"), std::string::npos);
}

TEST(BspDraftMerge, EditsAgainstTheDeviceState)
{
    const auto& members = wholeMembers();
    const std::string key = "16_106_3_1";
    const int original = memberValue(members, key);
    const int edited = otherThan(original);
    auto previous = wholeDraft();
    previous.set(key, edited);

    // Builds a snapshot that agrees with the whole project on every 16_ member it holds except the
    // key under test, so no other member can influence the outcome.
    const auto snapshotWith = [&](int value)
    {
        auto snapshot = bspPatternSnapshot(0, 2);
        for (auto& [k, v] : snapshot)
            if (k.rfind("16_", 0) == 0)
                v = bspMember(members, k);
        // Has to follow the loop, which would otherwise put the imported value back.
        setBspMember(snapshot, key, std::to_string(value));
        return oneLineText(snapshot);
    };

    // The device still holds the imported value: the edit is carried.
    auto merged = BspProjectDraft::mergeSnapshot(std::string_view(snapshotWith(original)), "read", &previous, -1);
    EXPECT_EQ(merged.edits(), previous.edits());

    // The device already holds the edited value: no edit is left.
    merged = BspProjectDraft::mergeSnapshot(std::string_view(snapshotWith(edited)), "read", &previous, -1);
    EXPECT_TRUE(merged.edits().empty());
    EXPECT_EQ(merged.values().at(key), edited);

    // The device holds a third value: the merge stops and names the key.
    const auto third = snapshotWith(otherThan(original, edited));
    // Three different values meet here: if the import held 1, the edit is 2 and the device reports
    // 3. Neither side can be preferred without losing something, so the merge throws.
    EXPECT_EQ(errorOf([&] { (void)BspProjectDraft::mergeSnapshot(std::string_view(third), "read", &previous, -1); }),
              conflict(key));
    // A DRUM slot does not drop SEQ edits.
    EXPECT_EQ(errorOf([&] { (void)BspProjectDraft::mergeSnapshot(std::string_view(third), "read", &previous, 2); }),
              conflict(key));
}

TEST(BspDraftMerge, WholeProjectSnapshotAndScopedPrevious)
{
    auto previous = importText(oneLineText(bspPatternSnapshot(1, 2, 3)), "first read");
    ASSERT_TRUE(previous.scoped());
    previous.set("21_107_3_10", otherThan(*previous.value("21_107_3_10")));

    // Two scoped snapshots merge into one that lists the patterns of both.
    auto merged = BspProjectDraft::mergeSnapshot(std::string_view(oneLineText(bspPatternSnapshot(1, 6, 4))), "second",
                                                 &previous, -1);
    EXPECT_TRUE(merged.scoped());
    EXPECT_TRUE(merged.hasPattern(1, 2));
    EXPECT_TRUE(merged.hasPattern(1, 6));
    EXPECT_FALSE(merged.hasPattern(1, 3));
    EXPECT_EQ(merged.edits(), previous.edits());
    // Pattern indexes 2 and 6 appear as slots 3 and 7.
    EXPECT_NE(merged.source().find("\"kestrovaBspSeq2Slots\": [3, 7]"), std::string::npos);

    // The previous result serves as the base of the next merge, so the slot list of one sequencer
    // must survive a snapshot of another.
    merged =
        BspProjectDraft::mergeSnapshot(std::string_view(oneLineText(bspPatternSnapshot(2, 0))), "third", &merged, -1);
    EXPECT_NE(merged.source().find("\"kestrovaBspSeq2Slots\": [3, 7]"), std::string::npos);
    EXPECT_NE(merged.source().find("\"kestrovaBspDrumSlots\": [1]"), std::string::npos);
    EXPECT_TRUE(merged.hasPattern(2, 0));

    // A whole project replaces the text and carries the edits that still apply.
    auto members = wholeMembers();
    // Gives the whole project the values the scoped draft was imported with. Otherwise the edited
    // key could hold a third value and the merge would stop with a conflict.
    for (const auto& [k, v] : bspPatternSnapshot(1, 2, 3))
        if (k.rfind("21_", 0) == 0)
            setBspMember(members, k, v);
    const auto whole = mccText(members);
    const auto replaced = BspProjectDraft::mergeSnapshot(std::string_view(whole), "song.beatsteppro", &previous, -1);
    EXPECT_FALSE(replaced.scoped());
    // A whole project keeps its text byte for byte, unlike a scoped merge, which writes the text
    // anew.
    EXPECT_EQ(replaced.source(), whole);
    EXPECT_EQ(replaced.edits(), previous.edits());

    // Without a previous draft the snapshot is the draft.
    expectSameDraft(BspProjectDraft::mergeSnapshot(std::string_view(whole), "song.beatsteppro", nullptr, -1),
                    importText(whole));
}

TEST(BspDraftMerge, MergedTextKeepsMembersWhoseKeysNeedEscapes)
{
    // Members the plug-in does not interpret, under keys that cannot be copied as they stand.
    auto first = bspPatternSnapshot(1, 2, 3);
    // Half of a surrogate pair has no valid UTF-8 form, so this key can be written back only as an
    // escape; decoding it into the text would break the well-formedness check below.
    setBspMember(first, "lone \\ud83c", "1");
    setBspMember(first, "say \\\"hi\\\"", "[1,2]");
    setBspMember(first, "caf\xC3\xA9", "\"x\"");
    const auto previous = importText(oneLineText(first), "first read");
    ASSERT_TRUE(previous.scoped());

    const auto merged = BspProjectDraft::mergeSnapshot(std::string_view(oneLineText(bspPatternSnapshot(1, 6, 4))),
                                                       "second", &previous, -1);
    const auto& text = merged.source();
    EXPECT_TRUE(isWellFormedUtf8(text));
    EXPECT_NE(text.find("\"lone \\ud83c\": 1"), std::string::npos) << text.substr(0, 200);
    // The array went in as [1,2] and comes out with a blank after the comma, because the merged
    // text is formatted again.
    EXPECT_NE(text.find("\"say \\\"hi\\\"\": [1, 2]"), std::string::npos);
    // An accented letter is valid UTF-8 and stays as its two bytes instead of becoming an escape.
    EXPECT_NE(text.find("\"caf\xC3\xA9\": \"x\""), std::string::npos);
}

TEST(BspDraftState, StateRestoresTheDraft)
{
    auto draft = wholeDraft();
    // Set in the reverse of key order, so the order checked below cannot come from the order of
    // editing.
    draft.set("26_99_16_16", otherThan(*draft.value("26_99_16_16")));
    draft.set("16_104_1_1", otherThan(*draft.value("16_104_1_1")));

    const auto state = draft.state();
    EXPECT_EQ(state["version"], juce::var(1));
    EXPECT_EQ(state["name"].toString(), "song.beatsteppro");
    EXPECT_EQ(state["source"].toString().toStdString(), draft.source());
    const auto& edits = state["edits"].getDynamicObject()->getProperties();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.getName(0).toString(), "16_104_1_1"); // key order
    EXPECT_EQ(edits.getName(1).toString(), "26_99_16_16");

    expectSameDraft(BspProjectDraft::restore(state), draft);

    // The plain JSON state text restores the same way.
    const auto plain = juce::JSON::toString(state, true);
    expectSameDraft(BspProjectDraft::deserialise(plain), draft);
}

TEST(BspDraftState, RestoreRefusals)
{
    // Starts from a valid state and replaces one member, so each refusal has a single cause. The
    // draft holds only one pattern of the first sequencer, which is why an edit of a 21_ key
    // counts as not imported.
    const auto stateWith = [](const char* member, const juce::var& value)
    {
        auto state = importText(oneLineText(bspPatternSnapshot(0, 0))).state();
        state.getDynamicObject()->setProperty(member, value);
        return state;
    };
    const auto editsOf = [](const char* key, const juce::var& value)
    {
        // The var takes a counted reference to the new object, so nothing here has to delete it.
        auto* edits = new juce::DynamicObject();
        edits->setProperty(key, value);
        return juce::var(edits);
    };

    const std::vector<std::tuple<const char*, juce::var, const char*>> cases{
        {"version 2", stateWith("version", 2), "Invalid BSP project draft state"},
        {"version text", stateWith("version", "1"), "Invalid BSP project draft state"},
        {"no name", stateWith("name", juce::var()), "Invalid BSP project draft state"},
        {"source a number", stateWith("source", 5), "Invalid BSP project draft state"},
        {"edits an array", stateWith("edits", juce::Array<juce::var>()), "Invalid BSP project draft state"},
        {"an edit as text", stateWith("edits", editsOf("16_99_1", "5")), "Invalid BSP edit"},
        {"an edit with a fraction", stateWith("edits", editsOf("16_99_1", 5.5)), "Invalid BSP edit"},
        {"an edit of a key not imported", stateWith("edits", editsOf("21_99_1", 5)), "Invalid BSP edit"},
        {"an edit outside its range", stateWith("edits", editsOf("16_99_1", 65)),
         "BSP value is outside its supported range"},
        {"a source that is not a project", stateWith("source", "{}"),
         "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device"},
    };

    for (const auto& [name, state, message] : cases)
    {
        // The init-capture gives the lambda a name of its own for the value, as C++17 does not let
        // a lambda capture a structured binding directly.
        EXPECT_EQ(errorOf([&state = state] { (void)BspProjectDraft::restore(state); }), message) << name;
        // The same state saved as text gives the same sentence.
        EXPECT_EQ(errorOf([&state = state] { (void)BspProjectDraft::deserialise(juce::JSON::toString(state, true)); }),
                  message)
            << name;
    }

    // The prefix is case-sensitive: "bspd1:" is read as plain JSON, so it gives the state sentence
    // and not the one for a damaged saved form.
    for (const auto* text : {"", "not a state", "[1]", "{\"version\": 1,", "bspd1:12.abc"})
        EXPECT_EQ(errorOf([&] { (void)BspProjectDraft::deserialise(text); }), "Invalid BSP project draft state")
            << text;
}

// "BSPD1:" and the framework's Base64 text of the bytes, as the saved form carries them.
juce::String savedFormOf(const void* bytes, size_t size)
{
    // The framework writes the byte count, a dot and then six bits per character. Eight bytes are
    // 64 bits, which gives "8." and 11 characters.
    return "BSPD1:" + juce::MemoryBlock(bytes, size).toBase64Encoding();
}

juce::MemoryBlock zlibOf(const std::string& text)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope ends the compressor before the block is read; its destructor writes the
        // end of the stream, without which the block would be incomplete.
        juce::GZIPCompressorOutputStream zlib(out, 6);
        zlib.write(text.data(), text.size());
    }
    return out.getMemoryBlock();
}

juce::String savedFormOfText(const std::string& text)
{
    const auto block = zlibOf(text);
    return savedFormOf(block.getData(), block.getSize());
}

TEST(BspDraftSavedForm, RoundTripOfAWholeDraft)
{
    auto draft = wholeDraft();
    draft.set("26_107_9_9_9", otherThan(*draft.value("26_107_9_9_9")));
    draft.set("21_97_2", otherThan(*draft.value("21_97_2")) % 3);

    const auto saved = draft.serialise();
    ASSERT_TRUE(saved.startsWith("BSPD1:"));
    // Skips the six characters of the prefix; the number before the dot must equal the size of the
    // decoded block.
    const auto count = saved.substring(6).upToFirstOccurrenceOf(".", false, false);
    juce::MemoryBlock block;
    ASSERT_TRUE(block.fromBase64Encoding(saved.substring(6)));
    EXPECT_EQ(juce::String((int)block.getSize()), count);
    EXPECT_EQ((std::uint8_t)block[0], 0x78); // a zlib stream with a 32 KiB window

    expectSameDraft(BspProjectDraft::deserialise(saved), draft);

    // A name outside the Basic Multilingual Plane and control characters survive.
    auto named =
        importText(oneLineText(bspPatternSnapshot(2, 1)), juce::String::fromUTF8("Kit \xF0\x9F\xA5\x81 \x07 \"a\""));
    expectSameDraft(BspProjectDraft::deserialise(named.serialise()), named);
}

TEST(BspDraftSavedForm, LimitsAndCorruptionsGiveTheirSentences)
{
    const auto draft = importText(oneLineText(bspPatternSnapshot(2, 1)));
    const auto saved = draft.serialise();
    const auto dot = saved.indexOfChar('.');
    const auto replacedAt = [&](int at, juce::juce_wchar with)
    {
        auto text = saved;
        return text.substring(0, at) + juce::String::charToString(with) + text.substring(at + 1);
    };
    // The replacement differs from the old character but stays in the alphabet, so the count and
    // the encoding still hold and the fault shows only on inflating. The checksum case uses the
    // third character from the end: at six bits each, it lies within the final 32 bits.
    const auto flippedAt = [&](int at)
    {
        const auto c = saved[at];
        return replacedAt(at, c == 'A' ? 'B' : 'A');
    };

    const auto plainState = juce::JSON::toString(draft.state(), true).toStdString();
    auto shortStream = zlibOf(plainState);
    // A zlib stream ends with a four-byte Adler-32 checksum, so this removes the checksum and
    // leaves the compressed data whole.
    shortStream.setSize(shortStream.getSize() - 4);

    constexpr const char* saved_ = "Invalid saved BSP project";
    constexpr const char* compressed = "Invalid compressed BSP draft";
    constexpr const char* state = "Invalid BSP project draft state";
    // Ordered by layer: first the count and alphabet, then the stream and its JSON, then the shape
    // of the state. A text that does not parse counts as a compression error, while valid JSON of
    // the wrong shape gets the state sentence. The oversized count comes with the matching
    // 22369623 characters for 16777217 bytes, so the length of the body is not what refuses it.
    const std::vector<std::tuple<const char*, juce::String, const char*>> cases{
        {"no body", "BSPD1:", saved_},
        {"a negative count", "BSPD1:-1.abc", saved_},
        {"a count of eleven digits", "BSPD1:99999999999.x", saved_},
        {"a count above 16 MiB", "BSPD1:16777217." + juce::String::repeatedString("A", 22369623), saved_},
        {"a count the text does not hold", "BSPD1:12.abc", saved_},
        {"a blank in the count", "BSPD1:1 2.ab", saved_},
        {"no dot", "BSPD1:abc", saved_},
        {"a character outside the alphabet", replacedAt(dot + 20, '*'), saved_},
        {"a non-ASCII character", replacedAt(dot + 20, 0xE9), saved_},
        {"the last character cut", saved.dropLastCharacters(1), saved_},
        {"half the body cut", saved.substring(0, dot + (saved.length() - dot) / 2), saved_},
        {"a flipped header character", flippedAt(dot + 1), compressed},
        {"a flipped character inside", flippedAt(dot + (saved.length() - dot) / 2), compressed},
        {"a flipped checksum character", flippedAt(saved.length() - 3), compressed},
        {"a stream without its checksum", savedFormOf(shortStream.getData(), shortStream.getSize()), compressed},
        {"plain text inside", savedFormOfText("not JSON"), compressed},
        {"an array inside", savedFormOfText("[1]"), state},
        {"a number inside", savedFormOfText(" 42 "), state},
        {"a string inside", savedFormOfText("\"BSPD1:\""), state},
        {"null inside", savedFormOfText("null"), state},
        {"an empty object inside", savedFormOfText("{}"), state},
        {"an object without the source inside", savedFormOfText("{\"version\": 1, \"name\": \"a\", \"edits\": {}}"),
         state},
        {"an object whose edits are an array inside",
         savedFormOfText("{\"version\": 1, \"name\": \"a\", \"source\": \"{}\", \"edits\": []}"), state},
        {"an array cut short inside", savedFormOfText("[1, "), compressed},
        {"an object and more inside", savedFormOfText(plainState + " {}"), compressed},
        {"a cut state inside", savedFormOfText(plainState.substr(0, plainState.size() / 2)), compressed},
        {"bytes that are not UTF-8 inside", savedFormOfText("{\"name\": \"\xC3\x28\"}"), compressed},
        {"not a zlib stream", savedFormOf("abcdefgh", 8), compressed},
        {"a wrong version inside",
         savedFormOfText("{\"version\": 2, \"name\": \"a\", \"source\": \"{}\", \"edits\": {}}"), state},
    };

    for (const auto& [name, text, message] : cases)
        EXPECT_EQ(errorOf([&text = text] { (void)BspProjectDraft::deserialise(text); }), message) << name;

    // The whole text is limited to 24 MiB characters before anything is decoded.
    const auto tooLong = "BSPD1:" + juce::String::repeatedString("A", 25165825 - 6);
    ASSERT_EQ(tooLong.length(), 25165825);
    EXPECT_EQ(errorOf([&] { (void)BspProjectDraft::deserialise(tooLong); }), saved_);
}

TEST(BspDraftSavedForm, AFlippedBitOfTheStreamIsNeverAPartialDraft)
{
    const auto saved = importText(oneLineText(bspPatternSnapshot(2, 1))).serialise();
    juce::MemoryBlock stream;
    ASSERT_TRUE(stream.fromBase64Encoding(saved.substring(6)));

    // The step of 61 leaves 5 when divided by 8, so the flipped bit moves through 0, 5, 2, 7, 4,
    // 1, 6, 3 and every bit position gets its turn.
    for (size_t at = 0; at < stream.getSize(); at += 61)
    {
        // A fresh copy each round keeps the damage to one bit; encoding it again gives a correct
        // count, so only the stream itself can be refused.
        auto flipped = stream;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        EXPECT_EQ(
            errorOf([&] { (void)BspProjectDraft::deserialise(savedFormOf(flipped.getData(), flipped.getSize())); }),
            "Invalid compressed BSP draft")
            << "byte " << at << " of " << stream.getSize();
    }
}

TEST(BspDraftSavedForm, InflatedSizeIsLimited)
{
    // One byte over 64 MiB. Blanks compress to a tiny fraction of that, so the saved text stays
    // far below the limits on its length and count, and only the inflated size can stop it.
    const std::string spaces((64u << 20) + 1, ' ');
    EXPECT_EQ(errorOf([&] { (void)BspProjectDraft::deserialise(savedFormOfText(spaces)); }),
              "Saved BSP draft exceeds its size limit");
}

} // namespace
} // namespace kestrova::tamberlin::test::bsp_draft_state_test
