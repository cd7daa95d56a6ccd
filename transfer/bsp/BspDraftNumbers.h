#pragma once

// Reading numbers of a BeatStep Pro project draft as its exported text holds them, for the
// pattern copy converters. Any thread.

#include "transfer/bsp/BspProjectDraft.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::tamberlin
{

// The integer under `key` in the draft's exported text: the key's edit or imported value, else
// the integer the source text holds (the settings groups are kept as text only, and export
// never changes them). Nothing when the key is absent or holds something other than a whole
// number without fraction or exponent; a whole number too large for an int reads as the int
// limit of its sign, outside every range of the project.
inline std::optional<int> bspProjectInteger(const BspProjectDraft& draft, const std::string& key)
{
    if (const auto current = draft.value(key))
        return current;

    const auto span = draft.spans().find(key);

    if (span == draft.spans().end())
        return std::nullopt;

    const auto token =
        std::string_view(draft.source()).substr(span->second.first, span->second.second - span->second.first);

    if (const auto value = jsonInteger(token))
        return value;

    const bool negative = !token.empty() && token.front() == '-';
    const auto digits = negative ? token.substr(1) : token;

    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;

    return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
}

} // namespace kestrova::tamberlin
