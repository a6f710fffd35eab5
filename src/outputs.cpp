// The outputs of a run: the table that wires each one (option, symbol
// suffix, contents, encoding), opening them all and writing them all.
#include "outputs.h"

#include "chrpicture.h"
#include "console.h"
#include "encodings.h"
#include "messages.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"

#include <cstring>

#include <unistd.h>

namespace {

// How an output's contents are encoded.
enum class Kind {
    Bytes,   // in the run's encoding (-r, -c, -s), under the label and the suffix
    Lists,   // one list per frame, in the run's encoding
    Picture, // a PNG
    Arrays,  // the metatiles: one array or one per field, each with a suffix of its own
};

// One row per Output; symbolSuffix reads a row by the enum's value, so the rows must stay in
// Output's order. `bytes` is read only by Bytes rows and `picture` only by Picture rows, unless
// --reverse is on, which uses the preview for every row.
struct Wiring {
    Output output;
    std::optional<QByteArray> Settings::*option; // null: the outputPicture word
    Kind kind;
    const char *suffix;
    QByteArray Run::*bytes;
    QImage Run::*picture; // a Picture's contents
};

// In Output's order.
const Wiring wiring[] = {
    {Output::Tiles, nullptr, Kind::Bytes, "", &Run::tiles, nullptr},
    {Output::Nametable, &Settings::nametable, Kind::Bytes, "_nametable", &Run::numbersShown, nullptr},
    {Output::Attributes, &Settings::attributes, Kind::Bytes, "_attributes", &Run::attributes, nullptr},
    {Output::Preview, &Settings::preview, Kind::Picture, "", nullptr, &Run::preview},
    {Output::Screen, &Settings::screen, Kind::Bytes, "_screen", &Run::screen, nullptr},
    {Output::Palette, &Settings::palette, Kind::Bytes, "_palette", &Run::palette, nullptr},
    {Output::Metasprites, &Settings::metasprites, Kind::Lists, "", nullptr, nullptr},
    {Output::Metatiles, &Settings::metatiles, Kind::Arrays, "_metatiles", nullptr, nullptr},
    {Output::Map, &Settings::map, Kind::Bytes, "_map", &Run::metatileMap, nullptr},
    {Output::Shown, &Settings::show, Kind::Picture, "", nullptr, &Run::shown},
    {Output::Changes, &Settings::changes, Kind::Picture, "", nullptr, &Run::changes},
};

} // namespace

// Counts only rows whose option was given and that hold one array. The Tiles row has no option, so
// its empty suffix never counts. With --nametable and --map asked for, the result is max(10, 4) =
// 10.
int longestSuffix(const Settings &settings)
{
    int longest = 0;
    for (const Wiring &w : wiring)
        if (w.option && settings.*w.option && w.kind == Kind::Bytes)
            longest = qMax(longest, int(std::strlen(w.suffix)));
    return longest;
}

const char *symbolSuffix(Output output)
{
    // Indexes the table by the enum's value, which holds only while the table follows Output's
    // order.
    return wiring[size_t(output)].suffix;
}

std::vector<QByteArray> outputNames(const Settings &settings, const QByteArray &outputName)
{
    std::vector<QByteArray> names;
    for (const Wiring &w : wiring) {
        // The Tiles row always contributes outputName, first. Other rows contribute only when
        // their option is set, so the vector is not indexed by Output.
        if (!w.option)
            names.push_back(outputName);
        else if (settings.*w.option)
            names.push_back(*(settings.*w.option));
    }
    return names;
}

void takeStreams(const std::vector<QByteArray> &names)
{
    // This set is never opened, so only names are resolved and no file is created or changed. A
    // name that cannot be added gives -1 and is skipped.
    OutputSet set;
    bool onStdout = false, onStderr = false;
    for (const QByteArray &name : names) {
        const int output = set.add(name);
        onStdout = onStdout || (output >= 0 && set.goesWhere(output, STDOUT_FILENO));
        onStderr = onStderr || (output >= 0 && set.goesWhere(output, STDERR_FILENO));
    }
    outputsGoTo(onStdout, onStderr);
}

int Outputs::open(const Settings &settings, const QByteArray &inputName,
                  const QByteArray &outputName)
{
    struct stat input;
    const bool inputExists = stat(inputName.constData(), &input) == 0;
    // Pushes exactly one entry per table row, -1 for an output not asked for, so `numbers` lines
    // up with Output for number().
    for (const Wiring &w : wiring) {
        const std::optional<QByteArray> name = w.option ? settings.*w.option : outputName;
        if (!name) {
            numbers.push_back(-1);
            continue;
        }
        const int output = set.add(*name);
        if (output < 0) {
            printLine(stderr, msgCantOpen, name->constData());
            return statusCantOpen;
        }
        // The input is compared only when it exists. An output that does not exist yet cannot be
        // the input.
        if (inputExists && set.isFile(output, input)) {
            printLine(stderr, msgSameFile, name->constData());
            return statusCantOpen;
        }
        // Compares each output only with the earlier ones, so a clash reports the later name
        // together with the earlier one.
        for (int other : numbers) {
            if (other >= 0 && set.isSameFile(other, output)) {
                printLine(stderr, msgSameOutput, name->constData(), set.name(other).constData());
                return statusCantOpen;
            }
        }
        numbers.push_back(output);
    }
    // Opening happens only after every check has passed, so a refused name returns before any new
    // file exists.
    if (const int failed = set.open(); failed >= 0) {
        printLine(stderr, msgCantOpen, set.name(failed).constData());
        return statusCantOpen;
    }
    // The --nes-palette file was read with the command line, before the
    // outputs were found: none of them may be it, or the run would
    // overwrite the colours it was given.
    struct stat file;
    // isFile matches only by device and inode, so only an existing --nes-palette file can clash. A
    // missing one skips the check.
    if (settings.nesPalette && stat(settings.nesPalette->constData(), &file) == 0) {
        for (const Wiring &w : wiring) {
            if (isFile(w.output, file)) {
                printLine(stderr, msgNesPaletteIsOutput, settings.nesPalette->constData(),
                          name(w.output).constData());
                return statusCantOpen;
            }
        }
    }
    return statusDone;
}

std::optional<Output> Outputs::whichIs(const QByteArray &name) const
{
    struct stat file;
    const bool exists = stat(name.constData(), &file) == 0;
    // A name that exists is matched by device and inode. A name that does not exist yet is looked
    // up by its folder and last component, so a name that an output will create is recognised.
    const int found = exists ? -1 : set.find(name);
    for (Output output : everyOutput)
        if (asked(output) && (exists ? set.isFile(number(output), file) : number(output) == found))
            return output;
    return std::nullopt;
}

int Outputs::commit(const Run &run)
{
    const Settings &settings = run.settings;
    const Writer writer = settings.mode == Raw       ? writeRaw
                        : settings.mode == CSource ? writeCSource
                                                   : writeAsmSource;
    // Each output's symbol is the label plus its suffix. For example, label "bg" gives
    // "bg_nametable" for the nametable.
    const QByteArray symbol = settings.label.value_or(defaultSymbol(writer));
    for (const Wiring &w : wiring) {
        if (!asked(w.output))
            continue;
        const int output = number(w.output);
        // --reverse writes its picture where the tiles would go.
        if (w.kind == Kind::Picture || settings.reverse) {
            const QImage &picture = settings.reverse ? run.preview : run.*w.picture;
            // The encoders keep references into `run`. They are safe to run only because
            // set.commit below runs them before this function returns.
            set.setEncoder(output, [&picture](QIODevice &out) { return writePng(picture, out); });
        } else if (w.kind == Kind::Lists) {
            set.setEncoder(output, [lists = listWriter(writer), &run, symbol](QIODevice &out) {
                return lists(run.sheet.frames, out, symbol);
            });
        } else if (w.kind == Kind::Arrays) {
            // The arrays are built here, before anything is written, and are moved into the
            // encoder.
            std::vector<NamedBytes> arrays =
                metatileArrays(run.metatiles, settings.level.layout, symbol + w.suffix);
            set.setEncoder(output, [writer, arrays = std::move(arrays)](QIODevice &out) {
                return writeArrays(writer, arrays, out);
            });
        } else {
            set.setEncoder(output, [writer, &bytes = run.*w.bytes,
                                    name = symbol + w.suffix](QIODevice &out) {
                return writer(bytes, out, name);
            });
        }
    }
    int failed = -1;
    // On failure set.commit has already discarded every output, and `failed` is the set's number
    // for the output that failed, which names it in the message.
    if (!set.commit(&failed)) {
        printLine(stderr, msgCantWrite, set.name(failed).constData(),
                  set.errorString().toLocal8Bit().constData());
        return statusFailed;
    }
    return finish();
}
