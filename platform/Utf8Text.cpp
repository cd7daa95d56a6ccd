/*
 * Finds malformed UTF-8, repairs it and encodes single code points. One scan gives the offset of
 * the first bad sequence; the yes-or-no check and the repair both rest on it, the repair scanning
 * again behind each spot it has replaced. The encoder stands apart and picks the sequence length
 * from the size of the code point.
 */
#include "platform/Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace kestrova::tamberlin
{

std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes) noexcept
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* p = begin;
    const auto* end = p + bytes.size();

    while (p < end)
    {
        // Runs of ASCII thirty-two, then eight bytes at a time.
        while (end - p >= 32)
        {
            uint64_t words[4];
            std::memcpy(words, p, sizeof(words));

            // ASCII bytes have their top bit clear, so one mask tests all 32 at once. On a hit p
            // stays put, and the smaller steps below narrow down to the byte.
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0)
                break;

            p += 32;
        }

        while (end - p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, p, sizeof(word));

            if ((word & 0x8080808080808080ull) != 0)
                break;

            p += 8;
        }

        if (p == end)
            break;

        const auto lead = *p;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        // The lowest and highest second byte allowed after each lead byte (RFC 3629, table of
        // well-formed byte sequences); 0x80..0xBF for every later continuation byte.
        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF;

        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead == 0xE0)
            continuation = 2, low = 0xA0;
        else if (lead == 0xED)
            continuation = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            continuation = 2;
        else if (lead == 0xF0)
            continuation = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            continuation = 3;
        else if (lead == 0xF4)
            continuation = 3, high = 0x8F;
        else
            return static_cast<std::size_t>(p - begin); // a stray continuation byte, C0, C1 or F5 to FF

        for (int k = 1; k <= continuation; ++k)
        {
            const auto at = p + k;

            // The end is tested before the byte is read, so a cut-off sequence fails here too. The
            // narrowed range holds for the second byte only: E0 80 80 fails as 80 is below A0
            // (overlong), ED A0 80 as A0 is above 9F (a surrogate).
            if (at >= end || *at < (k == 1 ? low : 0x80) || *at > (k == 1 ? high : 0xBF))
                return static_cast<std::size_t>(p - begin);
        }

        p += continuation + 1;
    }

    return std::nullopt;
}

bool isWellFormedUtf8(std::string_view bytes) noexcept
{
    return !firstInvalidUtf8(bytes).has_value();
}

std::string withReplacementCharacters(std::string_view bytes)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(bytes.size());

    while (const auto invalid = firstInvalidUtf8(bytes))
    {
        result.append(bytes.substr(0, *invalid));
        const auto rest = bytes.substr(*invalid);
        const auto continuation = [&rest](std::size_t k, unsigned char low, unsigned char high)
        {
            // Past the end the byte counts as 0, below both ranges asked for, so a truncated
            // surrogate does not match.
            const auto byte = k < rest.size() ? static_cast<unsigned char>(rest[k]) : 0;
            return byte >= low && byte <= high;
        };
        const bool surrogate =
            static_cast<unsigned char>(rest[0]) == 0xED && continuation(1, 0xA0, 0xBF) && continuation(2, 0x80, 0xBF);
        result.append(replacement);
        // A whole encoded surrogate becomes one replacement; any other fault drops just its first
        // byte, and the bytes behind it are scanned afresh. E2 82 41 thus gives two replacements
        // and then A. Each round removes at least one byte, so the loop ends.
        bytes = rest.substr(surrogate ? 3 : 1);
    }

    result.append(bytes);
    return result;
}

void appendUtf8(std::string& out, char32_t c)
{
    const auto u = static_cast<uint32_t>(c);

    if (u < 0x80)
    {
        out += static_cast<char>(u);
    }
    else if (u < 0x800)
    {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    else if (u < 0x10000)
    {
        // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

} // namespace kestrova::tamberlin
