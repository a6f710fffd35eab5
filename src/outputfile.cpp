#include "outputfile.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
    explicit OutputFile(const QString &name) : name(name) {}
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { discard(); }

    bool resolve();
    bool open();
    bool writeNew();
    bool writeInPlace();
    bool putInPlace();
    void discard();

    const QString name;
    Encoder encoder;
    QString failure;

    // What the name leads to, once resolved.
    QByteArray folder, path; // the folder without links, and the file in it
    bool exists = false;
    struct stat old = {};    // the existing file, when there is one
    int descriptor = -1;     // Way::Descriptor: the process's own descriptor

private:
    bool makeNew();
    bool takeOver();
    bool nameBeside(const std::function<bool(const QByteArray &)> &make);
    bool fail();

    Way way = Way::Replace;
    int fd = -1;         // the new file, or the file opened in place
    QByteArray tempName; // empty while the new file has no name
    bool unnamed = false;
};

namespace {

// The kernel gives up after this many links in one name (ELOOP).
const int maxLinks = 40;

QByteArray realFolder(const QByteArray &folder)
{
    char *real = realpath(folder.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray result(real);
    std::free(real);
    return result;
}

// The folders that hold this process's descriptors under /proc.
bool isOwnDescriptorFolder(const QByteArray &folder)
{
    static const QByteArray self = realFolder("/proc/self/fd");
    static const QByteArray thread = realFolder("/proc/thread-self/fd");
    return !folder.isEmpty() && (folder == self || folder == thread);
}

bool toDescriptor(const QByteArray &name, int *fd)
{
    bool ok = false;
    const int n = name.toInt(&ok);
    if (!ok || n < 0 || name.startsWith('+') || name.startsWith('-'))
        return false;
    *fd = n;
    return true;
}

QByteArray randomSuffix()
{
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, 0);
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// QIODevice-free writing of a whole block; errno tells why it stopped short.
bool writeFully(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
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

// The names of a file's extended attributes: by path, or of `fd` when the
// path is empty. False when they cannot be listed.
bool attributeNames(const QByteArray &path, int fd, QList<QByteArray> *names)
{
    names->clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = path.isEmpty() ? flistxattr(fd, nullptr, 0)
                                      : listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray list(size, 0);
        size = path.isEmpty() ? flistxattr(fd, list.data(), size_t(list.size()))
                              : listxattr(path.constData(), list.data(), size_t(list.size()));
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

// Gives the open file `to` exactly the extended attributes of `from` (ACLs
// among them), also dropping any it inherited from a default ACL; false
// when one cannot be read, set or removed.
bool copyAttributes(const QByteArray &from, int to)
{
    QList<QByteArray> wanted, present;
    if (!attributeNames(from, -1, &wanted) || !attributeNames(QByteArray(), to, &present))
        return false;
    for (const QByteArray &attribute : present)
        if (!wanted.contains(attribute) && fremovexattr(to, attribute.constData()) != 0)
            return false;
    for (const QByteArray &attribute : wanted) {
        const ssize_t length = getxattr(from.constData(), attribute.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(length, 0);
        if (getxattr(from.constData(), attribute.constData(), value.data(), size_t(length))
                != length
            || fsetxattr(to, attribute.constData(), value.constData(), size_t(length), 0) != 0)
            return false;
    }
    return true;
}

} // namespace

// Walks the name as the kernel would: the folder part through realpath(),
// which follows each link from where it lives, then the last name, which may
// itself be a link to follow again.
bool OutputFile::resolve()
{
    QByteArray rest = QFile::encodeName(name);
    for (int links = 0; links <= maxLinks; ++links) {
        // A name ending in a slash, ".", ".." or nothing at all is a folder.
        const qsizetype slash = rest.lastIndexOf('/');
        const QByteArray last = rest.mid(slash + 1);
        if (last.isEmpty() || last == "." || last == "..")
            return false;
        folder = realFolder(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/")
                                                                     : rest.left(slash));
        if (folder.isEmpty())
            return false;
        if (isOwnDescriptorFolder(folder)) {
            int flags;
            if (!toDescriptor(last, &descriptor) || (flags = fcntl(descriptor, F_GETFL)) < 0
                || (flags & O_ACCMODE) == O_RDONLY || fstat(descriptor, &old) != 0)
                return false;
            way = Way::Descriptor;
            exists = true;
            return true;
        }
        path = (folder == "/" ? folder : folder + '/') + last;
        if (lstat(path.constData(), &old) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(old.st_mode)) {
            exists = true;
            return !S_ISDIR(old.st_mode);
        }
        QByteArray target(PATH_MAX, 0);
        const ssize_t length = readlink(path.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return false;
        target.truncate(length);
        rest = target.startsWith('/') ? target : folder + '/' + target;
    }
    return false; // too many links, or a loop
}

bool OutputFile::open()
{
    if (way == Way::Descriptor)
        return true;
    if (exists && !S_ISREG(old.st_mode)) {
        way = Way::InPlace;
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return fd >= 0;
    }
    if (!exists)
        return makeNew();
    if (access(path.constData(), W_OK) != 0)
        return false;
    if (makeNew() && takeOver())
        return true;
    // The new file could not take the old one's place whole: the old file
    // is overwritten where it is, once every byte is ready.
    discard();
    way = Way::InPlace;
    fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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
        fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
    }
    if (fd < 0) {
        nameBeside([this](const QByteArray &candidate) {
            fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    struct stat folderStat, mine;
    if (stat(folder.constData(), &folderStat) != 0 || fstat(fd, &mine) != 0)
        return false;
    // In a sticky folder (/tmp) only the owner of a file, or of the folder,
    // may rename over it.
    const uid_t me = geteuid();
    if ((folderStat.st_mode & S_ISVTX) && me != 0 && me != old.st_uid && me != folderStat.st_uid)
        return false;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)
        && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: changing it clears set-user-ID and set-group-ID.
    if (fchmod(fd, old.st_mode & 07777) != 0 || !copyAttributes(path, fd))
        return false;
    const int oldFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const unsigned oldFlags = oldFd >= 0 ? attributeFlags(oldFd) : 0;
    if (oldFd >= 0)
        ::close(oldFd);
    return oldFd >= 0 && oldFlags == attributeFlags(fd);
}

// Gives the new file a random name beside the output: `make` tries one and
// says whether it worked; a name already taken means another try. The name
// is cut to leave room for the suffix within the file system's name limit.
bool OutputFile::nameBeside(const std::function<bool(const QByteArray &)> &make)
{
    const long limit = pathconf(folder.constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? limit : NAME_MAX) - 7;
    const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    const QByteArray stem = folder + (folder == "/" ? "" : "/") + last.left(qMax<qsizetype>(1, room));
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

bool OutputFile::writeNew()
{
    if (way != Way::Replace)
        return true;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)
        || !encoder(file)) {
        failure = file.errorString();
        return false;
    }
    return true;
}

// Every byte is made in memory first: the old contents go only once the new
// ones are all there.
bool OutputFile::writeInPlace()
{
    if (way == Way::Replace)
        return true;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    encoder(buffer);
    const int target = way == Way::Descriptor ? descriptor : fd;
    if (way == Way::InPlace && S_ISREG(old.st_mode) && ftruncate(target, 0) != 0)
        return fail();
    return writeFully(target, bytes.constData(), bytes.size()) || fail();
}

// A new output is the unnamed file linked in under its name. An old one
// cannot be linked over, so the file gets a random name beside it first and
// is then renamed over it.
bool OutputFile::putInPlace()
{
    if (way == Way::Descriptor)
        return true;
    if (way == Way::InPlace)
        return ::close(std::exchange(fd, -1)) == 0 || fail();
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const auto linkAs = [&self](const QByteArray &to) {
            return linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW)
                == 0;
        };
        if (!exists) {
            if (linkAs(path)) {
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
    if (::close(std::exchange(fd, -1)) != 0 || rename(tempName.constData(), path.constData()) != 0)
        return fail();
    tempName.clear();
    return true;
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
        unlink(tempName.constData());
    tempName.clear();
}

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

int OutputSet::add(const QString &name)
{
    files.push_back(std::make_unique<OutputFile>(name));
    return files.back()->resolve() ? int(files.size()) - 1 : -1;
}

const QString &OutputSet::name(int output) const { return files[size_t(output)]->name; }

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
        return first.path == second.path;
    return isFile(b, first.old) || (first.exists && isFile(a, second.old));
}

bool OutputSet::isStandardOutput(int output) const
{
    const OutputFile &o = *files[size_t(output)];
    struct stat out;
    return o.descriptor >= 0
        && (o.descriptor == 1
            || (fstat(1, &out) == 0 && out.st_dev == o.old.st_dev && out.st_ino == o.old.st_ino));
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
    // New files first, then the files written in place, and only then does
    // any new file take its name: a failure on the way changes nothing, or
    // as little as a shell redirect would.
    for (auto step : {&OutputFile::writeNew, &OutputFile::writeInPlace, &OutputFile::putInPlace}) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!((*files[i]).*step)()) {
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
