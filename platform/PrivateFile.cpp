#include "platform/PrivateFile.h"

#include "platform/FileDescriptors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::tamberlin
{
bool replaceFilePrivately(const juce::File& target, std::string_view bytes,
                          const std::function<void(const juce::File& temporary)>& created)
{
    const auto folder = target.getParentDirectory();

    if (target.getFullPathName().isEmpty() || !folder.isDirectory())
        return false;

    juce::File temporary;
    int fd = -1;

    // O_EXCL with a fresh name: the file is ours from the moment it exists, never one that
    // someone else placed there.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary =
            folder.getChildFile("." + target.getFileName() + "." + juce::Uuid().toString().substring(0, 12) + ".tmp");
        fd = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    S_IRUSR | S_IWUSR);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    // The creation mode is narrowed by the umask only; the owner keeps read and write.
    auto ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;

    if (ok && created)
        created(temporary);

    ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (!ok)
        ::unlink(temporary.getFullPathName().toRawUTF8());

    return ok;
}

} // namespace kestrova::tamberlin
