#include "platform/Base64Text.h"
#include "platform/ScannerPaths.h"

#include <array>
#include <charconv>
#include <cstring>

namespace kestrova::tamberlin
{
namespace
{

constexpr char memoryBlockAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr char rfc4648Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using CharacterPairs = std::array<std::array<char, 2>, 4096>;

// The two characters of every twelve bits, so that three bytes take two look-ups. The memory
// block form writes the lower six bits first, RFC 4648 the upper six.
constexpr CharacterPairs memoryBlockPairs = []
{
    CharacterPairs pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = {memoryBlockAlphabet[bits & 63], memoryBlockAlphabet[bits >> 6]};
    return pairs;
}();

constexpr CharacterPairs rfc4648Pairs = []
{
    CharacterPairs pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = {rfc4648Alphabet[bits >> 6], rfc4648Alphabet[bits & 63]};
    return pairs;
}();

constexpr std::array<int8_t, 256> memoryBlockValues = []
{
    std::array<int8_t, 256> values{};
    for (auto& value : values)
        value = -1;
    for (std::size_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(memoryBlockAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

#if QUILLMARCH_SCANNERS_USE_SSE2
// Sixteen characters at a time: each of the alphabet's five ranges of characters has one
// distance to its values, and a twelve-bit group packs into a 32-bit lane by shifts and masks.
// The lanes are little-endian, as every processor with SSE2 is.

struct CharacterRange
{
    char first;
    char last;
    int8_t toValue; // added to a character of the range
};

constexpr CharacterRange memoryBlockRanges[] = {
    {'.', '.', -0x2E}, {'A', 'Z', -0x40}, {'a', 'z', -0x46}, {'0', '9', 5}, {'+', '+', 0x14}};
constexpr CharacterRange rfc4648Ranges[] = {
    {'A', 'Z', -0x41}, {'a', 'z', -0x47}, {'0', '9', 4}, {'+', '+', 0x13}, {'/', '/', 0x10}};

// The six-bit values of sixteen characters; false when one is outside the ranges (every byte
// from 0x80 on is, as a negative signed byte).
bool sixteenValues(const unsigned char* in, const CharacterRange (&ranges)[5], __m128i& values) noexcept
{
    const auto characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    auto known = _mm_setzero_si128();
    auto distances = _mm_setzero_si128();
    for (const auto& range : ranges)
    {
        const auto inRange =
            _mm_and_si128(_mm_cmpgt_epi8(characters, _mm_set1_epi8(static_cast<char>(range.first - 1))),
                          _mm_cmplt_epi8(characters, _mm_set1_epi8(static_cast<char>(range.last + 1))));
        known = _mm_or_si128(known, inRange);
        distances = _mm_or_si128(distances, _mm_and_si128(inRange, _mm_set1_epi8(static_cast<char>(range.toValue))));
    }
    if (_mm_movemask_epi8(known) != 0xFFFF)
        return false;
    values = _mm_add_epi8(characters, distances);
    return true;
}

// Four groups of four values as 24 bits in each 32-bit lane, the first value lowest.
__m128i lowFirstGroups(__m128i values) noexcept
{
    const auto pairs = _mm_or_si128(_mm_and_si128(values, _mm_set1_epi16(0x003F)),
                                    _mm_and_si128(_mm_srli_epi16(values, 2), _mm_set1_epi16(0x0FC0)));
    return _mm_or_si128(_mm_and_si128(pairs, _mm_set1_epi32(0x00000FFF)),
                        _mm_and_si128(_mm_srli_epi32(pairs, 4), _mm_set1_epi32(0x00FFF000)));
}

// The same with the first value highest.
__m128i highFirstGroups(__m128i values) noexcept
{
    const auto pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x003F)), 6), _mm_srli_epi16(values, 8));
    return _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0x0FFF)), 12), _mm_srli_epi32(pairs, 16));
}

// The twelve bytes of four 24-bit groups, each group's lowest byte first or, when the text
// writes the first bits highest, its highest byte first.
void writeTwelve(uint8_t* out, __m128i groups, bool highestFirst) noexcept
{
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), groups);
    if (highestFirst)
        for (auto& lane : lanes)
            lane = (lane >> 16 & 0xFF) | (lane & 0xFF00) | (lane & 0xFF) << 16;
    const uint64_t first = lanes[0] | static_cast<uint64_t>(lanes[1]) << 24 | static_cast<uint64_t>(lanes[2]) << 48;
    const uint32_t last = lanes[2] >> 16 | lanes[3] << 8;
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &last, 4);
}

// The 24 bits of each of four three-byte groups in a 32-bit lane, the first byte lowest.
__m128i fourGroups(const uint8_t* in) noexcept
{
    uint32_t groups[4];
    for (int k = 0; k < 4; ++k)
        std::memcpy(&groups[k], in + 3 * k, 4); // the fourth byte is masked away below
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(groups)), _mm_set1_epi32(0x00FFFFFF));
}

// The sixteen values of twelve bytes, one per byte, as the memory block form splits them.
__m128i lowFirstValues(const uint8_t* in) noexcept
{
    const auto bits = fourGroups(in);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x3F)),
                                     _mm_and_si128(_mm_slli_epi32(bits, 2), _mm_set1_epi32(0x3F00))),
                        _mm_or_si128(_mm_and_si128(_mm_slli_epi32(bits, 4), _mm_set1_epi32(0x3F0000)),
                                     _mm_and_si128(_mm_slli_epi32(bits, 6), _mm_set1_epi32(0x3F000000))));
}

// The same as RFC 4648 splits them: the upper six bits of the first byte first.
__m128i highFirstValues(const uint8_t* in) noexcept
{
    const auto bits = fourGroups(in);
    const auto first = _mm_and_si128(_mm_srli_epi32(bits, 2), _mm_set1_epi32(0x3F));
    const auto second = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(bits, 12), _mm_set1_epi32(0x3000)),
                                     _mm_and_si128(_mm_srli_epi32(bits, 4), _mm_set1_epi32(0x0F00)));
    const auto third = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(bits, 10), _mm_set1_epi32(0x3C0000)),
                                    _mm_and_si128(_mm_srli_epi32(bits, 6), _mm_set1_epi32(0x030000)));
    const auto fourth = _mm_and_si128(_mm_slli_epi32(bits, 8), _mm_set1_epi32(0x3F000000));
    return _mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth));
}

// The characters of sixteen values: the first range's distance, and one more step after each
// range's last value.
struct RangeStep
{
    int8_t after; // the last value of a range
    int8_t step;  // the change of distance for the values above it
};

constexpr int8_t memoryBlockFirstDistance = 0x2E;
constexpr RangeStep memoryBlockSteps[] = {{0, 0x12}, {26, 0x06}, {52, -0x4B}, {62, -0x0F}};
constexpr int8_t rfc4648FirstDistance = 0x41;
constexpr RangeStep rfc4648Steps[] = {{25, 6}, {51, -0x4B}, {61, -0x0F}, {62, 3}};

__m128i charactersOf(__m128i values, int8_t firstDistance, const RangeStep (&steps)[4]) noexcept
{
    auto distances = _mm_set1_epi8(static_cast<char>(firstDistance));
    for (const auto& step : steps)
        distances =
            _mm_add_epi8(distances, _mm_and_si128(_mm_cmpgt_epi8(values, _mm_set1_epi8(static_cast<char>(step.after))),
                                                  _mm_set1_epi8(static_cast<char>(step.step))));
    return _mm_add_epi8(values, distances);
}
#endif

// A text of `length` bytes whose bytes the caller writes before it is read.
juce::String uninitialisedText(std::size_t length, char*& bytes)
{
    juce::String text;
    text.preallocateBytes(length);
    bytes = text.getCharPointer().getAddress();
    bytes[length] = 0;
    return text;
}

constexpr uint8_t invalidCharacter = 0x80;
constexpr uint8_t wideCharacter = 0xFF; // a byte of a character beyond ASCII
constexpr uint8_t paddingCharacter = 64;

constexpr std::array<uint8_t, 256> rfc4648Values = []
{
    std::array<uint8_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c)
        values[c] = c < 0x80 ? invalidCharacter : wideCharacter;
    for (std::size_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(rfc4648Alphabet[i])] = static_cast<uint8_t>(i);
    values['='] = paddingCharacter;
    return values;
}();

// The framework's own reading, for texts with characters beyond ASCII: it decodes them as UTF-8
// before it looks at them, and a malformed sequence can stand for an ASCII character there.
std::optional<std::vector<uint8_t>> frameworkBytesFromBase64(const juce::String& text)
{
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64(out, text))
        return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(data, data + out.getDataSize());
}

} // namespace

juce::String memoryBlockBase64Text(const void* data, std::size_t size)
{
    // The framework writes the count as an unsigned int.
    char count[16];
    const auto countEnd = std::to_chars(count, count + sizeof(count), static_cast<unsigned int>(size)).ptr;
    const auto countLength = static_cast<std::size_t>(countEnd - count);
    const std::size_t characters = (size * 8 + 5) / 6;

    char* out = nullptr;
    auto text = uninitialisedText(countLength + 1 + characters, out);
    std::memcpy(out, count, countLength);
    out += countLength;
    *out++ = '.';

    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t left = size;
#if QUILLMARCH_SCANNERS_USE_SSE2
    for (; left >= 16; left -= 12, in += 12, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         charactersOf(lowFirstValues(in), memoryBlockFirstDistance, memoryBlockSteps));
#endif
    for (; left >= 3; left -= 3, in += 3, out += 4)
    {
        const uint32_t bits = in[0] | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16;
        std::memcpy(out, memoryBlockPairs[bits & 0xFFF].data(), 2);
        std::memcpy(out + 2, memoryBlockPairs[bits >> 12].data(), 2);
    }
    if (left == 1)
    {
        out[0] = memoryBlockAlphabet[in[0] & 63];
        out[1] = memoryBlockAlphabet[in[0] >> 6];
    }
    else if (left == 2)
    {
        const uint32_t bits = in[0] | static_cast<uint32_t>(in[1]) << 8;
        out[0] = memoryBlockAlphabet[bits & 63];
        out[1] = memoryBlockAlphabet[(bits >> 6) & 63];
        out[2] = memoryBlockAlphabet[bits >> 12];
    }
    return text;
}

juce::String memoryBlockBase64Text(const juce::MemoryBlock& block)
{
    return memoryBlockBase64Text(block.getData(), block.getSize());
}

std::optional<juce::MemoryBlock> memoryBlockFromBase64Text(std::string_view text, std::size_t maximumBytes)
{
    const auto dot = text.find('.');

    if (dot == 0 || dot == std::string_view::npos || dot > 12)
        return std::nullopt;

    std::size_t count = 0;

    for (std::size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(text[i] - '0');
    }

    const auto characters = text.size() - dot - 1;

    if (count > maximumBytes || characters != (count * 8 + 5) / 6)
        return std::nullopt;

    juce::MemoryBlock block(count, false);
    auto* out = static_cast<uint8_t*>(block.getData());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data() + dot + 1);
    std::size_t written = 0;

    // Six bits per character, from the least significant bit of the first byte upwards: four
    // characters make three whole bytes, sixteen twelve.
    std::size_t i = 0;
#if QUILLMARCH_SCANNERS_USE_SSE2
    for (__m128i values;
         i + 16 <= characters && written + 12 <= count && sixteenValues(in + i, memoryBlockRanges, values);
         i += 16, written += 12)
        writeTwelve(out + written, lowFirstGroups(values), false);
#endif
    for (; i + 4 <= characters && written + 3 <= count; i += 4, written += 3)
    {
        const auto a = memoryBlockValues[in[i]], b = memoryBlockValues[in[i + 1]], c = memoryBlockValues[in[i + 2]],
                   d = memoryBlockValues[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const auto bits = static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 6 | static_cast<uint32_t>(c) << 12 |
                          static_cast<uint32_t>(d) << 18;
        out[written] = static_cast<uint8_t>(bits);
        out[written + 1] = static_cast<uint8_t>(bits >> 8);
        out[written + 2] = static_cast<uint8_t>(bits >> 16);
    }

    uint32_t bits = 0;
    int held = 0;
    for (; i < characters; ++i)
    {
        const auto value = memoryBlockValues[in[i]];

        if (value < 0)
            return std::nullopt;

        bits |= static_cast<uint32_t>(value) << held;
        held += 6;

        while (held >= 8 && written < count)
        {
            out[written++] = static_cast<uint8_t>(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    }

    return block;
}

juce::String base64Text(const void* data, std::size_t size)
{
    if (size == 0)
        return {};

    char* out = nullptr;
    auto text = uninitialisedText((size + 2) / 3 * 4, out);
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t left = size;
#if QUILLMARCH_SCANNERS_USE_SSE2
    for (; left >= 16; left -= 12, in += 12, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         charactersOf(highFirstValues(in), rfc4648FirstDistance, rfc4648Steps));
#endif
    for (; left >= 3; left -= 3, in += 3, out += 4)
    {
        const uint32_t bits = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
        std::memcpy(out, rfc4648Pairs[bits >> 12].data(), 2);
        std::memcpy(out + 2, rfc4648Pairs[bits & 0xFFF].data(), 2);
    }
    if (left == 1)
    {
        out[0] = rfc4648Alphabet[in[0] >> 2];
        out[1] = rfc4648Alphabet[(in[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    }
    else if (left == 2)
    {
        out[0] = rfc4648Alphabet[in[0] >> 2];
        out[1] = rfc4648Alphabet[(in[0] & 3) << 4 | in[1] >> 4];
        out[2] = rfc4648Alphabet[(in[1] & 15) << 2];
        out[3] = '=';
    }
    return text;
}

std::optional<std::vector<uint8_t>> bytesFromBase64Text(const juce::String& text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(in));
    std::vector<uint8_t> bytes(length / 4 * 3);
    auto* out = bytes.data();

    std::size_t i = 0;
#if QUILLMARCH_SCANNERS_USE_SSE2
    for (__m128i values; i + 16 <= length && sixteenValues(in + i, rfc4648Ranges, values); i += 16, out += 12)
        writeTwelve(out, highFirstGroups(values), true);
#endif
    for (; i + 4 <= length; i += 4)
    {
        const uint8_t group[4] = {rfc4648Values[in[i]], rfc4648Values[in[i + 1]], rfc4648Values[in[i + 2]],
                                  rfc4648Values[in[i + 3]]};

        if ((group[0] | group[1] | group[2] | group[3]) < paddingCharacter)
        {
            const uint32_t bits = static_cast<uint32_t>(group[0]) << 18 | static_cast<uint32_t>(group[1]) << 12 |
                                  static_cast<uint32_t>(group[2]) << 6 | group[3];
            out[0] = static_cast<uint8_t>(bits >> 16);
            out[1] = static_cast<uint8_t>(bits >> 8);
            out[2] = static_cast<uint8_t>(bits);
            out += 3;
            continue;
        }

        // Character by character, as the framework reads a group.
        for (int k = 0; k < 4; ++k)
        {
            if (group[k] == wideCharacter)
                return frameworkBytesFromBase64(text);
            if (group[k] == invalidCharacter || (group[k] == paddingCharacter && k <= 1))
                return std::nullopt;
        }
        *out++ = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
        if (group[2] < paddingCharacter)
        {
            *out++ = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
            if (group[3] < paddingCharacter)
                *out++ = static_cast<uint8_t>(group[2] << 6 | group[3]);
        }
    }

    if (i < length)
    {
        // An unfinished group reaches the end of the text, unless a wider character completes it.
        for (; i < length; ++i)
            if (rfc4648Values[in[i]] == wideCharacter)
                return frameworkBytesFromBase64(text);
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace kestrova::tamberlin
