// The command line: the option table, the checks of each value, the rules
// between options, the usage and help texts, and `parse`.
#include "options.h"

#include "console.h"
#include "encodings.h"
#include "messages.h"
#include "outputs.h"
#include "colorlist.h"
#include "picture.h"
#include "status.h"

#include <QList>

#include <cstring>
#include <utility>

#include <getopt.h>

namespace {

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

// --help: these lines, each option's, then the closing ones.
const char *const helpOpening[] = {
    "Usage: %s -r|-c|-s [option...] inputPicture outputPicture",
    "       %s --reverse [--order=8x16] [--columns=N] [--colors=LIST] inputCHR outputPNG",
    "Convert a picture (indexed, or any format with --colors) into NES CHR tiles,",
    "or CHR back into a picture.",
    "",
};
const char *const helpClosing[] = {
    "",
    "Exit status: 0 written; 1 picture refused or an output not written;",
    "254 an output cannot be opened; 255 usage.",
};

const int maxColumns = 256;

const char *programNameOr(const char *programName)
{
    // Linux passes an empty name when a program is started with no words.
    return programName && *programName ? programName : fallbackProgramName;
}

// In one write: a reader that leaves after the first line (`| head -1`)
// finds the whole text in the pipe already.
void printHelp(const char *programName)
{
    const QByteArray name = programNameOr(programName);
    QByteArray text;
    for (const char *line : helpOpening)
        text += QByteArray(line).replace("%s", name) + '\n';
    for (const Option &option : optionTable()) {
        QByteArray shown = QByteArray("  ") + option.shown;
        // Two blanks at least between an option and its text.
        shown = shown.leftJustified(qMax(helpColumn, int(shown.size()) + 2), ' ');
        for (const char *line : option.help) {
            text += shown + line + '\n';
            shown = QByteArray(helpColumn, ' ');
        }
    }
    for (const char *line : helpClosing)
        text += QByteArray(line) + '\n';
    text.chop(1);
    printLine(stdout, "%s", text.constData());
}

// A whole decimal number from `lowest` to `highest`, nothing around it.
bool toNumber(const char *text, int lowest, int highest, int *value)
{
    // Converts `text` to a QByteArray so that a null pointer reads as empty and is refused like an
    // empty value. The value must be bare decimal digits: signs, blanks and "+5" fail, while
    // leading zeros pass ("007" reads as 7). `toInt` clears `fits` when the digits overflow an
    // int, and the range check is inclusive, so "256" fails for 0 to 255 but "255" passes.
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

// A whole number from -65535 to 65535.
bool toOffset(const QByteArray &text, int *value)
{
    // A leading '-' is stripped before toNumber and put back on the result: "-12" gives -12 and
    // "-0" gives 0. A lone "-" leaves an empty string, and "--5" leaves "-5" with a non-digit, so
    // both fail.
    const bool negative = text.startsWith('-');
    if (!toNumber(text.constData() + (negative ? 1 : 0), 0, 65535, value))
        return false;
    *value = negative ? -*value : *value;
    return true;
}

// Explains what is wrong with a --colors list; false when anything is.
bool listProblem(const char *list, const ListProblem &problem)
{
    // The result is inverted against the name: true only for ListFault::None. Every other fault
    // prints its one message, quoting the whole list as given, and falls through to false.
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
    case ListFault::NotOneColor: printLine(stderr, msgColorsAuto, list); break;
    case ListFault::NotOneFitColor: printLine(stderr, msgColorsFit, list); break;
    }
    return false;
}

// The checks of the values, one beside each option's row.

Taken takeFirstTile(Settings &s, const char *value)
{
    // The text is kept before the check: the rule that --first-tile needs another option tests
    // `firstTileText`, and readLayout quotes it as typed when 8x16 pairs need an even number.
    s.firstTileText = value;
    if (toNumber(value, 0, 255, &s.firstTile))
        return Taken::Yes;
    printLine(stderr, msgBadFirstTile, value);
    return Taken::WrongWithUsage;
}

// The range starts at 1 because 0 is Settings' "no budget" default. A value that is not accepted
// ends the run without the usage text.
Taken takeMaxTiles(Settings &s, const char *value)
{
    if (toNumber(value, 1, 256, &s.maxTiles))
        return Taken::Yes;
    printLine(stderr, msgBadMaxTiles, value);
    return Taken::Wrong;
}

// The budget against the other options: it ends at tile number 255, and
// 8x16 sprites keep whole pairs.
bool checkMaxTiles(const Settings &s)
{
    // The budget plus the first tile may reach 256 but not pass it. For example, --first-tile=196
    // with --max-tiles=60 ends at tile 255 and passes, while --first-tile=200 with the same budget
    // reaches 260 and is refused. When no budget is given, maxTiles is 0 and both tests pass.
    if (s.maxTiles + s.firstTile > 256) {
        printLine(stderr, msgMaxTilesPastLast, s.maxTiles, s.firstTile);
        return false;
    }
    if (s.sprites8x16 && s.maxTiles % 2 != 0) {
        printLine(stderr, msgOddMaxTiles, s.maxTiles);
        return false;
    }
    return true;
}

// Only "rows" and "8x16" are accepted. "rows" clears `sprites8x16`, so when --order is given more
// than once the last one wins.
Taken takeOrder(Settings &s, const char *value)
{
    if (std::strcmp(value, "rows") != 0 && std::strcmp(value, "8x16") != 0) {
        printLine(stderr, msgBadOrder, value);
        return Taken::WrongWithUsage;
    }
    s.sprites8x16 = std::strcmp(value, "8x16") == 0;
    return Taken::Yes;
}

// `columnsGiven` is set even for a value that is not accepted, but such a value ends parse anyway.
// The flag lets the rule "--columns needs --preview or --reverse" see the option even at the
// default 16.
Taken takeColumns(Settings &s, const char *value)
{
    s.columnsGiven = true;
    if (toNumber(value, 1, maxColumns, &s.columns))
        return Taken::Yes;
    printLine(stderr, msgBadColumns, value);
    return Taken::WrongWithUsage;
}

// Only the form of the list is checked here. Any #rrggbb entry is matched later in parse, once
// --nes-palette may have replaced the colour table.
Taken takeColors(Settings &s, const char *value)
{
    s.colorList = value;
    const ListProblem problem = parseColorsValue(value, &s.listedColors, &s.autoColors, &s.fitColors);
    return listProblem(value, problem) ? Taken::Yes : Taken::Wrong;
}

// As with --columns, the "given" flag feeds the rule that --map-order needs --metatiles.
Taken takeMapOrder(Settings &s, const char *value)
{
    s.mapOrderGiven = true;
    if (std::strcmp(value, "rows") != 0 && std::strcmp(value, "columns") != 0) {
        printLine(stderr, msgBadMapOrder, value);
        return Taken::Wrong;
    }
    s.level.order = std::strcmp(value, "rows") == 0 ? MapOrder::Rows : MapOrder::Columns;
    return Taken::Yes;
}

Taken takeMetatileLayout(Settings &s, const char *value)
{
    s.levelLayoutGiven = true;
    if (std::strcmp(value, "records") != 0 && std::strcmp(value, "arrays") != 0) {
        printLine(stderr, msgBadMetatileLayout, value);
        return Taken::Wrong;
    }
    s.level.layout = std::strcmp(value, "records") == 0 ? RecordLayout::Records : RecordLayout::Arrays;
    return Taken::Yes;
}

// Returning Finished makes parse copy `endStatus` into its status and stop at once, so options
// after --help are never read.
Taken takeHelp(Settings &s, const char *)
{
    printHelp(s.programName);
    s.endStatus = finish(true);
    return Taken::Finished;
}

Taken takeVersion(Settings &s, const char *)
{
    printLine(stdout, "%s", msgVersion);
    s.endStatus = finish(true);
    return Taken::Finished;
}

// An option that names a file, or a switch.
template <std::optional<QByteArray> Settings::*file>
Taken takeFile(Settings &s, const char *value)
{
    // The value is copied into a QByteArray, so the stored name does not depend on argv.
    s.*file = QByteArray(value);
    return Taken::Yes;
}
template <bool Settings::*flag>
Taken takeFlag(Settings &s, const char *)
{
    // Switches can only be turned on; repeating one changes nothing.
    s.*flag = true;
    return Taken::Yes;
}
template <OutputMode mode>
Taken takeMode(Settings &s, const char *)
{
    // Each of -r, -c and -s overwrites the mode, so the last letter given decides it.
    s.mode = mode;
    return Taken::Yes;
}
template <const char *Settings::*text>
Taken takeText(Settings &s, const char *value)
{
    // Unlike takeFile, this keeps argv's own pointer rather than a copy; readLayout parses it
    // later.
    s.*text = value;
    return Taken::Yes;
}

// Long options' values come after the letters', so that none is mistaken
// for a letter.
enum LongOption {
    // The ids start at 256, above every character getopt_long can return for a letter. A new long
    // option needs an id here and a row in optionTable carrying that id, or rowOf never finds it.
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
    optMetatiles,
    optMap,
    optMapOrder,
    optMetatileLayout,
    optCollision,
    optMetatilesFrom,
    optShow,
    optChanges,
    optMaxTiles,
};

// The sheet's frames as --frame, --origin and --first-tile give them, and a
// label that leaves room for the frames' names; false, with the line
// printed, when one is wrong.
bool readLayout(Settings *settings, int suffix)
{
    SheetLayout &layout = settings->layout;
    // The pairs flag and the first tile are copied from the already parsed options, so --order and
    // --first-tile must have been read before this runs, which parse guarantees.
    layout.pairs = settings->sprites8x16;
    layout.firstTile = settings->firstTile;
    // --frame splits on 'x' into exactly two numbers. The width must be a multiple of 8, and the
    // height a multiple of 8, or of 16 with 8x16 pairs. For example, "16x24" passes in row order
    // but fails with --order=8x16 because 24 % 16 is 8. "16x24x8" fails because it has three
    // parts.
    const QList<QByteArray> size = QByteArray(settings->frame).split('x');
    const int unitHeight = layout.pairs ? 16 : 8;
    if (size.size() != 2 || !toNumber(size[0].constData(), 8, 65535, &layout.frameWidth)
        || !toNumber(size[1].constData(), unitHeight, 65535, &layout.frameHeight)
        || layout.frameWidth % 8 != 0 || layout.frameHeight % unitHeight != 0) {
        printLine(stderr, msgBadFrame, settings->frame);
        return false;
    }
    // Without --origin the default "0,0" is used, which always passes, so the error line quoting
    // `settings->origin` only ever prints a value that was given.
    const QList<QByteArray> origin =
        settings->origin ? QByteArray(settings->origin).split(',') : QList<QByteArray>{"0", "0"};
    if (origin.size() != 2 || !toOffset(origin[0], &layout.originX)
        || !toOffset(origin[1], &layout.originY)) {
        printLine(stderr, msgBadOrigin, settings->origin);
        return false;
    }
    // With 8x16 pairs every frame starts on an even tile, so an odd first tile such as 3 is
    // refused.
    if (layout.pairs && layout.firstTile % 2 != 0) {
        printLine(stderr, msgOddFirstTile, settings->firstTileText);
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
    // This is set only after checkRules has run in parse, so the implied --unique does not trigger
    // the "--unique with --reverse" clash.
    settings->unique = true;
    return true;
}

// A label that leaves room for the metatile arrays' names, which may be
// longer than any other output's (raw output has no names); false, with the
// line printed, when it does not. A label of the wrong form is left to the
// check of every label, which names its form.
bool checkMetatileLabel(const Settings &settings, int suffix)
{
    // Nothing is checked when there are no metatiles, no label or raw output, because raw output
    // has no symbols.
    if (!settings.metatiles || !settings.label || settings.mode == Raw)
        return true;
    // The length is the metatile symbol suffix plus what metatileSuffixLength derives from
    // `settings.level`. parse fills `level.collision` and `level.firstTile` just before this call,
    // so the length reflects the final options.
    const int names =
        int(std::strlen(symbolSuffix(Output::Metatiles))) + metatileSuffixLength(settings.level);
    // There are three ways to pass. Names no longer than `suffix` are left to parse's general
    // label check. A label of the wrong form is left to that check too, so it gets the message
    // about form. Otherwise the label passes when it fits with `names` characters added.
    if (names <= suffix || !hasSymbolForm(*settings.label) || isSymbol(*settings.label, names))
        return true;
    printLine(stderr, msgMetatileLabel, settings.label->constData(), symbolLimit - names, names);
    return false;
}

// A rule of optionRules() and whether the settings break it.
struct RuleRow {
    // True when the current settings break `rule`. optionRules ignores this field and keeps only
    // the rule.
    bool broken;
    OptionRule rule;
};

// Options that make no sense together, and options that do nothing without
// another.
std::vector<RuleRow> ruleRows(const Settings &s)
{
    // Each clash is true only when both options are present. The optional fields are tested either
    // with has_value() or by conversion to bool; the two mean the same.
    const struct {
        bool given;
        const char *option, *with;
    } clashes[] = {
        {s.sprites8x16 && s.nametable.has_value(), "--nametable", "--order 8x16"},
        {s.sprites8x16 && s.attributes.has_value(), "--attributes", "--order 8x16"},
        {s.sprites8x16 && s.screen.has_value(), "--screen", "--order 8x16"},
        {s.reverse && s.mode == CSource, "-c", "--reverse"},
        {s.reverse && s.mode == AsmSource, "-s", "--reverse"},
        {s.reverse && s.unique, "--unique", "--reverse"},
        {s.reverse && s.nametable.has_value(), "--nametable", "--reverse"},
        {s.reverse && s.attributes.has_value(), "--attributes", "--reverse"},
        {s.reverse && s.preview.has_value(), "--preview", "--reverse"},
        {s.reverse && s.label.has_value(), "--label", "--reverse"},
        {s.reverse && s.screen.has_value(), "--screen", "--reverse"},
        {s.reverse && s.rle, "--rle", "--reverse"},
        {s.reverse && s.tilesFrom.has_value(), "--tiles-from", "--reverse"},
        {s.reverse && s.palette.has_value(), "--palette", "--reverse"},
        {s.metasprites && s.nametable, "--nametable", "--metasprites"},
        {s.metasprites && s.attributes, "--attributes", "--metasprites"},
        {s.metasprites && s.screen, "--screen", "--metasprites"},
        {s.metasprites && s.reverse, "--metasprites", "--reverse"},
        {s.metatiles && s.metasprites, "--metatiles", "--metasprites"},
        {s.metatiles && s.reverse, "--metatiles", "--reverse"},
        {s.metatiles && s.sprites8x16, "--metatiles", "--order 8x16"},
        {s.reverse && s.fitColors, "--colors fit", "--reverse"},
        {s.reverse && s.autoColors, "--colors auto", "--reverse"},
        {s.reverse && s.show, "--show", "--reverse"},
        {s.reverse && s.changes, "--changes", "--reverse"},
    };
    // Each need is true when its option is present and none of its partners are. `maxTiles` counts
    // as given when it is nonzero, and `colorList` when it is not null.
    const struct {
        bool missing;
        const char *option, *needs;
    } needs[] = {
        {s.firstTileText && !s.nametable && !s.screen && !s.metasprites && !s.metatiles,
         "--first-tile", "--nametable, --screen, --metasprites or --metatiles"},
        {s.columnsGiven && !s.preview && !s.reverse, "--columns", "--preview or --reverse"},
        {s.tilesFrom && !s.unique && !s.metasprites && !s.metatiles, "--tiles-from",
         "--unique, --metasprites or --metatiles"},
        {s.maxTiles && !s.unique && !s.metasprites && !s.metatiles, "--max-tiles",
         "--unique, --metasprites or --metatiles"},
        {s.rle && !s.nametable && !s.attributes && !s.screen && !s.map, "--rle",
         "--nametable, --attributes, --screen or --map"},
        {s.nesPalette && !s.palette && !s.colorList, "--nes-palette", "--palette or --colors"},
        {s.metasprites && !s.frame, "--metasprites", "--frame"},
        {s.frame && !s.metasprites, "--frame", "--metasprites"},
        {s.origin && !s.metasprites, "--origin", "--metasprites"},
        {s.map && !s.metatiles, "--map", "--metatiles"},
        {s.mapOrderGiven && !s.metatiles, "--map-order", "--metatiles"},
        {s.levelLayoutGiven && !s.metatiles, "--metatile-layout", "--metatiles"},
        {s.collision && !s.metatiles, "--collision", "--metatiles"},
        {s.metatilesFrom && !s.metatiles, "--metatiles-from", "--metatiles"},
        {s.metatilesFrom && !s.tilesFrom, "--metatiles-from", "--tiles-from"},
        // Only NES colours can be shown as the NES shows them.
        {s.show && !s.colorList, "--show", "--colors (a list, auto or fit)"},
        {s.changes && !s.colorList, "--changes", "--colors (a list, auto or fit)"},
    };
    // Clashes go first, with `needs` false, then the needs, with `needs` true. checkRules stops at
    // the first broken row, so a clash is reported before any missing partner. In the same way,
    // --metatiles-from without --metatiles is reported before --metatiles-from without
    // --tiles-from.
    std::vector<RuleRow> rows;
    for (const auto &clash : clashes)
        rows.push_back({clash.given, {false, clash.option, clash.with}});
    for (const auto &need : needs)
        rows.push_back({need.missing, {true, need.option, need.needs}});
    return rows;
}

// One line, before any file is opened, for the first rule broken.
bool checkRules(const Settings &s)
{
    // Only the first broken rule is printed, with no usage text. Checking stops before any file is
    // touched.
    for (const RuleRow &row : ruleRows(s)) {
        if (row.broken) {
            printLine(stderr, row.rule.needs ? msgNeeds : msgNotWith, row.rule.option,
                      row.rule.other);
            return false;
        }
    }
    return true;
}

// getopt_long's array, made from the table.
std::vector<option> getoptTable()
{
    // Letter-only rows have no name and are skipped, because getopt_long learns the letters from
    // optionString. The flag pointer is null, so getopt_long returns the row's id.
    std::vector<option> longOptions;
    for (const Option &row : optionTable())
        if (row.name)
            longOptions.push_back({row.name, row.takesValue ? required_argument : no_argument, nullptr, row.id});
    // The all-zero entry ends the array, as getopt_long requires.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    return longOptions;
}

// The row of what getopt_long returned; null for -h, -?, an unknown letter
// or long option, a missing value.
const Option *rowOf(int id)
{
    // The -h row has no take, so it yields null, as does any id no row carries, including the '?'
    // that getopt_long returns for an unknown option or a missing value.
    for (const Option &row : optionTable())
        if (row.id == id && row.take)
            return &row;
    return nullptr;
}

} // namespace

// A default Settings breaks no rule, so the rows serve only for their text, in the same order
// checkRules uses.
std::vector<OptionRule> optionRules()
{
    std::vector<OptionRule> rules;
    for (const RuleRow &row : ruleRows(Settings()))
        rules.push_back(row.rule);
    return rules;
}

// The function-local static is built on the first call and lives for the rest of the program, so
// the returned reference stays valid. The row order is the --help order. Letter rows use the
// character itself as their id.
const std::vector<Option> &optionTable()
{
    using S = Settings;
    static const std::vector<Option> table = {
        {nullptr, 'r', false, "-r", {"raw CHR bytes, 16 per 8x8 tile"}, takeMode<Raw>},
        {nullptr, 'c', false, "-c", {"C source: unsigned char picData[]"}, takeMode<CSource>},
        {nullptr, 's', false, "-s", {"6502 assembler source (ca65, p65): picdata: .byte ..."},
         takeMode<AsmSource>},
        {nullptr, 'h', false, "-h, -?", {"the short usage text"}, nullptr},
        {"label", optLabel, true, "    --label=NAME",
         {"the symbol in C and assembler output (default picData,",
          "picdata): letters, digits and _, at most 64"},
         takeFile<&S::label>},
        {"unique", optUnique, false, "    --unique",
         {"each distinct tile once, in order of first appearance"}, takeFlag<&S::unique>},
        {"nametable", optNametable, true, "    --nametable=FILE",
         {"also write the tile number of every tile position,",
          "row by row, in the same encoding (NAME_nametable)"},
         takeFile<&S::nametable>},
        {"first-tile", optFirstTile, true, "    --first-tile=N",
         {"add N (0-255) to every nametable entry (with",
          "--metasprites: to every tile byte; with --metatiles:", "to their tile numbers too)"},
         takeFirstTile},
        {"attributes", optAttributes, true, "    --attributes=FILE",
         {"also write the NES attribute table (NAME_attributes);",
          "bits 2-3 of a palette index pick the sub-palette, and", "each 16x16 area must use one"},
         takeFile<&S::attributes>},
        {"screen", optScreen, true, "    --screen=FILE",
         {"also write the nametable and the attribute table in one",
          "file, as the PPU has them at $2000 (NAME_screen)"},
         takeFile<&S::screen>},
        {"rle", optRle, false, "    --rle",
         {"pack the nametable, attribute, screen and map outputs in",
          "neslib's RLE format, as vram_unrle reads it"},
         takeFlag<&S::rle>},
        {"tiles-from", optTilesFrom, true, "    --tiles-from=FILE",
         {"with --unique, --metasprites or --metatiles: begin",
          "with the tiles of FILE (raw CHR) in their order and", "numbers; FILE may be the -r tile output"},
         takeFile<&S::tilesFrom>},
        {"max-tiles", optMaxTiles, true, "    --max-tiles=N",
         {"with --unique, --metasprites or --metatiles: keep at",
          "most N (1-256) distinct tiles, the others drawn as the",
          "kept ones that change the picture least"},
         takeMaxTiles},
        {"order", optOrder, true, "    --order=8x16",
         {"8x16 sprite order: tile rows in pairs, each column top",
          "then bottom (--order=rows: the plain order)"},
         takeOrder},
        {"preview", optPreview, true, "    --preview=FILE",
         {"also write a PNG of the tiles as written, 16 to a row"}, takeFile<&S::preview>},
        {"reverse", optReverse, false, "    --reverse", {"read raw CHR and write it as a PNG of four greys"},
         takeFlag<&S::reverse>},
        {"columns", optColumns, true, "    --columns=N",
         {"tiles (or 8x16 pairs) to a row of --reverse and", "--preview, 1 to 256 (default 16)"},
         takeColumns},
        {"palette", optPalette, true, "    --palette=FILE",
         {"also write the NES palette (NAME_palette): the NES color",
          "numbers of the picture's sub-palettes, 4 bytes each"},
         takeFile<&S::palette>},
        {"nes-palette", optNesPalette, true, "    --nes-palette=FILE",
         {"the RGB of the 64 NES colors: an emulator's .pal", "file (default: NES Screen Tool's table)"},
         takeFile<&S::nesPalette>},
        {"colors", optColors, true, "    --colors=LIST",
         {"read the picture, of any format, by its colors, into the",
          "NES sub-palettes listed, e.g. 0f,16,27,30/0f,1a,2a;",
          "auto finds the fewest (auto:COLOR: with that backdrop);",
          "fit (fit:COLOR) as auto, but fits a picture that breaks",
          "the limits into the nearest one the NES shows;",
          "with --reverse, draw in the first one's colors"},
         takeColors},
        {"metasprites", optMetasprites, true, "    --metasprites=FILE",
         {"also write each frame of a sheet as the sprites that",
          "draw it (neslib's oam_meta_spr lists, NAME_metasprite_N",
          "and NAME_metasprites); the tiles are the distinct sprite", "tiles, mirrored ones drawn flipped"},
         takeFile<&S::metasprites>},
        {"frame", optFrame, true, "    --frame=WxH", {"the frames' size in Pixel, multiples of 8, e.g. 16x24"},
         takeText<&S::frame>},
        {"origin", optOrigin, true, "    --origin=X,Y",
         {"the point in each frame the offsets count from", "(default 0,0, the top-left corner)"},
         takeText<&S::origin>},
        {"metatiles", optMetatiles, true, "    --metatiles=FILE",
         {"also write each distinct 16x16 block as a metatile:",
          "its 4 tile numbers, sub-palette (and collision byte);", "implies --unique (NAME_metatiles)"},
         takeFile<&S::metatiles>},
        {"map", optMap, true, "    --map=FILE",
         {"with --metatiles: also write the metatile number of", "every 16x16 block (NAME_map)"},
         takeFile<&S::map>},
        {"map-order", optMapOrder, true, "    --map-order=rows|columns",
         {"the map row by row (default) or column by", "column, as horizontal scrollers read it"},
         takeMapOrder},
        {"metatile-layout", optMetatileLayout, true, "    --metatile-layout=records|arrays",
         {"each metatile's bytes together",
          "(default), or one array per field (NAME_metatiles_tl,",
          "_tr, _bl, _br, _palette, _collision)"},
         takeMetatileLayout},
        {"collision", optCollision, true, "    --collision=PICTURE",
         {"an indexed picture of the same size: each 16x16",
          "area's one index is its metatile's collision byte"},
         takeFile<&S::collision>},
        {"metatiles-from", optMetatilesFrom, true, "    --metatiles-from=FILE",
         {"with --tiles-from: begin with the metatiles of",
          "FILE (raw) in their numbers; FILE may be the -r", "metatile output"},
         takeFile<&S::metatilesFrom>},
        {"show", optShow, true, "    --show=FILE",
         {"with --colors: also write a PNG of the picture as the",
          "NES shows it, drawn from the bytes written; a sprite's",
          "color 0 see-through"},
         takeFile<&S::show>},
        {"changes", optChanges, true, "    --changes=FILE",
         {"with --colors: also write a PNG of where the NES shows",
          "another color than the picture's own: faint grey where",
          "not, red where it does, the stronger the farther off"},
         takeFile<&S::changes>},
        {"help", optHelp, false, "    --help", {"this text"}, takeHelp},
        {"version", optVersion, false, "    --version", {"the name and version of the program"},
         takeVersion},
    };
    return table;
}

void printUsage(const char *programName)
{
    // Each line is the printf format, with the program name as its argument; lines without %s
    // ignore it.
    for (const char *line : usageLines)
        printLine(stdout, line, programNameOr(programName));
}

std::vector<QByteArray> outputWords(int argc, char *argv[])
{
    // getopt_long reorders the words it reads: a copy, so that parse()
    // finds them as they were given.
    std::vector<char *> words(argv, argv + argc);
    // A null entry ends the copy, as argv[argc] ends argv.
    words.push_back(nullptr);
    const std::vector<option> longOptions = getoptTable();
    // A throwaway Settings that collects only the names the options give.
    Settings named;
    // Nothing is printed yet: a value's check that fails says so in parse().
    outputsGoTo(true, true);
    // Setting opterr to 0 stops getopt_long printing its own complaints during this pass. The old
    // value is restored before parse runs.
    const int reportErrors = std::exchange(opterr, 0);
    optind = 0; // glibc's way to begin afresh
    for (int id; (id = getopt_long(argc, words.data(), optionString, longOptions.data(), nullptr))
                 != -1;)
        // Options without a value name no file (and --help would print).
        if (const Option *row = rowOf(id); row && row->takesValue)
            row->take(named, optarg);
    // After permutation the words that are not options sit from words[optind] onward, so the
    // output is the second of them. For example, "lumarc in.png -r out.chr" becomes "lumarc -r
    // in.png out.chr" with optind 2, and the output is "out.chr". With fewer than two such words
    // the name is empty.
    const QByteArray outputName =
        argc - optind >= 2 ? QByteArray(words[size_t(optind) + 1]) : QByteArray();
    opterr = reportErrors;
    // getopt_long keeps its position across calls, so optind is reset again; otherwise parse's own
    // loop would start where this pass ended.
    optind = 0;
    outputsGoTo(false, false);
    return outputNames(named, outputName);
}

bool parse(int argc, char *argv[], Settings *settings, int *status)
{
    *status = statusUsage;
    // When argc is 0 the name is null, and the usage and help texts fall back to
    // fallbackProgramName.
    settings->programName = argc > 0 ? argv[0] : nullptr;
    const char *programName = settings->programName;
    // Too few words for option, input and output: the parser is not asked,
    // unless a long option (--help, --version) may stand alone.
    bool longWord = false;
    // Any word starting with "--" counts, including a bare "--".
    for (int i = 1; i < argc; ++i)
        longWord = longWord || std::strncmp(argv[i], "--", 2) == 0;
    // With three words or fewer and no long option, there is no room for a mode letter plus two
    // names. For example, "lumarc -r in.png" gets the usage text, while "lumarc --help" reaches
    // getopt_long.
    if (argc <= 3 && !longWord) {
        printUsage(programName);
        return false;
    }
    const std::vector<option> longOptions = getoptTable();
    // getopt_long prints its own complaints ("unrecognized option").
    const LibraryLines complaints;
    // This pass permutes the real argv, which is why the names are found afterwards at
    // argv[optind] and argv[optind + 1].
    for (int id; (id = getopt_long(argc, argv, optionString, longOptions.data(), nullptr)) != -1;) {
        const Option *row = rowOf(id);
        // A word with no row, such as -h, -?, an unknown option or a missing value, is treated
        // like a value that was not accepted: the usage text is printed and the status stays
        // usage.
        const Taken taken = row ? row->take(*settings, optarg) : Taken::WrongWithUsage;
        // Finished carries --help's or --version's status out. parse still returns false, because
        // only Yes lets reading continue.
        if (taken == Taken::Finished)
            *status = settings->endStatus;
        if (taken == Taken::WrongWithUsage)
            printUsage(programName);
        if (taken != Taken::Yes)
            return false;
    }
    // The names are the first two words after the options, wherever the
    // options ended (-r -c, --); further words are ignored. --reverse needs
    // no letter: it writes a picture.
    if ((settings->mode == Unset && !settings->reverse) || argc - optind < 2) {
        printUsage(programName);
        return false;
    }
    // The label, with the longest suffix it will get.
    const int suffix = longestSuffix(*settings);
    settings->level.collision = settings->collision.has_value();
    settings->level.firstTile = settings->firstTile;
    // The metatile check runs first, so a label of the right form that is too long only for the
    // metatile names gets that specific message. Everything else falls to the general check below,
    // which adds the usage text.
    if (!checkMetatileLabel(*settings, suffix))
        return false;
    if (settings->label && !isSymbol(*settings->label, suffix)) {
        printLine(stderr, msgBadLabel, settings->label->constData());
        printUsage(programName);
        return false;
    }
    // The budget check comes after the rules, so a --max-tiles that needs a missing partner is
    // reported as such, not as a budget problem.
    if (!checkRules(*settings) || !checkMaxTiles(*settings))
        return false;
    // Layout is read only after checkRules, which has already required --frame whenever
    // --metasprites is given.
    if (settings->metasprites && !readLayout(settings, suffix))
        return false;
    // --metatiles implies --unique. It is set after checkRules, just as readLayout sets `unique`
    // for metasprites.
    settings->unique = settings->unique || settings->metatiles.has_value();
    if (settings->nesPalette) {
        qint64 size = -1;
        QString why;
        const char *name = settings->nesPalette->constData();
        // loadNesTable distinguishes its failures through `size`. A negative size means the file
        // could not be read, and `why` gives the reason. Otherwise the file was read but its size
        // is wrong, and that size is printed.
        if (!loadNesTable(*settings->nesPalette, &settings->nesColors, &size, &why)) {
            if (size < 0)
                printLine(stderr, msgCantReadNesPalette, name, why.toLocal8Bit().constData());
            else
                printLine(stderr, msgNesPaletteSize, name, static_cast<long long>(size));
            *status = statusFailed; // a file, not the command line, is wrong
            return false;
        }
        // The matcher is rebuilt from the loaded colours, so that --colors entries are matched
        // against this table and not the default one.
        settings->matcher = ColorMatcher(settings->nesColors);
    }
    // Each #rrggbb is matched only now, in the table the run uses.
    if (settings->colorList) {
        // An empty SubPalettes is placed in `colors` first; resolveColorList writes the resolved
        // NES numbers into it.
        settings->colors.emplace();
        const ListProblem problem =
            resolveColorList(settings->listedColors, settings->matcher, &*settings->colors);
        settings->matcher.tellFarColors();
        // A fault found while resolving, such as a colour repeated or a second backdrop, ends the
        // run with the usage status that was set at the start.
        if (!listProblem(settings->colorList, problem))
            return false;
    }
    return true;
}
