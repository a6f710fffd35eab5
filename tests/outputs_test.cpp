// The promises about the output (lumarc(1), OUTPUT FILES), one
// table row each, proved against the built program run as a shell or a
// Makefile runs it: with standard descriptors closed, piped, appended to a
// file or on /dev/full, as root or as user 65534. Each row sets up a folder,
// runs the program, and then checks the status, both streams and the state
// of every entry in the folder (bytes, mode, owner, link target, link count,
// extended attributes, ACL); anything else in the folder, such as a
// temporary file left behind, fails the row.
//
// The expected bytes and text are written out here, never made by the
// program's own writers.
#include "expected.h"
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// The pictures and what the program must make of them.

// 16x8 pixels, 4 palette entries, 8 bits per pixel: two tiles whose planes
// hold 0x00, 0x0a, 0x0d, 0x80 and 0xff, the second tile with the planes of
// the first swapped. Made by hand (zlib, CRC-32), not by Qt.
const QByteArray fourColours
    = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000010000000080803000000c7a88f"
                          "a50000000c504c5445ff000000ff000000ffffff00d6028f7b0000003d494441"
                          "5478da3d8cd11600300841c5fffff3b0353d54c705b4e4194b1e0caef836d659"
                          "f23b4b06769e0aeb2b1b796534af0234de32d7a19d336827890327f4009d2604"
                          "cdd90000000049454e44ae426082");

// The same pixels with a palette of 8, every other pixel using index 4..7
// (only the two low bits count, so the tiles are the same).
const QByteArray eightColours
    = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000010000000080803000000c7a88f"
                          "a500000018504c5445ff000000ff000000ffffff008000000080000000808080"
                          "00adef1588000000454944415478da3d8c4b0ec04008421191deffc6c549a721"
                          "fa167c40d31dd5d47484818efc11d7b9c9dfb949404c9f0f94ef5aaadc6a519c"
                          "10f0b693985dabc3cee16cd278016bf4019d389651060000000049454e44ae42"
                          "6082");

// The palette indices of those 16x8 pixels, row by row, top row first.
const QByteArray topRows = QByteArray::fromHex("02020202030203020101010103010301"
                                               "01000000000000000200000000000000"
                                               "01010101030103010202020203020302"
                                               "02000000000000000100000000000000"
                                               "00000202010102030000010102020103"
                                               "00010001020300030002000201030003"
                                               "00020202020202030001010101010103"
                                               "01010103010101000202020302020200");

// A 16x16 BMP stored top-down (negative height): the rows above, then eight
// rows of index 0. Read bottom-up, the empty tiles would come first.
QByteArray topDownBmp()
{
    return bmp(-16, 0, topRows + QByteArray(8 * 16, 0));
}

const QByteArray &tiles = twoTiles::raw;
const QByteArray &cText = twoTiles::cSource;
const QByteArray &asmText = twoTiles::asmSource;

const QByteArray converted = "Convert Image 2x1 Tiles\nDone ...\n";
const QByteArray oldBytes = "the previous output\n";
const QByteArray oldLog = "an earlier line of the log\n";
const QByteArray notPicture = "Lumarc::readImage(): Unsupported Pictureformat!\n";
const QByteArray colourWarning = "Warning: Picture use 8 Colors, only lowest 4 will used.\n";
const QByteArray noUnnamed = "no_unnamed_files: O_TMPFILE refused\n";

// fourColours with an iCCP chunk too short to hold a profile, which the
// decoder warns about and ignores.
const QByteArray shortIccp = fourColours.left(33)
    + pngChunk("iCCP", QByteArray("icc\0\0", 5) + qCompress(QByteArray("short")).mid(4))
    + fourColours.mid(33);
const QByteArray iccpWarning = "qt.gui.imageio: libpng warning: iCCP: too short\n";

QByteArray cantOpen(const std::string &name)
{
    return QByteArray("Cant open outputFile (Picture) '") + name.c_str() + "'!\n";
}

QByteArray isTheInput(const std::string &name)
{
    return QByteArray("Cant open outputFile (Picture) '") + name.c_str()
        + "', it is the inputPicture!\n";
}

QByteArray sameOutput(const std::string &name, const std::string &other)
{
    return QByteArray("Cant open outputFile (Picture) '") + name.c_str() + "', it is outputFile '"
        + other.c_str() + "' already!\n";
}

const uid_t nobody = 65534;

// ---------------------------------------------------------------------------
// What is in the folder: each entry as the setup makes it, or as it must be
// afterwards.

enum class Kind { File, Dir, Link, Fifo, CharDevice };

const uid_t me = uid_t(-1); // the user running the test

struct Entry {
    std::string path; // relative to the folder
    Kind kind = Kind::File;
    QByteArray bytes; // a file's contents, a link's target
    mode_t mode = 0644;
    uid_t uid = me;
    gid_t gid = me;
    nlink_t links = 1;      // a file's link count
    std::string sameFileAs; // a hard link: made as, and afterwards still, this file
    dev_t device = 0;       // a device's number
    std::map<std::string, QByteArray> attributes; // its user.* extended attributes
    std::string acl;      // its access ACL, as "user::rw-,user:65534:rw-,..."; empty: none
    bool inPlace = false; // afterwards: still the very file (inode) the setup made
    bool isNew = false;   // afterwards: a new file (inode) under the name
    unsigned flags = 0;   // its chattr flags among `checkedFlags`

    Entry &chattr(unsigned f)
    {
        flags = f;
        return *this;
    }

    Entry &owner(uid_t u, gid_t g)
    {
        uid = u, gid = g;
        return *this;
    }
    Entry &linkCount(nlink_t n)
    {
        links = n;
        return *this;
    }
    Entry &attribute(const std::string &name, const QByteArray &value)
    {
        attributes[name] = value;
        return *this;
    }
    Entry &withAcl(const std::string &text)
    {
        acl = text;
        return *this;
    }
    Entry &writtenInPlace()
    {
        inPlace = true;
        return *this;
    }
    Entry &replaced()
    {
        isNew = true;
        return *this;
    }
};

// The chattr flags the rows set and check: the rest are the file system's
// own (extents, inline data).
const unsigned checkedFlags = FS_APPEND_FL | FS_IMMUTABLE_FL | FS_NODUMP_FL | FS_NOATIME_FL;

Entry file(const std::string &path, const QByteArray &bytes, mode_t mode = 0644)
{
    Entry e;
    e.path = path, e.bytes = bytes, e.mode = mode;
    return e;
}

Entry dir(const std::string &path, mode_t mode = 0755)
{
    Entry e;
    e.path = path, e.kind = Kind::Dir, e.mode = mode;
    return e;
}

Entry symlink(const std::string &path, const std::string &target)
{
    Entry e;
    e.path = path, e.kind = Kind::Link, e.bytes = target.c_str();
    return e;
}

// A second name for `of`, which holds `bytes` and has `links` names.
Entry hardLink(const std::string &path, const std::string &of, const QByteArray &bytes,
               nlink_t links)
{
    Entry e = file(path, bytes);
    e.sameFileAs = of, e.links = links;
    return e;
}

Entry fifo(const std::string &path)
{
    Entry e;
    e.path = path, e.kind = Kind::Fifo;
    return e;
}

Entry charDevice(const std::string &path, unsigned major, unsigned minor)
{
    Entry e;
    e.path = path, e.kind = Kind::CharDevice, e.mode = 0666, e.device = makedev(major, minor);
    return e;
}

// `count` links in `folder` (which ends in '/' or is empty): prefix1 names
// `target`, every further one the one before, so that prefix<count> is
// `count` links away from `target`.
std::vector<Entry> chain(const std::string &folder, const std::string &prefix, int count,
                         const std::string &target)
{
    std::vector<Entry> links;
    for (int i = 1; i <= count; ++i)
        links.push_back(symlink(folder + prefix + std::to_string(i),
                                i == 1 ? target : prefix + std::to_string(i - 1)));
    return links;
}

std::vector<Entry> operator+(std::vector<Entry> a, const std::vector<Entry> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The access ACL as the kernel keeps it in system.posix_acl_access: a
// version (2), then per entry a tag, the permissions and the id, little-endian.
const std::map<std::string, unsigned> aclTags
    = {{"user:", 0x01}, {"user", 0x02},  {"group:", 0x04},
       {"group", 0x08}, {"mask:", 0x10}, {"other:", 0x20}};

QByteArray aclBytes(const std::string &text)
{
    QByteArray bytes = littleEndian(2, 4);
    for (const QByteArray &item : QByteArray(text.c_str()).split(',')) {
        const QList<QByteArray> part = item.split(':'); // tag, id, permissions
        const bool owner = part.at(1).isEmpty();
        const unsigned tag = aclTags.at(part.at(0).toStdString() + (owner ? ":" : ""));
        const QByteArray perms = part.at(2);
        const unsigned permissions
            = (perms[0] == 'r' ? 4 : 0) | (perms[1] == 'w' ? 2 : 0) | (perms[2] == 'x' ? 1 : 0);
        bytes += littleEndian(tag, 2) + littleEndian(permissions, 2)
            + littleEndian(owner ? 0xffffffffu : part.at(1).toUInt(), 4);
    }
    return bytes;
}

std::string aclText(const QByteArray &bytes)
{
    const auto number = [&bytes](int at, int size) {
        quint32 v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = v << 8 | uchar(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || number(0, 4) != 2)
        return "<not an ACL: " + bytes.toHex().toStdString() + ">";
    std::string text;
    for (int at = 4; at < bytes.size(); at += 8) {
        const quint32 tag = number(at, 2), perms = number(at + 2, 2), id = number(at + 4, 4);
        std::string name = "<tag " + std::to_string(tag) + ">:";
        for (const auto &known : aclTags)
            if (known.second == tag)
                name = known.first.back() == ':' ? known.first + ":"
                                                 : known.first + ":" + std::to_string(id) + ":";
        text += (text.empty() ? "" : ",") + name + (perms & 4 ? "r" : "-") + (perms & 2 ? "w" : "-")
            + (perms & 1 ? "x" : "-");
    }
    return text;
}

// Bytes as readable text where they are text, in hex where they are not.
std::string shown(const QByteArray &bytes)
{
    std::string text = "\"";
    for (const char c : bytes) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c == '"' || c == '\\')
            text += std::string("\\") + c;
        else if (c >= 0x20 && c < 0x7f)
            text += c;
        else
            return "hex " + bytes.toHex(' ').toStdString();
    }
    return text + "\"";
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

// One line that says everything checked about an entry.
std::string describe(const Entry &e)
{
    const uid_t uid = e.uid == me ? geteuid() : e.uid;
    const gid_t gid = e.gid == me ? getegid() : e.gid;
    std::string owner = " owner " + std::to_string(uid) + ":" + std::to_string(gid);
    const std::pair<unsigned, char> letters[] = {
        {FS_APPEND_FL, 'a'}, {FS_IMMUTABLE_FL, 'i'}, {FS_NODUMP_FL, 'd'}, {FS_NOATIME_FL, 'A'}};
    if (e.flags) {
        owner += " flags ";
        for (const auto &letter : letters)
            if (e.flags & letter.first)
                owner += letter.second;
    }
    switch (e.kind) {
    case Kind::Dir:
        return "folder " + octal(e.mode) + owner;
    case Kind::Link:
        return "link to " + e.bytes.toStdString();
    case Kind::Fifo:
        return "fifo " + octal(e.mode) + owner;
    case Kind::CharDevice:
        return "character device " + std::to_string(major(e.device)) + ","
            + std::to_string(minor(e.device)) + " " + octal(e.mode) + owner;
    case Kind::File:
        break;
    }
    std::string text = "file " + octal(e.mode) + owner + " links " + std::to_string(e.links);
    for (const auto &attribute : e.attributes)
        text += " " + attribute.first + "=" + shown(attribute.second);
    if (!e.acl.empty())
        text += " acl " + e.acl;
    return text + " bytes " + shown(e.bytes);
}

// ---------------------------------------------------------------------------
// Making and reading a folder.

std::string errorText()
{
    return std::strerror(errno);
}

// What the system here cannot make; the row is then skipped, not failed.
const std::string unsupported = "not supported here: ";

// The chattr flags of a file or folder among `checkedFlags`; with `set`,
// first adds `add` and takes away `remove`. False when the file system
// keeps no such flags, or they cannot be changed.
bool flagsOf(const std::string &path, unsigned *flags, bool set = false, unsigned add = 0,
             unsigned remove = 0)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int all = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &all) == 0;
    if (ok && set) {
        all = int((unsigned(all) | add) & ~remove);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &all) == 0;
    }
    if (fd >= 0)
        close(fd);
    *flags = unsigned(all) & checkedFlags;
    return ok;
}

// Makes the entries in order; folder modes and flags are set last, so that
// a folder nobody may write can still be filled. Empty when all went well.
std::string make(const std::string &base, const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        const std::string path = base + "/" + e.path;
        const char *p = path.c_str();
        bool ok = true;
        switch (e.kind) {
        case Kind::Dir:
            ok = mkdir(p, 0700) == 0;
            break;
        case Kind::Link:
            ok = ::symlink(e.bytes.constData(), p) == 0;
            break;
        case Kind::Fifo:
            ok = mkfifo(p, 0600) == 0;
            break;
        case Kind::CharDevice:
            ok = mknod(p, S_IFCHR | 0600, e.device) == 0;
            break;
        case Kind::File:
            if (!e.sameFileAs.empty()) {
                ok = link((base + "/" + e.sameFileAs).c_str(), p) == 0;
                break;
            }
            const int fd = open(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ok = fd >= 0
                && write(fd, e.bytes.constData(), size_t(e.bytes.size())) == e.bytes.size();
            if (fd >= 0)
                close(fd);
            break;
        }
        if (!ok && e.kind == Kind::CharDevice && errno == EPERM)
            return unsupported + "mknod " + e.path + ": " + errorText(); // a container
        if (!ok)
            return e.path + ": " + errorText();
        if ((e.uid != me || e.gid != me)
            && lchown(p, e.uid == me ? geteuid() : e.uid, e.gid == me ? getegid() : e.gid) != 0)
            return e.path + ": chown: " + errorText();
        if (e.kind != Kind::Link && e.kind != Kind::Dir && chmod(p, e.mode) != 0)
            return e.path + ": chmod: " + errorText();
        for (const auto &attribute : e.attributes)
            if (setxattr(p, attribute.first.c_str(), attribute.second.constData(),
                         size_t(attribute.second.size()), 0)
                != 0)
                return (errno == ENOTSUP ? unsupported : std::string()) + e.path
                    + ": setxattr: " + errorText();
        if (!e.acl.empty()) {
            const QByteArray acl = aclBytes(e.acl);
            if (setxattr(p, "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
                return (errno == ENOTSUP ? unsupported : std::string()) + e.path
                    + ": setting the ACL: " + errorText();
        }
    }
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        const std::string path = base + "/" + e->path;
        if (e->kind == Kind::Dir && chmod(path.c_str(), e->mode) != 0)
            return e->path + ": chmod: " + errorText();
        unsigned flags;
        if (e->flags && !flagsOf(path, &flags, true, e->flags))
            return (errno == ENOTTY || errno == EOPNOTSUPP ? unsupported : std::string())
                + e->path + ": chattr: " + errorText();
    }
    return std::string();
}

// By the bytes of its name: QFile would take them for UTF-8.
QByteArray contents(const std::string &path)
{
    QFile f;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return QByteArray("<unreadable>");
    }
    return f.readAll();
}

// What an entry on disk is, in the terms of Entry; its inode in `inode`.
Entry inspect(const std::string &base, const std::string &relative, ino_t *inode)
{
    const std::string path = base + "/" + relative;
    struct stat st;
    Entry e;
    e.path = relative;
    if (lstat(path.c_str(), &st) != 0) {
        e.kind = Kind::File;
        e.bytes = ("<lstat: " + errorText() + ">").c_str();
        return e;
    }
    *inode = st.st_ino;
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !flagsOf(path, &e.flags))
        e.flags = 0;
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.links = st.st_nlink;
    if (S_ISLNK(st.st_mode)) {
        e.kind = Kind::Link;
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        e.bytes = length < 0 ? QByteArray("<readlink failed>") : QByteArray(target, int(length));
    } else if (S_ISDIR(st.st_mode)) {
        e.kind = Kind::Dir;
    } else if (S_ISFIFO(st.st_mode)) {
        e.kind = Kind::Fifo;
    } else if (S_ISCHR(st.st_mode)) {
        e.kind = Kind::CharDevice;
        e.device = st.st_rdev;
    } else if (S_ISREG(st.st_mode)) {
        e.bytes = contents(path);
        char names[4096];
        const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
            const std::string name = names + at;
            char value[4096];
            const ssize_t length = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
            if (name.rfind("user.", 0) == 0)
                e.attributes[name]
                    = length < 0 ? QByteArray("<unreadable>") : QByteArray(value, int(length));
            else if (name == "system.posix_acl_access")
                e.acl = length < 0 ? "<unreadable>" : aclText(QByteArray(value, int(length)));
        }
    } else {
        e.bytes = "<some other kind of file>";
    }
    return e;
}

// Every name under `base`, folders before what they hold.
void listAll(const std::string &base, const std::string &relative, std::vector<std::string> *names)
{
    DIR *d = opendir((base + (relative.empty() ? "" : "/" + relative)).c_str());
    if (!d)
        return;
    std::set<std::string> here;
    while (const dirent *entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            here.insert(name);
    }
    closedir(d);
    for (const std::string &name : here) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        names->push_back(path);
        struct stat st;
        if (lstat((base + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listAll(base, path, names);
    }
}

// ---------------------------------------------------------------------------
// Running the program with its standard descriptors set up as a shell would.

enum class User { Me, Nobody };
enum class Stdin { EmptyPipe, Pipe, Closed, File };
enum class Stdout { Pipe, Closed, AppendToFile, Full };
enum class Stderr { Pipe, Closed, IntoStdout };

struct Launch {
    std::string program;            // the executable
    std::string folder;             // the working folder
    std::vector<std::string> words; // after the program name
    User user = User::Me;
    Stdin in = Stdin::EmptyPipe;
    QByteArray inBytes; // Stdin::Pipe: written into the pipe
    std::string inFile; // Stdin::File: opened read-only
    Stdout out = Stdout::Pipe;
    std::string outFile; // Stdout::AppendToFile: opened write-only, appending
    Stderr err = Stderr::Pipe;
    bool fd3IsStdout = false;             // 3>&1
    std::string preload; // a library preloaded into the program (LD_PRELOAD)
    std::string fifo; // a FIFO in the folder: held open for reading, then drained
};

struct Result {
    int status = -1; // the exit status; -1 when it did not exit normally
    QByteArray out, err, fromFifo;
    std::string trouble; // why the run itself went wrong
};

const int timeoutSeconds = 60;

// A descriptor of the parent's, away from 0..2 and closed on exec.
int high(int fd)
{
    if (fd < 0)
        return -1;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

// Reads what is there without waiting; false at the end of the stream.
bool drain(int fd, QByteArray *into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into->append(buffer, int(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

Result run(const Launch &s)
{
    Result result;
    // The child's ends (-1: closed) and the parent's.
    int childIn = -1, childOut = -1, childErr = -1, inWrite = -1, outRead = -1, errRead = -1,
        fifoRead = -1;
    const auto fail = [&](const std::string &why) {
        result.trouble = why + ": " + errorText();
        for (int *fd : {&childIn, &childOut, &childErr, &inWrite, &outRead, &errRead, &fifoRead})
            if (*fd >= 0)
                close(std::exchange(*fd, -1));
        return result;
    };

    // Everything the child needs is made before the fork: after it, the
    // child calls only what is safe in a copy of a threaded process.
    std::vector<std::string> words = {"lumarc"};
    words.insert(words.end(), s.words.begin(), s.words.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The row's variables replace this process's of the same name.
    std::vector<std::string> env;
    if (!s.preload.empty())
        env = {"LD_PRELOAD=" + s.preload,
               // The sanitizer runtime insists on coming first.
               "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(),
                         [&name](const std::string &mine) { return mine.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int ends[2];
    switch (s.in) {
    case Stdin::EmptyPipe:
    case Stdin::Pipe:
        if (pipe(ends) != 0)
            return fail("pipe");
        childIn = high(ends[0]), inWrite = high(ends[1]);
        fcntl(inWrite, F_SETFL, O_NONBLOCK);
        break;
    case Stdin::File:
        childIn = high(open((s.folder + "/" + s.inFile).c_str(), O_RDONLY));
        break;
    case Stdin::Closed:
        break;
    }
    switch (s.out) {
    case Stdout::Pipe:
        if (pipe(ends) != 0)
            return fail("pipe");
        outRead = high(ends[0]), childOut = high(ends[1]);
        break;
    case Stdout::AppendToFile:
        childOut = high(open((s.folder + "/" + s.outFile).c_str(), O_WRONLY | O_APPEND));
        break;
    case Stdout::Full:
        childOut = high(open("/dev/full", O_WRONLY));
        break;
    case Stdout::Closed:
        break;
    }
    if (s.err == Stderr::Pipe) {
        if (pipe(ends) != 0)
            return fail("pipe");
        errRead = high(ends[0]), childErr = high(ends[1]);
    }
    for (int fd : {outRead, errRead})
        if (fd >= 0)
            fcntl(fd, F_SETFL, O_NONBLOCK);
    if (!s.fifo.empty())
        fifoRead = high(open((s.folder + "/" + s.fifo).c_str(), O_RDONLY | O_NONBLOCK));
    const bool wantIn = s.in == Stdin::EmptyPipe || s.in == Stdin::Pipe || s.in == Stdin::File;
    const bool wantOut = s.out != Stdout::Closed;
    if ((wantIn && childIn < 0) || (wantOut && childOut < 0)
        || (s.err == Stderr::Pipe && childErr < 0) || (!s.fifo.empty() && fifoRead < 0))
        return fail("setting up the descriptors");

    // A pipe the child has left must not kill the test.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    const pid_t pid = fork();
    if (pid == 0) {
        // Exit statuses 120..127, which the program never uses: the child
        // could not become the program.
        signal(SIGPIPE, SIG_DFL);
        if (chdir(s.folder.c_str()) != 0)
            _exit(120);
        umask(022);
        if (childIn >= 0 ? dup2(childIn, 0) != 0 : close(0) != 0)
            _exit(121);
        if (childOut >= 0 ? dup2(childOut, 1) != 1 : close(1) != 0)
            _exit(122);
        if (s.err == Stderr::IntoStdout ? dup2(1, 2) != 2
                : childErr >= 0         ? dup2(childErr, 2) != 2
                                        : close(2) != 0)
            _exit(123);
        if (s.fd3IsStdout && dup2(1, 3) != 3)
            _exit(124);
        // Nothing else stays open: /dev/fd/7 must name no descriptor.
        for (int fd = s.fd3IsStdout ? 4 : 3; fd < 1024; ++fd)
            close(fd);
        if (s.user == User::Nobody
            && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        execve(s.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        sigaction(SIGPIPE, &previous, nullptr);
        return fail("fork");
    }
    for (int *fd : {&childIn, &childOut, &childErr})
        if (*fd >= 0)
            close(std::exchange(*fd, -1));

    // Feed stdin, collect stdout and stderr, until the child has ended and
    // closed them; kill it when it takes too long, and stop waiting for its
    // streams a little later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    const auto giveUp = deadline + std::chrono::seconds(5);
    qsizetype fed = 0;
    if (s.in != Stdin::Pipe || s.inBytes.isEmpty()) {
        if (inWrite >= 0)
            close(std::exchange(inWrite, -1));
    }
    int status = 0;
    bool ended = false;
    while (!ended || outRead >= 0 || errRead >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!ended && now > deadline) {
            kill(pid, SIGKILL);
            result.trouble = "killed after " + std::to_string(timeoutSeconds) + " s";
        }
        if (ended && now > giveUp) {
            result.trouble = "its standard streams stayed open after it ended";
            break;
        }
        std::vector<pollfd> watched;
        for (int fd : {outRead, errRead})
            if (fd >= 0)
                watched.push_back({fd, POLLIN, 0});
        if (inWrite >= 0)
            watched.push_back({inWrite, POLLOUT, 0});
        if (!watched.empty())
            poll(watched.data(), nfds_t(watched.size()), 20);
        else
            usleep(5000);
        for (int *fd : {&outRead, &errRead}) {
            if (*fd >= 0 && !drain(*fd, fd == &outRead ? &result.out : &result.err))
                close(std::exchange(*fd, -1));
        }
        if (inWrite >= 0) {
            const ssize_t wrote
                = write(inWrite, s.inBytes.constData() + fed, size_t(s.inBytes.size() - fed));
            if (wrote > 0)
                fed += wrote;
            if (fed == s.inBytes.size() || (wrote < 0 && errno != EAGAIN && errno != EINTR))
                close(std::exchange(inWrite, -1));
        }
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    }
    for (int fd : {inWrite, outRead, errRead})
        if (fd >= 0)
            close(fd);
    sigaction(SIGPIPE, &previous, nullptr);
    if (fifoRead >= 0) {
        drain(fifoRead, &result.fromFifo);
        close(fifoRead);
    }
    static const std::map<int, std::string> childFailures
        = {{120, "could not enter the folder (can user 65534 reach it?)"},
           {121, "could not set up stdin"},
           {122, "could not set up stdout"},
           {123, "could not set up stderr"},
           {124, "could not set up descriptor 3"},
           {125, "could not become user 65534"},
           {127, "could not start " + s.program}};
    if (WIFEXITED(status) && childFailures.count(WEXITSTATUS(status)))
        result.trouble = "the child " + childFailures.at(WEXITSTATUS(status));
    else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (result.trouble.empty())
        result.trouble = std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return result;
}

// ---------------------------------------------------------------------------
// The table.

struct Row {
    explicit Row(const std::string &name) : name(name) {}

    // The folder holds in.png (the four-colour picture) and these entries.
    Row &given(const std::vector<Entry> &entries)
    {
        setup = entries;
        return *this;
    }
    Row &command(const std::vector<std::string> &words)
    {
        s.words = words;
        return *this;
    }
    Row &asNobody()
    {
        s.user = User::Nobody;
        return *this;
    }
    Row &rootOnly(const std::string &why)
    {
        rootReason = why;
        return *this;
    }
    Row &stdinBytes(const QByteArray &bytes)
    {
        s.in = Stdin::Pipe, s.inBytes = bytes;
        return *this;
    }
    Row &stdinFrom(const std::string &name)
    {
        s.in = Stdin::File, s.inFile = name;
        return *this;
    }
    Row &stdinClosed()
    {
        s.in = Stdin::Closed;
        return *this;
    }
    Row &stdoutClosed()
    {
        s.out = Stdout::Closed;
        return *this;
    }
    Row &stdoutAppendedTo(const std::string &name)
    {
        s.out = Stdout::AppendToFile, s.outFile = name;
        return *this;
    }
    Row &stdoutFull()
    {
        s.out = Stdout::Full;
        return *this;
    }
    Row &stderrClosed()
    {
        s.err = Stderr::Closed;
        return *this;
    }
    Row &stderrIntoStdout()
    {
        s.err = Stderr::IntoStdout;
        return *this;
    }
    Row &fd3OnStdout()
    {
        s.fd3IsStdout = true;
        return *this;
    }
    Row &withoutUnnamedFiles()
    {
        s.preload = NO_UNNAMED_FILES;
        return *this;
    }
    Row &readingFifo(const std::string &name, const QByteArray &expected)
    {
        s.fifo = name, fromFifo = expected;
        return *this;
    }
    Row &twice()
    {
        runs = 2;
        return *this;
    }
    Row &exits(int code, const QByteArray &out, const QByteArray &err)
    {
        status = code, stdoutText = out, stderrText = err;
        return *this;
    }
    // The entries that differ from the setup afterwards, or are new; every
    // other entry must be exactly as it was made.
    Row &leaves(const std::vector<Entry> &entries)
    {
        after = entries;
        return *this;
    }

    std::string name;
    std::vector<Entry> setup;
    Launch s;
    std::string rootReason;
    int runs = 1;
    int status = -1;
    QByteArray stdoutText, stderrText, fromFifo;
    std::vector<Entry> after;
};
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

Entry picture()
{
    return file("in.png", fourColours);
}

std::string nameOf(size_t bytes)
{
    return std::string(bytes - 4, 'n') + ".chr";
}

// g2 .. g<last>, each naming h/ and the one before.
std::vector<Entry> gChain(int last)
{
    std::vector<Entry> links;
    for (int k = 2; k <= last; ++k)
        links.push_back(symlink("g" + std::to_string(k), "h/g" + std::to_string(k - 1)));
    return links;
}

std::vector<Row> rows()
{
    const std::vector<std::string> raw = {"-r", "in.png", "out.chr"};
    const Entry oldOutput = file("out.chr", oldBytes);
    std::vector<Row> table = {
        // 1. Names are resolved as the kernel resolves them.
        Row("LinkInLinkedFolderIsReadFromWhereItLives")
            .given({dir("real"), dir("real/sub"), symlink("via", "real/sub"),
                    symlink("real/sub/out.chr", "../in.png")})
            .command({"-r", "in.png", "via/out.chr"})
            .exits(0, converted, "")
            .leaves({file("real/in.png", tiles)}),
        Row("LinkInLinkedFolderToTheInput")
            .given({dir("real"), dir("real/sub"), symlink("via", "real/sub"),
                    symlink("real/sub/out.chr", "../../in.png")})
            .command({"-r", "in.png", "via/out.chr"})
            .exits(254, "", isTheInput("via/out.chr")),
        Row("DotDotAfterLinkedFolder")
            .given({dir("real"), dir("real/sub"), symlink("via", "real/sub")})
            .command({"-c", "in.png", "via/../x.c"})
            .exits(0, converted, "")
            .leaves({file("real/x.c", cText)}),
        Row("ChainThroughTwoLinkedFolders")
            .given({dir("real"), dir("other"), dir("other/deep"), symlink("via1", "real"),
                    symlink("real/via2", "../other/deep")})
            .command({"-s", "in.png", "via1/via2/x.s"})
            .exits(0, converted, "")
            .leaves({file("other/deep/x.s", asmText)}),
        Row("ChainOfTwoLinksToAFile")
            .given({file("target.chr", oldBytes, 0640), symlink("second", "target.chr"),
                    symlink("first", "second")})
            .command({"-r", "in.png", "first"})
            .exits(0, converted, "")
            .leaves({file("target.chr", tiles, 0640)}),
        Row("ChainOfTwoLinksAcrossFolders")
            .given({dir("real"), dir("real/sub"), file("real/final.chr", oldBytes),
                    symlink("out.chr", "real/sub/hop"), symlink("real/sub/hop", "../final.chr")})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("real/final.chr", tiles)}),
        Row("FortyLinks")
            .given(std::vector<Entry>{file("final.chr", oldBytes)}
                   + chain("", "l", 40, "final.chr"))
            .command({"-r", "in.png", "l40"})
            .exits(0, converted, "")
            .leaves({file("final.chr", tiles)}),
        Row("FortyOneLinks")
            .given(std::vector<Entry>{file("final.chr", oldBytes)}
                   + chain("", "l", 41, "final.chr"))
            .command({"-r", "in.png", "l41"})
            .exits(254, "", cantOpen("l41")),
        // The kernel counts the links of the whole walk, folders included.
        Row("FortyLinksInFoldersAndFile")
            .given(std::vector<Entry>{dir("D"), file("D/final.chr", oldBytes)}
                   + chain("", "d", 21, "D") + chain("D/", "f", 19, "final.chr"))
            .command({"-r", "in.png", "d21/f19"})
            .exits(0, converted, "")
            .leaves({file("D/final.chr", tiles)}),
        Row("FortyOneLinksInFoldersAndFile")
            .given(std::vector<Entry>{dir("D"), file("D/final.chr", oldBytes)}
                   + chain("", "d", 21, "D") + chain("D/", "f", 20, "final.chr"))
            .command({"-r", "in.png", "d21/f20"})
            .exits(254, "", cantOpen("d21/f20")),
        // ... and those met on the way to a link's target: h is ".", each
        // g<k> names h/g<k-1>, so g<k> is 2k-1 links from final.chr.
        Row("FortyLinksAlongTheWay")
            .given(std::vector<Entry>{file("final.chr", oldBytes), symlink("h", ".")}
                   + chain("", "g", 1, "final.chr") + gChain(20))
            .command({"-r", "in.png", "h/g20"})
            .exits(0, converted, "")
            .leaves({file("final.chr", tiles)}),
        Row("FortyOneLinksAlongTheWay")
            .given(std::vector<Entry>{file("final.chr", oldBytes), symlink("h", ".")}
                   + chain("", "g", 1, "final.chr") + gChain(21))
            .command({"-r", "in.png", "g21"})
            .exits(254, "", cantOpen("g21")),
        // Names are bytes: one that is no UTF-8 is neither changed nor
        // taken for another.
        Row("NamesThatAreNoUtf8")
            .given({file("\xff.png", fourColours), file("\xef\xbf\xbd.png", eightColours)})
            .command({"-r", "\xff.png", "\xff\xfe.chr"})
            .exits(0, converted, "")
            .leaves({file("\xff.png", fourColours), file("\xef\xbf\xbd.png", eightColours),
                     file("\xff\xfe.chr", tiles)}),
        // /proc's own links lead where the kernel says, not where their text does.
        Row("ProcCwdIsFollowedByTheKernel")
            .command({"-r", "in.png", "/proc/self/cwd/out.chr"})
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles)}),
        Row("LinkLoop")
            .given({symlink("c2", "d"), symlink("d", "e"), symlink("e", "c2")})
            .command({"-r", "in.png", "c2"})
            .exits(254, "", cantOpen("c2")),

        // 2. Closed standard descriptors.
        Row("StdoutClosed")
            .command(raw)
            .stdoutClosed()
            .exits(0, "", "")
            .leaves({file("out.chr", tiles)}),
        Row("StdoutClosedCSource")
            .command({"-c", "in.png", "out.c"})
            .stdoutClosed()
            .exits(0, "", "")
            .leaves({file("out.c", cText)}),
        // The picture whose warning the next row's closed stderr must swallow.
        Row("EightColoursWarn")
            .given({file("eight.png", eightColours)})
            .command({"-r", "eight.png", "out.chr"})
            .exits(0, converted, colourWarning)
            .leaves({file("out.chr", tiles)}),
        Row("StderrClosedWithWarning")
            .given({file("eight.png", eightColours)})
            .command({"-r", "eight.png", "out.chr"})
            .stderrClosed()
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles)}),
        // The null device keeps nothing: an output there shares no stream
        // with the warning that goes there too.
        Row("OutputAndStderrBothTheNullDevice")
            .given({file("eight.png", eightColours)})
            .command({"-r", "eight.png", "/dev/null"})
            .stderrClosed()
            .exits(0, converted, ""),
        Row("OutputAndStdoutBothTheNullDevice")
            .given({file("eight.png", eightColours)})
            .command({"-r", "eight.png", "/dev/null"})
            .stdoutClosed()
            .exits(0, "", colourWarning),
        Row("StdinClosed")
            .command(raw)
            .stdinClosed()
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles)}),
        Row("AllThreeClosed")
            .given({file("eight.png", eightColours), oldOutput})
            .command({"-s", "eight.png", "out.chr"})
            .stdinClosed()
            .stdoutClosed()
            .stderrClosed()
            .exits(0, "", "")
            .leaves({file("out.chr", asmText)}),

        // 3. The process's own descriptors are written as they stand.
        Row("StdoutAppendedToLog")
            .given({file("build.log", oldLog)})
            .command({"-r", "in.png", "/dev/stdout"})
            .stdoutAppendedTo("build.log")
            .exits(0, "", converted)
            .leaves({file("build.log", oldLog + tiles).writtenInPlace()}),
        Row("StdoutThroughPipe")
            .command({"-c", "in.png", "/dev/stdout"})
            .exits(0, cText, converted),
        Row("DevFd1").command({"-c", "in.png", "/dev/fd/1"}).exits(0, cText, converted),
        Row("ProcSelfFd1").command({"-c", "in.png", "/proc/self/fd/1"}).exits(0, cText, converted),
        Row("DevFd3OnStdout")
            .command({"-c", "in.png", "/dev/fd/3"})
            .fd3OnStdout()
            .exits(0, cText, converted),
        Row("DevFd3OnStdoutAppendedToLog")
            .given({file("build.log", oldLog)})
            .command({"-r", "in.png", "/dev/fd/3"})
            .stdoutAppendedTo("build.log")
            .fd3OnStdout()
            .exits(0, "", converted)
            .leaves({file("build.log", oldLog + tiles).writtenInPlace()}),
        Row("DevStderr").command({"-c", "in.png", "/dev/stderr"}).exits(0, converted, cText),
        // Every line, warnings, failures and Qt's own included, goes to the
        // stream the outputs leave free, and is left out when they take both.
        Row("WarningBesideOutputOnStderr")
            .given({file("eight.png", eightColours)})
            .command({"-c", "eight.png", "/dev/stderr"})
            .exits(0, colourWarning + converted, cText),
        Row("WarningBesideOutputOnStdout")
            .given({file("eight.png", eightColours)})
            .command({"-c", "eight.png", "/dev/stdout"})
            .exits(0, cText, colourWarning + converted),
        Row("DecoderWarningOnStderr")
            .given({file("iccp.png", shortIccp)})
            .command({"-c", "iccp.png", "out.c"})
            .exits(0, converted, iccpWarning)
            .leaves({file("out.c", cText)}),
        Row("DecoderWarningBesideOutputOnStderr")
            .given({file("iccp.png", shortIccp)})
            .command({"-c", "iccp.png", "/dev/stderr"})
            .exits(0, iccpWarning + converted, cText),
        Row("StdoutOutputWithStderrIntoIt")
            .command({"-c", "in.png", "/dev/stdout"})
            .stderrIntoStdout()
            .exits(0, cText, ""),
        Row("BothStreamsTakenLeaveOutWarnings")
            .given({file("eight.png", eightColours)})
            .command({"-c", "--nametable", "/dev/stderr", "eight.png", "/dev/stdout"})
            .exits(0, cText,
                   "unsigned char picData_nametable[] = {\n\t0x0,\n\t0x1\n};\n"),
        Row("DecoderWarningLeftOutWithStderrIntoStdout")
            .given({file("iccp.png", shortIccp)})
            .command({"-c", "iccp.png", "/dev/stdout"})
            .stderrIntoStdout()
            .exits(0, cText, ""),
        // With an output on standard error, a refusal found later goes to
        // standard output too.
        Row("RefusalBesideOutputOnStderr")
            .command({"-c", "--first-tile", "255", "--nametable", "/dev/stderr", "in.png", "out.c"})
            .exits(1,
                   "Convert Image 2x1 Tiles\nPicture needs 2 Tiles from number 255 on, a "
                   "nametable holds numbers up to 255 only!\n",
                   ""),
        Row("FailureLeftOutWithStderrIntoStdout")
            .command({"-c", "nosuch.png", "/dev/stdout"})
            .stderrIntoStdout()
            .exits(1, "", ""),
        // Two outputs on one stream would run together there, whether it is
        // a file or a pipe.
        Row("StdoutTwiceThroughPipe")
            .command({"-r", "--nametable", "/dev/stdout", "in.png", "/dev/stdout"})
            .exits(254, "", sameOutput("/dev/stdout", "/dev/stdout")),
        Row("StdoutTwiceAppendedToLog")
            .given({file("build.log", oldLog)})
            .command({"-r", "--nametable", "/dev/stdout", "in.png", "/dev/stdout"})
            .stdoutAppendedTo("build.log")
            .exits(254, "", sameOutput("/dev/stdout", "/dev/stdout"))
            .leaves({file("build.log", oldLog).writtenInPlace()}),
        Row("DevFd3AndStdoutThroughPipe")
            .command({"-r", "--nametable", "/dev/fd/3", "in.png", "/dev/stdout"})
            .fd3OnStdout()
            .exits(254, "", sameOutput("/dev/fd/3", "/dev/stdout")),
        // Both streams in one pipe: taken twice, and no line either.
        Row("StderrAndStdoutInOnePipe")
            .command({"-r", "--nametable", "/dev/stderr", "in.png", "/dev/stdout"})
            .stderrIntoStdout()
            .exits(254, "", ""),
        Row("ClosedDescriptor")
            .command({"-r", "in.png", "/dev/fd/7"})
            .exits(254, "", cantOpen("/dev/fd/7")),
        // /proc has no entry "01": the kernel finds no such file.
        Row("DescriptorNumberWithLeadingZero")
            .command({"-r", "in.png", "/dev/fd/01"})
            .exits(254, "", cantOpen("/dev/fd/01")),
        Row("ReadOnlyStdinFromFile")
            .given({file("words.txt", oldBytes)})
            .command({"-r", "in.png", "/dev/stdin"})
            .stdinFrom("words.txt")
            .exits(254, "", cantOpen("/dev/stdin")),
        Row("ReadOnlyStdinFromPipe")
            .command({"-r", "in.png", "/dev/stdin"})
            .exits(254, "", cantOpen("/dev/stdin")),
        Row("StdoutAppendedToTheInput")
            .command({"-r", "in.png", "/dev/stdout"})
            .stdoutAppendedTo("in.png")
            .exits(254, "", isTheInput("/dev/stdout")),
        Row("TilesToFullStdout")
            .command({"-r", "in.png", "/dev/stdout"})
            .stdoutFull()
            .exits(
                1, "",
                converted
                    + "Cant write outputFile (Picture) '/dev/stdout': No space left on device!\n"),

        // The tiles on standard error, "Done ..." lost on a full standard
        // output: that failure is not added to the tiles.
        Row("TilesToStderrStdoutFull")
            .command({"-r", "in.png", "/dev/stderr"})
            .stdoutFull()
            .exits(1, "", tiles),

        // 4. A replaced file keeps what it was.
        Row("ReadOnlyFileReplacedByRoot")
            .rootOnly("only root may replace a file that nobody may write")
            .given({file("out.chr", oldBytes, 0444)})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles, 0444)}),
        Row("OtherUsersFileKeepsItsOwner")
            .given({file("out.chr", oldBytes, 0640).owner(nobody, nobody)})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles, 0640).owner(nobody, nobody)}),
        Row("AclKept")
            .given({file("out.chr", oldBytes, 0664)
                        .withAcl("user::rw-,user:65534:rw-,group::r--,mask::rw-,other::r--")})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles, 0664)
                         .withAcl("user::rw-,user:65534:rw-,group::r--,mask::rw-,other::r--")}),
        Row("AttributeKept")
            .given({file("out.chr", oldBytes).attribute("user.note", "hi")})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles).attribute("user.note", "hi")}),
        Row("HardLinkedTwinGetsTheNewBytes")
            .given({file("out.chr", oldBytes).linkCount(2),
                    hardLink("twin.chr", "out.chr", oldBytes, 2)})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles).linkCount(2).writtenInPlace(),
                     hardLink("twin.chr", "out.chr", tiles, 2).writtenInPlace()}),
        Row("EverythingKeptAtOnce")
            .given({file("out.chr", oldBytes, 0660)
                        .owner(nobody, nobody)
                        .attribute("user.note", "hi")
                        .withAcl("user::rw-,user:0:r--,group::r--,mask::rw-,other::---")})
            .command({"-c", "in.png", "out.chr"})
            .exits(0, converted, "")
            .leaves({file("out.chr", cText, 0660)
                         .owner(nobody, nobody)
                         .attribute("user.note", "hi")
                         .withAcl("user::rw-,user:0:r--,group::r--,mask::rw-,other::---")}),
        Row("EverythingKeptWithoutUnnamedFiles")
            .given({file("out.chr", oldBytes, 0660)
                        .owner(nobody, nobody)
                        .attribute("user.note", "hi")
                        .withAcl("user::rw-,user:0:r--,group::r--,mask::rw-,other::---")})
            .command({"-c", "in.png", "out.chr"})
            .withoutUnnamedFiles()
            .exits(0, converted, noUnnamed)
            .leaves({file("out.chr", cText, 0660)
                         .owner(nobody, nobody)
                         .attribute("user.note", "hi")
                         .withAcl("user::rw-,user:0:r--,group::r--,mask::rw-,other::---")}),
        Row("HardLinkedTwinWithoutUnnamedFiles")
            .given({file("out.chr", oldBytes).linkCount(2),
                    hardLink("twin.chr", "out.chr", oldBytes, 2)})
            .command(raw)
            .withoutUnnamedFiles()
            .exits(0, converted, noUnnamed)
            .leaves({file("out.chr", tiles).linkCount(2).writtenInPlace(),
                     hardLink("twin.chr", "out.chr", tiles, 2).writtenInPlace()}),
        // The flags chattr sets: a new file that would lack one, or a folder
        // that takes no new name, means writing in place.
        Row("FileFlagsKept")
            .given({file("out.chr", oldBytes).chattr(FS_NODUMP_FL | FS_NOATIME_FL)})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles).chattr(FS_NODUMP_FL | FS_NOATIME_FL).writtenInPlace()}),
        Row("FlagsTheFolderGivesKept")
            .given({dir("d").chattr(FS_NODUMP_FL), file("d/out.chr", oldBytes).chattr(FS_NODUMP_FL)})
            .command({"-r", "in.png", "d/out.chr"})
            .exits(0, converted, "")
            .leaves({file("d/out.chr", tiles).chattr(FS_NODUMP_FL).replaced()}),
        Row("AppendOnlyFolder")
            .given({dir("log").chattr(FS_APPEND_FL), file("log/out.chr", oldBytes)})
            .command({"-r", "in.png", "log/out.chr"})
            .exits(0, converted, "")
            .leaves({file("log/out.chr", tiles).writtenInPlace()}),
        Row("ImmutableFolder")
            .given({dir("frozen").chattr(FS_IMMUTABLE_FL), file("frozen/out.chr", oldBytes)})
            .command({"-c", "in.png", "frozen/out.chr"})
            .exits(0, converted, "")
            .leaves({file("frozen/out.chr", cText).writtenInPlace()}),
        Row("ModeKept")
            .given({file("out.chr", oldBytes, 0604)})
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles, 0604)}),
        Row("NewFileFollowsUmask")
            .command(raw)
            .exits(0, converted, "")
            .leaves({file("out.chr", tiles)}),
    };

    // 5. Names of 249 to 255 bytes, written twice: first new, then replaced.
    for (size_t bytes = 249; bytes <= 255; ++bytes) {
        table.push_back(Row("NameOf" + std::to_string(bytes) + "Bytes")
                            .command({"-r", "in.png", nameOf(bytes)})
                            .twice()
                            .exits(0, converted, "")
                            .leaves({file(nameOf(bytes), tiles)}));
    }
    table.push_back(Row("NameOf255BytesWithoutUnnamedFiles")
                        .command({"-r", "in.png", nameOf(255)})
                        .withoutUnnamedFiles()
                        .twice()
                        .exits(0, converted, noUnnamed)
                        .leaves({file(nameOf(255), tiles)}));

    const std::vector<Row> more = {
        // 6. A file that may be written, in a folder that may not.
        Row("OwnFileInLockedFolder")
            .asNobody()
            .given({dir("locked", 0555), file("locked/out.chr", oldBytes).owner(nobody, nobody)})
            .command({"-r", "in.png", "locked/out.chr"})
            .exits(0, converted, "")
            .leaves({file("locked/out.chr", tiles).owner(nobody, nobody).writtenInPlace()}),
        Row("RootsOpenFileInLockedFolder")
            .asNobody()
            .given({dir("locked", 0555), file("locked/out.chr", oldBytes, 0666)})
            .command({"-c", "in.png", "locked/out.chr"})
            .exits(0, converted, "")
            .leaves({file("locked/out.chr", cText, 0666).writtenInPlace()}),
        Row("RootsOpenFileInStickyFolder")
            .asNobody()
            .given({dir("sticky", 01777), file("sticky/out.chr", oldBytes, 0666)})
            .command({"-r", "in.png", "sticky/out.chr"})
            .exits(0, converted, "")
            .leaves({file("sticky/out.chr", tiles, 0666).writtenInPlace()}),
        Row("OwnFileInStickyFolder")
            .asNobody()
            .given({dir("sticky", 01777),
                    file("sticky/out.chr", oldBytes, 0600).owner(nobody, nobody)})
            .command({"-r", "in.png", "sticky/out.chr"})
            .exits(0, converted, "")
            .leaves({file("sticky/out.chr", tiles, 0600).owner(nobody, nobody)}),
        Row("NewFileInOpenFolder")
            .asNobody()
            .given({dir("open", 0777)})
            .command({"-r", "in.png", "open/out.chr"})
            .exits(0, converted, "")
            .leaves({file("open/out.chr", tiles).owner(nobody, nobody)}),
        Row("RootsOpenFileInStickyFolderWithoutUnnamedFiles")
            .asNobody()
            .given({dir("sticky", 01777), file("sticky/out.chr", oldBytes, 0666)})
            .command({"-r", "in.png", "sticky/out.chr"})
            .withoutUnnamedFiles()
            .exits(0, converted, noUnnamed)
            .leaves({file("sticky/out.chr", tiles, 0666).writtenInPlace()}),
        Row("UnwritableFileInStickyFolder")
            .asNobody()
            .given({dir("sticky", 01777), file("sticky/out.chr", oldBytes)})
            .command({"-r", "in.png", "sticky/out.chr"})
            .exits(254, "", cantOpen("sticky/out.chr")),
        Row("UnwritableFileInLockedFolder")
            .asNobody()
            .given({dir("locked", 0555), file("locked/out.chr", oldBytes)})
            .command({"-r", "in.png", "locked/out.chr"})
            .exits(254, "", cantOpen("locked/out.chr")),

        // 7. Pictures through a pipe.
        Row("TopDownBmpThroughStdin")
            .command({"-r", "/dev/stdin", "o.chr"})
            .stdinBytes(topDownBmp())
            .exits(0, "Convert Image 2x2 Tiles\nDone ...\n", "")
            .leaves({file("o.chr", tiles + QByteArray(32, 0))}),
        Row("PngThroughStdin")
            .command({"-c", "/dev/stdin", "o.c"})
            .stdinBytes(fourColours)
            .exits(0, converted, "")
            .leaves({file("o.c", cText)}),

        // 8. A lost status line.
        Row("StatusLinesToFullDevice")
            .given({oldOutput})
            .command(raw)
            .stdoutFull()
            .exits(1, "", "Cant write standard output: No space left on device!\n")
            .leaves({file("out.chr", tiles)}),

        // 9. A picture that cannot be read.
        Row("MissingPicture")
            .given({oldOutput})
            .command({"-r", "nosuch.png", "out.chr"})
            .exits(1, "",
                   "Cant read inputPicture 'nosuch.png': No such file or directory!\n"
                       + notPicture),
        Row("MissingPictureWithoutUnnamedFiles")
            .given({oldOutput})
            .command({"-s", "nosuch.png", "out.chr"})
            .withoutUnnamedFiles()
            .exits(1, "",
                   noUnnamed + "Cant read inputPicture 'nosuch.png': No such file or directory!\n"
                       + notPicture),
        Row("PictureIsAFolder")
            .given({dir("pictures")})
            .command({"-r", "pictures", "out.chr"})
            .exits(1, "", "Cant read inputPicture 'pictures': Is a directory!\n" + notPicture),
        Row("UnreadablePicture")
            .asNobody()
            .given({file("secret.png", fourColours, 0600), dir("open", 0777)})
            .command({"-r", "secret.png", "open/out.chr"})
            .exits(1, "", "Cant read inputPicture 'secret.png': Permission denied!\n" + notPicture),
        Row("MissingPictureAndMissingFolder")
            .command({"-r", "nosuch.png", "nodir/out.chr"})
            .exits(254, "", cantOpen("nodir/out.chr")),
        Row("MissingPictureAndUnwritableFile")
            .asNobody()
            .given({oldOutput})
            .command({"-r", "nosuch.png", "out.chr"})
            .exits(254, "", cantOpen("out.chr")),

        // 10. Everything else as before.
        // A device that fails is written before the files written in place.
        Row("FailingDeviceBeforeHardLinkedFile")
            .given({file("out.chr", oldBytes).linkCount(2),
                    hardLink("twin.chr", "out.chr", oldBytes, 2)})
            .command({"-r", "--preview", "/dev/full", "in.png", "out.chr"})
            .exits(1, converted,
                   "Cant write outputFile (Picture) '/dev/full': No space left on device!\n")
            .leaves({file("out.chr", oldBytes).linkCount(2).writtenInPlace(),
                     hardLink("twin.chr", "out.chr", oldBytes, 2).writtenInPlace()}),
        Row("FifoWrittenInPlace")
            .given({fifo("pipe")})
            .command({"-r", "in.png", "pipe"})
            .readingFifo("pipe", tiles)
            .exits(0, converted, "")
            .leaves({fifo("pipe").writtenInPlace()}),
        // One FIFO by two names runs two outputs together, as one file would.
        Row("FifoTwice")
            .given({fifo("pipe")})
            .command({"-r", "--nametable", "./pipe", "in.png", "pipe"})
            .readingFifo("pipe", "")
            .exits(254, "", sameOutput("./pipe", "pipe"))
            .leaves({fifo("pipe")}),
        Row("NullDeviceWrittenInPlace")
            .given({charDevice("null", 1, 3)})
            .command({"-c", "in.png", "null"})
            .exits(0, converted, "")
            .leaves({charDevice("null", 1, 3).writtenInPlace()}),
        Row("FullDeviceWrittenInPlace")
            .given({charDevice("full", 1, 7)})
            .command({"-r", "in.png", "full"})
            .exits(1, converted,
                   "Cant write outputFile (Picture) 'full': No space left on device!\n")
            .leaves({charDevice("full", 1, 7).writtenInPlace()}),
        Row("UsageText")
            .given({oldOutput})
            .command({"-h", "in.png", "out.chr"})
            .exits(255,
                   "Usage: lumarc -[scrh?] inputPicture outputPicture\n\n"
                   "       -s  = asm source p65\n"
                   "       -c  = c-source\n"
                   "       -r  = raw\n"
                   "       -h or -? = this\n",
                   ""),
        Row("TheInputItself")
            .command({"-r", "in.png", "in.png"})
            .exits(254, "", isTheInput("in.png")),
    };
    table.insert(table.end(), more.begin(), more.end());
    return table;
}

class Outputs : public testing::TestWithParam<Row>
{
};

TEST_P(Outputs, Kept)
{
    const Row &row = GetParam();
    std::string needsRoot = row.rootReason;
    if (row.s.user == User::Nobody)
        needsRoot = "it runs the program as user 65534";
    for (const Entry &e : row.setup) {
        if (e.uid != me || e.gid != me)
            needsRoot = "it gives a file to user " + std::to_string(e.uid);
        if (e.kind == Kind::CharDevice)
            needsRoot = "it makes a device node";
        if (e.flags & (FS_APPEND_FL | FS_IMMUTABLE_FL))
            needsRoot = "it makes a file or folder append-only or immutable";
    }
    if (!needsRoot.empty() && geteuid() != 0)
        GTEST_SKIP() << "Needs root, which this test is not run as: " << needsRoot << ".";

    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const std::string base = QFile::encodeName(top.path()).toStdString();
    const std::string folder = base + "/w";
    // Folders nobody may write are opened up again at the end, whatever
    // happens, so that QTemporaryDir can remove them when not run as root.
    struct OpenUp {
        std::string folder;
        ~OpenUp()
        {
            std::vector<std::string> names;
            listAll(folder, "", &names);
            for (const std::string &name : names) {
                struct stat st;
                unsigned flags;
                if (lstat((folder + "/" + name).c_str(), &st) == 0
                    && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                    flagsOf(folder + "/" + name, &flags, true, 0, FS_APPEND_FL | FS_IMMUTABLE_FL);
                if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    chmod((folder + "/" + name).c_str(), 0755);
            }
        }
    } openUp{folder};
    // User 65534 must reach the folder, and copies of the program and the
    // library it may preload: the build folder may lie where only root can
    // enter (a clone in a `mktemp -d` folder).
    ASSERT_EQ(chmod(base.c_str(), 0755), 0) << errorText();
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << errorText();
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << errorText();
    Launch s = row.s;
    s.folder = folder;
    s.program = LUMARC_BIN;
    std::vector<std::string> topExpected = {"w"};
    if (s.user == User::Nobody) {
        ASSERT_EQ(mkdir((base + "/bin").c_str(), 0755), 0) << errorText();
        topExpected.insert(topExpected.begin(), "bin");
        for (std::string *file : {&s.program, &s.preload}) {
            if (file->empty())
                continue;
            const std::string copy = base + "/bin/" + file->substr(file->rfind('/') + 1);
            ASSERT_TRUE(QFile::copy(QFile::decodeName(file->c_str()), QFile::decodeName(copy.c_str())))
                << copy;
            ASSERT_EQ(chmod(copy.c_str(), 0755), 0) << errorText();
            *file = copy;
            topExpected.insert(topExpected.end() - 1, copy.substr(base.size() + 1));
        }
    }

    std::vector<Entry> setup = {picture()};
    setup.insert(setup.end(), row.setup.begin(), row.setup.end());
    const std::string made = make(folder, setup);
    if (made.rfind(unsupported, 0) == 0)
        GTEST_SKIP() << "The folder cannot be set up: " << made << ".";
    ASSERT_EQ(made, "") << "setting up the folder";
    std::map<std::string, ino_t> madeAs;
    for (const Entry &e : setup) {
        struct stat st;
        ASSERT_EQ(lstat((folder + "/" + e.path).c_str(), &st), 0) << e.path;
        madeAs[e.path] = st.st_ino;
    }

    for (int round = 1; round <= row.runs; ++round) {
        SCOPED_TRACE("run " + std::to_string(round) + " of " + std::to_string(row.runs));
        const Result result = run(s);
        ASSERT_EQ(result.trouble, "");
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(shown(result.out), shown(row.stdoutText)) << "standard output";
        EXPECT_EQ(shown(result.err), shown(row.stderrText)) << "standard error";
        if (!s.fifo.empty()) {
            EXPECT_EQ(shown(result.fromFifo), shown(row.fromFifo)) << "read from " << s.fifo;
        }
    }

    // Every entry as made, changed where the row says so; nothing else.
    std::map<std::string, Entry> expected;
    for (const Entry &e : setup)
        expected[e.path] = e;
    for (const Entry &e : row.after)
        expected[e.path] = e;
    std::vector<std::string> names;
    listAll(folder, "", &names);
    std::set<std::string> all(names.begin(), names.end());
    for (const auto &e : expected)
        all.insert(e.first);
    std::map<std::string, ino_t> inodes;
    for (const std::string &name : all) {
        const bool there = std::find(names.begin(), names.end(), name) != names.end();
        const auto wanted = expected.find(name);
        ino_t inode = 0;
        const std::string actual = there ? describe(inspect(folder, name, &inode)) : "(nothing)";
        inodes[name] = inode;
        EXPECT_EQ(actual, wanted == expected.end() ? "(nothing)" : describe(wanted->second))
            << "in the folder: " << name;
    }
    for (const auto &e : expected) {
        if (e.second.inPlace) {
            EXPECT_EQ(inodes[e.first], madeAs[e.first])
                << e.first << " was replaced, not written in place";
        }
        if (e.second.isNew) {
            EXPECT_NE(inodes[e.first], madeAs[e.first])
                << e.first << " was written in place, not replaced";
        }
        if (!e.second.sameFileAs.empty()) {
            EXPECT_EQ(inodes[e.first], inodes[e.second.sameFileAs])
                << e.first << " is no longer the same file as " << e.second.sameFileAs;
        }
    }
    // The folders the test made hold nothing new either.
    std::vector<std::string> topNames;
    listAll(base, "", &topNames);
    topNames.erase(std::remove_if(topNames.begin(), topNames.end(),
                                  [](const std::string &n) { return n.rfind("w/", 0) == 0; }),
                   topNames.end());
    std::sort(topExpected.begin(), topExpected.end());
    EXPECT_EQ(topNames, topExpected);
}

INSTANTIATE_TEST_SUITE_P(Promise, Outputs, testing::ValuesIn(rows()),
                         [](const auto &info) { return info.param.name; });

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Every line the program prints at status 0 that only tells how the run
// goes (each warning, each progress line, Qt's own), produced with the
// outputs on the streams: whenever the line is found (reading the command
// line, the picture, the tiles), the outputs' bytes stay those of a plain
// run. A new such line is one more row.

struct LineCase {
    const char *name;
    const char *line;  // the start of the line the row makes
    QStringList args;  // before the names: "OUT2" is the second output, if any
    const char *input;
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

const LineCase lineCases[] = {
    {"FarListedColor", "Warning: Color #7a8556 is far",
     {"-r", "--colors", "0f,06,#7a8556", "--palette", "OUT2"}, "rgb.png"},
    {"FarListedColorC", "Warning: Color #7a8556 is far",
     {"-c", "--colors", "0f,06,#7a8556", "--palette", "OUT2"}, "rgb.png"},
    {"FarPictureColor", "Warning: Color #441122 is far",
     {"-s", "--colors", "0f,30", "--palette", "OUT2"}, "far.png"},
    {"PaletteOfEight", "Warning: Picture use 8 Colors", {"-c", "--nametable", "OUT2"}, "eight.png"},
    {"IndexPast15", "Warning: Picture uses palette index 17", {"-c", "--attributes", "OUT2"},
     "high.png"},
    {"BackdropEntry", "Warning: Palette entry 4", {"-r", "--palette", "OUT2"}, "entry4.png"},
    {"OpaqueBackdrop", "Warning: Opaque Pixel at 1,1",
     {"-c", "--colors", "0f,16", "--palette", "OUT2"}, "outline.png"},
    {"DecoderWarning", "qt.gui.imageio: libpng warning", {"-c", "--nametable", "OUT2"},
     "iccp.png"},
    {"ConvertAndDone", "Convert Image 2x1 Tiles", {"-r", "--nametable", "OUT2"}, "in.png"},
    {"Kept", "Keep 2 distinct Tiles", {"-c", "--unique", "--nametable", "OUT2"}, "in.png"},
    {"KeptNew", "Keep 3 distinct Tiles, 1 new",
     {"-r", "--unique", "--tiles-from", "bank.chr", "--nametable", "OUT2"}, "in.png"},
    {"ColorsFound", "Colors 06", {"-c", "--colors", "auto", "--palette", "OUT2"}, "rgb.png"},
    {"Metasprites", "Make 1 Metasprites",
     {"-c", "--colors", "0f,0f,16", "--metasprites", "OUT2", "--frame", "8x8"}, "outline.png"},
    {"Draw", "Draw 2 Tiles as", {"--reverse"}, "tiles.chr"},
    {"DrawFarListedColor", "Warning: Color #7a8556 is far",
     {"--reverse", "--colors", "0f,#7a8556"}, "tiles.chr"},
};

// The inputs the rows below name, put in `dir`.
void putInputs(const QTemporaryDir &dir)
{
    ASSERT_TRUE(dir.isValid());
    const auto put = [&dir](const char *name, const QByteArray &bytes) {
        ASSERT_TRUE(writeFile(dir.filePath(name), bytes));
    };
    put("in.png", fourColours);
    put("eight.png", eightColours);
    put("iccp.png", shortIccp);
    put("tiles.chr", tiles);
    put("bank.chr", tiles.left(16) + QByteArray(16, '\x55'));
    QByteArray damaged = fourColours;
    damaged[damaged.size() - 13] ^= 1; // IDAT's checksum
    put("bad.png", damaged);
    put("emulator.pal", QByteArray(192, '\x20'));
    ASSERT_TRUE(indexedPicture(8, 8, [](int x, int y) { return x + y == 0 ? 17 : x % 4; }, 18)
                    .save(dir.filePath("high.png")));
    QImage entry4 = indexedPicture(8, 8, [](int x, int) { return x == 0 ? 4 : 1; }, 8);
    entry4.setColor(0, qRgb(0xFC, 0xFC, 0xFC)); // $30
    entry4.setColor(4, qRgb(0xF8, 0x38, 0x00)); // $16, where the NES shows $30
    ASSERT_TRUE(entry4.save(dir.filePath("entry4.png")));
    QImage rgb(8, 8, QImage::Format_RGB32);
    rgb.fill(qRgb(0xA8, 0x10, 0x00)); // $06
    ASSERT_TRUE(rgb.save(dir.filePath("rgb.png")));
    rgb.fill(qRgb(0x44, 0x11, 0x22));
    ASSERT_TRUE(rgb.save(dir.filePath("far.png")));
    ASSERT_TRUE(outlinedSprite().save(dir.filePath("outline.png")));
}

class Lines : public testing::TestWithParam<LineCase>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(putInputs(dir)); }

    // The run with the tile output named `first` and the second output (if
    // the row has one) `second`.
    Outcome run(const QString &first, const QString &second, bool stderrIntoStdout = false) const
    {
        QStringList args = GetParam().args;
        for (QString &arg : args)
            if (arg == "OUT2")
                arg = second;
        args << GetParam().input << first;
        return runLumarc(args, dir.path(),
                         stderrIntoStdout ? std::function<void()>([] { dup2(1, 2); })
                                          : std::function<void()>());
    }
    bool twoOutputs() const { return GetParam().args.contains("OUT2"); }

    QTemporaryDir dir;
};

TEST_P(Lines, OutputsOnTheStreamsHoldOnlyTheirBytes)
{
    const Outcome plain = run("plain.1", "plain.2");
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_TRUE((plain.out + plain.err).contains(QByteArray("\n") + GetParam().line)
                || (plain.out + plain.err).startsWith(GetParam().line))
        << "the row makes no such line:\n" << plain.out.toStdString() << plain.err.toStdString();
    const QByteArray first = readFile(dir.filePath("plain.1"));
    const QByteArray second = twoOutputs() ? readFile(dir.filePath("plain.2")) : QByteArray();

    const Outcome onStdout = run("/dev/stdout", "o.2");
    EXPECT_EQ(onStdout.status, 0);
    EXPECT_EQ(onStdout.out.toHex(' ').toStdString(), first.toHex(' ').toStdString())
        << onStdout.out.toStdString();
    const Outcome onStderr = run("/dev/stderr", "o.2");
    EXPECT_EQ(onStderr.status, 0);
    EXPECT_EQ(onStderr.err.toHex(' ').toStdString(), first.toHex(' ').toStdString())
        << onStderr.err.toStdString();
    // Both streams taken: by two outputs, or by one that standard error
    // joins (2>&1).
    const Outcome joined = run("/dev/stdout", "o.2", true);
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.out.toHex(' ').toStdString(), first.toHex(' ').toStdString())
        << joined.out.toStdString();
    if (twoOutputs()) {
        const Outcome both = run("/dev/stdout", "/dev/stderr");
        EXPECT_EQ(both.status, 0);
        EXPECT_EQ(both.out.toHex(' ').toStdString(), first.toHex(' ').toStdString())
            << both.out.toStdString();
        EXPECT_EQ(both.err.toHex(' ').toStdString(), second.toHex(' ').toStdString())
            << both.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(StatusZero, Lines, testing::ValuesIn(lineCases),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The same at every other status: a run refused with an output on standard
// output or standard error, whose stream appends to a file (a log, a bank
// grown run by run), leaves that file as it was. Its lines, whatever they
// are (a refusal, a warning or Qt's line found before it, getopt's own, the
// usage text), go to the other stream, and nowhere when both streams go to
// the file.

struct RefusalCase {
    const char *name;
    int status;
    QStringList args; // "STREAM": the output on a standard stream
    QByteArray lines; // everything the run prints
    bool unwritable = false; // "ro.bin" exists and may not be written
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

const QByteArray farListed =
    "Warning: Color #7a8556 is far from every NES color (CIEDE2000 17.9), it becomes $00.\n";
const QByteArray missingPicture =
    "Cant read inputPicture 'nosuch.png': No such file or directory!\n" + notPicture;

const RefusalCase refusalCases[] = {
    // 254: an output that cannot be one.
    {"OutputInMissingFolder", 254,
     {"-r", "--unique", "--nametable", "no/x.nam", "in.png", "STREAM"}, cantOpen("no/x.nam")},
    {"OutputCannotBeOpened", 254, {"-r", "--nametable", "ro.bin", "in.png", "STREAM"},
     cantOpen("ro.bin"), true},
    {"OutputIsTheInput", 254, {"-r", "--unique", "--nametable", "in.png", "in.png", "STREAM"},
     isTheInput("in.png")},
    {"TwoOutputsOneFile", 254,
     {"-r", "--nametable", "twice.bin", "--palette", "twice.bin", "in.png", "STREAM"},
     sameOutput("twice.bin", "twice.bin")},
    {"OutputIsTheNesPalette", 254,
     {"-r", "--palette", "emulator.pal", "--nes-palette", "emulator.pal", "in.png", "STREAM"},
     "Cant read --nes-palette 'emulator.pal', it is outputFile 'emulator.pal'!\n"},
    {"BankIsAnOutput", 254,
     {"-r", "--unique", "--tiles-from", "bank.chr", "--nametable", "bank.chr", "in.png", "STREAM"},
     "Cant read --tiles-from 'bank.chr', it is outputFile 'bank.chr', which only the tile "
     "outputFile may be!\n"},
    // A warning, or Qt's, found before the refusal: still not in the file.
    {"FarColorBeforeMissingFolder", 254,
     {"-r", "--colors", "0f,#7a8556", "--nametable", "no/x.nam", "rgb.png", "STREAM"},
     farListed + cantOpen("no/x.nam")},
    {"DecoderWarningBeforeMissingFolder", 254,
     {"-c", "--nametable", "no/x.nam", "iccp.png", "STREAM"}, iccpWarning + cantOpen("no/x.nam")},

    // 255: the command line.
    {"UnknownOption", 255, {"-r", "--bogus", "in.png", "STREAM"},
     LUMARC_BIN ": unrecognized option '--bogus'\n" + usageText()},
    {"WrongValue", 255, {"-r", "--first-tile", "x", "--nametable", "n.bin", "in.png", "STREAM"},
     "Wrong value for --first-tile: 'x', it takes a number from 0 to 255!\n" + usageText()},
    {"OptionsThatClash", 255, {"-r", "--order", "8x16", "--nametable", "n.bin", "in.png", "STREAM"},
     "Option --nametable does not go with --order 8x16!\n"},

    // 1: a picture that is damaged, missing or refused.
    {"DamagedPicture", 1, {"-r", "bad.png", "STREAM"},
     "libpng error: IDAT: CRC error\n" + notPicture},
    {"MissingPicture", 1, {"-c", "nosuch.png", "STREAM"}, missingPicture},
    {"FarColorBeforeMissingPicture", 1, {"-r", "--colors", "0f,#7a8556", "nosuch.png", "STREAM"},
     farListed + missingPicture},
    {"TrueColorPicture", 1, {"-r", "rgb.png", "STREAM"},
     "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n"},
    {"FarColorBeforeNoSubPalette", 1, {"-r", "--colors", "0f,#7a8556", "rgb.png", "STREAM"},
     farListed
         + "Picture area of 8x8 Pixel at 0,0 uses colors $06 #a81000, no sub-palette of "
           "--colors holds them all!\n"},
    {"ProgressBeforeRefusal", 1,
     {"-c", "--first-tile", "255", "--nametable", "n.bin", "in.png", "STREAM"},
     "Convert Image 2x1 Tiles\nPicture needs 2 Tiles from number 255 on, a nametable holds "
     "numbers up to 255 only!\n"},
};

// Every file in the folder and its bytes.
std::map<std::string, std::string> filesIn(const QTemporaryDir &dir)
{
    std::map<std::string, std::string> files;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        files[name.toStdString()] = readFile(dir.filePath(name)).toStdString();
    return files;
}

class Refusals : public testing::TestWithParam<RefusalCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(putInputs(dir));
        if (GetParam().unwritable) {
            ASSERT_TRUE(writeFile(dir.filePath("ro.bin"), oldBytes));
            ASSERT_EQ(chmod(QFile::encodeName(dir.filePath("ro.bin")).constData(), 0444), 0);
            // Root writes any file: the run is then user 65534's, who may
            // read the folder but not write in it.
            ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            // Nor may that user reach a build folder only root can enter (a
            // clone in a `mktemp -d` folder): the run takes a copy.
            program = bin.filePath("lumarc");
            ASSERT_EQ(chmod(QFile::encodeName(bin.path()).constData(), 0755), 0);
            ASSERT_TRUE(QFile::copy(QStringLiteral(LUMARC_BIN), program));
            ASSERT_EQ(chmod(QFile::encodeName(program).constData(), 0755), 0);
        }
    }

    // The run with the output on `stream` (1 or 2), whose descriptor
    // appends to taken.log; the other one goes to other.log, or into
    // taken.log too (`joined`).
    Outcome run(int stream, bool joined) const
    {
        QStringList args = GetParam().args;
        args.replaceInStrings("STREAM", stream == 1 ? "/dev/stdout" : "/dev/stderr");
        const std::string taken = QFile::encodeName(dir.filePath("taken.log")).toStdString();
        const std::string other = QFile::encodeName(dir.filePath("other.log")).toStdString();
        const bool dropRoot = GetParam().unwritable && geteuid() == 0;
        return runProgram(program, args, dir.path(), [=] {
            const int log = ::open(taken.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const int rest =
                joined ? log : ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int free = 3 - stream;
            if (log < 0 || rest < 0 || dup2(log, stream) != stream || dup2(rest, free) != free)
                _exit(120);
            if (dropRoot
                && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
                _exit(121);
        });
    }

    QTemporaryDir dir;
    QTemporaryDir bin;
    QString program = QStringLiteral(LUMARC_BIN);
};

TEST_P(Refusals, LeaveTheStreamsFileAsItWas)
{
    const RefusalCase &c = GetParam();
    for (const int stream : {1, 2}) {
        for (const bool joined : {false, true}) {
            SCOPED_TRACE(std::string("output on ") + (stream == 1 ? "/dev/stdout" : "/dev/stderr")
                         + (joined ? ", both streams into the file" : ""));
            ASSERT_TRUE(writeFile(dir.filePath("taken.log"), oldLog));
            QFile::remove(dir.filePath("other.log"));
            const std::map<std::string, std::string> before = filesIn(dir);
            const Outcome outcome = run(stream, joined);
            std::map<std::string, std::string> after = filesIn(dir);
            EXPECT_EQ(outcome.status, c.status) << after["other.log"];
            if (!joined) {
                EXPECT_EQ(after["other.log"], c.lines.toStdString());
                after.erase("other.log");
            }
            // taken.log among them.
            EXPECT_EQ(after, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOtherStatus, Refusals, testing::ValuesIn(refusalCases),
                         [](const auto &info) { return info.param.name; });

// A terminal is no file: where an output and both streams share one, the
// lines still show there, a refusal above all.
struct TerminalCase {
    const char *name;
    QStringList args;
    int status;
    std::vector<QByteArray> lines; // each shown on the terminal
};

const TerminalCase terminalCases[] = {
    {"Refusal", {"-c", "nosuch.png", "/dev/stdout"}, 1, {"Pictureformat!\n"}},
    {"TwoOutputsThere",
     {"-c", "--nametable", "/dev/stderr", "in.png", "/dev/stdout"},
     254,
     {"'/dev/stderr', it is outputFile '/dev/stdout' already!\n"}},
    {"Progress", {"-c", "in.png", "/dev/stdout"}, 0,
     {"Convert Image 2x1 Tiles\n", "Done ...\n", "unsigned char picData[] = {"}},
};

class Terminal : public testing::TestWithParam<TerminalCase>
{
};

TEST_P(Terminal, ShowsTheLinesBesideAnOutputThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("in.png"), fourColours));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const Outcome outcome = runLumarc(GetParam().args, dir.path(), [slave] {
        const int tty = ::open(slave.c_str(), O_RDWR);
        if (tty < 0 || dup2(tty, 1) != 1 || dup2(tty, 2) != 2)
            _exit(120);
    });
    EXPECT_EQ(outcome.status, GetParam().status);
    // The child has gone: what it showed waits in the terminal.
    QByteArray shown;
    char buffer[4096];
    pollfd ready = {master, POLLIN, 0};
    while (poll(&ready, 1, 1000) > 0 && (ready.revents & POLLIN)) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, int(got));
    }
    ::close(master);
    shown.replace("\r\n", "\n");
    for (const QByteArray &line : GetParam().lines)
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << " not in:\n" << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothStreams, Terminal, testing::ValuesIn(terminalCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
