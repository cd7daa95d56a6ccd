#pragma once

#include <functional>

namespace kestrova::tamberlin
{

// Whether two numbers are the same value, compared exactly as == compares them (NaN equals
// nothing, 0 equals -0). For floating-point values that are copies of one value or results of
// the same arithmetic (a cue's position, a host's sample rate, a transport position taken once
// per block), where the system means "unchanged" and a tolerance would merge values it keeps
// apart. Any thread.
template <typename Number> constexpr bool exactlyEqual(Number a, Number b) noexcept
{
    return std::equal_to<Number>{}(a, b);
}

} // namespace kestrova::tamberlin
