#pragma once

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin
{

// The label of pattern slot 0 to 127: the bank letter A to H for slot / 16 followed by the
// two-digit number slot % 16 + 1, "A01" to "H16", as arrangement texts, pattern names, backups
// and user texts write it; empty for any other slot. Any thread.
juce::String slotLabel(int slot);

} // namespace kestrova::tamberlin
