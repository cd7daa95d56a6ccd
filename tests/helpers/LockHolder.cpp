// A second process for the tests of the cross-process port lock, taking the same exclusive
// flock on a lock file that the other program sharing the lock takes:
//   quillmarch_lock_holder hold <lock file> <release file>
//     takes the lock, prints "locked" and keeps it until the release file exists (at most 60 s);
//     prints "busy" and exits with 2 when the lock is held elsewhere;
//   quillmarch_lock_holder try <lock file>
//     prints "free" when the lock can be taken at once (and lets it go), else "busy".

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const bool hold = argc == 4 && std::strcmp(argv[1], "hold") == 0;
    const bool attempt = argc == 3 && std::strcmp(argv[1], "try") == 0;
    if (!hold && !attempt)
    {
        std::fprintf(stderr, "usage: %s hold <lock file> <release file> | try <lock file>\n", argv[0]);
        return 64;
    }

    const int fd = ::open(argv[2], O_CREAT | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::printf("unopened\n");
        return 1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        std::printf("busy\n");
        return 2;
    }
    if (attempt)
    {
        std::printf("free\n");
        return 0;
    }

    std::printf("locked\n");
    std::fflush(stdout);
    struct stat info;
    for (int waited = 0; waited < 60000 && ::stat(argv[3], &info) != 0; waited += 5)
        ::usleep(5000);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return 0;
}
