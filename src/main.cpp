#include "lumarc.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <iostream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

const char cHead[] = "unsigned char picData[] = {\n";
const char cItem[] = "\t0x";
const char cSeparator[] = ",\n";
const char cTail[] = "\n};\n";
const char asmHead[] = "picdata:\n";
const char asmItem[] = "\t.byte $";
const char asmItemEnd[] = "\n";
const char asmTail[] = "\n";

const std::string::size_type chunkSize = 64 * 1024; // bytes of text per device write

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

// Lowercase hexadecimal without padding: 0 -> "0", 10 -> "a", 255 -> "ff".
const std::string &hexText(unsigned char value)
{
    static const struct Table {
        std::string text[256];
        Table()
        {
            const char digits[] = "0123456789abcdef";
            for (int v = 0; v < 256; ++v)
                text[v] = v < 16 ? std::string(1, digits[v])
                                 : std::string{digits[v >> 4], digits[v & 15]};
        }
    } table;
    return table.text[value];
}

// One line per byte: item, hex value, itemEnd; separator between items.
bool writeText(const QByteArray &tiles, QIODevice &out, const char *head, const char *item,
               const char *itemEnd, const char *separator, const char *tail)
{
    std::string chunk(head);
    chunk.reserve(chunkSize + 64);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        if (i > 0)
            chunk += separator;
        chunk += item;
        chunk += hexText(static_cast<unsigned char>(tiles[i]));
        chunk += itemEnd;
        if (chunk.size() >= chunkSize) {
            if (!writeAll(out, chunk.data(), qint64(chunk.size())))
                return false;
            chunk.clear();
        }
    }
    chunk += tail;
    return writeAll(out, chunk.data(), qint64(chunk.size()));
}

} // namespace

bool writeRaw(const QByteArray &tiles, QIODevice &out)
{
    return writeAll(out, tiles.constData(), tiles.size());
}

bool writeCSource(const QByteArray &tiles, QIODevice &out)
{
    return writeText(tiles, out, cHead, cItem, "", cSeparator, cTail);
}

bool writeAsmSource(const QByteArray &tiles, QIODevice &out)
{
    return writeText(tiles, out, asmHead, asmItem, asmItemEnd, "", asmTail);
}

#ifndef LUMARC_NO_MAIN
namespace {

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
    QDataStream tileStream(&tiles, QIODevice::WriteOnly);
    Lumarc converter(&image, &tileStream);
    if (!converter.readImage() || !converter.convertImage())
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
