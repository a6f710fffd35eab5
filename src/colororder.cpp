// The order of the colours within sub-palettes that were found: the one
// that keeps the fewest distinct tiles, dark to light among those; and the
// Colors line.
#include "colororder.h"

#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "metasprites.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"
#include "tileset.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <unordered_map>

// Why counting by masks below is exact.
//
// Let G be the flips under which the run takes two units as equal (none but
// the identity, or with --metasprites all four), and S the six relabellings
// of colours 1-3 (0, the backdrop, stays). Both act on a unit's pixels, and
// they commute. Besides the bank, the run keeps one unit for each G-orbit
// Gu of the picture's units that holds no bank unit (uniqueTiles, and
// makeMetasprites, which looks up every flip). An order relabels each unit
// of sub-palette p by that sub-palette's own pi_p in S.
//
// Two units can meet in one G-orbit, in any order, only if they lie in one
// orbit of S x G: their shape. Take one unit r of each shape (the least of
// its images) and, for each unit u of the shape, the set of relabellings
// M(u) = {t in S : t r in Gu}, a 6-bit mask. Then:
//  1. M(pi u) = pi M(u), since t r in G pi u <=> pi^-1 t r in Gu.
//  2. Gu = Gv <=> M(u) = M(v): orbits that share one unit t r are equal.
//  3. H = {t : t r in Gr} is a subgroup of S, and with u = s g r,
//     M(u) = sH: the masks are left cosets of H, so two are equal or
//     disjoint, and each holds |H| relabellings.
// So after the order pi, the G-orbits of a shape are the distinct cosets
// pi_p M(u), and those that hold no bank unit b are the cosets of
//     (union over p of pi_p M_p) minus (union over b of M(b)),
// M_p being the union of M(u) over the units u of sub-palette p: the
// number of set bits of that mask divided by |H|. A shape that only one
// sub-palette uses, and no bank unit has, counts |M_p| / |H| in every order.

namespace {

const int tileSize = 8; // pixels per side
const int maxPalettes = 4;
const int relabellings = 6;

// The relabellings of colours 1-3: the new colour of 1, 2 and 3; the
// first is the identity.
const int relabelling[relabellings][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},
                                          {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};

// Composition, inverse, and a mask of relabellings each composed after
// another: then[a][mask] = {a b : b in mask}.
struct Relabellings {
    int compose[relabellings][relabellings];
    int inverse[relabellings];
    uchar then[relabellings][64];
    Relabellings()
    {
        for (int a = 0; a < relabellings; ++a) {
            for (int b = 0; b < relabellings; ++b) {
                int ab[3];
                for (int c = 0; c < 3; ++c)
                    ab[c] = relabelling[a][relabelling[b][c] - 1];
                compose[a][b] = find(ab);
            }
        }
        for (int a = 0; a < relabellings; ++a)
            for (int b = 0; b < relabellings; ++b)
                if (compose[a][b] == 0)
                    inverse[a] = b;
        for (int a = 0; a < relabellings; ++a) {
            for (int mask = 0; mask < 64; ++mask) {
                then[a][mask] = 0;
                for (int b = 0; b < relabellings; ++b)
                    if (mask >> b & 1)
                        then[a][mask] |= uchar(1 << compose[a][b]);
            }
        }
    }
    static int find(const int *to)
    {
        for (int s = 0; s < relabellings; ++s)
            if (std::equal(to, to + 3, relabelling[s]))
                return s;
        return 0;
    }
};
const Relabellings &group()
{
    static const Relabellings built;
    return built;
}

// A unit's tiles as the CHR holds them: for each tile its two planes, as
// little-endian words of 8 rows (row 0 in the low byte); a single tile
// leaves the second pair 0.
using Planes = std::array<quint64, 4>;

// Distinct units, each with a value, found through the index the tile
// steps use.
template <typename Value>
class Distinct
{
public:
    Value &operator[](const Planes &unit)
    {
        int found = index.find(bytes(), reinterpret_cast<const char *>(unit.data()));
        if (found < 0) {
            units.push_back(unit);
            values.emplace_back();
            index.add(bytes(), units.size());
            found = int(units.size()) - 1;
        }
        return values[size_t(found)];
    }
    std::vector<Planes> units;
    std::vector<Value> values;

private:
    const char *bytes() const { return reinterpret_cast<const char *>(units.data()); }
    UnitIndex index{sizeof(Planes)};
};

// The set bits of a mask of relabellings.
int bitsIn(uint mask)
{
    static const auto counts = [] {
        std::array<uchar, 64> c{};
        for (uint m = 1; m < 64; ++m)
            c[m] = uchar(c[m >> 1] + (m & 1));
        return c;
    }();
    return counts[mask & 63];
}

// Gathers bit 0 of each byte of `pixels` into one plane byte, column 0 in
// bit 7, as cutTiles does.
uchar planeByte(quint64 pixels)
{
    return uchar(((pixels & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

Planes relabelled(const Planes &unit, int s)
{
    const int *to = relabelling[s];
    Planes out{};
    for (size_t t = 0; t < 4; t += 2) {
        const quint64 low = unit[t], high = unit[t + 1];
        const quint64 colors[3] = {low & ~high, ~low & high, low & high};
        for (int c = 0; c < 3; ++c) {
            if (to[c] & 1)
                out[t] |= colors[c];
            if (to[c] & 2)
                out[t + 1] |= colors[c];
        }
    }
    return out;
}

// The unit as the PPU draws it with the flip bits: metasprites' own flip.
Planes flipped(const Planes &unit, int unitTiles, int flip)
{
    char bytes[2 * bytesPerTile], out[2 * bytesPerTile];
    for (size_t w = 0; w < 4; ++w)
        qToLittleEndian(unit[w], bytes + 8 * w);
    flipUnit(bytes, unitTiles, flip, out);
    Planes result{};
    for (size_t w = 0; w < size_t(2 * unitTiles); ++w)
        result[w] = qFromLittleEndian<quint64>(out + 8 * w);
    return result;
}

// The shape's unit r (the least of the unit's images under relabelling and
// the flips) and the unit's mask M(u) = {t : t r equals the unit flipped}.
void shapeOf(const Planes &unit, int unitTiles, bool flips, Planes *shape, int *mask)
{
    Planes views[4] = {unit};
    int count = 1;
    if (flips)
        for (int flip : {flipLeftRight, flipTopBottom, flipLeftRight | flipTopBottom})
            views[count++] = flipped(unit, unitTiles, flip);
    *mask = 0;
    for (int v = 0; v < count; ++v) {
        for (int s = 0; s < relabellings; ++s) {
            const Planes image = relabelled(views[v], s);
            if ((v == 0 && s == 0) || image < *shape) {
                *shape = image;
                *mask = 0;
            }
            // s g u = r, so s^-1 r = g u.
            if (image == *shape)
                *mask |= 1 << group().inverse[s];
        }
    }
}

// Each sub-palette's relabellings in order of preference: those that move
// no place past its colours, by the darkness of the colours they put at
// places 1, 2, 3 (lexicographic).
std::vector<int> preferred(const std::vector<int> &numbers, const ColorMatcher &matcher)
{
    const int colors = std::min(int(numbers.size()) - 1, 3);
    std::vector<int> byDarkness; // places 1..colors, darkest first
    for (int c = 1; c <= colors; ++c)
        byDarkness.push_back(c);
    std::stable_sort(byDarkness.begin(), byDarkness.end(), [&](int a, int b) {
        const double la = toLab(matcher.rgb(numbers[size_t(a)])).l;
        const double lb = toLab(matcher.rgb(numbers[size_t(b)])).l;
        return la != lb ? la < lb : numbers[size_t(a)] < numbers[size_t(b)];
    });
    int rank[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < byDarkness.size(); ++i)
        rank[byDarkness[i]] = int(i);
    std::vector<std::pair<std::array<int, 3>, int>> ranked;
    for (int s = 0; s < relabellings; ++s) {
        bool keepsRest = true;
        for (int c = colors + 1; c <= 3; ++c)
            keepsRest = keepsRest && relabelling[s][c - 1] == c;
        if (!keepsRest)
            continue;
        std::array<int, 3> darkness{}; // of the colour each place gets
        for (int c = 1; c <= colors; ++c)
            darkness[size_t(relabelling[s][c - 1] - 1)] = rank[c];
        ranked.emplace_back(darkness, s);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<int> order;
    for (const auto &entry : ranked)
        order.push_back(entry.second);
    return order;
}

// Each distinct unit that the run keeps, with the sub-palettes that draw it
// (bit p) and whether the bank holds it (inBank).
using Units = Distinct<int>;
const int inBank = 1 << maxPalettes;

Units gatherUnits(const QImage &indexed, const TileKeeping &keeping)
{
    const int unitTiles = keeping.pairs ? 2 : 1;
    const int unitHeight = unitTiles * tileSize;
    const bool sheet = !keeping.frame.isEmpty();
    // The units read: those of whole frames, else whole tiles (pairs).
    const QSize part = sheet ? keeping.frame : QSize(tileSize, unitHeight);
    const int width = indexed.width() / part.width() * part.width();
    const int height = indexed.height() / part.height() * part.height();
    Units units;
    for (int y = 0; y < height; y += unitHeight) {
        for (int x = 0; x < width; x += tileSize) {
            Planes unit{};
            int palette = -1; // of the first pixel of colour 1-3
            for (int t = 0; t < unitTiles; ++t) {
                for (int r = 0; r < tileSize; ++r) {
                    const uchar *line = indexed.constScanLine(y + t * tileSize + r) + x;
                    const quint64 pixels = qFromLittleEndian<quint64>(line);
                    unit[size_t(2 * t)] |= quint64(planeByte(pixels)) << (8 * r);
                    unit[size_t(2 * t + 1)] |= quint64(planeByte(pixels >> 1)) << (8 * r);
                    const quint64 drawn = (pixels | pixels >> 1) & 0x0101010101010101ull;
                    if (palette < 0 && drawn != 0)
                        palette = line[qCountTrailingZeroBits(drawn) / 8] >> 2 & 3;
                }
            }
            if (palette < 0 && sheet)
                continue; // a sprite that draws nothing is no sprite
            units[unit] |= 1 << std::max(palette, 0);
        }
    }
    const size_t unitBytes = size_t(unitTiles) * bytesPerTile;
    for (size_t b = 0; b < size_t(keeping.bank.size()) / unitBytes; ++b) {
        Planes unit{};
        for (size_t w = 0; w < size_t(2 * unitTiles); ++w)
            unit[w] = qFromLittleEndian<quint64>(keeping.bank.constData() + b * unitBytes + 8 * w);
        units[unit] |= inBank;
    }
    return units;
}

// What is counted in every order: six times the count of the shapes that
// no order changes (each counts |M_p| / |H|), and the others, alike ones
// together, each with pi_p M_p for every pi_p and a weight (how many x
// 6 / |H|), so that the sum of weight x set bits is six times the count.
struct Shape {
    uchar byOrder[maxPalettes][relabellings];
    uchar bank = 0;
    long long weight = 0;
};
struct Counting {
    long long fixed = 0;
    std::vector<Shape> changing;
};

Counting counting(const Units &units, int unitTiles, bool flips)
{
    struct Masks {
        uchar byPalette[maxPalettes] = {};
        uchar bank = 0;
        int size = 0; // |H|
    };
    Distinct<Masks> shapes;
    for (size_t u = 0; u < units.units.size(); ++u) {
        const int where = units.values[u];
        Planes shape{};
        int mask = 0;
        shapeOf(units.units[u], unitTiles, flips, &shape, &mask);
        Masks &masks = shapes[shape];
        masks.size = bitsIn(uint(mask));
        for (int p = 0; p < maxPalettes; ++p)
            if (where >> p & 1)
                masks.byPalette[p] |= uchar(mask);
        if (where & inBank)
            masks.bank |= uchar(mask);
    }

    Counting counted;
    std::unordered_map<quint64, long long> alike; // by the masks and |H|
    for (const Masks &masks : shapes.values) {
        int palettesUsing = 0;
        for (uchar mask : masks.byPalette)
            palettesUsing += mask != 0;
        if (palettesUsing == 0)
            continue; // the bank's alone
        const int scale = relabellings / masks.size;
        if (palettesUsing == 1 && masks.bank == 0) {
            for (uchar mask : masks.byPalette)
                counted.fixed += bitsIn(mask) * scale;
            continue;
        }
        quint64 key = quint64(masks.bank) << 32 | quint64(masks.size) << 40;
        for (int p = 0; p < maxPalettes; ++p)
            key |= quint64(masks.byPalette[p]) << (8 * p);
        alike[key] += scale;
    }
    for (const auto &[key, weight] : alike) {
        Shape shape;
        for (int p = 0; p < maxPalettes; ++p)
            for (int s = 0; s < relabellings; ++s)
                shape.byOrder[p][s] = group().then[s][key >> (8 * p) & 0xFF];
        shape.bank = uchar(key >> 32);
        shape.weight = weight;
        counted.changing.push_back(shape);
    }
    return counted;
}

} // namespace

ColorOrder fewestTilesOrder(const QImage &indexed, const SubPalettes &palettes,
                            const ColorMatcher &matcher, const TileKeeping &keeping)
{
    const int unitTiles = keeping.pairs ? 2 : 1;
    const Counting counted =
        counting(gatherUnits(indexed, keeping), unitTiles, !keeping.frame.isEmpty());

    // Every order, the preferred first; the first with the fewest wins.
    std::vector<int> choices[maxPalettes];
    for (size_t p = 0; p < size_t(maxPalettes); ++p)
        choices[p] = p < palettes.size() ? preferred(palettes[p], matcher) : std::vector<int>{0};
    long long best = -1;
    int bestOrder[maxPalettes] = {0, 0, 0, 0};
    const std::vector<int> &lastChoices = choices[maxPalettes - 1];
    for (int a : choices[0]) {
        for (int b : choices[1]) {
            for (int c : choices[2]) {
                // The last sub-palette's orders all at once: one pass over
                // the shapes.
                long long counts[relabellings] = {};
                for (const Shape &shape : counted.changing) {
                    const uint first = shape.byOrder[0][a] | shape.byOrder[1][b]
                                     | shape.byOrder[2][c];
                    for (int d : lastChoices)
                        counts[d] += shape.weight
                                   * bitsIn((first | shape.byOrder[3][d]) & ~uint(shape.bank));
                }
                for (int d : lastChoices) {
                    if (best < 0 || counts[d] < best) {
                        best = counts[d];
                        bestOrder[0] = a;
                        bestOrder[1] = b;
                        bestOrder[2] = c;
                        bestOrder[3] = d;
                    }
                }
            }
        }
    }

    ColorOrder order;
    for (size_t p = 0; p < palettes.size(); ++p) {
        const int *to = relabelling[p < size_t(maxPalettes) ? bestOrder[p] : 0];
        order.places.push_back({0, to[0], to[1], to[2]});
    }
    const qsizetype bankUnits = keeping.bank.size() / (unitTiles * bytesPerTile);
    order.tiles = int((bankUnits + (counted.fixed + best) / relabellings) * unitTiles);
    return order;
}

void reorderColors(const std::vector<ColorPlaces> &places, SubPalettes *palettes, QImage *indexed)
{
    uchar to[256];
    for (int i = 0; i < 256; ++i)
        to[i] = uchar(i);
    bool moved = false;
    for (size_t p = 0; p < places.size() && p < palettes->size(); ++p) {
        std::vector<int> &numbers = (*palettes)[p];
        const std::vector<int> was = numbers;
        for (size_t c = 1; c < was.size() && c < 4; ++c) {
            numbers[size_t(places[p][c])] = was[c];
            to[4 * p + c] = uchar(4 * p + size_t(places[p][c]));
            moved = moved || places[p][c] != int(c);
        }
    }
    if (!moved)
        return;
    QVector<QRgb> table = indexed->colorTable();
    const QVector<QRgb> was = table;
    for (int i = 0; i < was.size() && i < 256; ++i)
        if (to[i] < table.size())
            table[to[i]] = was[i];
    indexed->setColorTable(table);
    const int width = indexed->width(), height = indexed->height();
    for (int y = 0; y < height; ++y) {
        uchar *line = indexed->scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = to[line[x]];
    }
}

void tellColors(const Run &run)
{
    printStatus(msgColorsChosen, colorListText(run.colors).constData());
}

int orderColors(Run &run)
{
    const Settings &settings = run.settings;
    if (!run.colorsFound)
        return statusDone;
    if (settings.unique || settings.metasprites) {
        TileKeeping keeping;
        keeping.pairs = settings.sprites8x16;
        if (settings.metasprites)
            keeping.frame = QSize(settings.layout.frameWidth, settings.layout.frameHeight);
        keeping.bank = run.bank;
        const ColorOrder order = fewestTilesOrder(run.image, run.colors, run.matcher, keeping);
        reorderColors(order.places, &run.colors, &run.image);
    }
    tellColors(run);
    return statusDone;
}
