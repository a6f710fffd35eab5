#ifndef LUMARC_OUTPUTS_H
#define LUMARC_OUTPUTS_H

// The outputs of a run, wired in one table: which option names each, the
// suffix its symbol gets, and what it holds. Every output is found and
// opened before anything is converted, checked against the input, the other
// outputs and the files the run reads; commit() then writes them all.

#include "outputfile.h"

#include <QByteArray>

#include <optional>
#include <vector>

#include <sys/stat.h>

struct Settings;
struct Run;

// In the order they are found and checked: a clash names the earlier one.
enum class Output {
    Tiles,
    Nametable,
    Attributes,
    Preview,
    Screen,
    Palette,
    Metasprites,
    Metatiles,
    Map,
    Shown,
    Changes
};
const Output everyOutput[] = {Output::Tiles,     Output::Nametable, Output::Attributes,
                              Output::Preview,   Output::Screen,    Output::Palette,
                              Output::Metasprites, Output::Metatiles, Output::Map,
                              Output::Shown,     Output::Changes};

// The longest suffix the label gets from the outputs asked for that hold
// one array each (the metatiles' arrays add names of their own).
int longestSuffix(const Settings &settings);
// The suffix an output's symbol gets after the label.
const char *symbolSuffix(Output output);

// The names of the outputs the settings ask for, the outputPicture first.
std::vector<QByteArray> outputNames(const Settings &settings, const QByteArray &outputName);
// Tells the console which standard streams the outputs named go to (by
// /dev/stdout, /dev/fd/N, or as the file a stream writes to), from their
// names alone: called before the first line is printed, so that no line
// lands among an output's bytes.
void takeStreams(const std::vector<QByteArray> &names);

class Outputs
{
public:
    // Finds every output asked for, checks each against the input and the
    // others, and opens them all, changing nothing yet; then checks that no
    // output is the --nes-palette file. statusDone, or the status to end
    // with, its line printed.
    int open(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName);

    bool asked(Output output) const { return number(output) >= 0; }
    const QByteArray &name(Output output) const { return set.name(number(output)); }
    // Which output is the existing file `file`, if any.
    bool isFile(Output output, const struct stat &file) const
    {
        return asked(output) && set.isFile(number(output), file);
    }
    // Which output the file `name` is, if any: an existing file by what it
    // is, a new one by its folder and name there.
    std::optional<Output> whichIs(const QByteArray &name) const;

    // Writes every output from what the run made, and ends the run.
    int commit(const Run &run);

private:
    int number(Output output) const { return numbers[size_t(output)]; }
    OutputSet set;
    std::vector<int> numbers; // each Output's number in `set`, -1 when not asked for
};

#endif
