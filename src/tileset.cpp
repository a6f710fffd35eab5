// What a picture's tiles become beyond the plain pattern table: 8x16
// sprite order, distinct tiles and the nametable, the attribute table.
#include "tileset.h"

#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "status.h"
#include "lumarc.h"

#include <QImage>
#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const int tileSize = 8;      // pixels per side
const int areaSize = 16;     // pixels per side of an attribute area

const quint64 everyByte = 0x0101010101010101ull;

// Hashes a unit of whole tiles, a whole number of 8-byte words: each word is
// mixed in by a multiply and a shift.
quint64 hashUnit(const char *unit, size_t bytes)
{
    quint64 h = bytes;
    for (size_t i = 0; i < bytes; i += 8) {
        quint64 word;
        std::memcpy(&word, unit + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

// The first pixel of an area whose sub-palette differs from the area's own.
struct Difference {
    int x = -1, y = -1;
    int palette = 0;
};

// Compares 8 pixels of a scan line with `expected` (a sub-palette in bits 2-3
// of every byte); notes the first that differs in *difference, unless an
// earlier one was already noted.
inline void compare(const uchar *pixels, quint64 expected, int x, int y, Difference *difference)
{
    const quint64 differs = (qFromLittleEndian<quint64>(pixels) & (0x0C * everyByte)) ^ expected;
    if (differs != 0 && difference->x < 0) {
        const int column = qCountTrailingZeroBits(differs) / 8;
        *difference = {x + column, y, (pixels[column] >> 2) & 3};
    }
}

} // namespace

// In place, one pair of tile rows at a time: a 4096x4096 picture's tiles
// (4 MiB) are not copied whole.
QByteArray spriteOrder(QByteArray tiles, int tilesAcross, int tilesDown)
{
    if (tilesAcross <= 0 || tilesDown < 2)
        return QByteArray();
    const qsizetype rowBytes = qsizetype(tilesAcross) * bytesPerTile;
    const qsizetype pairs = qMin<qsizetype>(tilesDown / 2, tiles.size() / (2 * rowBytes));
    tiles.truncate(pairs * 2 * rowBytes); // a last odd row goes
    QByteArray pair(2 * rowBytes, 0);     // the pair as it was
    char *top = tiles.data();
    for (qsizetype p = 0; p < pairs; ++p, top += 2 * rowBytes) {
        std::memcpy(pair.data(), top, size_t(pair.size()));
        for (qsizetype tx = 0; tx < tilesAcross; ++tx) {
            std::memcpy(top + 2 * tx * bytesPerTile, pair.constData() + tx * bytesPerTile,
                        bytesPerTile);
            std::memcpy(top + (2 * tx + 1) * bytesPerTile,
                        pair.constData() + rowBytes + tx * bytesPerTile, bytesPerTile);
        }
    }
    return tiles;
}

UnitIndex::UnitIndex(size_t unitBytes) : unitBytes(unitBytes), buckets(64) {}

size_t UnitIndex::slot(const char *kept, const char *unit) const
{
    const size_t mask = buckets.size() - 1;
    size_t at = hashUnit(unit, unitBytes) & mask;
    while (buckets[at] != 0
           && std::memcmp(kept + size_t(buckets[at] - 1) * unitBytes, unit, unitBytes) != 0)
        at = (at + 1) & mask;
    return at;
}

int UnitIndex::find(const char *kept, const char *unit) const
{
    return buckets[slot(kept, unit)] - 1;
}

void UnitIndex::enter(const char *kept, size_t keptUnits)
{
    distinct = 0;
    for (size_t u = 0; u < keptUnits; ++u) {
        int &bucket = buckets[slot(kept, kept + u * unitBytes)];
        if (bucket == 0) {
            bucket = int(u) + 1;
            ++distinct;
        }
    }
}

void UnitIndex::add(const char *kept, size_t keptUnits)
{
    buckets[slot(kept, kept + (keptUnits - 1) * unitBytes)] = int(keptUnits);
    ++distinct;
    while (distinct * 2 > buckets.size()) {
        buckets.assign(buckets.size() * 2, 0);
        enter(kept, keptUnits);
    }
}

void UnitIndex::seed(const char *kept, size_t keptUnits)
{
    size_t count = 64;
    while (count < 2 * keptUnits)
        count *= 2;
    buckets.assign(count, 0);
    enter(kept, keptUnits);
}

TileSet uniqueTiles(const QByteArray &tiles, int unitTiles, const QByteArray &seed)
{
    TileSet set;
    if (unitTiles <= 0)
        return set;
    const size_t unitBytes = size_t(unitTiles) * bytesPerTile;
    const size_t units = size_t(tiles.size()) / unitBytes;
    const size_t seedUnits = size_t(seed.size()) / unitBytes;
    set.map.reserve(units);
    // Room for every unit at once, so that the tiles are never copied as
    // they grow; pages that are not written to are never touched.
    set.tiles.reserve(qsizetype((seedUnits + units) * unitBytes));
    set.tiles.append(seed.constData(), qsizetype(seedUnits * unitBytes));

    UnitIndex index(unitBytes);
    index.seed(set.tiles.constData(), seedUnits);
    for (size_t u = 0; u < units; ++u) {
        const char *unit = tiles.constData() + u * unitBytes;
        int kept = index.find(set.tiles.constData(), unit);
        if (kept < 0) {
            set.tiles.append(unit, qsizetype(unitBytes));
            kept = int(set.tiles.size() / qsizetype(unitBytes)) - 1;
            index.add(set.tiles.constData(), size_t(kept) + 1);
        }
        set.map.push_back(kept * unitTiles);
    }
    set.tiles.squeeze();
    return set;
}

QByteArray nametable(const std::vector<int> &map, int firstTile)
{
    QByteArray table(qsizetype(map.size()), 0);
    for (size_t i = 0; i < map.size(); ++i)
        table[qsizetype(i)] = char(map[i] + firstTile);
    return table;
}

bool attributeTable(const QImage &image, QByteArray *table, AreaConflict *conflict)
{
    const int tilesAcross = image.width() / tileSize, tilesDown = image.height() / tileSize;
    const int height = tilesDown * tileSize;
    const int areasAcross = (tilesAcross + 1) / 2, areasDown = (tilesDown + 1) / 2;
    const int wholeAreasAcross = tilesAcross / 2; // 16 pixels wide; one 8 wide may follow

    // The sub-palette of every area, taken from its top-left pixel; the other
    // pixels are compared with it.
    std::vector<int> palettes(size_t(areasAcross) * size_t(areasDown));
    std::vector<Difference> differences(static_cast<size_t>(areasAcross));
    for (int ay = 0; ay < areasDown; ++ay) {
        const int top = ay * areaSize, bottom = std::min(top + areaSize, height);
        int *rowPalettes = palettes.data() + size_t(ay) * size_t(areasAcross);
        const uchar *topLine = image.constScanLine(top);
        for (int ax = 0; ax < areasAcross; ++ax)
            rowPalettes[ax] = (topLine[ax * areaSize] >> 2) & 3;
        std::fill(differences.begin(), differences.end(), Difference());

        for (int y = top; y < bottom; ++y) {
            const uchar *line = image.constScanLine(y);
            for (int ax = 0; ax < wholeAreasAcross; ++ax) {
                const quint64 expected = quint64(rowPalettes[ax] << 2) * everyByte;
                const int x = ax * areaSize;
                compare(line + x, expected, x, y, &differences[size_t(ax)]);
                compare(line + x + tileSize, expected, x + tileSize, y, &differences[size_t(ax)]);
            }
            if (wholeAreasAcross < areasAcross) {
                const int ax = wholeAreasAcross, x = ax * areaSize;
                const quint64 expected = quint64(rowPalettes[ax] << 2) * everyByte;
                compare(line + x, expected, x, y, &differences[size_t(ax)]);
            }
        }

        // The whole row of areas is read before any is reported, as one to
        // the left may differ only lower down than one to its right.
        for (int ax = 0; ax < areasAcross; ++ax) {
            const Difference &d = differences[size_t(ax)];
            if (d.x < 0)
                continue;
            if (conflict)
                *conflict = {ax * areaSize, top, rowPalettes[ax], d.palette};
            return false;
        }
    }

    // Four areas to a byte; one outside the picture counts 0.
    const int blocksAcross = (areasAcross + 1) / 2, blocksDown = (areasDown + 1) / 2;
    QByteArray bytes(qsizetype(blocksAcross) * blocksDown, 0);
    for (int by = 0; by < blocksDown; ++by) {
        for (int bx = 0; bx < blocksAcross; ++bx) {
            int byte = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int ax = 2 * bx + dx, ay = 2 * by + dy;
                    if (ax < areasAcross && ay < areasDown)
                        byte |= palettes[size_t(ay) * size_t(areasAcross) + size_t(ax)]
                            << (2 * (2 * dy + dx));
                }
            }
            bytes[qsizetype(by) * blocksAcross + bx] = char(byte);
        }
    }
    *table = bytes;
    return true;
}

int highestIndex(const QImage &image)
{
    const int width = image.width() / tileSize * tileSize;
    const int height = image.height() / tileSize * tileSize;
    uchar highest = 0;
    for (int y = 0; y < height && highest < 255; ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < width; ++x)
            highest = std::max(highest, line[x]);
    }
    return highest;
}

namespace {
const int nametableSize = 256; // tile numbers a nametable byte can hold
}

int orderSprites(Run &run)
{
    const QImage &image = run.image;
    if (run.settings.sprites8x16 && !run.settings.metasprites)
        run.tiles = spriteOrder(std::move(run.tiles), image.width() / 8, image.height() / 8);
    return statusDone;
}

int makeAttributes(Run &run)
{
    if (!run.needsAttributes)
        return statusDone;
    AreaConflict conflict;
    if (!attributeTable(run.image, &run.attributes, &conflict)) {
        printLine(stderr, msgAreaMixed, conflict.x, conflict.y, conflict.first, conflict.second);
        return statusFailed;
    }
    return statusDone;
}

void tellKept(const Run &run, int before)
{
    const int kept = int(run.tiles.size() / bytesPerTile);
    const int added = kept - int(run.bank.size() / bytesPerTile);
    if (before > kept && run.settings.tilesFrom)
        printStatus(msgDistinctCutNew, kept, before, added);
    else if (before > kept)
        printStatus(msgDistinctCut, kept, before);
    else if (run.settings.tilesFrom)
        printStatus(msgDistinctNew, kept, added);
    else
        printStatus(msgDistinct, kept);
}

int keepUnique(Run &run)
{
    const Settings &settings = run.settings;
    if (settings.unique && !settings.metasprites) {
        TileSet set = uniqueTiles(run.tiles, settings.sprites8x16 ? 2 : 1, run.bank);
        run.tiles = std::move(set.tiles);
        run.map = std::move(set.map);
        if (!settings.maxTiles) // told once the budget is met
            tellKept(run);
    } else if (run.needsNametable) {
        for (int i = 0; i < run.tiles.size() / bytesPerTile; ++i)
            run.map.push_back(i);
    }
    const int tileCount = int(run.tiles.size() / bytesPerTile);
    // A budget keeps the tiles within the numbers a byte holds.
    if (run.needsNametable && !settings.maxTiles && tileCount + settings.firstTile > nametableSize) {
        printLine(stderr, msgTooManyTiles, tileCount, settings.firstTile);
        return statusFailed;
    }
    return statusDone;
}

int makeNametable(Run &run)
{
    run.numbersShown = nametable(run.map, run.settings.firstTile);
    if (run.outputs.asked(Output::Screen))
        run.screen = run.numbersShown + run.attributes;
    return statusDone;
}
