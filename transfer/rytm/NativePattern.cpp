/*
 * Turns a pattern dump into an editable byte image and back, and reads or edits steps and timing
 * directly in that image. `decode` checks the message from the outside in and fills `header`,
 * `raw` and `spareTopBits`; `encode` needs all three to rebuild the dump. The step methods meet in
 * `flags` and `setFlags`, which share one bit addressing helper, and the draft methods are built
 * on them. No value is cached, so each read sees the latest edit. Apart from `request`, the
 * methods depend on `raw` having its full size and test that before they index it.
 */
#include "transfer/rytm/NativePattern.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kestrova::tamberlin
{

namespace
{

constexpr std::array<std::uint8_t, 4> deviceSignature{0x00, 0x20, 0x3C, 0x07};
constexpr std::array<std::uint8_t, 4> layoutVersion{0x00, 0x00, 0x00, 0x05};

// Being noreturn, it lets callers index and shift straight after a check without an else branch.
[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

bool validTrack(int track)
{
    return track >= 0 && track < NativePattern::trackCount;
}

bool validStep(int step)
{
    return step >= 0 && step < NativePattern::stepCount;
}

// Byte and bit position of trig bit `bit` (0 = first, most significant) of a track.
struct BitPosition
{
    std::size_t byte;
    int shift;
};

// Track 1, step 1, last flag is bit 14 + 13 = 27: byte 645 + 3 = 648, shift 7 - 3 = 4. The 64
// steps of 14 bits fill exactly 112 bytes per track.
BitPosition trigBit(int track, int bit)
{
    return {static_cast<std::size_t>(NativePattern::trackBase(track) + bit / 8), 7 - bit % 8};
}

// Has no bounds check, so callers confirm the image size first. The bytes 01 00 read as 256.
std::uint16_t readBigEndian(const std::vector<std::uint8_t>& raw, int offset)
{
    return static_cast<std::uint16_t>((raw[static_cast<std::size_t>(offset)] << 8) |
                                      raw[static_cast<std::size_t>(offset) + 1]);
}

// The bits of a short last group's top-bits byte that stand for no byte: bits 6 - rest .. 0.
unsigned spareBitsMask(std::size_t imageSize)
{
    const auto rest = imageSize % 7;
    // The 13101-byte image leaves a rest of 4, so its mask is (1 << 3) - 1 = 7. A full last group
    // has no spare bits.
    return rest == 0 ? 0u : (1u << (7 - rest)) - 1u;
}

// Packs `image` into `out`, which must have room for packedSize(image.size()) bytes; the spare
// bits of the short last group are taken from `spareTopBits`.
void pack(const std::vector<std::uint8_t>& image, std::uint8_t spareTopBits, std::uint8_t* out)
{
    const std::uint8_t* in = image.data();
    const std::size_t size = image.size();
    const std::size_t fullGroups = size / 7;
    for (std::size_t group = 0; group < fullGroups; ++group, in += 7, out += 8)
    {
        unsigned topBits = 0;
        for (int j = 0; j < 7; ++j)
        {
            // Bit 7 travels in the group's first byte because SysEx data bytes must stay below
            // 0x80. A group whose first and seventh bytes are 0x80 or more gets 0x41.
            topBits |= static_cast<unsigned>(in[j] >> 7) << (6 - j);
            out[1 + j] = static_cast<std::uint8_t>(in[j] & 0x7F);
        }
        out[0] = static_cast<std::uint8_t>(topBits);
    }
    const std::size_t rest = size % 7;
    if (rest > 0)
    {
        // Masking keeps a stray value in `spareTopBits` from setting bit 7 of a real image byte
        // when the dump is unpacked again.
        unsigned topBits = spareTopBits & spareBitsMask(size);
        for (std::size_t j = 0; j < rest; ++j)
        {
            topBits |= static_cast<unsigned>(in[j] >> 7) << (6 - j);
            out[1 + j] = static_cast<std::uint8_t>(in[j] & 0x7F);
        }
        out[0] = static_cast<std::uint8_t>(topBits);
    }
}

unsigned byteSum(const std::uint8_t* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

// For 13101 bytes: 1871 full groups give 14968, and the rest of 4 adds 5, so 14973. `encode` sizes
// its buffer with this, and `pack` writes exactly that many bytes.
std::size_t packedSize(std::size_t imageSize)
{
    return imageSize / 7 * 8 + (imageSize % 7 == 0 ? 0 : imageSize % 7 + 1);
}

} // namespace

// The checks run in an order that lets each rely on the earlier ones: framing before fields,
// length and checksum before unpacking, size before the layout bytes are read. The pattern is
// returned only after the last check, so a caller never gets a partly filled one.
NativePattern NativePattern::decode(std::span<const std::uint8_t> bytes)
{
    // Real-time bytes are rare: the received bytes are used as they are unless one is there.
    std::vector<std::uint8_t> filtered;
    std::span<const std::uint8_t> message = bytes;
    std::uint8_t highest = 0; // a maximum, which the compiler takes many bytes at a time
    for (const auto b : bytes)
        highest = std::max(highest, b);
    if (highest >= 0xF8)
    {
        filtered.reserve(bytes.size());
        std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(filtered), [](std::uint8_t b) { return b < 0xF8; });
        // The span points into `filtered`, so it is set only once the vector is complete, and the
        // vector is declared outside this block to outlive it.
        message = filtered;
    }

    const std::size_t length = message.size();
    // Ten header bytes, five trailer bytes and one payload byte make 16. The minimum keeps the
    // subtractions from `length` below from wrapping around.
    if (length < 16 || message.front() != 0xF0 || message.back() != 0xF7)
        fail("Incomplete pattern SysEx");

    unsigned allBits = 0;
    for (std::size_t i = 1; i + 1 < length; ++i)
        allBits |= message[i];
    // One OR over everything between F0 and F7 finds a set bit 7 at any position. Real-time bytes
    // have to be gone by now, or they would fail here.
    if ((allBits & 0x80) != 0)
        fail("Invalid SysEx byte");

    if (!std::equal(deviceSignature.begin(), deviceSignature.end(), message.begin() + 1) ||
        (message[6] != storedPatternDump && message[6] != workBufferDump))
        fail("Not a Rytm pattern dump");

    if (message[7] != 0x01 || message[8] != 0x01)
        fail("Unsupported SysEx container version");

    // The field counts payload plus five, which is the whole message less its ten header bytes. A
    // full pattern is 14988 bytes long and carries 14978, sent as 0x75 0x02.
    const std::size_t lengthField = (static_cast<std::size_t>(message[length - 3]) << 7) | message[length - 2];
    if (lengthField != length - 10)
        fail("Pattern length check failed");

    const std::size_t payloadBegin = 10;
    const std::size_t payloadSize = length - 15;
    const auto* payload = message.data() + payloadBegin;
    const unsigned sum = byteSum(payload, payloadSize);
    const unsigned checksumField = (static_cast<unsigned>(message[length - 5]) << 7) | message[length - 4];
    // The field holds 14 bits, so only the low 14 bits of the sum are compared.
    if ((sum & 0x3FFF) != checksumField)
        fail("Pattern checksum failed");

    // Every group is a top-bits byte and one to seven data bytes; a top-bits byte at the very
    // end has none.
    if (payloadSize % 8 == 1)
        fail("Incomplete packed group");
    // Reverses `packedSize`: 14973 is 1871 groups and 5 bytes over, giving 13097 + 4 = 13101. The
    // top-bits byte of the short group is not counted.
    const std::size_t imageSize = payloadSize / 8 * 7 + (payloadSize % 8 == 0 ? 0 : payloadSize % 8 - 1);
    if (imageSize != rawSize)
        fail("Unsupported native pattern version; V5 required");

    NativePattern pattern;
    pattern.raw.resize(imageSize);
    auto* image = pattern.raw.data();
    const std::size_t fullGroups = payloadSize / 8;
    const auto* group = payload;
    for (std::size_t g = 0; g < fullGroups; ++g, group += 8, image += 7)
        for (int j = 0; j < 7; ++j)
            image[j] = static_cast<std::uint8_t>(group[1 + j] | (((group[0] >> (6 - j)) & 1) << 7));
    // `group` and `image` now stand at the short group. With 5 bytes left, j runs from 0 to 3;
    // with none left the loop does not run.
    for (std::size_t j = 0; j + 1 < payloadSize % 8; ++j)
        image[j] = static_cast<std::uint8_t>(group[1 + j] | (((group[0] >> (6 - j)) & 1) << 7));
    if (payloadSize % 8 != 0)
        pattern.spareTopBits = static_cast<std::uint8_t>(group[0] & spareBitsMask(imageSize));

    if (!std::equal(layoutVersion.begin(), layoutVersion.end(), pattern.raw.begin()))
        fail("Unsupported native pattern version; V5 required");

    std::copy_n(message.begin(), headerSize, pattern.header.begin());
    return pattern;
}

// Works on a fresh buffer and leaves the pattern unchanged, so one pattern can be encoded for
// several slots.
std::vector<std::uint8_t> NativePattern::encode(int destination) const
{
    if (!hasValidImage())
        fail("Invalid native pattern size");
    if (destination > 127)
        fail("Invalid destination");

    const std::size_t payloadSize = packedSize(raw.size());
    std::vector<std::uint8_t> out(headerSize + payloadSize + 5);
    std::copy(header.begin(), header.end(), out.begin());
    if (destination >= 0)
    {
        // A work buffer dump must change its message id as well as its slot to become a stored
        // pattern. The checksum covers only the payload, so these header edits do not affect it.
        out[6] = storedPatternDump;
        out[9] = static_cast<std::uint8_t>(destination);
    }
    pack(raw, spareTopBits, out.data() + headerSize);
    const unsigned sum = byteSum(out.data() + headerSize, payloadSize) & 0x3FFF;
    // 14973 + 5 = 14978 fits the 14 bits that the two length bytes can hold.
    const std::size_t lengthField = payloadSize + 5;
    auto* tail = out.data() + headerSize + payloadSize;
    tail[0] = static_cast<std::uint8_t>((sum >> 7) & 0x7F);
    tail[1] = static_cast<std::uint8_t>(sum & 0x7F);
    tail[2] = static_cast<std::uint8_t>((lengthField >> 7) & 0x7F);
    tail[3] = static_cast<std::uint8_t>(lengthField & 0x7F);
    tail[4] = 0xF7;
    return out;
}

std::vector<std::uint8_t> NativePattern::request(int slot, int device)
{
    if (slot < 0 || slot > 127 || device < 0 || device > 15)
        fail("Invalid SysEx address");
    // There is no payload, so the trailer follows the dump rules for an empty one: checksum 0,
    // length 0 + 5.
    return {0xF0,
            0x00,
            0x20,
            0x3C,
            0x07,
            static_cast<std::uint8_t>(device),
            storedPatternRequest,
            0x01,
            0x01,
            static_cast<std::uint8_t>(slot),
            0x00,
            0x00,
            0x00,
            0x05,
            0xF7};
}

int NativePattern::flags(int track, int step) const
{
    if (!validTrack(track))
        fail("Invalid track");
    if (!validStep(step) || !hasValidImage())
        fail("Invalid native step");

    int value = 0;
    for (int k = 0; k < 14; ++k)
    {
        const auto position = trigBit(track, 14 * step + k);
        // The first bit read ends up as bit 13 and the last as bit 0, which is `trigOn`. A step
        // can cross bytes: step 1 uses bits 14 to 27, in bytes 1 to 3 of the track.
        value = (value << 1) | ((raw[position.byte] >> position.shift) & 1);
    }
    return value;
}

void NativePattern::setFlags(int track, int step, int value)
{
    if (!validTrack(track))
        fail("Invalid track");
    // The full check comes before the first write, so a refused value leaves the step as it was.
    if (!validStep(step) || value < 0 || value >= 0x4000 || !hasValidImage())
        fail("Invalid native flags");

    for (int k = 0; k < 14; ++k)
    {
        const auto position = trigBit(track, 14 * step + k);
        const int bit = (value >> (13 - k)) & 1;
        auto& byte = raw[position.byte];
        byte = static_cast<std::uint8_t>((byte & ~(1 << position.shift)) | (bit << position.shift));
    }
}

namespace
{

char draftCell(int flags)
{
    // An accent without a trig also prints '0', as the trig is tested first.
    if ((flags & NativePattern::trigOn) == 0)
        return '0';
    return (flags & NativePattern::accent) != 0 ? '2' : '1';
}

} // namespace

std::string NativePattern::draft() const
{
    if (!hasValidImage())
        return {};
    std::string text(draftLength, '0');
    for (int row = 0; row < drumTrackCount; ++row)
        for (int step = 0; step < stepCount; ++step)
            text[static_cast<std::size_t>(row * stepCount + step)] = draftCell(flags(drumTrackCount - 1 - row, step));
    return text;
}

void NativePattern::applyDraft(std::string_view text)
{
    // The whole text is checked before any cell is written, so a bad draft changes nothing.
    if (text.size() != draftLength ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1' || c == '2'; }))
        fail("Invalid grid draft");
    if (!hasValidImage())
        fail("Invalid native pattern size");

    for (int row = 0; row < drumTrackCount; ++row)
    {
        const int track = drumTrackCount - 1 - row;
        for (int step = 0; step < stepCount; ++step)
        {
            const char wanted = text[static_cast<std::size_t>(row * stepCount + step)];
            const int current = flags(track, step);
            // Skipping equal cells preserves flags the draft cannot show, such as an accent on a
            // step without a trig.
            if (draftCell(current) == wanted)
                continue;
            const int cell = wanted == '0' ? 0 : (wanted == '1' ? trigOn : trigOn | accent);
            // With flags 11 (trig, retrig, accent) and '1' wanted, clearing 9 leaves 2 and adding
            // 1 gives 3: the retrig survives.
            setFlags(track, step, (current & ~(trigOn | accent)) | cell);
        }
    }
}

// Starts from a full copy, so header, default velocity and length and other bytes not written
// below come from this pattern, which serves as the template.
NativePattern NativePattern::oneBarRest() const
{
    if (!hasValidImage())
        fail("Invalid native pattern template");

    NativePattern rest = *this;
    auto& image = rest.raw;
    const auto at = [&image](int offset) -> std::uint8_t& { return image[static_cast<std::size_t>(offset)]; };
    for (int track = 0; track < trackCount; ++track)
    {
        const int base = trackBase(track);
        std::fill_n(image.begin() + base + Offset::trigBits, 112, std::uint8_t{0});
        for (int step = 0; step < stepCount; ++step)
        {
            at(base + Offset::tuning + step) = 0xFF;
            at(base + Offset::velocity + step) = 0xFF;
            at(base + Offset::noteLength + step) = 0xFF;
            at(base + Offset::microTiming + step) = 0xC0;
            at(base + Offset::conditionBit3 + step) = 0xFF;
            at(base + Offset::conditionLow + step) = 0xE0;
            at(base + Offset::stepByte + step) = 0x00;
            at(base + Offset::soundLock + step) = 0xFF;
        }
        at(base + Offset::length) = 16;
        at(base + Offset::quantize) = 0;
        // Bit 7 is kept and only the rest is replaced; index 2 is rate 1.0.
        at(base + Offset::speed) = static_cast<std::uint8_t>((at(base + Offset::speed) & 0x80) | 2);
        at(base + Offset::probability) = 100;
        at(base + Offset::euclidean) = 0;
    }
    // The lock block starts where the last track ends, 4 + 13 * 641 = 0x2091, and its 4752 bytes
    // stop just before the master length.
    std::fill_n(image.begin() + Offset::parameterLocks, Offset::parameterLockBytes, std::uint8_t{0xFF});
    at(Offset::masterLength) = 0x00;
    at(Offset::masterLength + 1) = 0x10;
    at(Offset::masterChange) = 0x00;
    at(Offset::masterChange + 1) = 0x01;
    at(Offset::swing) = 0;
    at(Offset::timeMode) = 0;
    at(Offset::masterSpeed) = 2;
    at(Offset::globalQuantize) = 0;
    return rest;
}

// Compares length, time mode, master speed, euclidean byte and trigs only. Locks, swing and track
// speed are not looked at, so a pattern that differs just there still counts as a rest.
bool NativePattern::isOneBarRest() const
{
    if (!hasValidImage())
        return false;
    if (readBigEndian(raw, Offset::masterLength) != 16 || raw[Offset::timeMode] != 0 || raw[Offset::masterSpeed] != 2)
        return false;
    for (int track = 0; track < trackCount; ++track)
    {
        const int base = trackBase(track);
        if (raw[static_cast<std::size_t>(base + Offset::length)] != 16 ||
            raw[static_cast<std::size_t>(base + Offset::euclidean)] != 0)
            return false;
        // Flags 0 on every step is the same as a cleared block of trig bits.
        if (!std::all_of(raw.begin() + base, raw.begin() + base + 112, [](std::uint8_t b) { return b == 0; }))
            return false;
    }
    return true;
}

std::optional<NativePattern::Timing> NativePattern::timing() const
{
    if (!hasValidImage())
        return std::nullopt;
    Timing read;
    read.mode = raw[Offset::timeMode];
    // Index 0 is drum track 1; other tracks' lengths play no part in normal mode.
    read.steps = read.mode == 0 ? raw[static_cast<std::size_t>(trackBase(0) + Offset::length)]
                                : readBigEndian(raw, Offset::masterLength);
    read.change = readBigEndian(raw, Offset::masterChange);
    read.speed = raw[Offset::masterSpeed];
    return read;
}

std::optional<double> NativePattern::cycleQuarterNotes() const
{
    const auto read = timing();
    // `timing` passes the bytes on unchecked, so the speed is limited here before it indexes the
    // seven rates.
    if (!read || read->mode > 1 || read->speed > 6)
        return std::nullopt;

    const bool advanced = read->mode == 1;
    const int length = read->steps;
    if (length == 0 || (advanced && length == 1) || (!advanced && length > 64))
        return std::nullopt;
    // A step is a quarter of a quarter note at rate 1.0. 48 steps at index 3 give 12 / 0.75 = 16
    // quarter notes.
    return length * 0.25 / speedRates[static_cast<std::size_t>(read->speed)];
}

} // namespace kestrova::tamberlin
