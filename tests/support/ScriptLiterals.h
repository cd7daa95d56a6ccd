#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

// The script literal of a list of byte numbers: "[240,0,...]".
inline std::string listText(const std::vector<std::uint8_t>& bytes)
{
    std::string text = "[";
    for (const auto byte : bytes)
        text += std::to_string(byte) + ",";
    if (bytes.empty())
        text += "]";
    else
        text.back() = ']';
    return text;
}

} // namespace kestrova::tamberlin::test
