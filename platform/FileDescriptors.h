#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace kestrova::tamberlin
{

// Writes every byte to an open file descriptor, going on after an interrupted or partial write.
// False when a write fails. Any thread.
inline bool writeAll(int fd, std::string_view bytes) noexcept
{
    std::size_t written = 0;

    while (written < bytes.size())
    {
        const auto done = ::write(fd, bytes.data() + written, bytes.size() - written);

        if (done > 0)
            written += static_cast<std::size_t>(done);
        else if (done < 0 && errno == EINTR)
            continue;
        else
            return false;
    }

    return true;
}

} // namespace kestrova::tamberlin
