#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrova::tamberlin
{

// One of the twelve fixed lane colours.
struct LaneColour
{
    std::string_view name;        // stable lower-case name, used in definitions and saved state
    std::string_view displayName; // shown in the lane colour menu
    uint32_t argb;                // opaque
};

// In palette index order.
inline constexpr std::array<LaneColour, 12> lanePalette{{
    {"red", "Red", 0xFFE57979},
    {"orange", "Orange", 0xFFF49C55},
    {"amber", "Amber", 0xFFE9B766},
    {"yellow", "Yellow", 0xFFF0D552},
    {"lime", "Lime", 0xFFAFCF65},
    {"green", "Green", 0xFF67C878},
    {"teal", "Teal", 0xFF53C3A4},
    {"cyan", "Cyan", 0xFF35C4D4},
    {"blue", "Blue", 0xFF73A8F2},
    {"indigo", "Indigo", 0xFF8C98EC},
    {"purple", "Purple", 0xFFBD83ED},
    {"magenta", "Magenta", 0xFFE675BF},
}};

// The palette index whose name equals `name` exactly (case-sensitive, no trimming), or -1.
int laneColourIndex(std::string_view name) noexcept;

// The ARGB value of the palette row nearest to an RGB value (0xRRGGBB in the low 24 bits; the
// top byte is ignored). Distance is squared Euclidean over red, green and blue; on a tie the
// lower index wins.
uint32_t closestLaneColour(uint32_t rgb) noexcept;

} // namespace kestrova::tamberlin
