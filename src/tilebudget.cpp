// The tile budget (--max-tiles): which distinct tiles stay, what the others
// become, and the map, metasprites and picture redrawn with the kept ones.
#include "tilebudget.h"

#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "metasprites.h"
#include "nescolors.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"
#include "tileset.h"

#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

const int tileSize = 8; // pixels per side
const int flips[] = {0, flipLeftRight, flipTopBottom, flipLeftRight | flipTopBottom};
const Cost unreachable = std::numeric_limits<Cost>::max() / 4;

// A unit's pixels by colour: for each of its tiles and each colour, a bit
// for every pixel of that colour (the tile's two planes' bit order).
struct Masks {
    quint64 of[2][4];
};

Masks masksOf(const char *unit, int unitTiles)
{
    Masks masks{};
    for (int t = 0; t < unitTiles; ++t) {
        const quint64 low = qFromLittleEndian<quint64>(unit + t * bytesPerTile);
        const quint64 high = qFromLittleEndian<quint64>(unit + t * bytesPerTile + tileSize);
        masks.of[t][0] = ~low & ~high;
        masks.of[t][1] = low & ~high;
        masks.of[t][2] = ~low & high;
        masks.of[t][3] = low & high;
    }
    return masks;
}

// A unit's error table: what each pixel of colour a drawn as colour b costs,
// summed over the places that draw it.
using Weights = std::array<std::array<Cost, 4>, 4>;

// The greedy search's state: each unit's host (the kept unit that draws it
// now) and its alternative (the best kept unit besides the host).
class Search
{
public:
    Search(const QByteArray &tiles, int unitTiles, int fixedUnits,
           const std::vector<BudgetUnit> &units, const PlaceColors &colors, bool flipped)
        : unitTiles(unitTiles), fixedUnits(fixedUnits),
          count(int(tiles.size() / (qsizetype(unitTiles) * bytesPerTile))),
          flipCount(flipped ? 4 : 1)
    {
        // Per sub-palette, every colour against every other.
        Cost differences[4][4][4] = {};
        for (int s = 0; s < 4; ++s)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b)
                    if (a != b)
                        differences[s][a][b] = Cost(
                            ciede2000(toLab(colors[size_t(s)][size_t(a)]),
                                      toLab(colors[size_t(s)][size_t(b)]))
                                * 1000.0
                            + 0.5);
        const size_t unitBytes = size_t(unitTiles) * bytesPerTile;
        char flippedUnit[2 * bytesPerTile];
        for (int f = 0; f < flipCount; ++f) {
            masks[f].reserve(size_t(count));
            for (int u = 0; u < count; ++u) {
                flipUnit(tiles.constData() + size_t(u) * unitBytes, unitTiles, flips[f], flippedUnit);
                masks[f].push_back(masksOf(flippedUnit, unitTiles));
            }
        }
        weights.resize(size_t(count));
        for (int u = fixedUnits; u < count; ++u) {
            const BudgetUnit &unit = units[size_t(u - fixedUnits)];
            for (int s = 0; s < 4; ++s)
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b)
                        weights[size_t(u)][size_t(a)][size_t(b)] +=
                            Cost(unit.uses[size_t(s)]) * differences[s][a][b];
        }
        for (int u = 0; u < count; ++u)
            kept.push_back(u);
        host.resize(size_t(count));
        alternative.resize(size_t(count));
        members.resize(size_t(count));
        for (int u = fixedUnits; u < count; ++u) {
            host[size_t(u)] = {u, 0, 0};
            members[size_t(u)].push_back(u);
            alternative[size_t(u)] = best(u, u);
        }
    }

    // Takes units away, the cheapest first, until `keepUnits` remain.
    void cut(int keepUnits)
    {
        std::vector<Cost> added(static_cast<size_t>(count));
        
        while (int(kept.size()) > keepUnits) {
            // What taking each kept unit away would add: its members go to
            // their alternatives.
            std::fill(added.begin(), added.end(), 0);
            for (int u = fixedUnits; u < count; ++u)
                added[size_t(host[size_t(u)].to)] +=
                    alternative[size_t(u)].cost - host[size_t(u)].cost;
            int gone = -1;
            for (int k : kept)
                if (k >= fixedUnits && (gone < 0 || added[size_t(k)] <= added[size_t(gone)]))
                    gone = k; // a tie: the later one
            if (gone < 0)
                return; // only fixed units are left
            kept.erase(std::find(kept.begin(), kept.end(), gone));
            std::vector<int> moved = std::move(members[size_t(gone)]);
            members[size_t(gone)].clear();
            for (int m : moved) {
                host[size_t(m)] = alternative[size_t(m)];
                members[size_t(host[size_t(m)].to)].push_back(m);
            }
            if (int(kept.size()) <= keepUnits)
                break;
            // Alternatives that were the unit gone, or are a new host now.
            for (int u = fixedUnits; u < count; ++u) {
                const int to = alternative[size_t(u)].to;
                if (to == gone || to == host[size_t(u)].to)
                    alternative[size_t(u)] = best(u, host[size_t(u)].to);
            }
        }
    }

    std::vector<Replacement> answer() const
    {
        std::vector<Replacement> replacements(static_cast<size_t>(count));
        for (int u = 0; u < count; ++u)
            replacements[size_t(u)] =
                u < fixedUnits ? Replacement{u, 0}
                               : Replacement{host[size_t(u)].to, host[size_t(u)].flip};
        return replacements;
    }

private:
    struct Choice {
        int to = -1, flip = 0;
        Cost cost = unreachable;
    };

    // The error of unit u drawn as unit `to` in flip f; once it reaches
    // `limit`, a part of it that reaches it.
    Cost cost(int u, int to, int f, Cost limit) const
    {
        const Masks &mine = masks[0][size_t(u)];
        const Masks &theirs = masks[f][size_t(to)];
        const Weights &w = weights[size_t(u)];
        Cost sum = 0;
        for (int t = 0; t < unitTiles; ++t)
            for (int a = 0; a < 4; ++a) {
                const quint64 pixels = mine.of[t][a];
                if (pixels == 0)
                    continue;
                for (int b = 0; b < 4; ++b)
                    if (b != a)
                        sum += w[size_t(a)][size_t(b)]
                             * Cost(__builtin_popcountll(pixels & theirs.of[t][b]));
                if (sum >= limit)
                    return sum; // no better than one found already
            }
        return sum;
    }

    // The kept unit, other than `besides`, that draws u with the least error.
    Choice best(int u, int besides) const
    {
        Choice choice;
        for (int k : kept) {
            if (k == besides)
                continue;
            for (int f = 0; f < flipCount; ++f) {
                const Cost c = cost(u, k, f, choice.cost);
                if (c < choice.cost)
                    choice = {k, flips[f], c};
            }
        }
        return choice;
    }

    int unitTiles, fixedUnits, count, flipCount;
    std::vector<Masks> masks[4]; // by flip
    std::vector<Weights> weights;
    std::vector<int> kept; // in order
    std::vector<Choice> host, alternative;
    std::vector<std::vector<int>> members; // of each kept unit: the units it draws
};

// A place that draws a unit: its top-left pixel, the unit it draws in which
// flip, and the sub-palette it shows.
struct Place {
    int x, y;
    int unit, flip, palette;
};

// The sub-palette of a unit's place in the indexed picture: that of its first
// pixel of colour 1-3, or of its top-left pixel where it has none.
int placePalette(const QImage &image, int x, int y, int height)
{
    for (int row = y; row < y + height; ++row) {
        const uchar *line = image.constScanLine(row) + x;
        for (int column = 0; column < tileSize; ++column)
            if ((line[column] & 3) != 0)
                return line[column] >> 2 & 3;
    }
    return image.constScanLine(y)[x] >> 2 & 3;
}

// The colours the picture's places show: its colour table (NES colours with
// --colors), entry 4 * s + c, colour 0 always entry 0. An entry past the
// table is taken as that of the colour alone, or a grey.
PlaceColors placeColors(const QImage &image)
{
    const QVector<QRgb> table = image.colorTable();
    PlaceColors colors;
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 4; ++c) {
            const int entry = c == 0 ? 0 : 4 * s + c;
            colors[size_t(s)][size_t(c)] = entry < table.size() ? table[entry]
                                         : c < table.size()     ? table[c]
                                                                : qRgb(85 * c, 85 * c, 85 * c);
        }
    return colors;
}

// Draws `unit` in flip `flip` at x, y of the indexed picture, in sub-palette
// `palette`; pixels whose colour stays are left as they are.
void drawUnit(QImage &image, const char *unit, int unitTiles, int flip, int x, int y, int palette)
{
    char drawn[2 * bytesPerTile];
    flipUnit(unit, unitTiles, flip, drawn);
    for (int t = 0; t < unitTiles; ++t)
        for (int row = 0; row < tileSize; ++row) {
            const uchar low = uchar(drawn[t * bytesPerTile + row]);
            const uchar high = uchar(drawn[t * bytesPerTile + tileSize + row]);
            uchar *line = image.scanLine(y + t * tileSize + row) + x;
            for (int column = 0; column < tileSize; ++column) {
                const int bit = 7 - column;
                const int color = (low >> bit & 1) | (high >> bit & 1) << 1;
                if ((line[column] & 3) != color)
                    line[column] = uchar(4 * palette + color);
            }
        }
}

// The places of a sheet's entries, frame by frame.
std::vector<Place> sheetPlaces(const Run &run)
{
    const SheetLayout &layout = run.settings.layout;
    const int framesAcross = run.image.width() / layout.frameWidth;
    std::vector<Place> places;
    size_t entry = 0;
    for (size_t f = 0; f < run.sheet.frames.size(); ++f) {
        const QByteArray &entries = run.sheet.frames[f];
        const int left = int(f) % framesAcross * layout.frameWidth + layout.originX;
        const int top = int(f) / framesAcross * layout.frameHeight + layout.originY;
        for (qsizetype e = 0; e + 4 <= entries.size(); e += 4, ++entry) {
            const int attributes = uchar(entries[e + 3]);
            places.push_back({left + qint8(entries[e]), top + qint8(entries[e + 1]),
                              run.sheet.entryUnits[entry], attributes & 0xC0, attributes & 3});
        }
    }
    return places;
}

// The places of the map: tiles row by row, or 8x16 pairs.
std::vector<Place> mapPlaces(const Run &run, int unitTiles)
{
    const QImage &image = run.image;
    const int tilesAcross = image.width() / tileSize;
    std::vector<Place> places;
    places.reserve(run.map.size());
    for (size_t p = 0; p < run.map.size(); ++p) {
        const int x = int(p % size_t(tilesAcross)) * tileSize;
        const int y = int(p / size_t(tilesAcross)) * unitTiles * tileSize;
        places.push_back({x, y, run.map[p] / unitTiles, 0,
                          placePalette(image, x, y, unitTiles * tileSize)});
    }
    return places;
}

} // namespace

std::vector<Replacement> chooseKept(const QByteArray &tiles, int unitTiles, int fixedUnits,
                                    const std::vector<BudgetUnit> &units, const PlaceColors &colors,
                                    int keepUnits, bool flips)
{
    Search search(tiles, unitTiles, fixedUnits, units, colors, flips);
    search.cut(keepUnits);
    return search.answer();
}

int limitTiles(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.maxTiles)
        return statusDone;
    const bool sheet = settings.metasprites.has_value();
    const int unitTiles = settings.sprites8x16 ? 2 : 1;
    const qsizetype unitBytes = qsizetype(unitTiles) * bytesPerTile;
    const int bankTiles = int(run.bank.size() / bytesPerTile);
    if (bankTiles > settings.maxTiles) {
        printLine(stderr, msgBankOverBudget, bankTiles, settings.maxTiles);
        return statusFailed;
    }
    const int distinct = int(run.tiles.size() / bytesPerTile);
    if (distinct > settings.maxTiles) {
        const int fixedUnits = int(run.bank.size() / unitBytes);
        const int count = int(run.tiles.size() / unitBytes);
        std::vector<Place> places = sheet ? sheetPlaces(run) : mapPlaces(run, unitTiles);
        std::vector<BudgetUnit> units(size_t(count - fixedUnits));
        for (const Place &place : places)
            if (place.unit >= fixedUnits)
                ++units[size_t(place.unit - fixedUnits)].uses[size_t(place.palette)];
        const std::vector<Replacement> replacements =
            chooseKept(run.tiles, unitTiles, fixedUnits, units, placeColors(run.image),
                       settings.maxTiles / unitTiles, sheet);

        // The kept units, renumbered in order.
        std::vector<int> number(size_t(count), -1);
        QByteArray tiles, tilePalettes;
        for (int u = 0; u < count; ++u) {
            if (replacements[size_t(u)].to != u)
                continue;
            number[size_t(u)] = int(tiles.size() / unitBytes);
            tiles += run.tiles.mid(u * unitBytes, unitBytes);
            if (sheet)
                tilePalettes += run.sheet.tilePalettes.mid(qsizetype(u) * unitTiles, unitTiles);
        }
        for (size_t p = 0; p < places.size(); ++p) {
            const Place &place = places[p];
            const Replacement &r = replacements[size_t(place.unit)];
            const int drawn = number[size_t(r.to)];
            if (r.to != place.unit || r.flip != 0)
                drawUnit(run.image, tiles.constData() + drawn * unitBytes, unitTiles,
                         place.flip ^ r.flip, place.x, place.y, place.palette);
            if (!sheet)
                run.map[p] = drawn * unitTiles;
        }
        if (sheet) {
            size_t entry = 0;
            for (QByteArray &entries : run.sheet.frames)
                for (qsizetype e = 0; e + 4 <= entries.size(); e += 4, ++entry) {
                    const Replacement &r = replacements[size_t(run.sheet.entryUnits[entry])];
                    const int drawn = number[size_t(r.to)];
                    run.sheet.entryUnits[entry] = drawn;
                    entries[e + 2] = char(drawn * unitTiles + settings.layout.firstTile);
                    entries[e + 3] = char(entries[e + 3] ^ r.flip);
                }
            run.sheet.tiles = tiles;
            run.sheet.tilePalettes = tilePalettes;
        }
        run.tiles = tiles;
    }
    tellKept(run, distinct);
    if (sheet)
        printStatus(msgSheet, int(run.sheet.frames.size()), run.sheet.sprites);
    return statusDone;
}
