/*
 * Reports the machine's architecture and the host bundle's version by asking the operating system,
 * with the build's own architecture or nothing as the answer where it gives none.
 */
#include "platform/HostInformation.h"

#if JUCE_MAC || JUCE_IOS
#include <CoreFoundation/CoreFoundation.h>
#endif

#if !JUCE_WINDOWS
#include <sys/utsname.h>
#endif

namespace kestrova::tamberlin
{
namespace
{

juce::String builtArchitecture()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#else
    return "unknown";
#endif
}

} // namespace

juce::String machineArchitecture()
{
#if !JUCE_WINDOWS
    utsname names{};
    // A failed call or a blank name falls through to the built architecture, so the result is
    // never empty.
    if (uname(&names) == 0)
    {
        const auto machine = juce::String::fromUTF8(names.machine).trim();
        if (machine.isNotEmpty())
            return machine;
    }
#endif
    return builtArchitecture();
}

std::optional<juce::String> hostBundleShortVersion()
{
#if JUCE_MAC || JUCE_IOS
    const auto bundle = CFBundleGetMainBundle();
    if (bundle == nullptr)
        return std::nullopt;
    // Borrowed from the bundle under Core Foundation's Get rule, so it must not be released here.
    const auto value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString"));
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    char buffer[64] = {};
    // Fails instead of truncating when the text and its terminator need more than 64 bytes.
    if (!CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof(buffer), kCFStringEncodingUTF8))
        return std::nullopt;
    const auto version = juce::String::fromUTF8(buffer);
    if (version.isEmpty())
        return std::nullopt;
    return version;
#else
    return std::nullopt;
#endif
}

} // namespace kestrova::tamberlin
