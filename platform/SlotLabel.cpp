/*
 * Splits a slot by sixteens into a letter and two digits: 37 is 2 * 16 + 5, giving C06.
 */
#include "platform/SlotLabel.h"

namespace kestrova::tamberlin
{

juce::String slotLabel(int slot)
{
    if (slot < 0 || slot > 127)
        return {};
    const auto number = slot % 16 + 1;
    char label[4] = {static_cast<char>('A' + slot / 16), static_cast<char>('0' + number / 10),
                     static_cast<char>('0' + number % 10), '\0'};
    return juce::String(label);
}

} // namespace kestrova::tamberlin
