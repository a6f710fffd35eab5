#include "outputfile.h"

#include "encodings.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <deque>
#include <utility>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

// How a new file gets to the output's name.
enum class Way {
    Replace,    // written beside it, then linked or renamed to the name
    InPlace,    // an existing file (or device, FIFO) opened by name and overwritten
    Descriptor, // one of the process's own descriptors, written where it stands
};

class OutputFile
{
public:
    explicit OutputFile(const QByteArray &name) : name(name) {}
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile()
    {
        discard();
        if (folder >= 0)
            ::close(folder);
    }

    bool resolve();
    bool open();
    bool writeNew();
    bool writeInPlace(bool files);
    bool putInPlace();
    void discard();

    const QByteArray name;
    Encoder encoder;
    QString failure;

    // What the name leads to, once resolved: the folder (open, so that a
    // path of any length works and nothing can swap it), the name in it,
    // and what is there now.
    int folder = -1;
    struct stat folderStat = {};
    // The folder's append-only and immutable flags, where statx tells them.
    bool folderFlagsKnown = false;
    unsigned folderFlags = 0;
    QByteArray last;
    bool exists = false;
    struct stat old = {};
    int descriptor = -1; // Way::Descriptor: the process's own descriptor
    bool throughProc = false; // the last part is a link of /proc's, which only the kernel follows

private:
    bool follow(const QByteArray &link, std::deque<QByteArray> *parts, int *links);
    bool enter(const char *child);
    bool statFolder(int fd);
    bool makeNew();
    bool takeOver();
    bool takeOverFrom(int oldFd);
    bool openInPlace();
    bool writeTo(int target, const Encoder &encode);
    bool nameBeside(const std::function<bool(const QByteArray &)> &make);
    bool fail();

    Way way = Way::Replace;
    int fd = -1;         // the new file, or the file opened in place
    QByteArray tempName; // in the folder; empty while the new file has no name
    bool unnamed = false;
};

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

QByteArray randomSuffix()
{
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, 0);
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// The attribute flags (chattr) a user may set; the rest are the file
// system's own (extents, inline data, ...).
const unsigned userFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL
    | FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL
    | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;

// 0 where the file system keeps no such flags.
unsigned attributeFlags(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? unsigned(flags) & userFlags : 0;
}

// The names of the extended attributes of the open file `fd`; false when
// they cannot be listed. Most files have none: one call then tells.
bool attributeNames(int fd, QList<QByteArray> *names)
{
    names->clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0)
            return true;
        QByteArray list(size, 0);
        size = flistxattr(fd, list.data(), size_t(list.size()));
        if (size < 0 && errno == ERANGE)
            continue; // one was added meanwhile
        if (size < 0)
            return false;
        list.truncate(size);
        for (const QByteArray &name : list.split('\0'))
            if (!name.isEmpty())
                names->append(name);
        return true;
    }
    return false;
}

// Gives the open file `to` exactly the extended attributes of the open file
// `from` (ACLs among them), also dropping any it inherited from a default
// ACL; false when one cannot be read, set or removed.
bool copyAttributes(int from, int to)
{
    QList<QByteArray> wanted, present;
    if (!attributeNames(from, &wanted) || !attributeNames(to, &present))
        return false;
    for (const QByteArray &attribute : present)
        if (!wanted.contains(attribute) && fremovexattr(to, attribute.constData()) != 0)
            return false;
    for (const QByteArray &attribute : wanted) {
        const ssize_t length = fgetxattr(from, attribute.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(length, 0);
        if (fgetxattr(from, attribute.constData(), value.data(), size_t(length)) != length
            || fsetxattr(to, attribute.constData(), value.constData(), size_t(length), 0) != 0)
            return false;
    }
    return true;
}

} // namespace

// Walks the name one part at a time, as the kernel does: each link is read
// where it lives and its target walked in its place (after at most 40 links
// in all), and ".." leaves the folder really reached, not the one named.
bool OutputFile::resolve()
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
            way = Way::Descriptor;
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
bool OutputFile::follow(const QByteArray &link, std::deque<QByteArray> *parts, int *links)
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
bool OutputFile::enter(const char *child)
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
bool OutputFile::statFolder(int fd)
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

bool OutputFile::open()
{
    if (way == Way::Descriptor)
        return true;
    if (throughProc || (exists && !S_ISREG(old.st_mode)))
        return openInPlace();
    if (!exists)
        return makeNew();
    if (faccessat(folder, last.constData(), W_OK, 0) != 0)
        return false;
    if (makeNew() && takeOver())
        return true;
    // The new file could not take the old one's place whole: the old file
    // is overwritten where it is, once every byte is ready.
    discard();
    return openInPlace();
}

bool OutputFile::openInPlace()
{
    way = Way::InPlace;
    fd = openat(folder, last.constData(),
                O_WRONLY | O_CLOEXEC | O_NOCTTY | (throughProc ? 0 : O_NOFOLLOW));
    return fd >= 0;
}

// A new file beside the output. Where the file system allows, it has no name
// until it is complete, so not even a kill leaves it behind; elsewhere it
// has a random name beside the output's.
bool OutputFile::makeNew()
{
    way = Way::Replace;
    // Naming an unnamed file later goes through /proc.
    if (access("/proc/self/fd", X_OK) == 0) {
        fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
    }
    if (fd < 0) {
        nameBeside([this](const QByteArray &candidate) {
            fd = openat(folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0;
        });
    }
    return fd >= 0;
}

// Gives the new file everything the old one had; false when it cannot.
bool OutputFile::takeOver()
{
    if (old.st_nlink > 1)
        return false; // the other names would keep the old bytes
    // In a sticky folder (/tmp) only the owner of a file, or of the folder,
    // may rename over it; in an append-only one nobody may.
    if (folderStat.st_mode & S_ISVTX) {
        const uid_t me = geteuid();
        if (me != 0 && me != old.st_uid && me != folderStat.st_uid)
            return false;
    }
    if (!folderFlagsKnown) {
        const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderFlags = readable >= 0 ? attributeFlags(readable) : 0;
        if (readable >= 0)
            ::close(readable);
    }
    if (folderFlags & (FS_APPEND_FL | FS_IMMUTABLE_FL))
        return false;
    const int oldFd = openat(folder, last.constData(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (oldFd < 0)
        return false;
    const bool taken = takeOverFrom(oldFd);
    ::close(oldFd);
    return taken;
}

// Owner, group, mode, extended attributes and flags of the old file, open
// as `oldFd`; each changed only where the new file differs.
bool OutputFile::takeOverFrom(int oldFd)
{
    struct stat mine;
    if (fstat(fd, &mine) != 0)
        return false;
    const bool owned = mine.st_uid == old.st_uid && mine.st_gid == old.st_gid;
    if (!owned && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: changing it clears set-user-ID and set-group-ID.
    if ((!owned || (mine.st_mode & 07777) != (old.st_mode & 07777))
        && fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    return copyAttributes(oldFd, fd) && attributeFlags(oldFd) == attributeFlags(fd);
}

// Gives the new file a random name beside the output: `make` tries one and
// says whether it worked; a name already taken means another try. The name
// is cut to leave room for the suffix within the file system's name limit.
bool OutputFile::nameBeside(const std::function<bool(const QByteArray &)> &make)
{
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? limit : NAME_MAX) - 7;
    const QByteArray stem = last.left(qMax<qsizetype>(1, room));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = stem + '.' + randomSuffix();
        if (make(candidate)) {
            tempName = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Unbuffered: a short write shows up in the encoder's result, not later.
bool OutputFile::writeTo(int target, const Encoder &encode)
{
    QFile file;
    if (!file.open(target, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::DontCloseHandle)
        || !encode(file)) {
        failure = file.errorString();
        return false;
    }
    return true;
}

bool OutputFile::writeNew()
{
    return way != Way::Replace || writeTo(fd, encoder);
}

// Every byte is made in memory first: the old contents go only once the new
// ones are all there. Devices, pipes and descriptors go first (`files`
// false), files written in place last, so that a device that fails leaves
// them as they were.
bool OutputFile::writeInPlace(bool files)
{
    if (way == Way::Replace || files != (way == Way::InPlace && S_ISREG(old.st_mode)))
        return true;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    encoder(buffer);
    const int target = way == Way::Descriptor ? descriptor : fd;
    if (way == Way::InPlace && S_ISREG(old.st_mode) && ftruncate(target, 0) != 0)
        return fail();
    return writeTo(target, [&bytes](QIODevice &out) { return writeRaw(bytes, out, QByteArray()); });
}

// A new output is the unnamed file linked in under its name. An old one
// cannot be linked over, so the file gets a random name beside it first and
// is then renamed over it. Where the rename is refused (a bind mount, a
// folder that allows no renames), the old file is written in place instead.
bool OutputFile::putInPlace()
{
    if (way == Way::Descriptor)
        return true;
    if (way == Way::InPlace)
        return ::close(std::exchange(fd, -1)) == 0 || fail();
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const auto linkAs = [this, &self](const QByteArray &to) {
            return linkat(AT_FDCWD, self.constData(), folder, to.constData(), AT_SYMLINK_FOLLOW)
                == 0;
        };
        if (!exists) {
            if (linkAs(last)) {
                unnamed = false;
                return ::close(std::exchange(fd, -1)) == 0 || fail();
            }
            // Unless the output appeared since it was opened: then it is replaced.
            if (errno != EEXIST)
                return fail();
        }
        if (!nameBeside(linkAs))
            return fail();
        unnamed = false;
    }
    if (::close(std::exchange(fd, -1)) != 0)
        return fail();
    if (renameat(folder, tempName.constData(), folder, last.constData()) == 0) {
        tempName.clear();
        return true;
    }
    if (!exists || (errno != EPERM && errno != EACCES && errno != EBUSY && errno != EXDEV))
        return fail();
    discard();
    return openInPlace() && writeInPlace(true) && putInPlace();
}

bool OutputFile::fail()
{
    failure = QString::fromLocal8Bit(std::strerror(errno));
    discard();
    return false;
}

void OutputFile::discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    unnamed = false;
    if (!tempName.isEmpty())
        unlinkat(folder, tempName.constData(), 0);
    tempName.clear();
}

void OutputSet::guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            closedAtStart[fd] = true;
            if (::open("/dev/null", O_RDWR) != fd)
                std::_Exit(1);
        }
    }
}

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

int OutputSet::add(const QByteArray &name)
{
    files.push_back(std::make_unique<OutputFile>(name));
    return files.back()->resolve() ? int(files.size()) - 1 : -1;
}

const QByteArray &OutputSet::name(int output) const { return files[size_t(output)]->name; }

bool OutputSet::isFile(int output, const struct stat &file) const
{
    const OutputFile &o = *files[size_t(output)];
    return o.exists && S_ISREG(o.old.st_mode) && S_ISREG(file.st_mode)
        && o.old.st_dev == file.st_dev && o.old.st_ino == file.st_ino;
}

bool OutputSet::isSameFile(int a, int b) const
{
    const OutputFile &first = *files[size_t(a)], &second = *files[size_t(b)];
    if (!first.exists && !second.exists)
        return first.folderStat.st_dev == second.folderStat.st_dev
            && first.folderStat.st_ino == second.folderStat.st_ino && first.last == second.last;
    return isFile(b, first.old) || (first.exists && isFile(a, second.old));
}

bool OutputSet::goesWhere(int output, int fd) const
{
    const OutputFile &o = *files[size_t(output)];
    struct stat there;
    if (fstat(fd, &there) != 0)
        return o.descriptor == fd;
    // What goes to the null device is gone: nothing there can be mixed.
    if (S_ISCHR(there.st_mode) && there.st_rdev == makedev(1, 3))
        return false;
    return o.descriptor == fd
        || (o.exists && there.st_dev == o.old.st_dev && there.st_ino == o.old.st_ino);
}

int OutputSet::open()
{
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i]->open())
            return int(i);
    return -1;
}

void OutputSet::setEncoder(int output, Encoder encoder)
{
    files[size_t(output)]->encoder = std::move(encoder);
}

bool OutputSet::commit(int *failed)
{
    // New files first, then devices and descriptors, then the files written
    // in place, and only then does any new file take its name: a failure on
    // the way changes nothing, or as little as a shell redirect would.
    const std::function<bool(OutputFile &)> steps[] = {
        [](OutputFile &file) { return file.writeNew(); },
        [](OutputFile &file) { return file.writeInPlace(false); },
        [](OutputFile &file) { return file.writeInPlace(true); },
        [](OutputFile &file) { return file.putInPlace(); },
    };
    for (const auto &step : steps) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!step(*files[i])) {
                *failed = int(i);
                failure = files[i]->failure;
                for (auto &file : files)
                    file->discard();
                return false;
            }
        }
    }
    return true;
}
