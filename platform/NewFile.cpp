#include "platform/NewFile.h"

#include "platform/FileDescriptors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::tamberlin
{
namespace
{

// Gives the temporary file the target's name unless that name is taken: a hard link fails on an
// existing name, and where the file system has no hard links a rename that refuses to replace.
// The temporary file's own name is gone afterwards. 0 when done, else the errno of the failure.
int linkWithoutReplacing(const char* temporary, const char* target) noexcept
{
    if (::link(temporary, target) == 0)
    {
        ::unlink(temporary);
        return 0;
    }
    int error = errno;
    if (error != EEXIST)
    {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
        if (::renamex_np(temporary, target, RENAME_EXCL) == 0)
            return 0;
        error = errno;
#endif
    }
    ::unlink(temporary);
    return error;
}

} // namespace

NewFileOutcome writeNewFile(const juce::File& target, std::string_view bytes,
                            const std::function<void(const juce::File& temporary)>& written)
{
    const auto folder = target.getParentDirectory();

    if (target.getFileName().isEmpty() || !folder.isDirectory())
        return NewFileOutcome::cannotCreate;
    if (target.exists())
        return NewFileOutcome::exists;

    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary =
            folder.getChildFile("." + target.getFileName() + "." + juce::Uuid().toString().substring(0, 12) + ".part");
        fd = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);

        if (fd < 0 && errno != EEXIST)
            return NewFileOutcome::cannotCreate;
    }

    if (fd < 0)
        return NewFileOutcome::cannotCreate;

    const auto path = temporary.getFullPathName();
    const bool stored = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;

    if (!stored || !closed)
    {
        ::unlink(path.toRawUTF8());
        return NewFileOutcome::writeFailed;
    }

    if (written)
        written(temporary);

    const int linkError = linkWithoutReplacing(path.toRawUTF8(), target.getFullPathName().toRawUTF8());

    if (linkError == EEXIST)
        return NewFileOutcome::exists;
    return linkError == 0 ? NewFileOutcome::created : NewFileOutcome::cannotCreate;
}

} // namespace kestrova::tamberlin
