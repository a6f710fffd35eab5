#ifndef LUMARC_COLORORDER_H
#define LUMARC_COLORORDER_H

// The order of the colours within sub-palettes that were found rather than
// given (--colors auto): where distinct tiles are kept, the order that keeps
// the fewest, and among those the one closest to dark to light; and the
// line that tells the list.

#include "colorlist.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <array>
#include <vector>

// How a run keeps its distinct tiles (keepUnique, drawSheet): what a unit is,
// which units count, and when two are equal.
struct TileKeeping {
    bool pairs = false; // 8x16: a unit is a tile and the one below it, tile rows 0-1, 2-3, ...
    QSize frame;        // --metasprites (not empty): only the units of whole frames that draw
                        // a pixel of colour 1-3 count, and a unit equals its flipped copies
    QByteArray bank;    // --tiles-from: units kept before the picture's, repeats included
};

// One sub-palette's order: the new place (1-3) of the colour at place c;
// places[0], the backdrop's, is 0.
using ColorPlaces = std::array<int, 4>;

struct ColorOrder {
    std::vector<ColorPlaces> places; // one per sub-palette
    int tiles = 0;                   // distinct tiles kept in that order, the bank's included
};

// Of every order of the colours within each of `palettes` (at most 6 a
// sub-palette of three colours, 6^4 = 1296 in all), the one in which the
// run keeps the fewest distinct tiles of `indexed`, an 8-bit picture made by
// indexByColors with `palettes` (index 4 x sub-palette + place). Among
// those, sub-palette by sub-palette in order, the one with the fewest pairs
// of colours out of dark-to-light order (CIELAB L* of the table's colour,
// the lower number first on a tie), and of two with as many, the one with
// the darker colour at the first place where they differ. Where the order does not change the count,
// each sub-palette is sorted dark to light.
ColorOrder fewestTilesOrder(const QImage &indexed, const SubPalettes &palettes,
                            const ColorMatcher &matcher, const TileKeeping &keeping);

// Puts the colours of `palettes` in their new places, and the pixels of
// `indexed` (with its colour table) with them.
void reorderColors(const std::vector<ColorPlaces> &places, SubPalettes *palettes, QImage *indexed);

// The line that tells the sub-palettes found, as a --colors list.
struct Run;
void tellColors(const Run &run);

// The step of a run: where the sub-palettes were found (run.colorsFound)
// and distinct tiles are kept (--unique, --metatiles, --metasprites),
// run.colors and run.image in the order that keeps the fewest; then the
// list told.
int orderColors(Run &run);

#endif
