// The command line: options, names, messages and exit statuses.
#include "chrpicture.h"
#include "colors.h"
#include "console.h"
#include "encodings.h"
#include "lumarc.h"
#include "metasprites.h"
#include "outputfile.h"
#include "picture.h"
#include "rle.h"
#include "tileset.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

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
    optOrder,
    optPreview,
    optReverse,
    optColumns,
    optTilesFrom,
    optScreen,
    optRle,
    optPalette,
    optNesPalette,
    optColors,
    optMetasprites,
    optFrame,
    optOrigin,
};
const option longOptions[] = {
    {"label", required_argument, nullptr, optLabel},
    {"unique", no_argument, nullptr, optUnique},
    {"nametable", required_argument, nullptr, optNametable},
    {"first-tile", required_argument, nullptr, optFirstTile},
    {"attributes", required_argument, nullptr, optAttributes},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {"order", required_argument, nullptr, optOrder},
    {"preview", required_argument, nullptr, optPreview},
    {"reverse", no_argument, nullptr, optReverse},
    {"columns", required_argument, nullptr, optColumns},
    {"tiles-from", required_argument, nullptr, optTilesFrom},
    {"screen", required_argument, nullptr, optScreen},
    {"rle", no_argument, nullptr, optRle},
    {"palette", required_argument, nullptr, optPalette},
    {"nes-palette", required_argument, nullptr, optNesPalette},
    {"colors", required_argument, nullptr, optColors},
    {"metasprites", required_argument, nullptr, optMetasprites},
    {"frame", required_argument, nullptr, optFrame},
    {"origin", required_argument, nullptr, optOrigin},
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
    "       %s --reverse [--order=8x16] [--columns=N] [--colors=LIST] inputCHR outputPNG",
    "Convert a picture (indexed, or any format with --colors) into NES CHR tiles,",
    "or CHR back into a picture.",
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
    "      --first-tile=N  add N (0-255) to every nametable entry (with",
    "                      --metasprites: to every tile byte)",
    "      --attributes=FILE  also write the NES attribute table (NAME_attributes);",
    "                      bits 2-3 of a palette index pick the sub-palette, and",
    "                      each 16x16 area must use one",
    "      --screen=FILE   also write the nametable and the attribute table in one",
    "                      file, as the PPU has them at $2000 (NAME_screen)",
    "      --rle           pack the nametable, attribute and screen outputs in",
    "                      neslib's RLE format, as vram_unrle reads it",
    "      --tiles-from=FILE  with --unique or --metasprites: begin with the tiles",
    "                      of FILE (raw CHR) in their order and numbers; FILE may be",
    "                      the -r tile output",
    "      --order=8x16    8x16 sprite order: tile rows in pairs, each column top",
    "                      then bottom (--order=rows: the plain order)",
    "      --preview=FILE  also write a PNG of the tiles as written, 16 to a row",
    "      --reverse       read raw CHR and write it as a PNG of four greys",
    "      --columns=N     tiles (or 8x16 pairs) to a row of --reverse and",
    "                      --preview, 1 to 256 (default 16)",
    "      --palette=FILE  also write the NES palette (NAME_palette): the NES color",
    "                      numbers of the picture's sub-palettes, 4 bytes each",
    "      --nes-palette=FILE  the RGB of the 64 NES colors: an emulator's .pal",
    "                      file (default: NES Screen Tool's table)",
    "      --colors=LIST   read the picture, of any format, by its colors, into the",
    "                      NES sub-palettes listed, e.g. 0f,16,27,30/0f,1a,2a;",
    "                      with --reverse, draw in the first one's colors",
    "      --metasprites=FILE  also write each frame of a sheet as the sprites that",
    "                      draw it (neslib's oam_meta_spr lists, NAME_metasprite_N",
    "                      and NAME_metasprites); the tiles are the distinct sprite",
    "                      tiles, mirrored ones drawn flipped",
    "      --frame=WxH     the frames' size in Pixel, multiples of 8, e.g. 16x24",
    "      --origin=X,Y    the point in each frame the offsets count from",
    "                      (default 0,0, the top-left corner)",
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
const char msgBadLabel[] = "Wrong value for --label: '%s', it takes letters, digits and _ (at most 64 with the _nametable or _attributes after it, no digit first, no C keyword, no name of the compiler's, no 6502 register, instruction or address size)!";
const char msgAreaMixed[] = "Picture area of 16x16 Pixel at %d,%d uses sub-palettes %d and %d, only one allowed!";
const char msgTooManyTiles[] = "Picture needs %d Tiles from number %d on, a nametable holds numbers up to 255 only!";
const char msgTooManySpriteTiles[] = "Picture needs %d Tiles from number %d on, a sprite's tile byte holds numbers up to 255 only!";
const char msgOddFirstTile[] = "Wrong value for --first-tile: '%s', 8x16 sprites take an even number!";
const char msgMetaspriteLabel[] = "Wrong value for --label: '%s', with --metasprites it takes at most %d characters, the frames' names add %d!";
const char msgBadFrame[] = "Wrong value for --frame: '%s', it takes WxH in Pixel, each from 8 to 65535 and a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!";
const char msgBadOrigin[] = "Wrong value for --origin: '%s', it takes X,Y in Pixel from a frame's top-left corner, each from -65535 to 65535, such as 8,32!";
const char msgNoFrame[] = "Picture of %dx%d Pixel holds no whole frame of %dx%d Pixel!";
const char msgNoSprite[] = "Picture has no Sprite, every Pixel of its frames is of color 0!";
const char msgSpriteMixed[] = "Sprite of %dx%d Pixel at %d,%d in frame %d uses sub-palettes %d and %d (Pixel %d,%d), only one allowed!";
const char msgSpriteTooFar[] = "Frame %d has a Sprite at %d,%d from its origin, offsets go from -127 to 127 across and from -128 to 127 down!";
const char msgTooManySprites[] = "Frame %d needs %d Sprites, the OAM holds 64 only!";
const char msgSheet[] = "Make %d Metasprites with %d Sprites in all";
const char msgDistinct[] = "Keep %d distinct Tiles";
const char msgDistinctNew[] = "Keep %d distinct Tiles, %d new";
const char msgCantReadBank[] = "Cant read --tiles-from '%s': %s!";
const char msgBankEmpty[] = "Cant read --tiles-from '%s': it is empty!";
const char msgBankNotTiles[] = "Cant read --tiles-from '%s': %lld bytes are no whole Tiles of 16!";
const char msgBankNotPairs[] = "Cant read --tiles-from '%s': %lld bytes are no whole 8x16 pairs of 32!";
const char msgBankIsInput[] = "Cant read --tiles-from '%s', it is the inputPicture!";
const char msgBankIsOutput[] = "Cant read --tiles-from '%s', it is outputFile '%s', which only the tile outputFile may be!";
const char msgBankIsText[] = "Cant read --tiles-from '%s', it is outputFile '%s', which holds text with -c and -s, not raw CHR!";
const char msgNesPaletteIsOutput[] = "Cant read --nes-palette '%s', it is outputFile '%s'!";
const char msgNoRleTag[] = "Cant pack outputFile '%s' with --rle: it uses all 256 byte values, none is left for the tag; leave --rle out or use fewer distinct Tiles!";
const char msgBadOrder[] = "Wrong value for --order: '%s', it takes rows or 8x16!";
const char msgBadColumns[] = "Wrong value for --columns: '%s', it takes a number from 1 to 256!";
const char msgNotWith[] = "Option %s does not go with %s!";
const char msgNeeds[] = "Option %s needs %s!";
const char msgTooLowForSprites[] = "Picture is to small for 8x16 sprites, lowest height is 16 Pixel!";
const char msgPreviewTooBig[] = "Preview of %d Tiles is too big, a picture holds at most 65535x65535 Pixel!";
const char msgCantReadChr[] = "Cant read inputCHR '%s': %s!";
const char msgChrEmpty[] = "Cant read inputCHR '%s': it is empty!";
const char msgChrNotTiles[] = "Cant read inputCHR '%s': %lld bytes are no whole Tiles of 16!";
const char msgChrTooBig[] = "Cant read inputCHR '%s': %lld Tiles are too many, a picture holds at most 65535x65535 Pixel!";
const char msgDraw[] = "Draw %lld Tiles as %dx%d Picture";
const char msgDone[] = "Done ...";
const char msgCantReadNesPalette[] = "Cant read --nes-palette '%s': %s!";
const char msgNesPaletteSize[] = "Cant read --nes-palette '%s': %lld bytes, it takes 192 (64 colors) or 1536!";
const char msgColorsForm[] = "Wrong value for --colors: '%s', it takes 1 to 4 sub-palettes split by /, each of 1 to 4 colors split by , (NES numbers such as 0f, $0f or 0x0F, or #rrggbb)!";
const char msgColorsPastLast[] = "Wrong value for --colors: '%s', color %s is past $3F!";
const char msgColorsPalettes[] = "Wrong value for --colors: '%s', it lists more than 4 sub-palettes!";
const char msgColorsCount[] = "Wrong value for --colors: '%s', a sub-palette lists more than 4 colors!";
const char msgColorsTwice[] = "Wrong value for --colors: '%s', sub-palette %d holds $%02X twice!";
const char msgColorsBackdrop[] = "Wrong value for --colors: '%s', sub-palette %d begins with $%02X, not with the backdrop $%02X!";

const char nametableSuffix[] = "_nametable";
const char attributesSuffix[] = "_attributes";
const char screenSuffix[] = "_screen";
const char paletteSuffix[] = "_palette";
const int nametableSize = 256; // tile numbers a nametable byte can hold
const int defaultColumns = 16; // as pattern-table viewers show them
const int maxColumns = 256;
// No CHR file holds more tiles than one picture can show: 65535 pixels down
// at 256 tiles across.
const qint64 chrLimit = qint64(65535 / 8) * maxColumns * bytesPerTile + bytesPerTile; // bytes

// The run as the command line asks for it.
struct Settings {
    OutputMode mode = Unset;
    std::optional<QByteArray> label; // when not given: the encoding's own
    bool unique = false;
    std::optional<QByteArray> nametable, attributes, preview, palette; // when asked for
    std::optional<QByteArray> nesPalette;
    NesTable nesColors = defaultNesTable();
    ColorMatcher matcher{defaultNesTable()}; // of nesColors, once they are read
    const char *colorList = nullptr;         // --colors as given
    ListedColors listedColors;
    std::optional<SubPalettes> colors; // --colors as NES numbers
    int firstTile = 0;
    bool sprites8x16 = false;
    bool reverse = false;
    int columns = defaultColumns;
    std::optional<QByteArray> screen, tilesFrom; // when asked for
    bool rle = false;
    std::optional<QByteArray> metasprites;            // when asked for
    const char *frame = nullptr, *origin = nullptr; // as given
    SheetLayout layout;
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

// In one write: a reader that leaves after the first line (`| head -1`)
// finds the whole text in the pipe already.
void printHelp(const char *programName)
{
    QByteArray text;
    for (const char *line : helpLines)
        text += QByteArray(line).replace("%s", programNameOr(programName)) + '\n';
    text.chop(1);
    printLine(stdout, "%s", text.constData());
}

// A whole decimal number from `lowest` to `highest`, nothing around it.
bool toNumber(const char *text, int lowest, int highest, int *value)
{
    const QByteArray digits(text);
    if (digits.isEmpty())
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    bool fits = false;
    *value = digits.toInt(&fits);
    return fits && *value >= lowest && *value <= highest;
}

// The end of a run whose every file was written: a status line that could
// not be written still fails it, as it would for any other tool. Text that
// is all the run gives (--help, --version) may be left unread by a reader
// that has seen enough.
int finish(bool readerMayLeave = false)
{
    if (std::FILE *stream = failedStream(); stream && !(readerMayLeave && readerLeft())) {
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

// Explains what is wrong with a --colors list; false when anything is.
bool listProblem(const char *list, const ListProblem &problem)
{
    switch (problem.fault) {
    case ListFault::None: return true;
    case ListFault::Syntax: printLine(stderr, msgColorsForm, list); break;
    case ListFault::PastLastNumber:
        printLine(stderr, msgColorsPastLast, list, problem.word.constData());
        break;
    case ListFault::TooManyPalettes: printLine(stderr, msgColorsPalettes, list); break;
    case ListFault::TooManyColors: printLine(stderr, msgColorsCount, list); break;
    case ListFault::Twice: printLine(stderr, msgColorsTwice, list, problem.palette, problem.number); break;
    case ListFault::OtherBackdrop:
        printLine(stderr, msgColorsBackdrop, list, problem.palette, problem.number, problem.backdrop);
        break;
    }
    return false;
}

// A whole number from -65535 to 65535.
bool toOffset(const QByteArray &text, int *value)
{
    const bool negative = text.startsWith('-');
    if (!toNumber(text.constData() + (negative ? 1 : 0), 0, 65535, value))
        return false;
    *value = negative ? -*value : *value;
    return true;
}

// The sheet's frames as --frame, --origin and --first-tile give them, and a
// label that leaves room for the frames' names; false, with the line
// printed, when one is wrong.
bool readLayout(Settings *settings, const char *firstTileText, int suffix)
{
    SheetLayout &layout = settings->layout;
    layout.pairs = settings->sprites8x16;
    layout.firstTile = settings->firstTile;
    const QList<QByteArray> size = QByteArray(settings->frame).split('x');
    const int unitHeight = layout.pairs ? 16 : 8;
    if (size.size() != 2 || !toNumber(size[0].constData(), 8, 65535, &layout.frameWidth)
        || !toNumber(size[1].constData(), unitHeight, 65535, &layout.frameHeight)
        || layout.frameWidth % 8 != 0 || layout.frameHeight % unitHeight != 0) {
        printLine(stderr, msgBadFrame, settings->frame);
        return false;
    }
    const QList<QByteArray> origin =
        settings->origin ? QByteArray(settings->origin).split(',') : QList<QByteArray>{"0", "0"};
    if (origin.size() != 2 || !toOffset(origin[0], &layout.originX)
        || !toOffset(origin[1], &layout.originY)) {
        printLine(stderr, msgBadOrigin, settings->origin);
        return false;
    }
    if (layout.pairs && layout.firstTile % 2 != 0) {
        printLine(stderr, msgOddFirstTile, firstTileText);
        return false;
    }
    // As many frames as the largest picture read holds.
    const int names =
        qMax(suffix, listSuffixLength(pictureLimit / (qint64(layout.frameWidth) * layout.frameHeight)));
    // Raw lists have no names.
    if (settings->label && settings->mode != Raw && !isSymbol(*settings->label, names)) {
        printLine(stderr, msgMetaspriteLabel, settings->label->constData(), symbolLimit - names,
                  names);
        return false;
    }
    settings->unique = true;
    return true;
}

// Parses the command line; false, with the status to end with, when the run
// ends here. The letters and the six-line usage text work as they always
// have; the long options change only the runs that use them.
bool parse(int argc, char *argv[], Settings *settings, int *status)
{
    *status = statusUsage;
    const char *firstTileText = nullptr;
    bool columnsGiven = false;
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
        case optLabel: settings->label = optarg; break;
        case optUnique: settings->unique = true; break;
        case optNametable: settings->nametable = QByteArray(optarg); break;
        case optAttributes: settings->attributes = QByteArray(optarg); break;
        case optFirstTile:
            firstTileText = optarg;
            if (!toNumber(optarg, 0, 255, &settings->firstTile)) {
                printLine(stderr, msgBadFirstTile, optarg);
                printUsage(programName);
                return false;
            }
            break;
        case optOrder:
            if (std::strcmp(optarg, "rows") != 0 && std::strcmp(optarg, "8x16") != 0) {
                printLine(stderr, msgBadOrder, optarg);
                printUsage(programName);
                return false;
            }
            settings->sprites8x16 = std::strcmp(optarg, "8x16") == 0;
            break;
        case optPreview: settings->preview = QByteArray(optarg); break;
        case optReverse: settings->reverse = true; break;
        case optPalette: settings->palette = QByteArray(optarg); break;
        case optNesPalette: settings->nesPalette = QByteArray(optarg); break;
        case optColors:
            settings->colorList = optarg;
            if (!listProblem(optarg, parseColorList(optarg, &settings->listedColors)))
                return false;
            break;
        case optColumns:
            columnsGiven = true;
            if (!toNumber(optarg, 1, maxColumns, &settings->columns)) {
                printLine(stderr, msgBadColumns, optarg);
                printUsage(programName);
                return false;
            }
            break;
        case optTilesFrom: settings->tilesFrom = QByteArray(optarg); break;
        case optScreen: settings->screen = QByteArray(optarg); break;
        case optRle: settings->rle = true; break;
        case optMetasprites: settings->metasprites = QByteArray(optarg); break;
        case optFrame: settings->frame = optarg; break;
        case optOrigin: settings->origin = optarg; break;
        case optHelp:
            printHelp(programName);
            *status = finish(true);
            return false;
        case optVersion:
            printLine(stdout, "%s", msgVersion);
            *status = finish(true);
            return false;
        default: // -h, -?, an unknown letter or long option, a missing value
            printUsage(programName);
            return false;
        }
    }
    // The names are the first two words after the options, wherever the
    // options ended (-r -c, --); further words are ignored. --reverse needs
    // no letter: it writes a picture.
    if ((settings->mode == Unset && !settings->reverse) || argc - optind < 2) {
        printUsage(programName);
        return false;
    }
    // The label, with the longest suffix it will get.
    const int suffix = settings->attributes ? int(std::strlen(attributesSuffix))
                     : settings->nametable  ? int(std::strlen(nametableSuffix))
                     : settings->palette    ? int(std::strlen(paletteSuffix))
                     : settings->screen     ? int(std::strlen(screenSuffix))
                                            : 0;
    if (settings->label && !isSymbol(*settings->label, suffix)) {
        printLine(stderr, msgBadLabel, settings->label->constData());
        printUsage(programName);
        return false;
    }
    // Options that make no sense together: one line, before any file is
    // opened.
    const struct {
        bool given;
        const char *option, *with;
    } clashes[] = {
        {settings->sprites8x16 && settings->nametable.has_value(), "--nametable", "--order 8x16"},
        {settings->sprites8x16 && settings->attributes.has_value(), "--attributes", "--order 8x16"},
        {settings->sprites8x16 && settings->screen.has_value(), "--screen", "--order 8x16"},
        {settings->reverse && settings->mode == CSource, "-c", "--reverse"},
        {settings->reverse && settings->mode == AsmSource, "-s", "--reverse"},
        {settings->reverse && settings->unique, "--unique", "--reverse"},
        {settings->reverse && settings->nametable.has_value(), "--nametable", "--reverse"},
        {settings->reverse && settings->attributes.has_value(), "--attributes", "--reverse"},
        {settings->reverse && settings->preview.has_value(), "--preview", "--reverse"},
        {settings->reverse && settings->label.has_value(), "--label", "--reverse"},
        {settings->reverse && settings->screen.has_value(), "--screen", "--reverse"},
        {settings->reverse && settings->rle, "--rle", "--reverse"},
        {settings->reverse && settings->tilesFrom.has_value(), "--tiles-from", "--reverse"},
        {settings->reverse && settings->palette.has_value(), "--palette", "--reverse"},
        {settings->metasprites && settings->nametable, "--nametable", "--metasprites"},
        {settings->metasprites && settings->attributes, "--attributes", "--metasprites"},
        {settings->metasprites && settings->screen, "--screen", "--metasprites"},
        {settings->metasprites && settings->reverse, "--metasprites", "--reverse"},
    };
    for (const auto &clash : clashes) {
        if (clash.given) {
            printLine(stderr, msgNotWith, clash.option, clash.with);
            return false;
        }
    }
    // And options that do nothing without another.
    const struct {
        bool missing;
        const char *option, *needs;
    } needs[] = {
        {firstTileText && !settings->nametable && !settings->screen && !settings->metasprites,
         "--first-tile", "--nametable, --screen or --metasprites"},
        {columnsGiven && !settings->preview && !settings->reverse, "--columns",
         "--preview or --reverse"},
        {settings->tilesFrom && !settings->unique && !settings->metasprites, "--tiles-from",
         "--unique or --metasprites"},
        {settings->rle && !settings->nametable && !settings->attributes && !settings->screen,
         "--rle", "--nametable, --attributes or --screen"},
        {settings->nesPalette && !settings->palette && !settings->colorList, "--nes-palette",
         "--palette or --colors"},
        {settings->metasprites && !settings->frame, "--metasprites", "--frame"},
        {settings->frame && !settings->metasprites, "--frame", "--metasprites"},
        {settings->origin && !settings->metasprites, "--origin", "--metasprites"},
    };
    for (const auto &need : needs) {
        if (need.missing) {
            printLine(stderr, msgNeeds, need.option, need.needs);
            return false;
        }
    }
    if (settings->metasprites && !readLayout(settings, firstTileText, suffix))
        return false;
    if (settings->nesPalette) {
        qint64 size = -1;
        QString why;
        const char *name = settings->nesPalette->constData();
        if (!loadNesTable(*settings->nesPalette, &settings->nesColors, &size, &why)) {
            if (size < 0)
                printLine(stderr, msgCantReadNesPalette, name, why.toLocal8Bit().constData());
            else
                printLine(stderr, msgNesPaletteSize, name, static_cast<long long>(size));
            *status = statusFailed; // a file, not the command line, is wrong
            return false;
        }
        settings->matcher = ColorMatcher(settings->nesColors);
    }
    // Each #rrggbb is matched only now, in the table the run uses.
    if (settings->colorList) {
        settings->colors.emplace();
        if (!listProblem(settings->colorList, resolveColorList(settings->listedColors,
                                                                settings->matcher,
                                                                &*settings->colors)))
            return false;
    }
    return true;
}

// Finds every output asked for, checks each
// against the input and the others, and opens them all, changing nothing
// yet. `numbers` gets each one's number in `outputs`, -1 for those not asked
// for. False, with the message printed, when the run must end with 254.
// The lines held so far (warnings, progress, Qt's messages) then come out: on
// standard error before a refusal or when the input could not be read
// (`inputRead` false), else as warnings.
bool openOutputs(const QByteArray &inputName, const std::vector<std::optional<QByteArray>> &names,
                 bool inputRead, OutputSet *outputs, std::vector<int> *numbers)
{
    struct stat input;
    const bool inputExists = stat(inputName.constData(), &input) == 0;
    for (const std::optional<QByteArray> &name : names) {
        if (!name) {
            numbers->push_back(-1);
            continue;
        }
        const int output = outputs->add(*name);
        if (output < 0) {
            releaseHeldLines(stderr);
            printLine(stderr, msgCantOpen, name->constData());
            return false;
        }
        if (inputExists && outputs->isFile(output, input)) {
            releaseHeldLines(stderr);
            printLine(stderr, msgSameFile, name->constData());
            return false;
        }
        for (int other : *numbers) {
            if (other >= 0 && outputs->isSameFile(other, output)) {
                releaseHeldLines(stderr);
                printLine(stderr, msgSameOutput, name->constData(),
                          outputs->name(other).constData());
                return false;
            }
        }
        numbers->push_back(output);
    }
    if (const int failed = outputs->open(); failed >= 0) {
        releaseHeldLines(stderr);
        printLine(stderr, msgCantOpen, outputs->name(failed).constData());
        return false;
    }
    // An output on standard output or standard error (or where either
    // goes): the lines that tell how the run goes must not end up among it.
    bool onStdout = false, onStderr = false;
    for (int output : *numbers) {
        onStdout = onStdout || (output >= 0 && outputs->goesWhere(output, STDOUT_FILENO));
        onStderr = onStderr || (output >= 0 && outputs->goesWhere(output, STDERR_FILENO));
    }
    if (!inputRead)
        releaseHeldLines(stderr); // before the failure's own lines
    outputsGoTo(onStdout, onStderr);
    return true;
}

// Writes every output and ends the run.
int commit(OutputSet &outputs)
{
    int failed = -1;
    if (!outputs.commit(&failed)) {
        printLine(stderr, msgCantWrite, outputs.name(failed).constData(),
                  outputs.errorString().toLocal8Bit().constData());
        return statusFailed;
    }
    return finish();
}

// The four colours of the input's palette, grey where it has fewer.
QVector<QRgb> previewPalette(const QImage &image)
{
    QVector<QRgb> palette = greyPalette();
    for (int i = 0; i < palette.size() && i < image.colorCount(); ++i)
        palette[i] = image.color(i);
    return palette;
}

// Which output, as its place in `numbers`, is the existing file `file`; -1
// when none is. No two outputs are one file.
int outputThatIs(const OutputSet &outputs, const std::vector<int> &numbers, const struct stat &file)
{
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] >= 0 && outputs.isFile(numbers[i], file))
            return int(i);
    return -1;
}

// The --nes-palette file is read with the command line, before the outputs
// are found: none of them may be it, or the run would overwrite the colours
// it was given. statusDone when none is.
int checkNesPalette(const Settings &settings, const OutputSet &outputs,
                    const std::vector<int> &numbers)
{
    struct stat file;
    if (!settings.nesPalette || stat(settings.nesPalette->constData(), &file) != 0)
        return statusDone;
    if (const int i = outputThatIs(outputs, numbers, file); i >= 0) {
        printLine(stderr, msgNesPaletteIsOutput, settings.nesPalette->constData(),
                  outputs.name(numbers[size_t(i)]).constData());
        return statusCantOpen;
    }
    return statusDone;
}

// The tiles that --tiles-from begins with, read in full now, before any
// output is written, since the file may be the tile output itself; no
// other output and not the picture. statusDone when they can be used.
int readBank(const Settings &settings, const QByteArray &inputName, const OutputSet &outputs,
             const std::vector<int> &numbers, QByteArray *bank)
{
    if (!settings.tilesFrom)
        return statusDone;
    const QByteArray &name = *settings.tilesFrom;
    struct stat file, input;
    if (stat(name.constData(), &file) == 0) {
        if (stat(inputName.constData(), &input) == 0
            && file.st_dev == input.st_dev && file.st_ino == input.st_ino) {
            printLine(stderr, msgBankIsInput, name.constData());
            return statusCantOpen;
        }
        // Only raw tiles can be read back as a bank.
        if (const int i = outputThatIs(outputs, numbers, file);
            i > 0 || (i == 0 && settings.mode != Raw)) {
            printLine(stderr, i > 0 ? msgBankIsOutput : msgBankIsText, name.constData(),
                      outputs.name(numbers[size_t(i)]).constData());
            return statusCantOpen;
        }
    }
    QString why;
    const qint64 unit = settings.sprites8x16 ? 2 * bytesPerTile : bytesPerTile;
    if (!readWholeFile(name, chrLimit, bank, &why)) {
        printLine(stderr, msgCantReadBank, name.constData(), why.toLocal8Bit().constData());
        return statusFailed;
    }
    if (bank->isEmpty()) {
        printLine(stderr, msgBankEmpty, name.constData());
        return statusFailed;
    }
    if (bank->size() % unit != 0) {
        printLine(stderr, settings.sprites8x16 ? msgBankNotPairs : msgBankNotTiles, name.constData(),
                  static_cast<long long>(bank->size()));
        return statusFailed;
    }
    return statusDone;
}

// Packs each output asked for (number >= 0) with --rle; false, with the
// line printed, when one uses every byte value.
bool packRle(const OutputSet &outputs, std::initializer_list<std::pair<int, QByteArray *>> parts)
{
    for (const auto &[output, bytes] : parts) {
        if (output >= 0 && !rlePack(*bytes, bytes)) {
            printLine(stderr, msgNoRleTag, outputs.name(output).constData());
            return false;
        }
    }
    return true;
}

// The line that tells how many distinct tiles are kept.
void tellKept(const Settings &settings, int kept, const QByteArray &bank)
{
    if (settings.tilesFrom)
        printStatus(msgDistinctNew, kept, kept - int(bank.size() / bytesPerTile));
    else
        printStatus(msgDistinct, kept);
}

// The frames of a --metasprites sheet, drawn with its distinct sprite tiles,
// which then take the place of `tiles`; false, with the line printed, when
// the sheet cannot be drawn.
bool drawSheet(const Settings &settings, const QImage &image, const QByteArray &bank,
               QByteArray *tiles, Metasprites *sheet)
{
    SheetProblem problem;
    const SheetLayout &layout = settings.layout;
    if (!makeMetasprites(image, *tiles, layout, bank, sheet, &problem)) {
        switch (problem.fault) {
        case SheetFault::None: break;
        case SheetFault::NoFrame:
            printLine(stderr, msgNoFrame, image.width(), image.height(), layout.frameWidth,
                      layout.frameHeight);
            break;
        case SheetFault::NoSprite: printLine(stderr, "%s", msgNoSprite); break;
        case SheetFault::MixedPalettes:
            printLine(stderr, msgSpriteMixed, 8, layout.pairs ? 16 : 8, problem.x, problem.y,
                      problem.frame, problem.first, problem.second, problem.pixelX, problem.pixelY);
            break;
        case SheetFault::TooFar:
            printLine(stderr, msgSpriteTooFar, problem.frame, problem.x, problem.y);
            break;
        case SheetFault::TooManySprites:
            printLine(stderr, msgTooManySprites, problem.frame, problem.first);
            break;
        case SheetFault::TooManyTiles:
            printLine(stderr, msgTooManySpriteTiles, problem.first, layout.firstTile);
            break;
        }
        return false;
    }
    *tiles = sheet->tiles;
    tellKept(settings, int(tiles->size() / bytesPerTile), bank);
    printStatus(msgSheet, int(sheet->frames.size()), sheet->sprites);
    return true;
}

// The tiles as written, in the input's first four colours; with --colors,
// each tile in the NES colours of its sub-palette (with --unique, that of its
// first place).
QImage previewPicture(const Settings &settings, const QImage &image, const QByteArray &tiles,
                      const std::vector<int> &map, const Metasprites &sheet)
{
    if (!settings.colors)
        return tilesToPicture(tiles, settings.columns, settings.sprites8x16, previewPalette(image));
    const QByteArray tileColors = settings.metasprites
                                    ? sheet.tilePalettes
                                    : tilePalettes(image, settings.sprites8x16,
                                                   settings.unique ? &map : nullptr,
                                                   int(tiles.size() / bytesPerTile));
    return tilesToPicture(tiles, settings.columns, settings.sprites8x16, image.colorTable(),
                          &tileColors);
}

// A picture into tiles, and the outputs that go with them.
int convert(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName)
{
    QString whyUnreadable;
    QImage image = loadPicture(inputName, &whyUnreadable);

    OutputSet outputs;
    std::vector<int> numbers;
    if (!openOutputs(inputName,
                     {outputName, settings.nametable, settings.attributes, settings.preview,
                      settings.screen, settings.palette, settings.metasprites},
                     !image.isNull(), &outputs, &numbers))
        return statusCantOpen;
    const int tileOutput = numbers[0], nametableOutput = numbers[1],
              attributesOutput = numbers[2], previewOutput = numbers[3], screenOutput = numbers[4],
              paletteOutput = numbers[5], sheetOutput = numbers[6];
    const bool needsNametable = nametableOutput >= 0 || screenOutput >= 0;
    const bool needsAttributes = attributesOutput >= 0 || screenOutput >= 0;
    if (const int status = checkNesPalette(settings, outputs, numbers); status != statusDone)
        return status;
    QByteArray bank;
    if (const int status = readBank(settings, inputName, outputs, numbers, &bank);
        status != statusDone)
        return status;

    if (image.isNull() && !whyUnreadable.isEmpty())
        printLine(stderr, msgCantRead, inputName.constData(),
                  whyUnreadable.toLocal8Bit().constData());
    ColorMatcher matcher = settings.matcher;
    if (settings.colors && !image.isNull()) {
        image = indexByColors(image, *settings.colors, matcher, needsAttributes,
                              settings.sprites8x16,
                              settings.metasprites ? QSize(settings.layout.frameWidth,
                                                           settings.layout.frameHeight)
                                                   : QSize());
        if (image.isNull())
            return statusFailed; // every output is left as it was
    }
    QByteArray tiles;
    QDataStream tileStream(&tiles, QIODevice::WriteOnly);
    Lumarc converter(&image, &tileStream,
                     settings.colors   ? Lumarc::Palette::Listed
                     : needsAttributes || settings.metasprites ? Lumarc::Palette::SubPalettes
                                       : Lumarc::Palette::FourColors);
    if (!converter.readImage())
        return statusFailed; // every output is left as it was
    if (settings.sprites8x16 && image.height() < 16) {
        printLine(stderr, "%s", msgTooLowForSprites);
        return statusFailed;
    }
    converter.convertImage();
    Metasprites sheet;
    if (settings.metasprites && !drawSheet(settings, image, bank, &tiles, &sheet))
        return statusFailed;
    if (settings.sprites8x16 && !settings.metasprites)
        tiles = spriteOrder(std::move(tiles), image.width() / 8, image.height() / 8);

    QByteArray attributes;
    if (needsAttributes) {
        AreaConflict conflict;
        if (!attributeTable(image, &attributes, &conflict)) {
            printLine(stderr, msgAreaMixed, conflict.x, conflict.y, conflict.first, conflict.second);
            return statusFailed;
        }
    }
    const QByteArray palette = paletteOutput < 0 ? QByteArray()
                             : settings.colors   ? listedPalette(*settings.colors)
                                                 : picturePalette(image, matcher);
    std::vector<int> map; // the tile shown at each place, before --first-tile
    if (settings.unique && !settings.metasprites) {
        TileSet set = uniqueTiles(tiles, settings.sprites8x16 ? 2 : 1, bank);
        tiles = std::move(set.tiles);
        map = std::move(set.map);
        tellKept(settings, int(tiles.size() / bytesPerTile), bank);
    } else if (needsNametable) {
        for (int i = 0; i < tiles.size() / bytesPerTile; ++i)
            map.push_back(i);
    }
    const int tileCount = int(tiles.size() / bytesPerTile);
    if (needsNametable && tileCount + settings.firstTile > nametableSize) {
        printLine(stderr, msgTooManyTiles, tileCount, settings.firstTile);
        return statusFailed;
    }
    QImage preview;
    if (previewOutput >= 0) {
        preview = previewPicture(settings, image, tiles, map, sheet);
        if (preview.isNull()) {
            printLine(stderr, msgPreviewTooBig, tileCount);
            return statusFailed;
        }
    }
    QByteArray numbersShown = nametable(map, settings.firstTile);
    QByteArray screen = screenOutput >= 0 ? numbersShown + attributes : QByteArray();
    if (settings.rle
        && !packRle(outputs, {{nametableOutput, &numbersShown},
                              {attributesOutput, &attributes},
                              {screenOutput, &screen}}))
        return statusFailed;
    printStatus("%s", msgDone);

    const Writer writer = settings.mode == Raw       ? writeRaw
                        : settings.mode == CSource ? writeCSource
                                                   : writeAsmSource;
    const QByteArray symbol = settings.label.value_or(defaultSymbol(writer));
    const auto encode = [writer, &outputs](int output, const QByteArray &bytes,
                                           const QByteArray &name) {
        if (output >= 0)
            outputs.setEncoder(output, [writer, &bytes, name](QIODevice &out) {
                return writer(bytes, out, name);
            });
    };
    encode(tileOutput, tiles, symbol);
    encode(nametableOutput, numbersShown, symbol + nametableSuffix);
    encode(attributesOutput, attributes, symbol + attributesSuffix);
    encode(screenOutput, screen, symbol + screenSuffix);
    encode(paletteOutput, palette, symbol + paletteSuffix);
    if (sheetOutput >= 0)
        outputs.setEncoder(sheetOutput, [lists = listWriter(writer), &sheet, symbol](QIODevice &out) {
            return lists(sheet.frames, out, symbol);
        });
    if (previewOutput >= 0)
        outputs.setEncoder(previewOutput, [&preview](QIODevice &out) { return writePng(preview, out); });
    return commit(outputs);
}

// Raw CHR back into a picture of four greys, or of the first sub-palette's
// NES colours.
int reverse(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName)
{
    QByteArray chr;
    QString whyUnreadable;
    const bool read = readWholeFile(inputName, chrLimit, &chr, &whyUnreadable);

    OutputSet outputs;
    std::vector<int> numbers;
    if (!openOutputs(inputName, {outputName}, read, &outputs, &numbers))
        return statusCantOpen;
    if (const int status = checkNesPalette(settings, outputs, numbers); status != statusDone)
        return status;

    const QByteArray &name = inputName;
    const qint64 tileCount = chr.size() / bytesPerTile;
    if (!read) {
        printLine(stderr, msgCantReadChr, name.constData(), whyUnreadable.toLocal8Bit().constData());
        return statusFailed;
    }
    if (chr.isEmpty()) {
        printLine(stderr, msgChrEmpty, name.constData());
        return statusFailed;
    }
    if (chr.size() % bytesPerTile != 0) {
        printLine(stderr, msgChrNotTiles, name.constData(), static_cast<long long>(chr.size()));
        return statusFailed;
    }
    if (!fitsPicture(tileCount, settings.columns, settings.sprites8x16)) {
        printLine(stderr, msgChrTooBig, name.constData(), static_cast<long long>(tileCount));
        return statusFailed;
    }
    const QImage picture =
        tilesToPicture(chr, settings.columns, settings.sprites8x16,
                       settings.colors ? firstPaletteColors(*settings.colors, settings.matcher)
                                       : greyPalette());
    printStatus(msgDraw, static_cast<long long>(tileCount), picture.width(),
              picture.height());
    printStatus("%s", msgDone);
    outputs.setEncoder(numbers[0], [&picture](QIODevice &out) { return writePng(picture, out); });
    return commit(outputs);
}

} // namespace

int main(int argc, char *argv[])
{
    OutputSet::guardStandardDescriptors();
    // A file-size limit or a reader that goes away must fail a write, which
    // is then reported, rather than end the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Settings settings;
    if (int status; !parse(argc, argv, &settings, &status))
        return status;
    // Names are the bytes given, passed to the kernel as they are.
    const QByteArray inputName(argv[optind]);
    const QByteArray outputName(argv[optind + 1]);
    return settings.reverse ? reverse(settings, inputName, outputName)
                            : convert(settings, inputName, outputName);
}
