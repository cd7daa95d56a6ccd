/*
 * Fills buffers with random bytes from the operating system and can write such bytes out as
 * hexadecimal text. The platform's own call is tried first; if it stops short, the device file
 * fills the whole buffer again from its start. The text form draws its bytes through the same
 * path.
 */
#include "platform/SystemRandom.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
#include <sys/random.h>
#endif

namespace kestrova::tamberlin
{
namespace
{

bool fillFromDevice(unsigned char* out, std::size_t size) noexcept
{
    const auto fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    std::size_t filled = 0;

    while (filled < size)
    {
        const auto got = ::read(fd, out + filled, size - filled);

        // A read may return fewer bytes than asked, so the next one continues at the filled mark.
        // An interrupted call is repeated; end of file or another error ends the loop with the
        // buffer short, which the final comparison reports.
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }

    ::close(fd);
    return filled == size;
}

} // namespace

bool fillFromSystemRandom(void* buffer, std::size_t size) noexcept
{
    auto* out = static_cast<unsigned char*>(buffer);

#if JUCE_LINUX
    std::size_t filled = 0;

    while (filled < size)
    {
        const auto got = ::getrandom(out + filled, size - filled, 0);

        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }

    if (filled == size)
        return true;
#elif JUCE_MAC
    // getentropy takes at most 256 bytes a call.
    std::size_t filled = 0;

    while (filled < size)
    {
        // A request for 600 bytes goes out as 256, 256 and 88.
        const auto chunk = std::min<std::size_t>(256, size - filled);

        if (::getentropy(out + filled, chunk) != 0)
            break;

        filled += chunk;
    }

    if (filled == size)
        return true;
#endif

    return fillFromDevice(out, size);
}

std::string systemRandomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<unsigned char> raw(bytes);

    if (!fillFromSystemRandom(raw.data(), raw.size()))
        return {};

    std::string text;
    text.reserve(bytes * 2);

    for (const auto b : raw)
    {
        // High half first, with leading zeros kept: 0x0A becomes 0a.
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }

    return text;
}

} // namespace kestrova::tamberlin
