// Preloaded into the program under test, this makes the system look like a
// file system without unnamed temporary files (vfat, NFS): open() and
// openat() with O_TMPFILE fail with EOPNOTSUPP. It says so on stderr each time, so that a
// test can see that it was in force.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char *, int, ...);
using OpenAtFunction = int (*)(int, const char *, int, ...);

// True, with errno set and a note on stderr, when the call is refused.
bool refuse(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return false;
    static const char note[] = "no_unnamed_files: O_TMPFILE refused\n";
    if (write(2, note, sizeof note - 1) < 0) {
        // Nothing to do: the test then misses the note and fails.
    }
    errno = EOPNOTSUPP;
    return true;
}

int forward(const char *path, int flags, va_list args)
{
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = (flags & O_CREAT) || tmpfile ? mode_t(va_arg(args, int)) : 0;
    if (refuse(flags))
        return -1;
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

extern "C" int openat(int folder, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = (flags & O_CREAT) || tmpfile ? mode_t(va_arg(args, int)) : 0;
    va_end(args);
    if (refuse(flags))
        return -1;
    const auto next = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, "openat"));
    return next(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char *path, int flags, ...) __attribute__((alias("openat")));
