/*
 * Tests the pattern codec and the edits on its decoded image. Most tests build an image with the
 * shared fixtures, then either send it through encode and decode or change bytes and flags and
 * read them back through draft, timing or the rest check. Offsets and bit positions are mostly
 * written out as numbers instead of being taken from the class, so a layout change there shows up
 * as a failure here. Refusals are compared by their exact text, which makes the wording part of
 * the contract. Each test builds its own patterns, so no order between tests matters.
 */
#include "transfer/rytm/NativePattern.h"

#include "tests/transfer/RytmFixtures.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test::native_pattern_test
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

TEST(NativePatternCodec, PacksGroupsWithTopBitsFirstAndFramesTheDump)
{
    Bytes image(NativePattern::rawSize, 0);
    image[3] = 0x05;
    // The first group is image bytes 0 to 6: 0, 0, 0, 5, 80, FF, 7F. Its top-bits byte gives bit 6
    // to the first byte and bit 0 to the seventh, so the high bits of bytes 4 and 5 land on bits 2
    // and 1, which gives 0x06.
    const Bytes firstGroupTail{0x80, 0xFF, 0x7F};
    std::copy(firstGroupTail.begin(), firstGroupTail.end(), image.begin() + 4);
    // In the second group the third and fourth bytes have their high bit set, which are bits 4 and
    // 3 of the top-bits byte: 0x18. The bytes themselves go out without it, so 0xC3 becomes 0x43
    // and 0x81 becomes 0x01.
    const Bytes secondGroup{0x01, 0x00, 0xC3, 0x81};
    std::copy(secondGroup.begin(), secondGroup.end(), image.begin() + 7);
    image[13097] = 0x80; // first byte of the short last group
    image[13100] = 0x80; // its fourth and last byte

    const auto dump = patternWith(image, 0x54, 3, 17).encode(-1);

    // The image has 13101 bytes, 1871 full groups of seven and one of four. Packed that is 1871 *
    // 8 + 5 = 14973 bytes, and the 10 header bytes and 5 closing bytes bring the dump to 14988.
    ASSERT_EQ(dump.size(), 14988u);
    // Byte 5 is the device, byte 6 the message id, bytes 7 and 8 the container version and byte 9
    // the slot. Other tests here change these positions directly.
    EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 10), (Bytes{0xF0, 0x00, 0x20, 0x3C, 0x07, 3, 0x54, 1, 1, 17}));
    EXPECT_EQ(Bytes(dump.begin() + 10, dump.begin() + 26),
              (Bytes{0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0x7F, 0x7F, 0x18, 0x01, 0x00, 0x43, 0x01, 0x00, 0x00, 0x00}));
    // The last group: top bits at 6 and 3, four data bytes, then checksum 430, length 14978, F7.
    EXPECT_EQ(Bytes(dump.end() - 10, dump.end()), (Bytes{0x48, 0x00, 0x00, 0x00, 0x00, 3, 46, 0x75, 0x02, 0xF7}));
}

TEST(NativePatternCodec, DecodeOfEncodeIsByteIdentical)
{
    struct Case
    {
        const char* name;
        Bytes image;
        std::uint8_t messageId;
        std::uint8_t device;
        std::uint8_t slot;
    };
    // With each high bit set, every top-bits byte is as full as it can be. The first four bytes
    // have to stay 0, 0, 0, 5, because decode accepts layout version 5 only and would refuse the
    // image otherwise.
    Bytes allHigh(NativePattern::rawSize, 0xFF);
    allHigh[0] = allHigh[1] = allHigh[2] = 0;
    allHigh[3] = 5;
    const std::vector<Case> cases{
        {"random stored", randomImage(1), 0x54, 0, 0},
        {"random work buffer", randomImage(2), 0x5A, 15, 127},
        {"all bits high", allHigh, 0x54, 9, 64},
        {"seven-bit bytes", sevenBitImage(NativePattern::rawSize), 0x54, 1, 5},
        {"one-bar rest", patternWith(randomImage(3)).oneBarRest().raw, 0x5A, 4, 33},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto original = patternWith(c.image, c.messageId, c.device, c.slot);
        const auto dump = original.encode(-1);
        const auto decoded = NativePattern::decode(dump);
        EXPECT_EQ(decoded.header, original.header);
        EXPECT_EQ(decoded.raw, original.raw);
        // Comparing the whole dump also covers what header and raw don't show, such as the
        // checksum, the length and the end byte.
        EXPECT_EQ(decoded.encode(-1), dump);
    }
}

// The last group holds four bytes, so bits 2..0 of its top-bits byte stand for no byte. A dump
// that sets them decodes to the same image as one that does not, and is encoded back as it came,
// also after edits and when retargeted.
TEST(NativePatternCodec, SpareBitsOfTheLastGroupComeBackAsTheyCame)
{
    const auto clean = patternWith(randomImage(12), 0x54, 2, 40).encode(-1);
    const Bytes header(clean.begin(), clean.begin() + 10);
    const Bytes payload(clean.begin() + 10, clean.end() - 5);
    // 1871 full groups of eight packed bytes come before the last group, so its top-bits byte is
    // payload byte 14968, followed by four data bytes.
    const std::size_t lastTopBits = 1871 * 8;
    ASSERT_EQ(payload.size(), lastTopBits + 5);

    // Bits 6 to 3 belong to the four real bytes and bits 2 to 0 are spare. The values mix both
    // kinds: 0x79 has all four real bits and one spare bit, while 0x04, 0x07 and 0x02 have spare
    // bits only.
    for (const std::uint8_t topBits : std::initializer_list<std::uint8_t>{0x7F, 0x78 | 0x01, 0x04, 0x07, 0x02})
    {
        SCOPED_TRACE(static_cast<int>(topBits));
        auto oddPayload = payload;
        oddPayload[lastTopBits] = topBits;
        auto cleanPayload = payload;
        // The mask 0x78 keeps the four real bits and drops the spare ones. This dump must give the
        // same image, since the real top bits are equal in both.
        cleanPayload[lastTopBits] = static_cast<std::uint8_t>(topBits & 0x78);
        const auto dump = frame(header, oddPayload);

        const auto decoded = NativePattern::decode(dump);
        EXPECT_EQ(decoded.raw, NativePattern::decode(frame(header, cleanPayload)).raw);
        EXPECT_EQ(decoded.encode(-1), dump);

        // Only the message id and the slot change on retargeting. The checksum and length bytes
        // can stay as they are because the checksum covers the payload alone and its size is the
        // same.
        auto retargeted = dump;
        retargeted[6] = 0x54;
        retargeted[9] = 9;
        EXPECT_EQ(decoded.encode(9), retargeted);

        auto edited = decoded;
        // The XOR flips accent whatever the random image held, so this is a real edit in every
        // run. The spare bits are not part of raw, so they have to be carried along by the pattern
        // through setFlags and into the copy that oneBarRest returns.
        edited.setFlags(0, 0, edited.flags(0, 0) ^ NativePattern::accent);
        edited = edited.oneBarRest();
        const auto editedDump = edited.encode(-1);
        EXPECT_EQ(editedDump[10 + lastTopBits] & 0x07, topBits & 0x07);
        EXPECT_EQ(NativePattern::decode(editedDump).encode(-1), editedDump);
    }
}

TEST(NativePatternCodec, RealTimeBytesAnywhereAreDropped)
{
    const auto dump = patternWith(randomImage(4)).encode(-1);
    const auto clean = NativePattern::decode(dump);
    // The positions cover the places where a stray byte could upset the framing: before and right
    // after the start byte, before the message id, at the start of the payload, inside it, before
    // the end byte and after it. The dropped bytes must not count towards the length or the
    // checksum.
    for (const std::size_t position : {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{10},
                                       std::size_t{7000}, dump.size() - 1, dump.size()})
    {
        SCOPED_TRACE(position);
        auto noisy = dump;
        noisy.insert(noisy.begin() + static_cast<std::ptrdiff_t>(position), {0xF8, 0xFE});
        const auto decoded = NativePattern::decode(noisy);
        EXPECT_EQ(decoded.header, clean.header);
        EXPECT_EQ(decoded.raw, clean.raw);
    }
}

TEST(NativePatternCodec, EveryDecodeCheckFailsWithItsText)
{
    const auto valid = patternWith(randomImage(5)).encode(-1);
    // Works on a copy of the valid dump, so each case carries just its own change. The capture by
    // reference is fine because valid outlives the calls, which all happen while the case list is
    // built.
    const auto mutated = [&valid](auto change)
    {
        auto bytes = valid;
        change(bytes);
        return bytes;
    };
    // Nine payload bytes are one full group of eight and then a top-bits byte with no data byte
    // after it. It goes through frame so that the length and checksum are right and the group
    // check is the one that fails.
    Bytes shortPayload(9, 0x01);
    shortPayload[0] = 0;
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // Some changes break more than one rule, so the expected texts also fix the order of the
    // checks. A payload byte set to 0x80 would spoil the checksum too, but must be reported as an
    // invalid byte. A removed byte must be reported by the length check. A flipped bit in byte 500
    // keeps the length and so reaches the checksum. An image that is one byte short gets the same
    // text as a wrong layout version.
    const std::vector<Case> cases{
        {"a request is too short", NativePattern::request(0, 0), "Incomplete pattern SysEx"},
        {"no start byte", mutated([](Bytes& b) { b[0] = 0x00; }), "Incomplete pattern SysEx"},
        {"cut before the end byte", mutated([](Bytes& b) { b.pop_back(); }), "Incomplete pattern SysEx"},
        {"data byte with bit 7", mutated([](Bytes& b) { b[100] = 0x80; }), "Invalid SysEx byte"},
        {"a second start byte inside", mutated([](Bytes& b) { b[5000] = 0xF0; }), "Invalid SysEx byte"},
        {"other manufacturer", mutated([](Bytes& b) { b[3] = 0x3D; }), "Not a Rytm pattern dump"},
        {"other family", mutated([](Bytes& b) { b[4] = 0x08; }), "Not a Rytm pattern dump"},
        {"a kit dump", mutated([](Bytes& b) { b[6] = 0x52; }), "Not a Rytm pattern dump"},
        {"container version 2", mutated([](Bytes& b) { b[7] = 0x02; }), "Unsupported SysEx container version"},
        {"container version byte 8", mutated([](Bytes& b) { b[8] = 0x00; }), "Unsupported SysEx container version"},
        {"one payload byte removed", mutated([](Bytes& b) { b.erase(b.begin() + 500); }),
         "Pattern length check failed"},
        {"one payload byte changed", mutated([](Bytes& b) { b[500] ^= 0x01; }), "Pattern checksum failed"},
        {"checksum field changed", mutated([](Bytes& b) { b[b.size() - 4] ^= 0x01; }), "Pattern checksum failed"},
        {"group byte alone at the end", frame(standardHeader(), shortPayload), "Incomplete packed group"},
        {"image one byte short", frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize - 1))),
         "Unsupported native pattern version; V5 required"},
        {"layout version 4", frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize, 4))),
         "Unsupported native pattern version; V5 required"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { NativePattern::decode(c.bytes); }), c.text);
    }
    // The same framing with a full version 5 image decodes, so the cases above fail for their
    // one mutation only.
    EXPECT_NO_THROW(
        NativePattern::decode(frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize)))));
}

TEST(NativePatternCodec, DeviceIdAndSlotAreNotCheckedByDecode)
{
    // 15 and 127 are the highest device and slot that request accepts. Decode has to hand both
    // back in the header as they came.
    auto dump = patternWith(randomImage(6), 0x54, 15, 127).encode(-1);
    const auto decoded = NativePattern::decode(dump);
    EXPECT_EQ(decoded.header[5], 15);
    EXPECT_EQ(decoded.header[9], 127);
}

TEST(NativePatternCodec, EncodeRetargetsOnlyOnRequest)
{
    const auto workBuffer = NativePattern::decode(patternWith(randomImage(7), 0x5A, 9, 3).encode(-1));

    // -1 means keep the header as decoded, so a work buffer dump stays one, with its id 0x5A and
    // its slot.
    const auto asStored = workBuffer.encode(-1);
    EXPECT_EQ(asStored[6], 0x5A);
    EXPECT_EQ(asStored[9], 3);

    // A slot from 0 to 127 turns the dump into a stored pattern, id 0x54, for that slot. The
    // device byte stays 9, and the loop below checks that no other byte differs, the checksum and
    // length included.
    const auto retargeted = workBuffer.encode(5);
    EXPECT_EQ(retargeted[5], 9);
    EXPECT_EQ(retargeted[6], 0x54);
    EXPECT_EQ(retargeted[9], 5);
    for (std::size_t i = 0; i < asStored.size(); ++i)
    {
        if (i != 6 && i != 9)
        {
            ASSERT_EQ(retargeted[i], asStored[i]) << "byte " << i;
        }
    }

    // Slot 0 is a real destination and must not be mistaken for the -1 that keeps the header. 127
    // is the last valid slot, and 128 is refused in the next test.
    EXPECT_EQ(workBuffer.encode(0)[9], 0);
    EXPECT_EQ(workBuffer.encode(127)[9], 127);
}

TEST(NativePatternCodec, EncodeRefusals)
{
    auto shortImage = patternWith(randomImage(8));
    shortImage.raw.pop_back();
    EXPECT_EQ(errorOf([&] { shortImage.encode(-1); }), "Invalid native pattern size");
    // A default pattern has no image, so the size check refuses it even though 3 is a valid
    // destination.
    EXPECT_EQ(errorOf([] { NativePattern{}.encode(3); }), "Invalid native pattern size");
    EXPECT_EQ(errorOf([] { patternWith(randomImage(8)).encode(128); }), "Invalid destination");
}

TEST(NativePatternCodec, RequestBytesAndAddressChecks)
{
    // The arguments are slot, then device, while the message has the device at byte 5 and the slot
    // at byte 9. With no payload the checksum is 0 and the length is 5, the same payload plus 5
    // rule as in a full dump.
    EXPECT_EQ(NativePattern::request(5, 3),
              (Bytes{0xF0, 0x00, 0x20, 0x3C, 0x07, 3, 0x64, 0x01, 0x01, 5, 0x00, 0x00, 0x00, 0x05, 0xF7}));
    EXPECT_EQ(NativePattern::request(127, 15)[9], 127);
    // The pairs lie one step outside each end of the ranges 0 to 127 and 0 to 15. The lambda below
    // names its captures again because plain capture of structured bindings is not allowed before
    // C++20.
    for (const auto& [slot, device] : std::vector<std::pair<int, int>>{{-1, 0}, {128, 0}, {0, -1}, {0, 16}})
        EXPECT_EQ(errorOf([&slot = slot, &device = device] { NativePattern::request(slot, device); }),
                  "Invalid SysEx address")
            << slot << "/" << device;
}

TEST(NativePatternFlags, EachFlagBitLandsOnItsImageBit)
{
    struct Case
    {
        int track;
        int step;
        int flagBit;
        int byteOffset; // from the track's base
        int shift;
    };
    // Bit 13 of a step's flags is its first trig bit; step s starts at trig bit 14 s.
    const std::vector<Case> cases{
        {0, 0, 13, 0, 7},   {0, 0, 0, 1, 2},     {0, 1, 13, 1, 1},     {5, 10, 3, 18, 1},
        {11, 37, 8, 65, 4}, {12, 63, 0, 111, 0}, {12, 63, 13, 110, 5}, {3, 4, 1, 8, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "track " << c.track << " step " << c.step << " bit " << c.flagBit);
        auto pattern = patternWith(sevenBitImage(NativePattern::rawSize));
        // The track's flags start at zero because the expected value only adds a bit to the old
        // byte. A bit already set in that step would be cleared by setFlags and break the
        // comparison.
        std::fill_n(pattern.raw.begin() + NativePattern::trackBase(c.track), 112, std::uint8_t{0});
        const auto before = pattern.raw;
        pattern.setFlags(c.track, c.step, 1 << c.flagBit);

        const auto index = static_cast<std::size_t>(NativePattern::trackBase(c.track) + c.byteOffset);
        // The whole image is compared, so a write that spills into a neighbouring step, another
        // track or the fields after the flags is caught as well.
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            const std::uint8_t expected =
                i == index ? static_cast<std::uint8_t>(before[i] | (1 << c.shift)) : before[i];
            ASSERT_EQ(pattern.raw[i], expected) << "image byte " << i;
        }
        EXPECT_EQ(pattern.flags(c.track, c.step), 1 << c.flagBit);
    }
}

TEST(NativePatternFlags, ReadsHandSetBitsAndKeepsNeighbours)
{
    auto pattern = emptyPattern();
    const int base = NativePattern::trackBase(1);
    at(pattern, base) = 0x80;     // first bit of step 0: flag 0x2000
    at(pattern, base + 1) = 0x06; // trig bits 13 and 14: step 0 trig, step 1 flag 0x2000
    EXPECT_EQ(pattern.flags(1, 0), 0x2001);
    EXPECT_EQ(pattern.flags(1, 1), 0x2000);

    auto full = emptyPattern();
    std::fill_n(full.raw.begin() + NativePattern::trackBase(3), 112, std::uint8_t{0xFF});
    // Step 5 covers trig bits 70 to 83: the low two bits of byte 8, all of byte 9 and the high
    // four of byte 10. This makes it a good check that partly used bytes keep the bits of steps 4
    // and 6.
    full.setFlags(3, 5, 0);
    EXPECT_EQ(full.flags(3, 4), 0x3FFF);
    EXPECT_EQ(full.flags(3, 5), 0);
    EXPECT_EQ(full.flags(3, 6), 0x3FFF);
    std::size_t cleared = 0;
    for (int i = 0; i < 112; ++i)
        cleared += 8 - std::bitset<8>(full.raw[static_cast<std::size_t>(NativePattern::trackBase(3) + i)]).count();
    // 2 + 8 + 4 = 14 cleared bits, the size of one step, so nothing else in the track was cleared.
    EXPECT_EQ(cleared, 14u);
    EXPECT_EQ(full.flags(2, 63), 0);
    EXPECT_EQ(full.flags(4, 0), 0);
}

TEST(NativePatternFlags, Refusals)
{
    auto pattern = emptyPattern();
    auto noImage = pattern;
    // 100 bytes are not a whole image, so this also shows that the size is tested and not just
    // whether raw is empty.
    noImage.raw.resize(100);
    const auto before = pattern.raw;
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    // The track has its own text in both calls. For the rest, flags reports a bad step or a wrong
    // image size as an invalid step, while setFlags uses one text for step, value and image. The
    // largest valid value is 0x3FFF, since a step has 14 bits.
    const std::vector<Case> cases{
        {"flags track 13", [&] { pattern.flags(13, 0); }, "Invalid track"},
        {"flags track -1", [&] { pattern.flags(-1, 0); }, "Invalid track"},
        {"flags step 64", [&] { pattern.flags(0, 64); }, "Invalid native step"},
        {"flags step -1", [&] { pattern.flags(0, -1); }, "Invalid native step"},
        {"flags without image", [&] { noImage.flags(0, 0); }, "Invalid native step"},
        {"setFlags track 13", [&] { pattern.setFlags(13, 0, 1); }, "Invalid track"},
        {"setFlags step 64", [&] { pattern.setFlags(0, 64, 1); }, "Invalid native flags"},
        {"setFlags value 0x4000", [&] { pattern.setFlags(0, 0, 0x4000); }, "Invalid native flags"},
        {"setFlags value -1", [&] { pattern.setFlags(0, 0, -1); }, "Invalid native flags"},
        {"setFlags without image", [&] { noImage.setFlags(0, 0, 1); }, "Invalid native flags"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.call), c.text) << c.name;
    EXPECT_EQ(pattern.raw, before);
}

TEST(NativePatternDraft, RowsRunFromTrackTwelveToTrackOne)
{
    auto pattern = emptyPattern();
    pattern.setFlags(11, 0, NativePattern::trigOn);
    pattern.setFlags(0, 63, NativePattern::trigOn | NativePattern::accent);
    pattern.setFlags(4, 7, NativePattern::accent);                          // accent without trig
    pattern.setFlags(4, 8, NativePattern::trigOn | NativePattern::retrig);  // retrig does not show
    pattern.setFlags(12, 9, NativePattern::trigOn | NativePattern::accent); // the FX track is no row

    // Twelve rows of 64 steps make 768 cells, and a cell's index is (11 - track) * 64 + step.
    // Track 11 step 0 is index 0, track 0 step 63 is 767 and track 4 step 8 is 7 * 64 + 8 = 456.
    // '0' is no trig, '1' a trig and '2' a trig with accent.
    std::string expected(768, '0');
    expected[0] = '1';
    expected[767] = '2';
    expected[7 * 64 + 8] = '1';
    EXPECT_EQ(pattern.draft(), expected);
    EXPECT_TRUE(NativePattern{}.draft().empty());
}

TEST(NativePatternDraft, ApplyWritesOnlyChangedCellsAndKeepsOtherSwitches)
{
    auto pattern = patternWith(randomImage(9));
    const auto before = pattern.raw;
    // Applying a pattern's own draft must not touch a byte. A random image can hold accents
    // without a trig, which the draft shows as '0', so rewriting unchanged cells would lose them.
    pattern.applyDraft(pattern.draft());
    EXPECT_EQ(pattern.raw, before);

    auto edited = emptyPattern();
    edited.setFlags(0, 0, NativePattern::retrig);                                  // '0' -> '2'
    edited.setFlags(1, 1, NativePattern::trigOn | NativePattern::accent | 0x0040); // '2' -> '1'
    edited.setFlags(2, 2, NativePattern::trigOn | NativePattern::mute | 0x3000);   // '1' -> '0'
    edited.setFlags(3, 3, NativePattern::accent | 0x3FF0);                         // '0' stays
    edited.setFlags(5, 4, NativePattern::accent | NativePattern::mute);            // '0' -> '1'
    auto text = edited.draft();
    // The written return type matters: without it the lambda would return a copy of the character
    // and the assignments below would not reach text.
    const auto cell = [&text](int track, int step) -> char&
    { return text[static_cast<std::size_t>((11 - track) * 64 + step)]; };
    cell(0, 0) = '2';
    cell(1, 1) = '1';
    cell(2, 2) = '0';
    cell(5, 4) = '1';
    edited.applyDraft(text);

    EXPECT_EQ(edited.flags(0, 0), NativePattern::retrig | NativePattern::trigOn | NativePattern::accent);
    EXPECT_EQ(edited.flags(1, 1), NativePattern::trigOn | 0x0040);
    EXPECT_EQ(edited.flags(2, 2), NativePattern::mute | 0x3000);
    // This cell reads '0' before and after, so its hidden accent stays. Track 5 step 4 had the
    // same hidden accent but changes to '1', and there the accent is cleared because '1' means a
    // trig without one.
    EXPECT_EQ(edited.flags(3, 3), NativePattern::accent | 0x3FF0);
    EXPECT_EQ(edited.flags(5, 4), NativePattern::trigOn | NativePattern::mute);
    EXPECT_EQ(edited.draft(), text);
}

TEST(NativePatternDraft, MalformedDraftChangesNothing)
{
    auto pattern = emptyPattern();
    const auto before = pattern.raw;
    std::string withThree(768, '1');
    // The bad character sits in the middle on purpose. Code that wrote cells while still checking
    // them would already have set 400 trigs, and the comparison with the old image would show it.
    withThree[400] = '3';
    for (const auto& text : {std::string(767, '1'), std::string(769, '1'), withThree, std::string(768, ' ')})
    {
        EXPECT_EQ(errorOf([&] { pattern.applyDraft(text); }), "Invalid grid draft");
        EXPECT_EQ(pattern.raw, before);
    }
}

// Offsets that the one-bar rest writes.
std::set<std::size_t> restOffsets()
{
    std::set<std::size_t> offsets;
    for (int track = 0; track < NativePattern::trackCount; ++track)
    {
        const int base = NativePattern::trackBase(track);
        for (int i = 0; i < 112; ++i)
            offsets.insert(static_cast<std::size_t>(base + i));
        // Each of these fields is a run of 64 bytes, one per step. Together with the 112 flag
        // bytes and the five single bytes below they are all that is written in a track.
        for (const int field : {112, 176, 240, 304, 368, 432, 496, 567})
            for (int step = 0; step < 64; ++step)
                offsets.insert(static_cast<std::size_t>(base + field + step));
        for (const int field : {565, 566, 631, 632, 633})
            offsets.insert(static_cast<std::size_t>(base + field));
    }
    for (int i = 0x2091; i <= 0x3324; ++i)
        offsets.insert(static_cast<std::size_t>(i));
    for (const int i : {0x3326, 0x3327, 0x3328, 0x3329})
        offsets.insert(static_cast<std::size_t>(i));
    return offsets;
}

TEST(NativePatternRest, SetsTheEmptyBarAndKeepsEverythingElse)
{
    auto source = patternWith(randomImage(10), 0x5A, 6, 40);
    // Tracks 3 and 4 get the same low bits with and without bit 7. The rest sets the speed to 2
    // and has to keep bit 7, so 0x85 becomes 0x82 and 0x05 becomes 0x02.
    trackByte(source, 3, NativePattern::Offset::speed) = 0x85;
    trackByte(source, 4, NativePattern::Offset::speed) = 0x05;
    const auto rest = source.oneBarRest();

    EXPECT_EQ(rest.header, source.header);
    EXPECT_EQ(rest.draft(), std::string(768, '0'));
    EXPECT_TRUE(rest.isOneBarRest());
    // oneBarRest returns a new pattern, so the source must still be the random one that it was.
    EXPECT_FALSE(source.isOneBarRest());

    const auto written = restOffsets();
    for (std::size_t i = 0; i < source.raw.size(); ++i)
    {
        if (written.count(i) == 0)
        {
            ASSERT_EQ(rest.raw[i], source.raw[i]) << "image byte " << i;
        }
    }

    for (int track = 0; track < NativePattern::trackCount; ++track)
    {
        const auto base = static_cast<std::size_t>(NativePattern::trackBase(track));
        for (int step = 0; step < 64; ++step)
        {
            const auto s = static_cast<std::size_t>(step);
            ASSERT_EQ(rest.flags(track, step), 0);
            ASSERT_EQ(rest.raw[base + 112 + s], 0xFF);
            ASSERT_EQ(rest.raw[base + 176 + s], 0xFF);
            ASSERT_EQ(rest.raw[base + 240 + s], 0xFF);
            ASSERT_EQ(rest.raw[base + 304 + s], 0xC0);
            ASSERT_EQ(rest.raw[base + 368 + s], 0xFF);
            ASSERT_EQ(rest.raw[base + 432 + s], 0xE0);
            ASSERT_EQ(rest.raw[base + 496 + s], 0x00);
            ASSERT_EQ(rest.raw[base + 567 + s], 0xFF);
        }
        EXPECT_EQ(rest.raw[base + 565], 16);
        EXPECT_EQ(rest.raw[base + 566], 0);
        EXPECT_EQ(rest.raw[base + 631], (source.raw[base + 631] & 0x80) | 2);
        EXPECT_EQ(rest.raw[base + 632], 100);
        EXPECT_EQ(rest.raw[base + 633], 0);
    }
    EXPECT_EQ(rest.raw[static_cast<std::size_t>(NativePattern::trackBase(3) + 631)], 0x82);
    EXPECT_EQ(rest.raw[static_cast<std::size_t>(NativePattern::trackBase(4) + 631)], 0x02);
    // The fill stops before 0x3321, where the master length 0x0010 = 16 and the change value
    // 0x0001 follow, high byte first. From 0x3326 on come swing 0, time mode 0 and master speed 2.
    for (int i = 0x2091; i < 0x3321; ++i)
        ASSERT_EQ(rest.raw[static_cast<std::size_t>(i)], 0xFF);
    EXPECT_EQ(Bytes(rest.raw.begin() + 0x3321, rest.raw.begin() + 0x3325), (Bytes{0x00, 0x10, 0x00, 0x01}));
    EXPECT_EQ(Bytes(rest.raw.begin() + 0x3326, rest.raw.begin() + 0x332A), (Bytes{0, 0, 2, 0}));

    EXPECT_EQ(errorOf([] { NativePattern{}.oneBarRest(); }), "Invalid native pattern template");
}

TEST(NativePatternRest, RecognisesOnlyTheExaminedFields)
{
    struct Case
    {
        const char* name;
        std::function<void(NativePattern&)> change;
        bool stillRest;
    };
    // Each case changes a pattern that counts as a rest. Trigs or switches on any track, the FX
    // track included, track lengths, the euclidean byte, master length, time mode and master speed
    // decide the answer. Swing, locks, track speed, probability and step velocity do not, so a
    // pattern can count as a rest although oneBarRest would still change its bytes.
    const std::vector<Case> cases{
        {"FX trig", [](NativePattern& p) { p.setFlags(12, 20, NativePattern::trigOn); }, false},
        {"retrig switch alone", [](NativePattern& p) { p.setFlags(6, 3, NativePattern::retrig); }, false},
        {"master length 32", [](NativePattern& p) { at(p, 0x3322) = 32; }, false},
        {"advanced mode", [](NativePattern& p) { at(p, 0x3327) = 1; }, false},
        {"master speed 3", [](NativePattern& p) { at(p, 0x3328) = 3; }, false},
        {"track 12 length 15", [](NativePattern& p) { trackByte(p, 11, 565) = 15; }, false},
        {"FX track length 32", [](NativePattern& p) { trackByte(p, 12, 565) = 32; }, false},
        {"euclidean on track 1", [](NativePattern& p) { trackByte(p, 0, 633) = 1; }, false},
        {"swing", [](NativePattern& p) { at(p, 0x3326) = 5; }, true},
        {"parameter lock", [](NativePattern& p) { at(p, 0x2091) = 3; }, true},
        {"track speed and probability",
         [](NativePattern& p)
         {
             trackByte(p, 2, 631) = 4;
             trackByte(p, 2, 632) = 50;
         },
         true},
        {"step velocity", [](NativePattern& p) { trackByte(p, 2, 176) = 90; }, true},
    };
    for (const auto& c : cases)
    {
        auto pattern = emptyPattern();
        c.change(pattern);
        EXPECT_EQ(pattern.isOneBarRest(), c.stillRest) << c.name;
    }
    EXPECT_FALSE(NativePattern{}.isOneBarRest());
}

TEST(NativePatternCycle, TimingTakesTheLengthOfItsTimeMode)
{
    struct Case
    {
        const char* name;
        int timeMode;
        int trackOneLength;
        int masterLength;
        int expectedSteps;
    };
    // Time mode 0 takes the length byte of track 1 and other modes take the two-byte master
    // length. 300 is stored as 1 and 44, so that case fails if the high byte is ignored. A length
    // of 0 and an unknown mode are reported as they stand, and cycleQuarterNotes is the one that
    // rejects them.
    const std::vector<Case> cases{
        {"normal: drum track 1, whatever the master length says", 0, 32, 16, 32},
        {"normal: drum track 1 of 0", 0, 0, 64, 0},
        {"advanced: the master length, whatever drum track 1 says", 1, 32, 300, 300},
        {"an unknown time mode reads the master length", 2, 16, 48, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto pattern = emptyPattern();
        at(pattern, 0x3327) = static_cast<std::uint8_t>(c.timeMode);
        trackByte(pattern, 0, 565) = static_cast<std::uint8_t>(c.trackOneLength);
        at(pattern, 0x3321) = static_cast<std::uint8_t>(c.masterLength >> 8);
        at(pattern, 0x3322) = static_cast<std::uint8_t>(c.masterLength & 0xFF);
        // The two bytes differ so that a swapped order would show: 0x01, 0x02 must read as 0x102
        // and not 0x201.
        at(pattern, 0x3323) = 0x01;
        at(pattern, 0x3324) = 0x02;
        at(pattern, 0x3328) = 5;
        const auto timing = pattern.timing();
        ASSERT_TRUE(timing.has_value());
        EXPECT_EQ(timing->mode, c.timeMode);
        EXPECT_EQ(timing->steps, c.expectedSteps);
        EXPECT_EQ(timing->change, 0x102);
        EXPECT_EQ(timing->speed, 5);
    }
    auto shortImage = emptyPattern();
    shortImage.raw.pop_back();
    EXPECT_FALSE(shortImage.timing().has_value());
}

TEST(NativePatternCycle, LengthFromModeTrackOneAndMasterSpeed)
{
    struct Case
    {
        const char* name;
        int timeMode;
        int masterSpeed;
        int trackOneLength;
        int masterLength;
        std::optional<double> expected;
    };
    // The length is steps / 4 divided by the speed factor. The factor is 2 at speed 0, 1.5 at
    // speed 1, 1 at speed 2, 0.75 at speed 3 and 1/8 at speed 6, so 64 steps at speed 6 last 16 *
    // 8 = 128 quarter notes. There is no value for a master length of 0 or 1, where 1 means
    // endless, for a track length outside 1 to 64, or for an unknown mode or speed.
    const std::vector<Case> cases{
        {"normal 16 at speed 2", 0, 2, 16, 100, 4.0},
        {"normal 16 at speed 0", 0, 0, 16, 16, 2.0},
        {"normal 64 at speed 6", 0, 6, 64, 16, 128.0},
        {"normal 12 ignores master length", 0, 2, 12, 500, 3.0},
        {"normal 3 at speed 1", 0, 1, 3, 16, 0.5},
        {"advanced 32 at speed 2", 1, 2, 16, 32, 8.0},
        {"advanced 1024 at speed 3", 1, 3, 16, 1024, 1024 * 0.25 / 0.75},
        {"advanced endless length", 1, 2, 16, 1, std::nullopt},
        {"advanced length 0", 1, 2, 16, 0, std::nullopt},
        {"normal track length 0", 0, 2, 0, 16, std::nullopt},
        {"normal track length 65", 0, 2, 65, 16, std::nullopt},
        {"time mode 2", 2, 2, 16, 16, std::nullopt},
        {"master speed 7", 0, 7, 16, 16, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto pattern = emptyPattern();
        at(pattern, 0x3327) = static_cast<std::uint8_t>(c.timeMode);
        at(pattern, 0x3328) = static_cast<std::uint8_t>(c.masterSpeed);
        trackByte(pattern, 0, 565) = static_cast<std::uint8_t>(c.trackOneLength);
        at(pattern, 0x3321) = static_cast<std::uint8_t>(c.masterLength >> 8);
        at(pattern, 0x3322) = static_cast<std::uint8_t>(c.masterLength & 0xFF);
        const auto cycle = pattern.cycleQuarterNotes();
        // This has to be an ASSERT: if a value came back where none is expected, the comparison
        // below would read an empty optional.
        ASSERT_EQ(cycle.has_value(), c.expected.has_value());
        if (cycle)
        {
            EXPECT_DOUBLE_EQ(*cycle, *c.expected);
        }
    }
    EXPECT_FALSE(NativePattern{}.cycleQuarterNotes().has_value());
}

} // namespace
} // namespace kestrova::tamberlin::test::native_pattern_test
