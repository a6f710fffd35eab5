// The command line: options, names, messages and exit statuses.
#include "console.h"
#include "encodings.h"
#include "lumarc.h"
#include "outputfile.h"
#include "picture.h"
#include "tileset.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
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

// Long options come after the letters' values, so that none is mistaken
// for a letter.
enum LongOption {
    optLabel = 256,
    optUnique,
    optNametable,
    optFirstTile,
    optAttributes,
    optHelp,
    optVersion,
};
const option longOptions[] = {
    {"label", required_argument, nullptr, optLabel},
    {"unique", no_argument, nullptr, optUnique},
    {"nametable", required_argument, nullptr, optNametable},
    {"first-tile", required_argument, nullptr, optFirstTile},
    {"attributes", required_argument, nullptr, optAttributes},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

const char *const usageLines[] = {
    "Usage: %s -[scrh?] inputPicture outputPicture",
    "",
    "       -s  = asm source p65",
    "       -c  = c-source",
    "       -r  = raw",
    "       -h or -? = this",
};

const char *const helpLines[] = {
    "Usage: %s -r|-c|-s [option...] inputPicture outputPicture",
    "Convert an 8-bit indexed picture into NES pattern-table tiles (CHR).",
    "",
    "  -r                  raw CHR bytes, 16 per 8x8 tile",
    "  -c                  C source: unsigned char picData[]",
    "  -s                  6502 assembler source (ca65, p65): picdata: .byte ...",
    "  -h, -?              the short usage text",
    "      --label=NAME    the symbol in C and assembler output (default picData,",
    "                      picdata): letters, digits and _, at most 64",
    "      --unique        each distinct tile once, in order of first appearance",
    "      --nametable=FILE  also write the tile number of every tile position,",
    "                      row by row, in the same encoding (NAME_nametable)",
    "      --first-tile=N  add N (0-255) to every nametable entry",
    "      --attributes=FILE  also write the NES attribute table (NAME_attributes);",
    "                      bits 2-3 of a palette index pick the sub-palette, and",
    "                      each 16x16 area must use one",
    "      --help          this text",
    "      --version       the name and version of the program",
    "",
    "Exit status: 0 written; 1 picture refused or an output not written;",
    "254 an output cannot be opened; 255 usage.",
};

const char msgVersion[] = "lumarc " LUMARC_VERSION;
const char msgCantOpen[] = "Cant open outputFile (Picture) '%s'!";
const char msgSameFile[] = "Cant open outputFile (Picture) '%s', it is the inputPicture!";
const char msgSameOutput[] = "Cant open outputFile (Picture) '%s', it is outputFile '%s' already!";
const char msgCantWrite[] = "Cant write outputFile (Picture) '%s': %s!";
const char msgCantRead[] = "Cant read inputPicture '%s': %s!";
const char msgLostLine[] = "Cant write %s: %s!";
const char standardOutputName[] = "standard output";
const char standardErrorName[] = "standard error";
const char msgBadFirstTile[] = "Wrong value for --first-tile: '%s', it takes a number from 0 to 255!";
const char msgBadLabel[] =
    "Wrong value for --label: '%s', it takes letters, digits and _ (at most 64, no digit "
    "first, no C keyword, no 6502 register or instruction)!";
const char msgAreaMixed[] =
    "Picture area of 16x16 Pixel at %d,%d uses sub-palettes %d and %d, only one allowed!";
const char msgTooManyTiles[] =
    "Picture needs %d Tiles from number %d on, a nametable holds numbers up to 255 only!";
const char msgDistinct[] = "Keep %d distinct Tiles";
const char msgDone[] = "Done ...";

const int maxLabel = 64;     // characters
const int nametableSize = 256; // tile numbers a nametable byte can hold

// Words a symbol must not be: C's keywords (gcc, cc65), and in any case
// what ca65 reads as a register or an instruction of the 6502, its
// undocumented opcodes or the 65C02.
const char *const cKeywords[] = {
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
    "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
    "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef",
    "union", "unsigned", "void", "volatile", "while", "asm", "bool", "true", "false", "nullptr",
    "alignas", "alignof", "constexpr", "static_assert", "thread_local", "typeof",
    "typeof_unqual", "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex",
    "_Decimal128", "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn",
    "_Static_assert", "_Thread_local",
};
const char *const ca65Words[] = {
    "a", "x", "y", "z", "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl",
    "brk", "bvc", "bvs", "clc", "cld", "cli", "clv", "cmp", "cpx", "cpy", "dec", "dex", "dey",
    "eor", "inc", "inx", "iny", "jmp", "jsr", "lda", "ldx", "ldy", "lsr", "nop", "ora", "pha",
    "php", "pla", "plp", "rol", "ror", "rti", "rts", "sbc", "sec", "sed", "sei", "sta", "stx",
    "sty", "tax", "tay", "tsx", "txa", "txs", "tya", "alr", "anc", "ane", "arr", "axs", "dcp",
    "isc", "jam", "las", "lax", "rla", "rra", "sax", "sha", "shx", "shy", "slo", "sre", "tas",
    "bra", "phx", "phy", "plx", "ply", "stp", "stz", "trb", "tsb", "wai", "bbr0", "bbr1",
    "bbr2", "bbr3", "bbr4", "bbr5", "bbr6", "bbr7", "bbs0", "bbs1", "bbs2", "bbs3", "bbs4",
    "bbs5", "bbs6", "bbs7", "rmb0", "rmb1", "rmb2", "rmb3", "rmb4", "rmb5", "rmb6", "rmb7",
    "smb0", "smb1", "smb2", "smb3", "smb4", "smb5", "smb6", "smb7",
};

// The run as the command line asks for it.
struct Settings {
    OutputMode mode = Unset;
    QByteArray label; // empty: the encoding's own
    bool unique = false;
    QString nametable, attributes; // empty: not written
    int firstTile = 0;
};

const char *programNameOr(const char *programName)
{
    // Linux passes an empty name when a program is started with no words.
    return programName && *programName ? programName : fallbackProgramName;
}

void printUsage(const char *programName)
{
    for (const char *line : usageLines)
        printLine(stdout, line, programNameOr(programName));
}

void printHelp(const char *programName)
{
    for (const char *line : helpLines)
        printLine(stdout, line, programNameOr(programName));
}

bool isLabel(const QByteArray &label)
{
    if (label.isEmpty() || label.size() > maxLabel || (label[0] >= '0' && label[0] <= '9'))
        return false;
    for (char c : label)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    for (const char *word : cKeywords)
        if (label == word)
            return false;
    for (const char *word : ca65Words)
        if (label.toLower() == word)
            return false;
    return true;
}

// A whole decimal number from 0 to 255, nothing around it.
bool toByte(const char *text, int *value)
{
    const QByteArray digits(text);
    if (digits.isEmpty() || digits.size() > 3)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    *value = digits.toInt();
    return *value <= 255;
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

// Parses the command line; false, with the status to end with, when the run
// ends here. The letters and the six-line usage text work as they always
// have; the long options change only the runs that use them.
bool parse(int argc, char *argv[], Settings *settings, int *status)
{
    *status = statusUsage;
    const char *programName = argc > 0 ? argv[0] : nullptr;
    // Too few words for option, input and output: the parser is not asked,
    // unless a long option (--help, --version) may stand alone.
    bool longWord = false;
    for (int i = 1; i < argc; ++i)
        longWord = longWord || std::strncmp(argv[i], "--", 2) == 0;
    if (argc <= 3 && !longWord) {
        printUsage(programName);
        return false;
    }
    for (int option; (option = getopt_long(argc, argv, optionString, longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'r': settings->mode = Raw; break;
        case 'c': settings->mode = CSource; break;
        case 's': settings->mode = AsmSource; break;
        case optLabel:
            settings->label = optarg;
            if (!isLabel(settings->label)) {
                printLine(stderr, msgBadLabel, optarg);
                printUsage(programName);
                return false;
            }
            break;
        case optUnique: settings->unique = true; break;
        case optNametable: settings->nametable = QFile::decodeName(optarg); break;
        case optAttributes: settings->attributes = QFile::decodeName(optarg); break;
        case optFirstTile:
            if (!toByte(optarg, &settings->firstTile)) {
                printLine(stderr, msgBadFirstTile, optarg);
                printUsage(programName);
                return false;
            }
            break;
        case optHelp:
            printHelp(programName);
            *status = finish();
            return false;
        case optVersion:
            printLine(stdout, "%s", msgVersion);
            *status = finish();
            return false;
        default: // -h, -?, an unknown letter or long option, a missing value
            printUsage(programName);
            return false;
        }
    }
    // The names are the first two words after the options, wherever the
    // options ended (-r -c, --); further words are ignored.
    if (settings->mode == Unset || argc - optind < 2) {
        printUsage(programName);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    guardStandardDescriptors();
    Settings settings;
    if (int status; !parse(argc, argv, &settings, &status))
        return status;

    const QString inputName = QFile::decodeName(argv[optind]);
    QString whyUnreadable;
    const QImage image = loadPicture(inputName, &whyUnreadable);

    // Every output is found, checked against the picture and the others, and
    // opened before the picture is looked at.
    OutputSet outputs;
    const struct {
        QString name;
        bool wanted;
    } asked[] = {{QFile::decodeName(argv[optind + 1]), true},
                 {settings.nametable, !settings.nametable.isNull()},
                 {settings.attributes, !settings.attributes.isNull()}};
    std::vector<int> numbers; // of the outputs asked for, in the order above; -1 if not
    struct stat input;
    const bool inputExists = stat(local(inputName).constData(), &input) == 0;
    for (const auto &[name, wanted] : asked) {
        const int output = wanted ? outputs.add(name) : -1;
        if (wanted && output < 0) {
            printLine(stderr, msgCantOpen, local(name).constData());
            return statusCantOpen;
        }
        if (output >= 0 && inputExists && outputs.isFile(output, input)) {
            printLine(stderr, msgSameFile, local(name).constData());
            return statusCantOpen;
        }
        for (int other : numbers) {
            if (output >= 0 && other >= 0 && outputs.isSameFile(other, output)) {
                printLine(stderr, msgSameOutput, local(name).constData(),
                          local(outputs.name(other)).constData());
                return statusCantOpen;
            }
        }
        numbers.push_back(output);
    }
    const int tileOutput = numbers[0], nametableOutput = numbers[1],
              attributesOutput = numbers[2];
    if (const int failed = outputs.open(); failed >= 0) {
        printLine(stderr, msgCantOpen, local(outputs.name(failed)).constData());
        return statusCantOpen;
    }
    // The tiles on standard output: the lines that tell how it went must not
    // end up among them.
    for (int output : numbers)
        if (output >= 0 && outputs.isStandardOutput(output))
            sendStatusToStandardError();

    if (image.isNull() && !whyUnreadable.isEmpty())
        printLine(stderr, msgCantRead, local(inputName).constData(),
                  whyUnreadable.toLocal8Bit().constData());
    QByteArray tiles;
    QDataStream tileStream(&tiles, QIODevice::WriteOnly);
    Lumarc converter(&image, &tileStream,
                     attributesOutput >= 0 ? Lumarc::Palette::SubPalettes
                                           : Lumarc::Palette::FourColors);
    if (!converter.readImage() || !converter.convertImage())
        return statusFailed; // every output is left as it was

    QByteArray attributes;
    if (attributesOutput >= 0) {
        AreaConflict conflict;
        if (!attributeTable(image, &attributes, &conflict)) {
            printLine(stderr, msgAreaMixed, conflict.x, conflict.y, conflict.first, conflict.second);
            return statusFailed;
        }
    }
    std::vector<int> map;
    if (settings.unique) {
        TileSet set = uniqueTiles(tiles, 1);
        tiles = std::move(set.tiles);
        map = std::move(set.map);
        printLine(statusStream(), msgDistinct, int(tiles.size() / 16));
    } else if (nametableOutput >= 0) {
        for (int i = 0; i < tiles.size() / 16; ++i)
            map.push_back(i);
    }
    const int tileCount = int(tiles.size() / 16);
    if (nametableOutput >= 0 && tileCount + settings.firstTile > nametableSize) {
        printLine(stderr, msgTooManyTiles, tileCount, settings.firstTile);
        return statusFailed;
    }
    printLine(statusStream(), "%s", msgDone);

    const Writer writer = settings.mode == Raw       ? writeRaw
                        : settings.mode == CSource ? writeCSource
                                                   : writeAsmSource;
    const QByteArray symbol =
        settings.label.isEmpty() ? QByteArray(defaultSymbol(writer)) : settings.label;
    const auto encode = [writer](int output, const QByteArray &bytes, const QByteArray &name,
                                 OutputSet &set) {
        set.setEncoder(output, [writer, &bytes, name](QIODevice &out) {
            return writer(bytes, out, name);
        });
    };
    encode(tileOutput, tiles, symbol, outputs);
    const QByteArray numbersShown = nametable(map, settings.firstTile);
    if (nametableOutput >= 0)
        encode(nametableOutput, numbersShown, symbol + "_nametable", outputs);
    if (attributesOutput >= 0)
        encode(attributesOutput, attributes, symbol + "_attributes", outputs);

    int failed = -1;
    if (!outputs.commit(&failed)) {
        printLine(stderr, msgCantWrite, local(outputs.name(failed)).constData(),
                  outputs.errorString().toLocal8Bit().constData());
        return statusFailed;
    }
    return finish();
}
