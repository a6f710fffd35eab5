// Finding the file an output's name leads to, as the kernel would find it:
// links followed from the folder they live in, the kernel's protections in
// shared sticky folders, the process's own descriptors.
#include "filename.h"

#include <QFile>
#include <QList>

#include <deque>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel gives up after this many links in one name (ELOOP).
const int maxLinks = 40;

// Standard descriptors that were closed when the program started, and now
// hold /dev/null: a name for one of them is no output.
bool closedAtStart[3] = {false, false, false};

// The kernel's settings for links and files in sticky folders that others
// may write (/tmp): 0 when it has none.
int protection(const char *setting)
{
    QFile file(QByteArray("/proc/sys/fs/") + setting);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Whether the kernel keeps this process from following a link, or from
// opening an existing file with O_CREAT, owned by `owner` in a folder:
// sticky, writable by others (or by its group, at level 2 of `setting`),
// and the owner neither this process's user nor the folder's. The setting
// is read only for such a folder: most outputs never need it.
bool isProtected(const struct stat &folder, uid_t owner, const char *setting)
{
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & (S_IWOTH | S_IWGRP))
        || owner == folder.st_uid || owner == geteuid())
        return false;
    const int level = protection(setting);
    return level > 0 && ((folder.st_mode & S_IWOTH) || (level >= 2 && (folder.st_mode & S_IWGRP)));
}

std::deque<QByteArray> components(const QByteArray &path)
{
    std::deque<QByteArray> parts;
    for (const QByteArray &part : path.split('/'))
        if (!part.isEmpty())
            parts.push_back(part);
    // A name that ends in a slash names a folder: keep a "." to say so.
    if (path.endsWith('/') && !parts.empty())
        parts.push_back(".");
    return parts;
}

// The descriptor a name in /proc/self/fd stands for, written as the kernel
// writes it: decimal, no sign, no leading zero.
bool toDescriptor(const QByteArray &name, int *fd)
{
    if (name.isEmpty() || name.size() > 9 || (name[0] == '0' && name.size() > 1))
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    *fd = name.toInt();
    return true;
}

bool isProc(int folder)
{
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// /proc's descriptor folders are dr-x------ and refuse chmod, so any other
// mode rules a folder out without two lookups in /proc.
bool isOwnDescriptorFolder(const struct stat &folder)
{
    if (!S_ISDIR(folder.st_mode) || (folder.st_mode & 07777) != (S_IRUSR | S_IXUSR))
        return false;
    struct stat self;
    for (const char *path : {"/proc/self/fd", "/proc/thread-self/fd"})
        if (stat(path, &self) == 0 && self.st_dev == folder.st_dev && self.st_ino == folder.st_ino)
            return true;
    return false;
}

} // namespace

void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            closedAtStart[fd] = true;
            if (::open("/dev/null", O_RDWR) != fd)
                std::_Exit(1);
        }
    }
}

Destination::~Destination()
{
    if (folder >= 0)
        ::close(folder);
}

// Walks the name one part at a time, as the kernel does: each link is read
// where it lives and its target walked in its place (after at most 40 links
// in all), and ".." leaves the folder really reached, not the one named.
bool Destination::resolve(const QByteArray &name)
{
    std::deque<QByteArray> parts = components(name);
    if (name.isEmpty() || !enter(name.startsWith('/') ? "/" : "."))
        return false;
    int links = 0;
    while (!parts.empty()) {
        const QByteArray part = parts.front();
        parts.pop_front();
        if (part == "." || part == "..") {
            if (parts.empty())
                return false; // a folder
            if (part == ".." && !enter(".."))
                return false;
            continue;
        }
        if (parts.empty() && isOwnDescriptorFolder(folderStat)) {
            int flags;
            if (!toDescriptor(part, &descriptor) || descriptor < 0
                || (descriptor <= 2 && closedAtStart[descriptor])
                || (flags = fcntl(descriptor, F_GETFL)) < 0 || (flags & O_ACCMODE) == O_RDONLY
                || fstat(descriptor, &old) != 0)
                return false;
            ownDescriptor = true;
            exists = true;
            return true;
        }
        struct stat st;
        if (fstatat(folder, part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !parts.empty())
                return false;
            last = part; // a new file
            exists = false;
            return true;
        }
        if (S_ISLNK(st.st_mode) && isProc(folder)) {
            // /proc's links (cwd, exe, fd/N of another process) lead to
            // what their text only names: the kernel follows them itself.
            if (++links > maxLinks)
                return false;
            if (!parts.empty()) {
                if (!enter(part.constData()))
                    return false;
                continue;
            }
            if (fstatat(folder, part.constData(), &old, 0) != 0 || S_ISDIR(old.st_mode))
                return false;
            last = part;
            exists = true;
            throughProc = true;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (isProtected(folderStat, st.st_uid, "protected_symlinks")
                || !follow(part, &parts, &links))
                return false;
            continue;
        }
        if (!parts.empty()) {
            if (!S_ISDIR(st.st_mode) || !enter(part.constData()))
                return false;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return false;
        // What a shell redirect (O_CREAT) may not open in a shared sticky
        // folder, this does not replace either.
        if ((S_ISREG(st.st_mode) && isProtected(folderStat, st.st_uid, "protected_regular"))
            || (S_ISFIFO(st.st_mode) && isProtected(folderStat, st.st_uid, "protected_fifos")))
            return false;
        last = part;
        exists = true;
        old = st;
        return true;
    }
    return false;
}

// Puts the target of `link`, in the folder reached, in front of the parts
// still to walk.
bool Destination::follow(const QByteArray &link, std::deque<QByteArray> *parts, int *links)
{
    if (++*links > maxLinks)
        return false;
    QByteArray target(PATH_MAX, 0);
    const ssize_t length = readlinkat(folder, link.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return false;
    target.truncate(length);
    if (target.startsWith('/') && !enter("/"))
        return false;
    const std::deque<QByteArray> more = components(target);
    parts->insert(parts->begin(), more.begin(), more.end());
    return true;
}

// Moves to the folder `child` of the folder reached (or "/", or ".").
bool Destination::enter(const char *child)
{
    const int next = openat(folder >= 0 ? folder : AT_FDCWD, child, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 || !statFolder(next)) {
        if (next >= 0)
            ::close(next);
        return false;
    }
    if (folder >= 0)
        ::close(folder);
    folder = next;
    return true;
}

// What the folder `fd` is. statx also tells the flags that forbid a new
// file beside the output, which the folder would otherwise have to be
// opened for; where it cannot, fstat says the rest.
bool Destination::statFolder(int fd)
{
    const unsigned wanted = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0
        || (sx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS) {
        folderFlagsKnown = false;
        return fstat(fd, &folderStat) == 0;
    }
    folderStat = {};
    folderStat.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    folderStat.st_ino = sx.stx_ino;
    folderStat.st_mode = sx.stx_mode;
    folderStat.st_nlink = sx.stx_nlink;
    folderStat.st_uid = sx.stx_uid;
    folderStat.st_gid = sx.stx_gid;
    folderFlagsKnown = (sx.stx_attributes_mask & wanted) == wanted;
    folderFlags = (sx.stx_attributes & STATX_ATTR_APPEND ? FS_APPEND_FL : 0)
        | (sx.stx_attributes & STATX_ATTR_IMMUTABLE ? FS_IMMUTABLE_FL : 0);
    return true;
}

