// Preloaded into the program under test, this makes the system look like a
// file system without unnamed temporary files (vfat, NFS): open() with
// O_TMPFILE fails with EOPNOTSUPP. It says so on stderr each time, so that a
// test can see that it was in force.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char *, int, ...);

int forward(const char *path, int flags, va_list args)
{
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = (flags & O_CREAT) || tmpfile ? mode_t(va_arg(args, int)) : 0;
    if (tmpfile) {
        static const char note[] = "no_unnamed_files: O_TMPFILE refused\n";
        if (write(2, note, sizeof note - 1) < 0) {
            // Nothing to do: the test then misses the note and fails.
        }
        errno = EOPNOTSUPP;
        return -1;
    }
    // On 64-bit Linux open and open64 are one function.
    const auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = forward(path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));
