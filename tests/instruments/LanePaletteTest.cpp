#include "instruments/LanePalette.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace lane_palette_test
{
using namespace kestrova::tamberlin;

TEST(LanePalette, NamesLookUpExactly)
{
    for (size_t i = 0; i < lanePalette.size(); ++i)
        EXPECT_EQ(laneColourIndex(lanePalette[i].name), static_cast<int>(i)) << lanePalette[i].name;

    const std::vector<std::pair<std::string_view, int>> cases{
        {"magenta", 11}, {"red", 0}, {"Red", -1}, {"", -1}, {" red", -1}, {"red ", -1}, {"gray", -1}, {"cyan\n", -1}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(laneColourIndex(name), index) << '"' << name << '"';
}

TEST(LanePalette, ClosestColour)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases{
        {0xE57979, 0xFFE57979},   // exact hit on red
        {0x000000, 0xFF67C878},   // black is nearest to green
        {0xFFFFFF, 0xFFBD83ED},   // white is nearest to purple
        {0x54B6E3, 0xFF35C4D4},   // half-way between cyan and blue: the lower index wins
        {0x55B6E3, 0xFF73A8F2},   // one step nearer to blue
        {0xFF35C4D4, 0xFF35C4D4}, // the top byte plays no part
        {0x0035C4D4, 0xFF35C4D4}, {0x7FE675BF, 0xFFE675BF},
    };
    for (const auto& [rgb, argb] : cases)
        EXPECT_EQ(closestLaneColour(rgb), argb) << std::hex << rgb;

    for (const auto& row : lanePalette)
        EXPECT_EQ(closestLaneColour(row.argb & 0xFFFFFFu), row.argb) << row.name;
}

} // namespace lane_palette_test
