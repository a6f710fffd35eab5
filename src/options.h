#ifndef LUMARC_OPTIONS_H
#define LUMARC_OPTIONS_H

// The command line: one table of every option (its name, value, help and
// the check of its value), the rules between options, and `parse`, which
// turns the words into the Settings of a run.

#include "colorlist.h"
#include "metasprites.h"
#include "metatiles.h"

#include <QByteArray>

#include <optional>
#include <vector>

enum OutputMode { Raw = 0, CSource = 1, AsmSource = 2, Unset = 3 };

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
    bool autoColors = false;           // --colors auto: `colors` holds auto:COLOR's backdrop
    bool fitColors = false;            // --colors fit: as auto, but a picture that breaks the
                                       // limits is fitted, not refused (autoColors is set too)
    int maxTiles = 0;                  // --max-tiles: at most this many distinct tiles; 0: no budget
    std::optional<QByteArray> show, changes; // --show, --changes: when asked for
    const char *firstTileText = nullptr; // --first-tile as given
    int firstTile = 0;
    bool sprites8x16 = false;
    bool reverse = false;
    bool columnsGiven = false;
    int columns = 16; // tiles to a row, as pattern-table viewers show them
    std::optional<QByteArray> screen, tilesFrom; // when asked for
    bool rle = false;
    std::optional<QByteArray> metasprites;            // when asked for
    const char *frame = nullptr, *origin = nullptr; // as given
    SheetLayout layout;
    std::optional<QByteArray> metatiles, map, collision, metatilesFrom; // when asked for
    MetatileOptions level;
    bool mapOrderGiven = false, levelLayoutGiven = false;
    const char *programName = nullptr; // word 0, for the usage text
    int endStatus = 0;                 // when an option ends the run (--help)
};

// What reading an option's value comes to.
enum class Taken {
    Yes,
    Wrong,          // its line printed; the run ends with 255
    WrongWithUsage, // the same, and the usage text follows
    Finished,       // the option was the whole run (--help): endStatus
};

// One option: the long name (null for a letter alone), the value getopt
// returns for it, whether it takes a value, how --help shows it and its
// lines there, and what it does with its value.
struct Option {
    const char *name;
    int id;
    bool takesValue;
    const char *shown;
    std::vector<const char *> help;
    Taken (*take)(Settings &settings, const char *value);
};
const std::vector<Option> &optionTable();

// A rule between options: `option` does not go with `other`, or (`needs`)
// does nothing without one of the options `other` names. optionRules() is
// every rule, in the order they are checked: those that do not go with
// another first.
struct OptionRule {
    bool needs;
    const char *option, *other;
};
std::vector<OptionRule> optionRules();

// The column of --help where an option's text begins.
const int helpColumn = 22;

// The six-line usage text, as it has always been.
void printUsage(const char *programName);

// The names the command line gives the outputs (the outputPicture first),
// read without a word whatever else is wrong with it, for takeStreams().
std::vector<QByteArray> outputWords(int argc, char *argv[]);

// Parses the command line; false, with the status to end with, when the run
// ends here. The letters and the six-line usage text work as they always
// have; the long options change only the runs that use them. The names are
// then argv[optind] and argv[optind + 1].
bool parse(int argc, char *argv[], Settings *settings, int *status);

#endif
