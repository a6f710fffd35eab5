// The command line: options, names, messages and exit statuses.
#include "console.h"
#include "encodings.h"
#include "lumarc.h"
#include "outputfile.h"
#include "picture.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum OutputMode { Raw = 0, CSource = 1, AsmSource = 2, Unset = 3 };

// Exit statuses; the parent sees -1 as 255 and -2 as 254.
const int statusDone = 0;
const int statusFailed = 1;    // picture refused, an output not fully written, a lost line
const int statusUsage = -1;
const int statusCantOpen = -2; // an output unopenable, or the input itself

const char optionString[] = "schr?:";
const char fallbackProgramName[] = "lumarc";

const char *const usageLines[] = {
    "Usage: %s -[scrh?] inputPicture outputPicture",
    "",
    "       -s  = asm source p65",
    "       -c  = c-source",
    "       -r  = raw",
    "       -h or -? = this",
};

const char msgCantOpen[] = "Cant open outputFile (Picture) '%s'!";
const char msgSameFile[] = "Cant open outputFile (Picture) '%s', it is the inputPicture!";
const char msgCantWrite[] = "Cant write outputFile (Picture) '%s': %s!";
const char msgCantRead[] = "Cant read inputPicture '%s': %s!";
const char msgLostLine[] = "Cant write %s: %s!";
const char standardOutputName[] = "standard output";
const char standardErrorName[] = "standard error";
const char msgDone[] = "Done ...";

void printUsage(const char *programName)
{
    // Linux passes an empty name when a program is started with no words.
    if (!programName || !*programName)
        programName = fallbackProgramName;
    for (const char *line : usageLines)
        printLine(stdout, line, programName);
}

// A closed standard descriptor would be taken by the next file opened, and
// the messages for it would land in that file.
void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd)
            std::_Exit(statusFailed);
}

QByteArray local(const QString &name) { return QFile::encodeName(name); }

// The end of a run whose every file was written: a status line that could
// not be written still fails it, as it would for any other tool.
int finish()
{
    if (std::FILE *stream = failedStream()) {
        printLine(stderr, msgLostLine,
                  stream == stdout ? standardOutputName : standardErrorName,
                  failedReason().c_str());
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

} // namespace

int main(int argc, char *argv[])
{
    guardStandardDescriptors();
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
    QString whyUnreadable;
    const QImage image = loadPicture(inputName, &whyUnreadable);

    OutputSet outputs;
    const int tiles = outputs.add(outputName);
    if (tiles < 0) {
        printLine(stderr, msgCantOpen, local(outputName).constData());
        return statusCantOpen;
    }
    struct stat input;
    if (stat(local(inputName).constData(), &input) == 0 && outputs.isFile(tiles, input)) {
        printLine(stderr, msgSameFile, local(outputName).constData());
        return statusCantOpen;
    }
    if (outputs.open() >= 0) {
        printLine(stderr, msgCantOpen, local(outputName).constData());
        return statusCantOpen;
    }
    // The tiles on standard output: the lines that tell how it went must not
    // end up among them.
    if (outputs.isStandardOutput(tiles))
        sendStatusToStandardError();

    if (image.isNull() && !whyUnreadable.isEmpty())
        printLine(stderr, msgCantRead, local(inputName).constData(),
                  whyUnreadable.toLocal8Bit().constData());
    QByteArray tileBytes;
    if (!convertPicture(image, tileBytes))
        return statusFailed; // every output is left as it was

    printLine(statusStream(), "%s", msgDone);
    const Writer writer = mode == Raw ? writeRaw : mode == CSource ? writeCSource : writeAsmSource;
    outputs.setEncoder(tiles, [writer, &tileBytes](QIODevice &out) {
        return writer(tileBytes, out, QByteArray());
    });
    int failed = -1;
    if (!outputs.commit(&failed)) {
        printLine(stderr, msgCantWrite, local(outputs.name(failed)).constData(),
                  outputs.errorString().toLocal8Bit().constData());
        return statusFailed;
    }
    return finish();
}
