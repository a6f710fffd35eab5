#include "lumarc.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <cstring>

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

const qint64 chunkSize = 64 * 1024; // bytes of text per device write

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

    std::vector<char> chunk(chunkSize + sizeof(Line::text));
    char *const begin = chunk.data();
    char *cursor = begin;
    if (!writeAll(out, encoding.head, qint64(std::strlen(encoding.head))))
        return false;
    for (qsizetype i = 0; i + 1 < tiles.size(); ++i) {
        const Line &line = lines[uchar(tiles[i])];
        std::memcpy(cursor, line.text, sizeof line.text);
        cursor += line.size;
        if (cursor - begin >= chunkSize) {
            if (!writeAll(out, begin, cursor - begin))
                return false;
            cursor = begin;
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
    std::cout << usageBefore << programName << usageAfter << std::endl;
    for (const char *line : usageLines)
        std::cout << line << std::endl;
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
    std::cerr << before << QFile::encodeName(outputName).constData() << after << std::endl;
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

    // A device or FIFO is written in place: replacing it would turn it into a
    // regular file. Anything else is replaced whole once every byte is in, so
    // a failed run leaves the previous output as it was.
    const QFileInfo outputInfo(outputName);
    const bool inPlace = outputInfo.exists() && !outputInfo.isFile();
    std::unique_ptr<QFileDevice> output;
    if (inPlace)
        output = std::make_unique<QFile>(outputName);
    else
        output = std::make_unique<QSaveFile>(outputName);
    // Unbuffered: a short write shows up in write()'s result, not later.
    if (!output->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        printOutputError(msgCantOpenBefore, outputName, msgCantOpenAfter);
        return statusCantOpen;
    }

    QByteArray tiles;
    if (!convertPicture(image, tiles))
        return statusFailed; // an unfinished QSaveFile is discarded

    std::cout << msgDone << std::endl;
    bool written = false;
    switch (mode) {
    case Raw: written = writeRaw(tiles, *output); break;
    case CSource: written = writeCSource(tiles, *output); break;
    case AsmSource: written = writeAsmSource(tiles, *output); break;
    case Unset: break;
    }
    if (written) {
        if (inPlace) {
            output->close();
            written = output->error() == QFileDevice::NoError;
        } else {
            written = static_cast<QSaveFile &>(*output).commit();
        }
    }
    if (!written) {
        printOutputError(msgCantWriteBefore, outputName,
                         msgCantWriteBetween + output->errorString().toStdString()
                             + msgCantWriteAfter);
        return statusFailed;
    }
    return statusDone;
}
#endif
