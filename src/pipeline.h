#ifndef LUMARC_PIPELINE_H
#define LUMARC_PIPELINE_H

// One run of the program, as a pipeline of named steps: what each step
// takes and makes is held in a Run, and each capability's step lives in
// that capability's room. A step returns statusDone to go on, or the status
// the run ends with (its line printed).

#include "colorlist.h"
#include "metasprites.h"
#include "metatiles.h"

#include <QByteArray>
#include <QImage>

#include <vector>

struct Settings;
class Outputs;

struct Run {
    Run(const Settings &settings, const QByteArray &inputName, Outputs &outputs);

    const Settings &settings;
    const QByteArray &inputName;
    Outputs &outputs;
    bool needsNametable = false;  // --nametable, --screen or --metatiles
    bool needsAttributes = false; // --attributes, --screen or --metatiles

    bool inputRead = true;
    QString whyUnreadable;   // when the input could not be read
    QImage image;            // the picture; its indexed copy with --colors
    QImage original;         // the picture as read, before any step changed it
    ColorMatcher matcher;    // the run's own: it warns once per colour
    SubPalettes colors;      // --colors: the list given, or the one auto found
                             // (before findColors: auto:COLOR's backdrop alone)
    bool colorsFound = false; // run.colors was found, not given: its order is free,
                              // and the Colors line tells it
    bool fitted = false;        // --colors fit redrew the picture: pixels may have changed
    bool quietBackdrop = false; // found for a picture without see-through pixels: no
                                // warning for opaque pixels of the backdrop's colour
    QByteArray bank;         // the tiles --tiles-from begins with
    QByteArray tiles;        // CHR, 16 bytes a tile
    Metasprites sheet;       // --metasprites
    QByteArray attributes;   // the attribute table
    QByteArray palette;      // --palette
    std::vector<int> map;    // the tile shown at each place, before --first-tile
    QByteArray numbersShown; // the nametable
    QByteArray screen;       // nametable and attributes
    QImage preview;          // --preview; the picture --reverse draws
    QImage collision;        // --collision
    QByteArray metatileSeed; // the records --metatiles-from begins with
    Metatiles metatiles;     // --metatiles; its map moved to metatileMap
    QByteArray metatileMap;  // --map: each 16x16 block's metatile number
    QImage shown;            // --show: the converted part as the NES shows it
    QImage changes;          // --changes: where it differs from the picture as read
};

using Step = int (*)(Run &run);

// A picture into tiles and the outputs that go with them; raw CHR back into
// a picture. Each returns the exit status.
int convert(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName);
int reverse(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName);

#endif
