#include "lumarc.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <memory>
#include <string>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text encoding: one line per tile byte, lowercase hexadecimal without
// leading zeros ("0", "a", "ff").
struct TextEncoding {
    const char *head;
    const char *prefix;  // before each value
    const char *itemEnd; // after each value but the last
    const char *lastEnd; // after the last value
    const char *tail;
};
const TextEncoding cText = {"unsigned char picData[] = {\n", "\t0x", ",\n", "", "\n};\n"};
const TextEncoding asmText = {"picdata:\n", "\t.byte $", "\n", "\n", "\n"};

// Bytes of text per device write: the first chunk is small and each one
// after it twice as big, up to the largest. A small output then touches few
// new pages of memory (each costs time), and a large one goes out in big
// writes, which the page cache takes faster (44 MB: 25 ms in 64 KiB writes,
// 8 ms in 1 MiB writes).
const qint64 firstChunk = 16 * 1024;
const qint64 largestChunk = 256 * 1024;

// QIODevice::write may take only part of a block; a second call on the rest
// then fails and leaves the reason in errorString().
bool writeAll(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

std::string valueText(const TextEncoding &encoding, unsigned value, const char *end)
{
    const char digits[] = "0123456789abcdef";
    std::string text = encoding.prefix;
    if (value >= 16)
        text += digits[value >> 4];
    text += digits[value & 15];
    return text + end;
}

bool writeText(const QByteArray &tiles, QIODevice &out, const TextEncoding &encoding)
{
    // Every byte's whole line, made once and then copied 16 bytes at a time.
    struct Line {
        char text[16];
        std::size_t size;
    } lines[256];
    for (unsigned v = 0; v < 256; ++v) {
        const std::string text = valueText(encoding, v, encoding.itemEnd);
        std::memset(lines[v].text, 0, sizeof lines[v].text);
        std::memcpy(lines[v].text, text.data(), text.size());
        lines[v].size = text.size();
    }

    // No bigger than the text can get, and left uninitialised, so that only
    // the pages the chunks reach are ever touched.
    const qint64 size =
        std::min(largestChunk, qint64(tiles.size()) * qint64(sizeof(Line::text)));
    const std::unique_ptr<char[]> chunk(new char[std::size_t(size) + sizeof(Line::text)]);
    qint64 limit = std::min(firstChunk, size);
    char *const begin = chunk.get();
    char *cursor = begin;
    if (!writeAll(out, encoding.head, qint64(std::strlen(encoding.head))))
        return false;
    for (qsizetype i = 0; i + 1 < tiles.size(); ++i) {
        const Line &line = lines[uchar(tiles[i])];
        std::memcpy(cursor, line.text, sizeof line.text);
        cursor += line.size;
        if (cursor - begin >= limit) {
            if (!writeAll(out, begin, cursor - begin))
                return false;
            cursor = begin;
            limit = std::min(2 * limit, size);
        }
    }
    std::string end = encoding.tail;
    if (!tiles.isEmpty())
        end = valueText(encoding, uchar(tiles.back()), encoding.lastEnd) + end;
    return writeAll(out, begin, cursor - begin) && writeAll(out, end.data(), qint64(end.size()));
}

} // namespace

bool writeRaw(const QByteArray &tiles, QIODevice &out)
{
    return writeAll(out, tiles.constData(), tiles.size());
}

bool writeCSource(const QByteArray &tiles, QIODevice &out)
{
    return writeText(tiles, out, cText);
}

bool writeAsmSource(const QByteArray &tiles, QIODevice &out)
{
    return writeText(tiles, out, asmText);
}

#ifndef LUMARC_NO_MAIN
namespace {

// The output file. A device or FIFO is written in place: replacing it would
// turn it into a regular file. Anything else is replaced in one step: the
// bytes go to a new file in the same folder, which takes the output's name
// only once every byte is in. A failed or killed run leaves the old output
// whole, and a reader sees the old or the new output, never a part of one.
// Where the file system allows, the new file has no name until then, so even
// a kill leaves nothing behind.
//
// QSaveFile does the same but also syncs the file to disk first, and that
// costs more than the whole conversion: 25 ms for 44 MB of text here. Like
// compilers and linkers, this leaves writing back to the system.
class OutputFile
{
public:
    explicit OutputFile(const QString &name) : name(name) {}
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { discard(); }

    // Changes nothing that exists; false when the output cannot be written.
    bool open()
    {
        if (name.isEmpty())
            return false;
        const QFileInfo info(name);
        inPlace = info.exists() && !info.isFile();
        // Unbuffered: a short write shows up in write()'s result, not later.
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
        if (inPlace) {
            file.setFileName(name);
            return file.open(mode);
        }

        // A link stays a link: its target is replaced (after at most 40 hops,
        // as many as the kernel follows).
        QFileInfo target(info);
        for (int hops = 0; target.isSymLink() && hops < 40; ++hops)
            target.setFile(target.symLinkTarget());
        finalName = QFile::encodeName(target.filePath());
        const QByteArray folder = QFile::encodeName(target.absolutePath());

        struct stat old;
        exists = stat(finalName.constData(), &old) == 0;
        if (exists && access(finalName.constData(), W_OK) != 0)
            return false;
        // Naming an unnamed file later goes through /proc.
        if (access("/proc/self/fd", X_OK) == 0)
            fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && (fd = createNamed()) < 0)
            return false;
        // A new output gets 0666 less the umask from open(); an old one keeps
        // its permissions.
        if (exists && fchmod(fd, old.st_mode & 0777) != 0) {
            discard();
            return false;
        }
        return file.open(fd, mode, QFileDevice::DontCloseHandle);
    }

    QIODevice &device() { return file; }

    // Puts the written output in place; false, with the old output untouched
    // where there is one, when that fails.
    bool commit()
    {
        file.close();
        if (file.error() != QFileDevice::NoError || inPlace)
            return file.error() == QFileDevice::NoError;
        if (tempName.isEmpty() && !nameUnnamed())
            return fail();
        const bool closed = ::close(fd) == 0;
        fd = -1;
        if (!closed
            || (!tempName.isEmpty() && rename(tempName.constData(), finalName.constData()) != 0))
            return fail();
        tempName.clear();
        return true;
    }

    QString errorString() const { return failure.isEmpty() ? file.errorString() : failure; }

private:
    static QByteArray randomSuffix()
    {
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray suffix(6, 0);
        for (char &c : suffix)
            c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        return suffix;
    }

    // Gives the new file a random name beside the output: `make` tries one
    // and says whether it worked; a name already taken means another try.
    template <typename Make>
    bool nameBeside(Make make)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = finalName + '.' + randomSuffix();
            if (make(candidate)) {
                tempName = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // Where unnamed files are not supported: a new file under a random name
    // beside the output; -1 when none can be made.
    int createNamed()
    {
        int created = -1;
        nameBeside([&created](const QByteArray &candidate) {
            created = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return created >= 0;
        });
        return created;
    }

    // A new output is the unnamed file linked in under its name. An old one
    // cannot be linked over, so the file gets a random name beside it first.
    bool nameUnnamed()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const auto linkAs = [&self](const QByteArray &to) {
            return linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW)
                == 0;
        };
        if (!exists) {
            if (linkAs(finalName))
                return true;
            if (errno != EEXIST)
                return false;
            // The output appeared since open(): it is replaced like an old one.
        }
        return nameBeside(linkAs);
    }

    bool fail()
    {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return false;
    }

    void discard()
    {
        file.close();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!tempName.isEmpty())
            unlink(tempName.constData());
        tempName.clear();
    }

    const QString name;
    bool inPlace = false;
    bool exists = false; // whether there was an old output to replace
    QByteArray finalName;
    QByteArray tempName; // empty while the new file has no name
    int fd = -1;         // the new file's
    QFile file;
    QString failure;
};

enum OutputMode { Raw = 0, CSource = 1, AsmSource = 2, Unset = 3 };

// Exit statuses; the parent sees -1 as 255 and -2 as 254.
const int statusDone = 0;
const int statusFailed = 1;   // picture refused, or the output not fully written
const int statusUsage = -1;
const int statusCantOpen = -2; // output unopenable, or the input itself

const char optionString[] = "schr?:";
const char fallbackProgramName[] = "lumarc";

const char usageBefore[] = "Usage: ";
const char usageAfter[] = " -[scrh?] inputPicture outputPicture";
const char *const usageLines[] = {
    "",
    "       -s  = asm source p65",
    "       -c  = c-source",
    "       -r  = raw",
    "       -h or -? = this",
};

const char msgCantOpenBefore[] = "Cant open outputFile (Picture) '";
const char msgCantOpenAfter[] = "'!";
const char msgSameFileAfter[] = "', it is the inputPicture!";
const char msgCantWriteBefore[] = "Cant write outputFile (Picture) '";
const char msgCantWriteBetween[] = "': ";
const char msgCantWriteAfter[] = "!";
const char msgDone[] = "Done ...";

void printUsage(const char *programName)
{
    // Linux passes an empty name when a program is started with no words.
    if (!programName || !*programName)
        programName = fallbackProgramName;
    std::printf("%s%s%s\n", usageBefore, programName, usageAfter);
    for (const char *line : usageLines)
        std::printf("%s\n", line);
    std::fflush(stdout);
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return stat(QFile::encodeName(a).constData(), &sa) == 0
        && stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

void printOutputError(const char *before, const QString &outputName, const std::string &after)
{
    std::fprintf(stderr, "%s%s%s\n", before, QFile::encodeName(outputName).constData(),
                 after.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    const char *programName = argc > 0 ? argv[0] : nullptr;
    OutputMode mode = Unset;

    // Too few words for option, input and output: the parser is not asked.
    if (argc <= 3) {
        printUsage(programName);
        return statusUsage;
    }
    for (int option; (option = getopt(argc, argv, optionString)) != -1;) {
        switch (option) {
        case 'r': mode = Raw; break;
        case 'c': mode = CSource; break;
        case 's': mode = AsmSource; break;
        default: // -h, -?, an unknown letter or a missing argument
            printUsage(programName);
            return statusUsage;
        }
    }
    // The names are the first two words after the options, wherever the
    // options ended (-r -c, --); further words are ignored.
    if (mode == Unset || argc - optind < 2) {
        printUsage(programName);
        return statusUsage;
    }

    const QString inputName = QFile::decodeName(argv[optind]);
    const QString outputName = QFile::decodeName(argv[optind + 1]);
    const QImage image = loadPicture(inputName);

    if (isSameFile(inputName, outputName)) {
        printOutputError(msgCantOpenBefore, outputName, msgSameFileAfter);
        return statusCantOpen;
    }

    OutputFile output(outputName);
    if (!output.open()) {
        printOutputError(msgCantOpenBefore, outputName, msgCantOpenAfter);
        return statusCantOpen;
    }

    QByteArray tiles;
    if (!convertPicture(image, tiles))
        return statusFailed; // the unfinished output is discarded

    std::printf("%s\n", msgDone);
    std::fflush(stdout);
    bool written = false;
    switch (mode) {
    case Raw: written = writeRaw(tiles, output.device()); break;
    case CSource: written = writeCSource(tiles, output.device()); break;
    case AsmSource: written = writeAsmSource(tiles, output.device()); break;
    case Unset: break;
    }
    if (!written || !output.commit()) {
        printOutputError(msgCantWriteBefore, outputName,
                         msgCantWriteBetween + output.errorString().toStdString()
                             + msgCantWriteAfter);
        return statusFailed;
    }
    // The exit handlers of Qt and the libraries it loads only free memory
    // that the process is about to lose anyway, and they take about 2 ms:
    // longer than converting a small picture. Every line is flushed already;
    // leak checkers need the handlers.
#ifndef LUMARC_SANITIZED
    std::_Exit(statusDone);
#endif
    return statusDone;
}
#endif
