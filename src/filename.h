#ifndef LUMARC_FILENAME_H
#define LUMARC_FILENAME_H

// Finding the file an output's name leads to, as the kernel finds it: each
// symbolic link is followed from the folder it lives in, so the file is the
// one `cat > name` would write, and what the kernel refuses to follow or
// open there (links and others' files in /tmp, with fs.protected_symlinks
// and fs.protected_regular) is refused too. A name for one of the process's
// own open descriptors (/dev/stdout, /dev/fd/N) leads to that descriptor.

#include <QByteArray>

#include <deque>

#include <sys/stat.h>

// Opens /dev/null in place of a closed standard descriptor, so that no
// output (and no message meant for the console) lands on its number; a name
// for a descriptor closed then leads nowhere. Call first thing.
void guardStandardDescriptors();

// Where a name leads, once resolve() has walked it.
class Destination
{
public:
    Destination() = default;
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;
    ~Destination();

    // Walks the name; false when it can be no output (a folder, a missing
    // folder, a link loop, a link or file the kernel protects in a shared
    // sticky folder, a descriptor not open for writing).
    bool resolve(const QByteArray &name);

    // The folder reached (open, so that a path of any length works and
    // nothing can swap it), the name in it, and what is there now.
    int folder = -1;
    struct stat folderStat = {};
    // The folder's append-only and immutable flags, where statx tells them.
    bool folderFlagsKnown = false;
    unsigned folderFlags = 0;
    QByteArray last;
    bool exists = false;
    struct stat old = {};
    bool ownDescriptor = false; // the name is one of the process's own descriptors:
    int descriptor = -1;        // this one
    bool throughProc = false;   // the last part is a link of /proc's, which only the kernel follows

private:
    bool follow(const QByteArray &link, std::deque<QByteArray> *parts, int *links);
    bool enter(const char *child);
    bool statFolder(int fd);
};

#endif
