// Getting an output's bytes to the file its name leads to: opened before
// anything is converted, written whole, then put in place keeping what the
// old file was (owner, group, mode, links, attributes).
#include "outputfile.h"

#include "filename.h"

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

class OutputFile : public Destination
{
public:
    explicit OutputFile(const QByteArray &name) : name(name) {}
    ~OutputFile() { discard(); }

    // Finds the file the name leads to.
    bool resolve();
    bool open();
    bool writeNew();
    bool writeInPlace(bool files);
    bool putInPlace();
    void discard();

    const QByteArray name;
    Encoder encoder;
    QString failure;

private:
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

bool OutputFile::resolve()
{
    if (!Destination::resolve(name))
        return false;
    if (ownDescriptor)
        way = Way::Descriptor;
    return true;
}

namespace {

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

void OutputSet::guardStandardDescriptors() { ::guardStandardDescriptors(); }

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

namespace {

// What goes to the null device is gone: nothing there can be mixed.
bool isNullDevice(const struct stat &file)
{
    return S_ISCHR(file.st_mode) && file.st_rdev == makedev(1, 3);
}

// Whether two names lead to the same file: an existing regular file, one
// new name in one folder, or one stream that the process holds open twice
// or more (/dev/stdout, /dev/fd/N on a pipe or a terminal), a FIFO or a
// terminal by any name, where two outputs would run together. Other devices
// never count.
bool isTerminal(const struct stat &file)
{
    // Linux's terminals: tty0-63 and serial ports, /dev/tty, pseudo-terminals.
    const unsigned kind = major(file.st_rdev);
    return S_ISCHR(file.st_mode) && (kind == 4 || kind == 5 || (kind >= 136 && kind <= 143));
}

bool sameFile(const Destination &a, const Destination &b)
{
    if (!a.exists && !b.exists)
        return a.folderStat.st_dev == b.folderStat.st_dev
            && a.folderStat.st_ino == b.folderStat.st_ino && a.last == b.last;
    if (!a.exists || !b.exists || a.old.st_dev != b.old.st_dev || a.old.st_ino != b.old.st_ino)
        return false;
    return S_ISREG(a.old.st_mode) || S_ISFIFO(a.old.st_mode) || isTerminal(a.old)
        || (a.ownDescriptor && b.ownDescriptor && !isNullDevice(a.old));
}

} // namespace

bool OutputSet::isSameFile(int a, int b) const
{
    return sameFile(*files[size_t(a)], *files[size_t(b)]);
}

int OutputSet::find(const QByteArray &name) const
{
    Destination there;
    if (!there.resolve(name))
        return -1;
    for (size_t i = 0; i < files.size(); ++i)
        if (sameFile(*files[i], there))
            return int(i);
    return -1;
}

bool OutputSet::goesWhere(int output, int fd) const
{
    const OutputFile &o = *files[size_t(output)];
    struct stat there;
    if (fstat(fd, &there) != 0)
        return o.descriptor == fd;
    if (isNullDevice(there))
        return false;
    // Lines shown on a terminal beside an output there spoil no file.
    if (isatty(fd))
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
