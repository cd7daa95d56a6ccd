/*
 * Looks up a palette row by exact name or by nearest colour, scanning the rows in index order and
 * keeping no state.
 */
#include "instruments/LanePalette.h"

namespace kestrova::tamberlin
{

namespace
{
int component(uint32_t colour, int shift) noexcept
{
    return static_cast<int>((colour >> shift) & 0xFFu);
}
} // namespace

int laneColourIndex(std::string_view name) noexcept
{
    for (size_t i = 0; i < lanePalette.size(); ++i)
        if (lanePalette[i].name == name)
            return static_cast<int>(i);
    return -1;
}

uint32_t closestLaneColour(uint32_t rgb) noexcept
{
    const int red = component(rgb, 16);
    const int green = component(rgb, 8);
    const int blue = component(rgb, 0);

    uint32_t best = lanePalette.front().argb;
    // Negative means nothing measured yet, so the first row is taken whatever its distance.
    int bestDistance = -1;
    for (const auto& row : lanePalette)
    {
        const int dr = red - component(row.argb, 16);
        const int dg = green - component(row.argb, 8);
        const int db = blue - component(row.argb, 0);
        // The largest possible sum is 3 * 255 * 255 = 195075, which fits an int, and squaring
        // needs no root to rank the rows.
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance)
        {
            bestDistance = distance;
            best = row.argb;
        }
    }
    return best;
}

} // namespace kestrova::tamberlin
