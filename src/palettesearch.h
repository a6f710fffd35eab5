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

// Each unit's colours, bit n for NES number n, in reading order, how many
// pixels of the units have each number, and how many are less than half
// opaque: such a pixel counts for no colour (it is the backdrop, whichever
// that becomes). A unit with more colours than any backdrop leaves room for
// (more than 4; with `backdrop`, more than 3 besides it) ends the gathering
// with its row of units: the units after that row are left empty and their
// pixels uncounted, since the search refuses that unit first.
struct UnitColors {
    std::vector<quint64> units;
    std::array<qint64, 64> pixels{};
    qint64 seeThrough = 0;
};
UnitColors gatherUnitColors(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher,
                            std::optional<int> backdrop = std::nullopt);

enum class SearchFault {
    None,
    TooManyColors, // a unit has more than 3 colours besides the backdrop
    TooManyForAny, // a unit has more than 4 colours: more than 3 besides any backdrop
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
// such that every unit's colours lie within one. With `backdrop` that one.
// Else, first, the first unit with more than 4 colours is refused. Where
// pixels are see-through, a backdrop no opaque pixel has (unusedBackdrop)
// keeps every opaque pixel a colour: taken wherever it fits. Else the
// fewest over every colour of the units as the backdrop; of those as few,
// the one with the most pixels, then the lower number. When none fits, the
// refusal is the one for the colour with the most pixels. A pixel of a
// colour that is the backdrop's in the table is the backdrop.
// Deterministic: sub-palettes in order of the first unit, in reading order,
// that takes each (a unit takes the first that holds its colours); colours
// in each from dark to light (CIELAB L* of the table's colour, the lower
// number first on a tie).
SearchResult searchSubPalettes(const UnitColors &colors, std::optional<int> backdrop,
                               const ColorMatcher &matcher);

// The backdrop for a picture with see-through pixels: $0F where no opaque
// pixel is its colour, else the darkest colour (CIELAB L*, the lower number
// first on a tie) of the numbers the table matches pixels to that no opaque
// pixel has; none when every one is used.
std::optional<int> unusedBackdrop(const UnitColors &colors, const ColorMatcher &matcher);

// --colors auto on a picture: `palettes` holds the backdrop that auto:COLOR
// fixes (a sub-palette of one colour) or nothing, and gets the sub-palettes
// found; false, with the line printed, when there are none. A picture with
// no units gets the backdrop alone ($0F for plain auto): the conversion
// refuses it. `seeThrough`, when given, is set when pixels of the units are
// less than half opaque. Without `tellRefusal` no line is printed and
// `palettes` is left as it was when there are none.
bool findSubPalettes(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher,
                     SubPalettes *palettes, bool *seeThrough = nullptr, bool tellRefusal = true);

// The step of a run: with --colors auto, the sub-palettes found for the
// units indexColors reads, into run.colors (run.colorsFound set where there
// are units). Under --colors fit a picture none fit is left to fitColors:
// run.colorsFound stays false.
struct Run;
int findColors(Run &run);

#endif
