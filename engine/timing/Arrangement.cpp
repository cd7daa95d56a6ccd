/*
 * Turns arrangement text, one cue per line as a position and a slot label, into a fixed-capacity
 * cue array sorted by position, and writes such an array back as text. Parsing splits each line
 * into tokens, reads both, appends the cue and sorts once at the end; the first line that breaks a
 * rule ends it with that line's number. Writing offers two number forms, and writtenPosition sends
 * a position through the writer and the reader to show which value a form preserves.
 */
#include "engine/timing/TimingTypes.h"
#include "platform/ExactlyEqual.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace kestrova::tamberlin
{

namespace
{
// White space as the classic "C" locale classifies it; a carriage return before a line feed is
// therefore part of the trailing white space of its line.
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits one line into at most three tokens and reports how many it holds (3 meaning "three or
// more"), which is all a cue line needs to know.
struct LineTokens
{
    // Views into the caller's text, so they stay valid only while that text lives.
    std::string_view tokens[3];
    int count = 0;
};

LineTokens tokenize(std::string_view line) noexcept
{
    LineTokens result;
    std::size_t i = 0;
    while (i < line.size() && result.count < 3)
    {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const auto start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        result.tokens[result.count++] = line.substr(start, i - start);
    }
    return result;
}

// Reads a position: a plain decimal or exponent form in the classic locale, no leading white
// space, no '+', the whole token consumed, finite and not negative. -0 reads as 0.
std::optional<double> readPosition(std::string_view token) noexcept
{
    if (token.empty() || token.front() == '+')
        return std::nullopt;
    double value = 0.0;
    const auto* first = token.data();
    const auto* last = token.data() + token.size();
    // from_chars also accepts "inf" and "nan", which the finite check below refuses; "1e999" fails
    // here as out of range, and "4x" because reading ends before the x.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc{} || end != last)
        return std::nullopt;
    if (!std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value == 0.0 ? 0.0 : value;
}

std::optional<int> readSlot(std::string_view token) noexcept
{
    if (token.size() != 3)
        return std::nullopt;
    const auto bank = token[0];
    const auto tens = token[1];
    const auto ones = token[2];
    if (bank < 'A' || bank > 'H' || tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return std::nullopt;
    const auto number = (tens - '0') * 10 + (ones - '0');
    if (number < 1 || number > 16)
        return std::nullopt;
    // B03 gives 1 * 16 + 3 - 1 = 18; A01 to H16 map onto 0 to 127 without gaps.
    return (bank - 'A') * 16 + number - 1;
}

// Starts from a fresh result, so the cues read before the bad line are not handed out.
ParsedArrangement failAt(std::size_t line)
{
    ParsedArrangement failed;
    failed.errorLine = line;
    return failed;
}
} // namespace

ParsedArrangement parseArrangement(std::string_view text)
{
    ParsedArrangement parsed;
    auto& arrangement = parsed.arrangement;
    std::size_t lineNumber = 1;
    std::size_t cursor = 0;

    while (cursor < text.size())
    {
        const auto feed = text.find('\n', cursor);
        const auto lineEnd = feed == std::string_view::npos ? text.size() : feed;
        const auto line = text.substr(cursor, lineEnd - cursor);
        cursor = feed == std::string_view::npos ? text.size() : feed + 1;

        const auto tokens = tokenize(line);
        if (tokens.count != 0)
        {
            // Testing the capacity before the append below keeps its index in bounds; blank lines
            // after a full list still pass.
            if (tokens.count != 2 || arrangement.count >= maxArrangementCues)
                return failAt(lineNumber);
            const auto position = readPosition(tokens.tokens[0]);
            const auto slot = readSlot(tokens.tokens[1]);
            if (!position || !slot)
                return failAt(lineNumber);
            const auto used = arrangement.cues.begin() + static_cast<std::ptrdiff_t>(arrangement.count);
            // Compares values, not spelling: "1" and "1.0" are duplicates, and so are "0" and "-0"
            // because readPosition drops the sign.
            if (std::any_of(arrangement.cues.begin(), used,
                            [&](const ArrangementCue& cue) { return exactlyEqual(cue.position, *position); }))
                return failAt(lineNumber);
            arrangement.cues[arrangement.count++] = ArrangementCue{*position, *slot};
        }
        ++lineNumber;
    }

    // ArrangementClock searches by halves and stops at the first cue beyond its block, so it needs
    // ascending positions. Only the filled part is sorted; the unused entries stay behind it.
    std::sort(arrangement.cues.begin(), arrangement.cues.begin() + static_cast<std::ptrdiff_t>(arrangement.count),
              [](const ArrangementCue& a, const ArrangementCue& b) { return a.position < b.position; });
    return parsed;
}

juce::String arrangementCueLine(double position, int slot, CuePositionForm form)
{
    // The fixed form of the largest double has 309 digits before the point.
    char number[400];
    if (position == 0.0)
        position = 0.0; // -0 is written as 0
    // Without a precision, to_chars writes the shortest text that reads back as the same double;
    // ten decimals can round, so 0.12345678901 becomes 0.1234567890.
    const auto written = form == CuePositionForm::tenDecimals
                             ? std::to_chars(number, number + sizeof(number), position, std::chars_format::fixed, 10)
                             : std::to_chars(number, number + sizeof(number), position);
    if (written.ec != std::errc{})
        return {};
    return juce::String(number, static_cast<size_t>(written.ptr - number)) + " " + slotLabel(slot);
}

double writtenPosition(double position, CuePositionForm form)
{
    // Slot 0 only completes the line; the text before the blank is all that is read back.
    const auto line = arrangementCueLine(position, 0, form).toStdString();
    const auto blank = line.find(' ');
    if (blank == std::string::npos)
        return std::numeric_limits<double>::quiet_NaN();
    const auto read = readPosition(std::string_view(line).substr(0, blank));
    // A negative or infinite position can be written but not read, so it ends as NaN here too.
    return read ? *read : std::numeric_limits<double>::quiet_NaN();
}

juce::String writeArrangement(const Arrangement& arrangement, CuePositionForm form)
{
    juce::String text;
    // The second bound keeps a count above the array's capacity from reading past its end.
    for (size_t i = 0; i < arrangement.count && i < arrangement.cues.size(); ++i)
        text << arrangementCueLine(arrangement.cues[i].position, arrangement.cues[i].program, form) << "\n";
    return text;
}

juce::String copyCueText(const Arrangement& arrangement)
{
    return writeArrangement(arrangement, CuePositionForm::tenDecimals);
}

} // namespace kestrova::tamberlin
