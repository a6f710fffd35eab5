#ifndef LUMARC_PALETTESEARCH_H
#define LUMARC_PALETTESEARCH_H

#include "colorlist.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

struct SheetLayout;

// Sub-palettes found for --colors auto: each unit's NES colours, gathered
// over the pixels the conversion reads, and an exact search for the fewest
// sub-palettes that hold them all, or for a group of units that proves no
// four do. What it finds is a list as --colors takes it; the conversion then
// goes on as if that list had been given.

// Where the units lie: a region from the top-left corner, cut into units of
// unitWidth x unitHeight pixels, row by row; those at the region's right and
// bottom edge may be 8 pixels narrower or lower (16x16 areas only).
struct UnitGrid {
    int width = 0, height = 0;         // pixels of the region
    int unitWidth = 8, unitHeight = 8; // pixels
    int across() const { return (width + unitWidth - 1) / unitWidth; }
    int down() const { return (height + unitHeight - 1) / unitHeight; }
};

// The units of a picture as the conversion reads it: 16x16 areas with
// `areas` (--attributes, --screen, --metatiles) over the whole tiles; 8x16 pairs with
// `pairs`, the last odd row of tiles left out; with a sheet, its sprites
// (tiles, or pairs with `pairs`) in the whole frames only; else tiles.
UnitGrid unitGrid(QSize picture, bool areas, bool pairs, const SheetLayout *sheet);

// Each unit's colours, bit n for NES number n, in reading order, and how many
// pixels of the units have each number. A pixel less than half opaque counts
// for no colour (it is the backdrop, whichever that becomes).
struct UnitColors {
    std::vector<quint64> units;
    std::array<qint64, 64> pixels{};
};
UnitColors gatherUnitColors(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher);

enum class SearchFault {
    None,
    TooManyColors, // a unit has more than 3 colours besides the backdrop
    NoFit,         // no 4 sub-palettes of 3 colours hold every unit
};
struct SearchResult {
    SearchFault fault = SearchFault::None;
    int backdrop = 0;          // the one chosen, or the one the refusal is for
    bool anyBackdrop = false;  // the refusal holds for every backdrop tried
    SubPalettes palettes;      // when found
    std::vector<size_t> units; // refused: the unit, or a group of units with distinct
                               // colours that cannot share 4 sub-palettes while any
                               // group of one fewer can; by number, in reading order
};

// The fewest sub-palettes (1-4, each the backdrop and at most 3 colours)
// such that every unit's colours lie within one. With `backdrop` that one;
// else each colour of the units from the most pixels to the fewest (the
// lower number first on a tie) until one fits; a refusal then is the first
// backdrop's. A pixel of a colour that is the backdrop's in the table is the
// backdrop. Deterministic: sub-palettes in order of the first unit, in
// reading order, that takes each (a unit takes the first that holds its
// colours); colours in each from dark to light (CIELAB L* of the table's
// colour, the lower number first on a tie).
SearchResult searchSubPalettes(const UnitColors &colors, std::optional<int> backdrop,
                               const ColorMatcher &matcher);

// --colors auto on a picture: `palettes` holds the backdrop that auto:COLOR
// fixes (a sub-palette of one colour) or nothing, and gets the sub-palettes
// found; false, with the line printed, when there are none. A picture with
// no units gets the backdrop alone ($0F for plain auto): the conversion
// refuses it.
bool findSubPalettes(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher,
                     SubPalettes *palettes);

// The step of a run: with --colors auto, the sub-palettes found for the
// units indexColors reads, into run.colors (run.colorsFound set where there
// are units).
struct Run;
int findColors(Run &run);

#endif
