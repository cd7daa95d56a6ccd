/*
 * Checks the messages, address map, pattern writes and preview drafts of the BSP transfer code
 * against literal bytes, counts and keys. A ProjectAddress ties the parts together: it builds a
 * read request, builds and decodes the message that carries the values, and names the project-file
 * keys those values belong to. A pattern write then joins an address to two such messages, one
 * with the target's values and one that restores the base's. Addresses and keys number patterns,
 * tracks and steps from 1, while the part, pattern and slot arguments of the functions count from
 * 0.
 */
#include "transfer/bsp/BspProtocol.h"

#include "transfer/bsp/BspProjectDraft.h"

#include "tests/support/BspProjectFixture.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrova::tamberlin::test::bsp_protocol_test
{
namespace
{

using bsp::Bytes;
using bsp::ProjectAddress;

// A shared whole-project draft: importing it is the slow part of these tests.
const BspProjectDraft& fullDraft()
{
    // The static local is built on the first call and handed out by const reference, so the import
    // runs once per test process. A test that edits takes its own copy, which keeps one test's
    // edits out of the next.
    static const auto draft = BspProjectDraft::import(std::string_view(mccText(fullBspMembers())), "full.beatsteppro");
    return draft;
}

TEST(BspProtocolMessages, HostToDeviceBytes)
{
    struct Case
    {
        const char* name;
        Bytes message;
        Bytes expected;
    };
    // Block messages share one layout: F0 00 20 6B 7F 42, a command (0B to read, 0C with values),
    // 01, the parameter, the number of coordinates, then block, pattern, track, index and value
    // count, with F7 last. A track or index of zero is left out and lowers the coordinate number.
    // So {16, 99, 1, 0, 0, 1} has 01 there and takes 14 bytes, {16, 104, 1, 0, 1, 16} has 02 and
    // takes 15, and {26, 105, 5, 2, 33, 16} has 03 and takes 16.
    const std::vector<Case> cases{
        {"read of a pattern-level value",
         ProjectAddress{16, 99, 1, 0, 0, 1}.read(),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0B, 0x01, 0x63, 0x01, 0x10, 0x01, 0x01, 0xF7}},
        {"read of a SEQ step block",
         ProjectAddress{16, 104, 1, 0, 1, 16}.read(),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0B, 0x01, 0x68, 0x02, 0x10, 0x01, 0x01, 0x10, 0xF7}},
        {"read of a DRUM step block",
         ProjectAddress{26, 105, 5, 2, 33, 16}.read(),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0B, 0x01, 0x69, 0x03, 0x1A, 0x05, 0x02, 0x21, 0x10, 0xF7}},
        {"read of DRUM track lengths 9..16",
         ProjectAddress{26, 99, 4, 0, 9, 8}.read(),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0B, 0x01, 0x63, 0x02, 0x1A, 0x04, 0x09, 0x08, 0xF7}},
        {"read of a block-68 row",
         ProjectAddress{68, 82, 16, 3, 1, 16}.read(),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0B, 0x01, 0x52, 0x03, 0x44, 0x10, 0x03, 0x01, 0x10, 0xF7}},
        {"write of a pattern length",
         ProjectAddress{21, 99, 3, 0, 0, 1}.message(std::vector<int>{32}),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0C, 0x01, 0x63, 0x01, 0x15, 0x03, 0x01, 0x20, 0xF7}},
        {"write of track lengths",
         ProjectAddress{26, 99, 2, 0, 1, 8}.message(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 64}),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x0C, 0x01, 0x63, 0x02, 0x1A, 0x02,
          0x01, 0x08, 1,    2,    3,    4,    5,    6,    7,    0x40, 0xF7}},
        {"settings group 3",
         bsp::settingsGroupRequest(3),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x01, 0x01, 0x03, 0x00, 0xF7}},
        {"extra setting 109",
         bsp::extraSettingRequest(109),
         {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x01, 0x01, 0x6D, 0x5A, 0xF7}},
        {"recall", bsp::recallStoredProject(), {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x05, 0x01, 0xF7}},
        {"store", bsp::storeProject(), {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x06, 0x01, 0xF7}},
    };

    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected) << c.name;
}

TEST(BspProtocolMessages, DeviceToHostBytes)
{
    // A settings reply names its group once and then alternates number and value, so the pair
    // {112, 36} becomes 70 24.
    const std::vector<std::pair<int, int>> pairs{{112, 36}, {113, 38}};
    EXPECT_EQ(bsp::settingsReply(3, pairs),
              (Bytes{0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x02, 0x01, 0x03, 0x70, 0x24, 0x71, 0x26, 0xF7}));
    // An extra setting is marked by 5A after its number, in the request and in the reply alike;
    // the value follows it.
    EXPECT_EQ(bsp::extraSettingReply(100, 5),
              (Bytes{0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x02, 0x01, 0x64, 0x5A, 0x05, 0xF7}));
    EXPECT_EQ(bsp::acknowledgement(), (Bytes{0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x1C, 0x00, 0xF7}));
}

TEST(BspProtocolMessages, BlockReplyMatchesOnlyItsRequest)
{
    const ProjectAddress address{26, 106, 2, 7, 17, 16};
    // This address has both a track and an index, so its request has the full 16 bytes. The fixed
    // offsets used below (8 parameter, 11 pattern, 12 track, 14 count) hold for this form; a zero
    // track or index would move the bytes after it forward by one.
    const auto request = address.read();
    ASSERT_EQ(request.size(), 16u);

    std::vector<int> values;
    // The values run from 0 to 120 in steps of 8. They fit in seven bits and are all different, so
    // a shifted or swapped value cannot pass unnoticed.
    for (int i = 0; i < 16; ++i)
        values.push_back(i * 8);

    // The same message serves as a write from the host and as the reply to a read, which is why a
    // reply carries command 0C. The 16 values go in between the count and F7, giving 16 + 16 = 32
    // bytes.
    const auto reply = address.message(values);
    ASSERT_EQ(reply.size(), request.size() + 16);
    EXPECT_EQ(reply[6], 0x0C);
    EXPECT_EQ(address.replyValues(reply), values);
    EXPECT_EQ(reply[request.size() - 1 + 5], 40); // value i sits at request length - 1 + i

    const auto changed = [&](size_t at, std::uint8_t to)
    {
        auto copy = reply;
        copy[at] = to;
        return copy;
    };
    // Both copies still end in F7, so what is wrong with them is the length alone: the erase takes
    // the last value, and the insert puts a zero after it.
    auto shorter = reply;
    shorter.erase(shorter.end() - 2);
    auto longer = reply;
    longer.insert(longer.end() - 1, 0x00);

    // Each entry changes one thing in a good reply, so a check that stops working in replyValues
    // is reported under its own name. A refusal is an empty optional and not an exception, even
    // for the value with its top bit set.
    const std::vector<std::pair<const char*, Bytes>> refused{
        {"one value short", shorter},
        {"one value more", longer},
        {"no final F7", changed(reply.size() - 1, 0x7F)},
        {"manufacturer differs", changed(2, 0x21)},
        {"read command", changed(6, 0x0B)},
        {"other parameter", changed(8, 105)},
        {"other pattern", changed(11, 3)},
        {"other track", changed(12, 8)},
        {"other count", changed(14, 15)},
        {"value with its top bit set", changed(20, 0x80)},
    };

    for (const auto& [name, message] : refused)
        EXPECT_FALSE(address.replyValues(message).has_value()) << name;

    // Building a message is stricter than reading one: it throws both for 128, which does not fit
    // a seven-bit MIDI data byte, and for a list whose size differs from the address's count.
    EXPECT_EQ(errorOf([&] { (void)address.message(std::vector<int>(16, 128)); }), "Invalid BSP write value");
    EXPECT_EQ(errorOf([&] { (void)address.message(std::vector<int>(15, 0)); }), "Invalid BSP write value");
}

TEST(BspProtocolMessages, SettingsAndExtraRepliesAndAcknowledgement)
{
    // The pairs are not in numeric order, so the comparison also shows that the order of the reply
    // is kept.
    const std::vector<std::pair<int, int>> pairs{{112, 36}, {80, 0}, {127, 127}};
    const auto reply = bsp::settingsReply(3, pairs);
    EXPECT_EQ(bsp::settingsReplyPairs(reply, 3), pairs);
    EXPECT_FALSE(bsp::settingsReplyPairs(reply, 4).has_value());

    // The extra byte leaves seven where three pairs need six. The whole reply is then turned down;
    // the three complete pairs are not returned on their own.
    auto odd = reply;
    odd.insert(odd.end() - 1, 0x01);
    EXPECT_FALSE(bsp::settingsReplyPairs(odd, 3).has_value());
    EXPECT_FALSE(bsp::settingsReplyPairs(bsp::acknowledgement(), 3).has_value());

    // Byte 10 is the value of the first pair, after the eight leading bytes, the group and the
    // number 112. Group and length still match, and in that case a bad value throws, while another
    // group or a wrong shape just gives an empty result.
    auto highByte = reply;
    highByte[10] = 0x80;
    EXPECT_EQ(errorOf([&] { (void)bsp::settingsReplyPairs(highByte, 3); }), "Invalid BSP settings reply");

    EXPECT_EQ(bsp::extraSettingValue(bsp::extraSettingReply(110, 77), 110), 77);
    EXPECT_FALSE(bsp::extraSettingValue(bsp::extraSettingReply(110, 77), 111).has_value());
    // Byte 10 is the value here too, but an extra reply with its top bit set gives an empty result
    // where the settings reply above throws.
    auto highValue = bsp::extraSettingReply(110, 0);
    highValue[10] = 0x80;
    EXPECT_FALSE(bsp::extraSettingValue(highValue, 110).has_value());
    auto longerExtra = bsp::extraSettingReply(110, 1);
    longerExtra.insert(longerExtra.end() - 1, 0x00);
    EXPECT_FALSE(bsp::extraSettingValue(longerExtra, 110).has_value());

    EXPECT_TRUE(bsp::isAcknowledgement(bsp::acknowledgement()));
    auto tenBytes = bsp::acknowledgement();
    tenBytes.insert(tenBytes.end() - 1, 0x00);
    EXPECT_FALSE(bsp::isAcknowledgement(tenBytes)); // begins like one but is longer
    EXPECT_FALSE(bsp::isAcknowledgement(bsp::storeProject()));

    // A group setting's key ends in its group. An extra setting's key ends in 90, which is the 5A
    // byte of its messages in decimal.
    EXPECT_EQ(bsp::settingKey(112, 3), "112_3");
    EXPECT_EQ(bsp::extraSettingKey(100), "100_90");
}

TEST(BspProtocolMessages, DeviceReadsBackEveryHostBlockMessage)
{
    for (const auto& address : bsp::projectAddresses())
    {
        // The device side has to recover exactly the address the host encoded, zero track or index
        // included. A read must not be accepted as a write as well, since the two forms share
        // their address bytes and differ in the command.
        const auto read = address.read();
        ASSERT_EQ(bsp::parseBlockRead(read), address) << address.keys().front();
        ASSERT_FALSE(bsp::parseBlockWrite(read).has_value());

        // Zeros with a final 127 cover both ends of the value range and show that the last value
        // is not cut off. With a count of 1 the 127 is the only value.
        std::vector<int> values(static_cast<size_t>(address.count), 0);
        values.back() = 127;
        const auto parsed = bsp::parseBlockWrite(address.message(values));
        ASSERT_TRUE(parsed.has_value()) << address.keys().front();
        EXPECT_EQ(parsed->first, address);
        EXPECT_EQ(parsed->second, values);
    }

    // Taking out the byte before F7 removes the count and leaves 13 bytes, one fewer than the
    // shortest valid read.
    auto truncated = ProjectAddress{16, 99, 1, 0, 0, 1}.read();
    truncated.erase(truncated.end() - 2);
    EXPECT_FALSE(bsp::parseBlockRead(truncated).has_value());
}

TEST(BspAddressMap, PatternAndProjectBlocks)
{
    // 25 is 9 pattern-level addresses plus 16 step blocks: parameters 104 to 107, each in four
    // blocks of 16 steps starting at 1, 17, 33 and 49.
    const auto seq = bsp::patternAddresses(0, 0);
    ASSERT_EQ(seq.size(), 25u);
    EXPECT_EQ(seq.front(), (ProjectAddress{16, 96, 1, 0, 0, 1}));
    EXPECT_EQ(seq[8], (ProjectAddress{16, 81, 1, 0, 0, 1}));
    EXPECT_EQ(seq[9], (ProjectAddress{16, 104, 1, 0, 1, 16}));
    EXPECT_EQ(seq.back(), (ProjectAddress{16, 107, 1, 0, 49, 16}));

    // 266 is 8 pattern-level addresses, 2 blocks of eight track lengths, and 4 parameters x 16
    // tracks x 4 step blocks = 256. The last pattern, index 15, appears as 16 in the addresses.
    const auto drum = bsp::patternAddresses(2, 15);
    ASSERT_EQ(drum.size(), 266u);
    EXPECT_EQ(drum.front(), (ProjectAddress{26, 97, 16, 0, 0, 1}));
    EXPECT_EQ(drum[7], (ProjectAddress{26, 80, 16, 0, 0, 1}));
    EXPECT_EQ(drum[8], (ProjectAddress{26, 99, 16, 0, 1, 8}));
    EXPECT_EQ(drum[9], (ProjectAddress{26, 99, 16, 0, 9, 8}));
    EXPECT_EQ(drum[10], (ProjectAddress{26, 104, 16, 1, 1, 16}));
    EXPECT_EQ(drum[26], (ProjectAddress{26, 105, 16, 1, 1, 16}));
    EXPECT_EQ(drum.back(), (ProjectAddress{26, 107, 16, 16, 49, 16}));

    // Blocks 16 and 21 take 16 patterns x 25 = 400 addresses each, so block 26 starts at 800. Its
    // 16 x 266 = 4256 addresses and the 48 of block 68 bring the total to 5104.
    const auto& project = bsp::projectAddresses();
    ASSERT_EQ(project.size(), 5104u);
    EXPECT_EQ(project.front(), (ProjectAddress{16, 96, 1, 0, 0, 1}));
    EXPECT_EQ(project[400], (ProjectAddress{21, 96, 1, 0, 0, 1}));
    EXPECT_EQ(project[800], (ProjectAddress{26, 97, 1, 0, 0, 1}));
    EXPECT_EQ(project.back(), (ProjectAddress{68, 82, 16, 3, 1, 16}));

    // 14 bytes is the length with neither track nor index; each one that is not zero adds a byte.
    for (const auto& address : project)
    {
        const auto expectedLength = 14u + (address.track != 0 ? 1u : 0u) + (address.index != 0 ? 1u : 0u);
        ASSERT_EQ(address.read().size(), expectedLength);
    }

    // The pairs lie just outside the accepted ranges, parts 0 to 2 and patterns 0 to 15. The
    // lambda captures through initialisers because C++17 does not let it capture structured
    // bindings by name.
    for (const auto& [part, pattern] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, -1}, {2, 16}})
        EXPECT_EQ(errorOf([&part = part, &pattern = pattern] { (void)bsp::patternAddresses(part, pattern); }),
                  "Invalid BSP pattern selection");
}

TEST(BspAddressMap, KeysMatchTheProjectFileKeys)
{
    // An address expands to one key per value, counting up from its index: index 9 with a count of
    // 8 gives 9 to 16. Zero coordinates are left out of the key as they are left out of the
    // message.
    EXPECT_EQ((ProjectAddress{26, 99, 4, 0, 9, 8}.keys()),
              (std::vector<std::string>{"26_99_4_9", "26_99_4_10", "26_99_4_11", "26_99_4_12", "26_99_4_13",
                                        "26_99_4_14", "26_99_4_15", "26_99_4_16"}));
    const auto seqKeys = ProjectAddress{16, 104, 2, 0, 33, 16}.keys();
    ASSERT_EQ(seqKeys.size(), 16u);
    EXPECT_EQ(seqKeys.front(), "16_104_2_33");
    EXPECT_EQ(seqKeys.back(), "16_104_2_48");
    EXPECT_EQ((ProjectAddress{16, 99, 1, 0, 0, 1}.keys()), (std::vector<std::string>{"16_99_1"}));
    EXPECT_EQ((ProjectAddress{26, 105, 5, 2, 33, 16}.keys()).front(), "26_105_5_2_33");
    EXPECT_EQ((ProjectAddress{68, 82, 4, 2, 9, 16}.keys()).front(), "68_82_4_2_9");

    // The keys of the whole map are exactly the block keys of a project file, each once.
    std::multiset<std::string> mapKeys;
    // A multiset keeps repeats, so two addresses that cover the same key would make the comparison
    // fail; a set would hide them.
    for (const auto& address : bsp::projectAddresses())
        for (auto& key : address.keys())
            mapKeys.insert(std::move(key));

    std::multiset<std::string> fileKeys;
    for (const auto& [key, value] : fullBspMembers())
        if (std::count(key.begin(), key.end(), '_') >= 2) // not a setting, the device or a name
            fileKeys.insert(key);

    // A SEQ pattern has 9 + 4 x 64 = 265 keys, for two parts of 16 patterns. A DRUM pattern has 8
    // + 16 track lengths + 4 x 16 x 64 = 4120. Block 68 adds 48 x 16 = 768.
    EXPECT_EQ(mapKeys.size(), 2u * 16u * 265u + 16u * 4120u + 768u);
    EXPECT_EQ(mapKeys, fileKeys);
}

TEST(BspPatternWrites, ADraftAgainstItselfWritesOnlyStepStatesOfOne)
{
    const auto& draft = fullDraft();

    for (int part = 0; part < 3; ++part)
    {
        // With the same draft on both sides no value differs, so the writes come from step states
        // alone. A state of 1 is sent as 127, while the restore message keeps the 1 the draft
        // holds.
        const auto writes = bsp::patternWrites(draft, draft, 4, true, part);
        ASSERT_FALSE(writes.empty()) << part;

        for (const auto& write : writes)
        {
            ASSERT_EQ(write.address.param, 105) << part;
            const auto values = write.address.replyValues(write.restore);
            const auto sent = write.address.replyValues(write.write);
            ASSERT_TRUE(values && sent);

            // A block without a state of 1 has nothing to change and must not be in the list.
            bool sawOne = false;
            for (size_t i = 0; i < values->size(); ++i)
            {
                EXPECT_EQ((*sent)[i], (*values)[i] == 1 ? 127 : (*values)[i]);
                sawOne = sawOne || (*values)[i] == 1;
            }
            EXPECT_TRUE(sawOne);
        }
    }
}

TEST(BspPatternWrites, WritesTheEditedBlocksInAddressOrder)
{
    auto base = fullDraft();
    auto target = base;
    // key() takes coordinates from 0 and writes them from 1; -1 leaves a coordinate out, so the
    // length key below is 26_99_4.
    const auto velocityKey = BspProjectDraft::key(2, 106, 3, 5, 20); // 26_106_4_6_21
    const auto lengthKey = BspProjectDraft::key(2, 99, 3, -1, -1);
    const int oldVelocity = *base.value(velocityKey.toStdString());
    // The new value is picked to differ from the old one whatever the fixture holds; setting the
    // same value would produce no write.
    target.set(velocityKey, oldVelocity == 99 ? 98 : 99);
    target.set(lengthKey, *base.value(lengthKey.toStdString()) == 64 ? 63 : 64);

    // Step states of 1 produce writes even where nothing was edited, so the 105 blocks are taken
    // out before the two edits are counted.
    auto writes = bsp::patternWrites(base, target, 3, false, 2);
    writes.erase(std::remove_if(writes.begin(), writes.end(), [](const auto& w) { return w.address.param == 105; }),
                 writes.end());

    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, (ProjectAddress{26, 99, 4, 0, 0, 1}));
    EXPECT_EQ(writes[1].address, (ProjectAddress{26, 106, 4, 6, 17, 16}));
    const auto restored = writes[1].address.replyValues(writes[1].restore);
    const auto written = writes[1].address.replyValues(writes[1].write);
    ASSERT_TRUE(restored && written);
    // Step 21 lies in the block of steps 17 to 32, at offset 21 - 17 = 4. The restore message has
    // the base's velocity there and the write message the target's.
    EXPECT_EQ((*restored)[4], oldVelocity);
    EXPECT_EQ((*written)[4], *target.value(velocityKey.toStdString()));

    // With the base's own edits taken as the old values nothing of the target differs.
    auto edited = bsp::patternWrites(target, target, 3, false, 2);
    EXPECT_TRUE(std::all_of(edited.begin(), edited.end(), [](const auto& w) { return w.address.param == 105; }));
}

TEST(BspPatternWrites, UninterpretedBlocksAndAbsentSwing)
{
    auto draft = fullDraft();
    // The editor refuses these keys, so the changed values further down have to come in through an
    // import.
    for (const auto* key : {"16_96_1", "16_81_1", "16_102_1", "26_103_1"})
        EXPECT_EQ(errorOf([&] { draft.set(key, 5); }), "Invalid BSP editor selection") << key;

    // A target whose carried-only values differ still writes only the step states of 1.
    auto members = fullBspMembers();
    // The remainder keeps the changed value within 0 to 127: a 127 turns into 0 and not into 128.
    for (const auto* key : {"16_96_1", "16_81_1", "16_102_1", "16_103_1"})
        setBspMember(members, key, std::to_string((std::stoi(bspMember(members, key)) + 1) % 128));

    const auto carried = BspProjectDraft::import(std::string_view(mccText(members)), "carried");
    for (const auto& write : bsp::patternWrites(fullDraft(), carried, 0, false, 0))
        EXPECT_EQ(write.address.param, 105);

    // A target without the swing key sends no swing block even when the base has one.
    members = fullBspMembers();
    removeBspMember(members, "16_100_1");
    // A changed pattern-level value makes sure the target still causes a pattern-level write, so
    // the missing swing block is not just the result of an empty list.
    setBspMember(members, "16_99_1", bspMember(members, "16_99_1") == "7" ? "8" : "7");
    const auto target = BspProjectDraft::import(std::string_view(mccText(members)), "no swing");
    const auto writes = bsp::patternWrites(fullDraft(), target, 0, false, 0);
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](const auto& w) { return w.address.param == 100; }));
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const auto& w) { return w.address.param == 99; }));
}

TEST(BspPatternWrites, AMissingPatternIsRefusedWithAUserSentence)
{
    const auto snapshot =
        BspProjectDraft::import(std::string_view(oneLineText(bspPatternSnapshot(2, 5))), "Fresh BSP drum backup");
    // The base is read for the restore messages and has to hold the pattern too, even when the
    // target is complete. Pattern index 4 is 5 in the keys, and 26_97 is the first address of a
    // DRUM pattern, hence the field named in the sentence.
    EXPECT_EQ(errorOf([&] { (void)bsp::patternWrites(snapshot, fullDraft(), 4, false, 2); }),
              "Missing or invalid BSP note field 26_97_5. Export a complete MCC project.");
    EXPECT_EQ(errorOf([&] { (void)bsp::patternWrites(snapshot, snapshot, 5, false, 3); }),
              "Invalid BSP pattern selection");
}

TEST(BspPatternWrites, VerificationReadsPatternLevelLengthsAndWrittenBlocks)
{
    // Without writes there are still 9 addresses to read back for a SEQ part, and 8 plus the two
    // track-length blocks for DRUM.
    EXPECT_EQ(bsp::patternVerificationAddresses(0, 2, {}).size(), 9u);
    const auto drum = bsp::patternVerificationAddresses(2, 2, {});
    ASSERT_EQ(drum.size(), 10u);
    EXPECT_EQ(drum[8], (ProjectAddress{26, 99, 3, 0, 1, 8}));
    EXPECT_EQ(drum[9], (ProjectAddress{26, 99, 3, 0, 9, 8}));

    // Pattern index 2 is 3 in an address, so stepBlock belongs to the verified pattern and
    // otherPattern does not. Only the first is added, which makes 11. The messages stay empty
    // because the addresses alone matter here.
    const ProjectAddress stepBlock{26, 107, 3, 9, 33, 16};
    const ProjectAddress otherPattern{26, 107, 4, 9, 33, 16};
    const std::vector<bsp::ProjectWrite> writes{{stepBlock, {}, {}}, {otherPattern, {}, {}}};
    const auto verified = bsp::patternVerificationAddresses(2, 2, writes);
    ASSERT_EQ(verified.size(), 11u);
    EXPECT_EQ(verified.back(), stepBlock);
}

TEST(BspPreviewDraft, OneDefaultDrumPatternWithTheNoteMap)
{
    // DynamicObject is reference counted: the var made from the raw pointer takes over its
    // ownership, so the pointer is not used after that.
    auto* map = new juce::DynamicObject();
    for (int p = 112; p < 128; ++p)
        map->setProperty(juce::Identifier(std::to_string(p) + "_3"), 36 + p - 112);
    map->setProperty("80_3", 9);
    map->setProperty("26_99_3", 40); // three parts: not a group setting
    map->setProperty("112_4", 1);    // another group

    const auto draft = bsp::previewDrum(2, juce::var(map));
    EXPECT_EQ(draft.name(), "Conversion preview only");
    EXPECT_TRUE(draft.scoped());

    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(draft.hasPattern(2, p), p == 2) << p;
    EXPECT_FALSE(draft.hasPattern(0, 2));

    // The draft is filled with defaults, and 26_99_3 stays at 16 although the map says 40. 4118 is
    // two fewer than the 4120 keys the address map gives a DRUM pattern.
    EXPECT_EQ(draft.values().size(), 4118u);
    for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{{"26_98_3", 2},
                                                                             {"26_99_3", 16},
                                                                             {"26_99_3_16", 16},
                                                                             {"26_100_3", 50},
                                                                             {"26_97_3", 0},
                                                                             {"26_80_3", 0},
                                                                             {"26_104_3_1_1", 50},
                                                                             {"26_105_3_16_64", 0},
                                                                             {"26_106_3_4_9", 100},
                                                                             {"26_107_3_7_33", 50}})
        EXPECT_EQ(draft.values().at(key), value) << key;

    EXPECT_EQ(draft.spans().count("112_3"), 1u);
    EXPECT_EQ(draft.spans().count("80_3"), 1u);
    EXPECT_EQ(draft.spans().count("112_4"), 0u);
    // Note numbers run on from 36 at setting 112, so setting 127 has 36 + 15 = 51. The slot list
    // counts from 1, so slot index 2 is written as 3.
    EXPECT_TRUE(draft.exportText().contains("\"127_3\": 51"));
    EXPECT_TRUE(draft.exportText().contains("\"26_102_3\": 0"));
    EXPECT_TRUE(draft.exportText().contains("\"kestrovaBspDrumSlots\": [3]"));

    EXPECT_EQ(errorOf([] { (void)bsp::previewDrum(16, {}); }), "Invalid BSP pattern selection");
}

// A preview draft is built again from what it was built from before: a copy edited by one
// preview, another slot or another note map never shows in a later one.
TEST(BspPreviewDraft, EveryPreviewStartsFromItsOwnSlotAndNoteMap)
{
    const auto mapOf = [](int first)
    {
        auto* map = new juce::DynamicObject();
        for (int p = 112; p < 128; ++p)
            map->setProperty(juce::Identifier(std::to_string(p) + "_3"), first + p - 112);
        return juce::var(map);
    };
    const auto standard = mapOf(36);
    const auto stepKey = BspProjectDraft::key(2, 105, 2, 0, 0);

    auto first = bsp::previewDrum(2, standard);
    const auto untouched = first.serialise();
    // The draft is changed both through set() and through edit(). The assertion after them proves
    // that the text really changed; without it the comparison with a new preview would show
    // nothing.
    first.set(stepKey, 127);
    (void)first.edit(BspProjectDraft::key(2, 99, 2, -1, -1), 32);
    ASSERT_NE(first.serialise(), untouched);

    const auto again = bsp::previewDrum(2, standard);
    EXPECT_EQ(again.serialise(), untouched);
    EXPECT_TRUE(again.edits().empty());
    EXPECT_EQ(again.value(stepKey.toStdString()), 0);

    const auto otherMap = bsp::previewDrum(2, mapOf(48));
    EXPECT_TRUE(otherMap.exportText().contains("\"112_3\": 48"));
    EXPECT_FALSE(otherMap.exportText().contains("\"112_3\": 36"));

    const auto otherSlot = bsp::previewDrum(5, standard);
    EXPECT_TRUE(otherSlot.hasPattern(2, 5));
    EXPECT_FALSE(otherSlot.hasPattern(2, 2));

    // Several slots in turn, then the first again: still as it was first built.
    for (int slot = 0; slot < 16; ++slot)
        (void)bsp::previewDrum(slot, standard);
    EXPECT_EQ(bsp::previewDrum(2, standard).serialise(), untouched);
    // A preview without edits exports exactly the bytes it was built from.
    EXPECT_EQ(bsp::previewDrum(2, standard).exportBytes(), again.source());
}

} // namespace
} // namespace kestrova::tamberlin::test::bsp_protocol_test
