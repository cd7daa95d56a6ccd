#include "ui/views/BspNotesText.h"

#include "platform/Json.h"

#include <algorithm>
#include <array>
#include <set>

namespace kestrova::tamberlin
{
namespace
{
// UTF-8 takes at most four bytes a character.
constexpr std::size_t maximumBytes = 4 * static_cast<std::size_t>(bspNotesMaximumCharacters);

// The characters of UTF-8 text: every byte that does not continue a character.
std::size_t characterCount(std::string_view utf8) noexcept
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A whole number as the reader holds it; fractions, exponents and booleans are other types.
std::optional<int> wholeNumber(const juce::var& value, int low, int high)
{
    if (!value.isInt() && !value.isInt64())
        return std::nullopt;

    const auto number = static_cast<juce::int64>(value);

    if (number < low || number > high)
        return std::nullopt;

    return static_cast<int>(number);
}
} // namespace

juce::String bspNotesText(const std::vector<BspNote>& notes)
{
    if (notes.empty())
        return {};

    juce::String text(bspNotesPrefix.data(), bspNotesPrefix.size());
    text << "[";

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];

        if (i > 0)
            text << ", ";

        text << "[" << (note.step - notes.front().step) << ", " << note.pitch << ", " << note.velocity << ", "
             << note.gate << "]";
    }

    return text << "]";
}

std::optional<std::vector<BspNote>> readBspNotesText(std::string_view utf8)
{
    if (utf8.size() > maximumBytes || utf8.substr(0, bspNotesPrefix.size()) != bspNotesPrefix)
        return std::nullopt;

    const auto body = utf8.substr(bspNotesPrefix.size());
    const auto parsed = [&]() -> std::optional<juce::var>
    {
        try
        {
            return OutsideJson::parse(body, maximumBytes, 0);
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }();

    // The character count is exact once the door has found the text well-formed.
    if (!parsed || characterCount(utf8) > static_cast<std::size_t>(bspNotesMaximumCharacters))
        return std::nullopt;

    const auto* entries = parsed->getArray();

    if (entries == nullptr || entries->isEmpty() || entries->size() > bspNotesMaximumEntries)
        return std::nullopt;

    std::vector<BspNote> notes;
    std::set<int> offsets;

    for (const auto& entry : *entries)
    {
        const auto* fields = entry.getArray();

        if (fields == nullptr || fields->size() != 4)
            return std::nullopt;

        const auto offset = wholeNumber(fields->getReference(0), 0, 63);
        const auto pitch = wholeNumber(fields->getReference(1), 0, 127);
        const auto velocity = wholeNumber(fields->getReference(2), 1, 127);
        const auto gate = wholeNumber(fields->getReference(3), 0, 100);

        if (!offset || !pitch || !velocity || !gate || !offsets.insert(*offset).second)
            return std::nullopt;

        notes.push_back({*offset, *pitch, *velocity, *gate});
    }

    return notes;
}

std::optional<std::vector<BspNote>> readBspNotesText(const juce::String& text)
{
    // A juce::String keeps broken bytes as they came; its bytes end at the first NUL.
    return readBspNotesText(std::string_view(text.toRawUTF8()));
}

} // namespace kestrova::tamberlin
