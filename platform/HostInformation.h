#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrova::tamberlin
{

// The processor architecture the operating system reports for this machine ("x86_64", "arm64",
// "aarch64", ...): the kernel's machine name where there is one, else the one this code was built
// for. Any thread.
juce::String machineArchitecture();

// The host application's short version string from its bundle (CFBundleShortVersionString),
// where the platform keeps one: nothing when there is no such value, when it is not a string, is
// empty or does not fit 63 bytes of UTF-8. Platforms without bundle information give nothing.
// Any thread.
std::optional<juce::String> hostBundleShortVersion();

} // namespace kestrova::tamberlin
