#include "platform/Base64Text.h"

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

juce::String base64Text(const void* data, std::size_t size)
{
    if (size == 0)
        return {};

    char* out = nullptr;
    auto text = uninitialisedText((size + 2) / 3 * 4, out);
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t left = size;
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
