#ifndef LUMARC_TILEBUDGET_H
#define LUMARC_TILEBUDGET_H

// The tile budget (--max-tiles): distinct tiles past the budget are drawn as
// similar kept ones, chosen to add the least error to the picture.

#include <QByteArray>
#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

// Colour differences in thousandths of a CIEDE2000 unit: whole numbers, so
// that sums are exact and ties are ties.
using Cost = std::int64_t;

// One unit (a tile, or an 8x16 pair) as the places that draw it weigh it.
struct BudgetUnit {
    std::array<int, 4> uses{}; // how many places draw it in each sub-palette
};

// What a unit becomes: `to` drawn with the flip bits `flip` (0 without
// flips).
struct Replacement {
    int to = 0;
    int flip = 0;
};

// The units' sub-palettes as the places show them: colour c of
// sub-palette s (colour 0 is the backdrop, whatever s).
using PlaceColors = std::array<std::array<QRgb, 4>, 4>;

// Chooses which units of `tiles` (`unitTiles` tiles of 16 bytes each) to keep
// so that at most `keepUnits` remain, and what every other unit becomes. The
// first `fixedUnits` are always kept and never replaced; `units` weighs the
// others (units[u - fixedUnits] for unit u). A unit that goes is replaced by
// a kept one (in a flip when `flips`), never by another that goes; the units
// that go are chosen greedily, the one whose replacement adds the least
// error first (a tie: the later one), each going to the kept unit that draws
// it with the least error (a tie: the lower number, then no flip, left-right,
// top-bottom, both). Deterministic. The answer has one entry per unit: itself
// (flip 0) for those kept. keepUnits must be at least fixedUnits and 1.
std::vector<Replacement> chooseKept(const QByteArray &tiles, int unitTiles, int fixedUnits,
                                    const std::vector<BudgetUnit> &units, const PlaceColors &colors,
                                    int keepUnits, bool flips);

// The step of a run: with --max-tiles, the distinct tiles that --unique,
// --metatiles or --metasprites kept are cut to the budget; the map, the
// metasprites, run.tiles and the indexed picture then show only kept tiles.
// Also tells the tiles kept (the line that keepUnique and drawSheet leave to
// it when a budget is given).
struct Run;
int limitTiles(Run &run);

#endif
