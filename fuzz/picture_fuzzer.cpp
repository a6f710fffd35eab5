// libFuzzer target: arbitrary bytes as a picture file, through the tool's own
// path from memory: decoding, the picture check, the tile encoding, all three
// encodings and the background steps (distinct tiles and 8x16 pairs,
// nametable, attributes, 8x16 order); a sheet of small frames as
// metasprites; the picture as a level of metatiles, drawn back from its map,
// metatiles and tiles; --colors with a list, with auto, and fitted within a
// tile budget, its shown picture and Fit line checked against the bytes;
// and the same bytes as CHR drawn back into a picture.
#include "chrpicture.h"
#include "colorfit.h"
#include "colororder.h"
#include "colorpicture.h"
#include "console.h"
#include "encodings.h"
#include "lumarc.h"
#include "metasprites.h"
#include "metatiles.h"
#include "options.h"
#include "outputs.h"
#include "palettesearch.h"
#include "picture.h"
#include "pipeline.h"
#include "rle.h"
#include "shown.h"
#include "status.h"
#include "tilebudget.h"
#include "tileset.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cmath>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {
// The tool decodes pictures of up to 512 MiB, which a header of a few bytes
// can claim; under the sanitizers such an input takes seconds. 256 KiB
// (4096 tiles) keeps the refusal paths, every decoder and every step.
const qint64 fuzzLimit = 256 * 1024; // bytes

// Takes every byte written and keeps only their number.
class Counter : public QIODevice
{
public:
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        written += size;
        return size;
    }
};

// The distinct units of `unitTiles` tiles: each unit of `tiles` is the kept
// unit its number points to, none is kept twice, and the nametable holds
// the numbers moved by the largest first tile they allow.
void checkDistinct(const QByteArray &tiles, int unitTiles)
{
    const TileSet set = uniqueTiles(tiles, unitTiles);
    const qsizetype unit = qsizetype(unitTiles) * bytesPerTile;
    if (set.map.size() != size_t(tiles.size() / unit) || set.tiles.size() % unit != 0)
        std::abort();
    for (size_t u = 0; u < set.map.size(); ++u) {
        const qsizetype at = qsizetype(set.map[u]) * bytesPerTile;
        if (set.map[u] < 0 || set.map[u] % unitTiles != 0 || at + unit > set.tiles.size()
            || std::memcmp(set.tiles.constData() + at, tiles.constData() + qsizetype(u) * unit,
                           size_t(unit))
                != 0)
            std::abort();
    }
    std::unordered_set<std::string_view> kept;
    for (qsizetype at = 0; at < set.tiles.size(); at += unit)
        if (!kept.insert(std::string_view(set.tiles.constData() + at, size_t(unit))).second)
            std::abort();
    const qsizetype count = set.tiles.size() / bytesPerTile;
    if (count <= 256) {
        const int first = int(256 - count);
        const QByteArray table = nametable(set.map, first);
        if (table.size() != qsizetype(set.map.size()))
            std::abort();
        for (size_t i = 0; i < set.map.size(); ++i)
            if (uchar(table[qsizetype(i)]) != set.map[i] + first)
                std::abort();
    }
}

// The colour (0-3) of pixel x, y of a unit of tiles stacked top to bottom.
int unitPixel(const char *unit, int x, int y)
{
    const char *row = unit + (y / 8) * bytesPerTile + y % 8;
    return ((uchar(row[0]) >> (7 - x)) & 1) | (((uchar(row[8]) >> (7 - x)) & 1) << 1);
}

// The unit with the flip bits applied, pixel by pixel as the PPU draws it,
// as a string for a set.
std::string flippedUnit(const char *unit, int unitTiles, int flip)
{
    const int height = 8 * unitTiles;
    std::string out(size_t(unitTiles) * bytesPerTile, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int c = unitPixel(unit, flip & 0x40 ? 7 - x : x, flip & 0x80 ? height - 1 - y : y);
            const size_t row = size_t(y / 8) * bytesPerTile + size_t(y % 8);
            out[row] = char(uchar(out[row]) | (c & 1) << (7 - x));
            out[row + 8] = char(uchar(out[row + 8]) | (c >> 1) << (7 - x));
        }
    }
    return out;
}

// The unit of tiles whose top-left pixel is x, y in the picture, encoded
// here from its pixels.
std::string pictureUnit(const QImage &image, int x, int y, int unitTiles)
{
    std::string out(size_t(unitTiles) * bytesPerTile, '\0');
    for (int py = 0; py < 8 * unitTiles; ++py) {
        for (int px = 0; px < 8; ++px) {
            const int c = image.pixelIndex(x + px, y + py) & 3;
            const size_t row = size_t(py / 8) * bytesPerTile + size_t(py % 8);
            out[row] = char(uchar(out[row]) | (c & 1) << (7 - px));
            out[row + 8] = char(uchar(out[row + 8]) | (c >> 1) << (7 - px));
        }
    }
    return out;
}

// The metasprites of a sheet: every list ends in 0x80 after whole entries
// of 4 bytes, at most 64 of them, none with x 0x80; the frame's entries
// are exactly its units with a visible pixel, row by row, at their
// offsets; each draws the earliest kept unit that, in the first of no flip,
// left-right, top-bottom and both, gives the sprite, in the sub-palette of
// its visible pixels; the new units are kept unflipped at their first use,
// in that order. False when the sheet is refused.
bool checkSheet(const QImage &image, const QByteArray &tiles, const SheetLayout &layout,
                const QByteArray &seed, Metasprites *sheet)
{
    const int unitTiles = layout.pairs ? 2 : 1, unitHeight = 8 * unitTiles;
    const qsizetype unitBytes = qsizetype(unitTiles) * bytesPerTile;
    SheetProblem problem;
    const int framesAcross = image.width() / layout.frameWidth;
    const int framesDown = image.height() / layout.frameHeight;
    if (!makeMetasprites(image, tiles, layout, seed, sheet, &problem)) {
        // The refusal holds: what it names is so.
        bool holds = false;
        switch (problem.fault) {
        case SheetFault::None: break;
        case SheetFault::NoFrame: holds = framesAcross == 0 || framesDown == 0; break;
        case SheetFault::NoSprite: {
            // No bank, and no pixel of colour 1-3 in any whole frame.
            holds = seed.isEmpty();
            for (int y = 0; holds && y < framesDown * layout.frameHeight; ++y)
                for (int x = 0; holds && x < framesAcross * layout.frameWidth; ++x)
                    holds = (image.pixelIndex(x, y) & 3) == 0;
            break;
        }
        case SheetFault::MixedPalettes: {
            const int index = image.pixelIndex(problem.pixelX, problem.pixelY);
            holds = problem.first != problem.second && (index & 3) != 0
                && (index >> 2 & 3) == problem.second && problem.pixelX >= problem.x
                && problem.pixelX < problem.x + 8 && problem.pixelY >= problem.y
                && problem.pixelY < problem.y + unitHeight;
            break;
        }
        case SheetFault::TooFar:
            holds = problem.x < -127 || problem.x > 127 || problem.y < -128 || problem.y > 127;
            break;
        case SheetFault::TooManySprites: holds = problem.first > 64; break;
        case SheetFault::TooManyTiles: holds = problem.first + layout.firstTile > 256; break;
        }
        if (!holds)
            std::abort();
        return false;
    }
    if (sheet->frames.size() != size_t(framesAcross) * size_t(framesDown)
        || !sheet->tiles.startsWith(seed) || sheet->tiles.size() % unitBytes != 0
        || sheet->tilePalettes.size() != sheet->tiles.size() / bytesPerTile
        || sheet->tiles.size() / bytesPerTile + layout.firstTile > 256)
        std::abort();
    const int units = int(sheet->tiles.size() / unitBytes), seedUnits = int(seed.size() / unitBytes);

    // Every flip of each kept unit, with the unit and flip that draw it by
    // the rule: inserted in that order, the first insertion stays.
    std::unordered_map<std::string, std::pair<int, int>> drawnBy;
    const auto keep = [&](int unit) {
        for (int flip : {0, 0x40, 0x80, 0xC0})
            drawnBy.emplace(flippedUnit(sheet->tiles.constData() + unit * unitBytes, unitTiles, flip),
                            std::make_pair(unit, flip));
    };
    for (int u = 0; u < seedUnits; ++u)
        keep(u);
    int nextNew = seedUnits, sprites = 0;
    for (size_t f = 0; f < sheet->frames.size(); ++f) {
        const QByteArray &list = sheet->frames[f];
        if (list.size() % 4 != 1 || list.size() > 64 * 4 + 1 || uchar(list.back()) != 0x80)
            std::abort();
        const int left = int(f % size_t(framesAcross)) * layout.frameWidth;
        const int top = int(f / size_t(framesAcross)) * layout.frameHeight;
        qsizetype at = 0;
        for (int sy = 0; sy < layout.frameHeight; sy += unitHeight) {
            for (int sx = 0; sx < layout.frameWidth; sx += 8) {
                const std::string sprite = pictureUnit(image, left + sx, top + sy, unitTiles);
                if (sprite == std::string(sprite.size(), '\0'))
                    continue; // nothing visible
                if (at + 4 >= list.size())
                    std::abort(); // a visible sprite left out
                const int x = int(qint8(list[at])), y = int(qint8(list[at + 1]));
                const int tile = uchar(list[at + 2]) - layout.firstTile, attributes = uchar(list[at + 3]);
                at += 4;
                if (x == -128 || x != sx - layout.originX || y != sy - layout.originY || tile < 0
                    || tile % unitTiles != 0 || tile / unitTiles >= units || (attributes & 0x3C) != 0)
                    std::abort();
                const int unit = tile / unitTiles, flip = attributes & 0xC0;
                const auto found = drawnBy.find(sprite);
                if (unit == nextNew && found == drawnBy.end() && flip == 0
                    && sheet->tiles.mid(unit * unitBytes, unitBytes).toStdString() == sprite) {
                    keep(unit);
                    ++nextNew;
                } else if (found == drawnBy.end() || found->second != std::make_pair(unit, flip)) {
                    std::abort();
                }
                for (int py = 0; py < unitHeight; ++py) {
                    for (int px = 0; px < 8; ++px) {
                        const int index = image.pixelIndex(left + sx + px, top + sy + py);
                        if ((index & 3) != 0 && (index >> 2 & 3) != (attributes & 3))
                            std::abort();
                    }
                }
            }
        }
        if (at + 1 != list.size())
            std::abort(); // an entry for no visible sprite
        sprites += int(list.size() / 4);
    }
    if (nextNew != units || sheet->sprites != sprites)
        std::abort();
    return true;
}

// A sheet of small frames, their size, origin, 8x16 pairs, first tile and
// seed taken from the keys; then the same frames with, below them, their
// mirror image (left-right, top-bottom or both, by `mirror`), which needs
// no tile more.
void checkSheets(const QImage &image, const QByteArray &tiles, uint8_t key, uint8_t key2,
                 uint8_t key3, int mirror)
{
    SheetLayout layout;
    layout.pairs = key & 1;
    const qsizetype unitBytes = qsizetype(layout.pairs ? 2 : 1) * bytesPerTile;
    layout.frameWidth = 8 * (1 + (key >> 1) % 4);
    layout.frameHeight = 8 * (layout.pairs ? 2 : 1) * (1 + (key >> 3) % 3);
    // Near the frame, or where the offsets come near their limits of
    // -127..127 across and -128..127 down.
    const bool far = key3 & 0x80;
    layout.originX = far ? (key3 & 0x40 ? 128 : -128) + int(key3 & 0x1F) - 16 : int(key3 % 48) - 16;
    layout.originY = far ? (key2 & 0x08 ? 128 : -128) + int(key2 >> 4) - 8 : int(key2 >> 4) * 8 - 40;
    layout.firstTile = 2 * ((key >> 5) & 3);
    const QByteArray seed = tiles.left(unitBytes * ((key2 >> 2) % 3));
    Metasprites sheet;
    if (!checkSheet(image, tiles, layout, seed, &sheet))
        return;
    const QImage frames = image.copy(0, 0, image.width() / layout.frameWidth * layout.frameWidth,
                                     image.height() / layout.frameHeight * layout.frameHeight);
    const QImage mirrored = frames.mirrored(mirror & 1, mirror & 2);
    QImage both(frames.width(), 2 * frames.height(), QImage::Format_Indexed8);
    both.setColorTable(frames.colorTable());
    for (int y = 0; y < frames.height(); ++y) {
        std::memcpy(both.scanLine(y), frames.constScanLine(y), size_t(frames.width()));
        std::memcpy(both.scanLine(frames.height() + y), mirrored.constScanLine(y),
                    size_t(frames.width()));
    }
    QByteArray bothTiles;
    Metasprites again;
    SheetProblem problem;
    if (mirrored.format() != QImage::Format_Indexed8 || !convertPicture(both, bothTiles))
        std::abort();
    if (checkSheet(both, bothTiles, layout, seed, &again)) {
        if (again.tiles != sheet.tiles)
            std::abort();
    } else if (!makeMetasprites(both, bothTiles, layout, seed, &again, &problem)
               && problem.fault == SheetFault::TooManyTiles) {
        std::abort();
    }
}

// Whether the sets fit 4 groups of at most 3 colours, tried every way.
bool fitsFour(const std::vector<quint64> &sets, size_t i, std::array<quint64, 4> &groups)
{
    if (i == sets.size())
        return true;
    for (quint64 &group : groups) {
        const quint64 before = group;
        if (qPopulationCount(before | sets[i]) <= 3) {
            group |= sets[i];
            if (fitsFour(sets, i + 1, groups))
                return true;
            group = before;
        }
        if (before == 0)
            break; // empty groups are alike
    }
    return false;
}
bool fitsFour(const std::vector<quint64> &sets)
{
    std::array<quint64, 4> groups{};
    return fitsFour(sets, 0, groups);
}

// The order of colours for the fewest tiles: put in place, the picture
// keeps as many distinct tiles as it says, and no more than in the order
// found.
void checkOrder(const QImage &indexed, SubPalettes palettes, const ColorMatcher &matcher, bool pairs)
{
    if (indexed.width() < 8 || indexed.height() < (pairs ? 16 : 8))
        return;
    const auto kept = [pairs](const QImage &picture) {
        QByteArray tiles;
        if (!convertPicture(picture, tiles))
            std::abort();
        if (pairs)
            tiles = spriteOrder(tiles, picture.width() / 8, picture.height() / 8);
        return int(uniqueTiles(tiles, pairs ? 2 : 1).tiles.size() / bytesPerTile);
    };
    TileKeeping keeping;
    keeping.pairs = pairs;
    const ColorOrder order = fewestTilesOrder(indexed, palettes, matcher, keeping);
    QImage reordered = indexed.copy();
    reorderColors(order.places, &palettes, &reordered);
    const int after = kept(reordered);
    if (after != order.tiles || after > kept(indexed))
        std::abort();
}

// --colors auto: the sub-palettes found hold every unit's colours, and the
// conversion with them takes every unit; a refused unit has more than 3
// colours besides the backdrop (more than 4 when plain auto refuses it
// for any backdrop); a refused group cannot share 4
// sub-palettes, and any one of its units dropped, the rest can.
void checkAuto(const QImage &image, uint8_t key)
{
    ColorMatcher matcher(defaultNesTable());
    const bool areas = key & 1, pairs = !areas && (key & 2) && image.height() % 16 == 0;
    const UnitGrid grid = unitGrid(image.size(), areas, pairs, nullptr);
    const std::optional<int> backdrop =
        key & 4 ? std::optional<int>(key >> 3 & 0x3F) : std::nullopt;
    SubPalettes found;
    if (backdrop)
        found = {{*backdrop}};
    const bool fits = findSubPalettes(image, grid, matcher, &found);
    if (grid.across() == 0 || grid.down() == 0)
        return;
    const UnitColors colors = gatherUnitColors(image, grid, matcher, backdrop);
    const SearchResult result = searchSubPalettes(colors, backdrop, matcher);
    if (fits != (result.fault == SearchFault::None))
        std::abort();
    quint64 backdrops = quint64(1) << result.backdrop;
    backdrops |= quint64(1) << matcher.nearest(matcher.rgb(result.backdrop));
    if (fits) {
        if (found != result.palettes || found.empty() || found.size() > 4
            || (backdrop && found[0][0] != *backdrop))
            std::abort();
        std::vector<quint64> holds;
        for (const std::vector<int> &palette : found) {
            if (palette.empty() || palette.size() > 4 || palette[0] != found[0][0])
                std::abort();
            quint64 set = 0;
            for (size_t c = 1; c < palette.size(); ++c)
                set |= quint64(1) << palette[c];
            holds.push_back(set);
        }
        for (quint64 unit : colors.units)
            if (std::none_of(holds.begin(), holds.end(),
                             [&](quint64 set) { return (unit & ~backdrops & ~set) == 0; }))
                std::abort();
        const QImage indexed = indexByColors(image, found, matcher, areas, pairs);
        if (indexed.isNull())
            std::abort();
        checkOrder(indexed, found, matcher, pairs);
        return;
    }
    if (result.units.empty() || result.units.back() >= colors.units.size())
        std::abort();
    if (result.fault == SearchFault::TooManyForAny) {
        if (backdrop || result.units.size() != 1
            || qPopulationCount(colors.units[result.units[0]]) <= 4)
            std::abort();
        return;
    }
    if (result.fault == SearchFault::TooManyColors) {
        if (result.units.size() != 1
            || qPopulationCount(colors.units[result.units[0]] & ~backdrops) <= 3)
            std::abort();
        return;
    }
    std::vector<quint64> group;
    for (size_t u : result.units) {
        const quint64 set = colors.units[u] & ~backdrops;
        if (std::find(group.begin(), group.end(), set) != group.end())
            std::abort();
        group.push_back(set);
    }
    if (fitsFour(group))
        std::abort();
    for (size_t drop = 0; drop < group.size(); ++drop) {
        std::vector<quint64> rest = group;
        rest.erase(rest.begin() + qsizetype(drop));
        if (!fitsFour(rest))
            std::abort();
    }
}

// The picture's whole 16x16 blocks as a level: each pixel keeps its colour
// and takes the sub-palette of its area's top-left pixel, so that every area
// uses one; a collision layer (when `key` asks) holds each area's top-left
// index of the input, one pixel changed in one area when `key` asks. The
// metatiles, map and tiles must draw the level back pixel for pixel, number
// the metatiles in order of first appearance in the map's order, keep none
// twice, and grow from their own records to themselves; a refusal must hold.
void checkLevel(const QImage &image, uint8_t key)
{
    const int width = image.width() / metatileSize * metatileSize;
    const int height = image.height() / metatileSize * metatileSize;
    if (width == 0 || height == 0)
        return;
    QImage level(width, height, QImage::Format_Indexed8);
    level.setColorTable(image.colorTable());
    QImage collision(width, height, QImage::Format_Indexed8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int area = image.pixelIndex(x / 16 * 16, y / 16 * 16);
            level.scanLine(y)[x] = uchar((image.pixelIndex(x, y) & 3) | (area & 0x0C));
            collision.scanLine(y)[x] = uchar(area);
        }
    }
    const bool mixed = (key & 0x18) == 0x18;
    if (mixed) // the last pixel of the last area
        collision.scanLine(height - 1)[width - 1] ^= 1;
    QByteArray tiles;
    if (!convertPicture(level, tiles))
        std::abort();
    const TileSet set = uniqueTiles(tiles, 1);
    const int tileCount = int(set.tiles.size() / bytesPerTile);
    if (tileCount > 256)
        return; // refused before the metatiles, as with --nametable
    MetatileOptions options;
    options.order = key & 1 ? MapOrder::Columns : MapOrder::Rows;
    options.layout = key & 2 ? RecordLayout::Arrays : RecordLayout::Records;
    options.firstTile = key & 4 ? 256 - tileCount : 0;
    options.collision = key & 8;
    const QImage *layer = options.collision ? &collision : nullptr;
    Metatiles made;
    LevelProblem problem;
    const int across = width / 16, down = height / 16, places = across * down;
    const auto place = [&](int i) {
        return options.order == MapOrder::Rows ? std::make_pair(i % across, i / across)
                                               : std::make_pair(i / down, i % down);
    };
    if (!makeMetatiles(level, set.map, layer, QByteArray(), options, &made, &problem)) {
        bool holds = false;
        switch (problem.fault) {
        case LevelFault::None:
        case LevelFault::Size:
        case LevelFault::CollisionSize: break;
        case LevelFault::CollisionMixed: holds = options.collision && mixed; break;
        case LevelFault::TooManyMetatiles: {
            // The block named is the first whose look (and collision) is the
            // 257th distinct one in the map's order.
            std::unordered_set<std::string> seen;
            for (int i = 0; i < places && !holds; ++i) {
                const auto [bx, by] = place(i);
                std::string look = pictureUnit(level, bx * 16, by * 16, 2)
                    + pictureUnit(level, bx * 16 + 8, by * 16, 2)
                    + char(level.pixelIndex(bx * 16, by * 16) >> 2 & 3)
                    + char(layer ? collision.pixelIndex(bx * 16, by * 16) : 0);
                if (seen.insert(look).second && seen.size() == 257)
                    holds = problem.x == bx * 16 && problem.y == by * 16;
            }
            break;
        }
        }
        if (!holds)
            std::abort();
        return;
    }
    if (options.collision && mixed)
        std::abort();
    const int fields = options.collision ? 6 : 5;
    if (made.fields != fields || made.across != across || made.down != down
        || made.map.size() != places || made.records.size() % fields != 0 || made.count() > 256)
        std::abort();
    // Drawn back: every place from its metatile's tiles.
    int next = 0;
    for (int i = 0; i < places; ++i) {
        const auto [bx, by] = place(i);
        const int m = uchar(made.map[i]);
        if (m > next || m >= made.count())
            std::abort();
        if (m == next)
            ++next;
        const uchar *record = reinterpret_cast<const uchar *>(made.records.constData()) + m * fields;
        if (record[SubPalette] != (level.pixelIndex(bx * 16, by * 16) >> 2 & 3)
            || (options.collision && record[Collision] != collision.pixelIndex(bx * 16, by * 16)))
            std::abort();
        for (int t = 0; t < 4; ++t) {
            const int tile = record[t] - options.firstTile;
            if (tile < 0 || tile >= tileCount)
                std::abort();
            const char *bytes = set.tiles.constData() + tile * bytesPerTile;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    if (unitPixel(bytes, x, y)
                        != (level.pixelIndex(bx * 16 + t % 2 * 8 + x, by * 16 + t / 2 * 8 + y) & 3))
                        std::abort();
        }
    }
    std::unordered_set<std::string> records;
    for (int m = 0; m < made.count(); ++m)
        if (!records.insert(made.records.mid(m * fields, fields).toStdString()).second)
            std::abort();
    // The layout and back; raw arrays back to back are that layout.
    const QByteArray laidOut = layOut(made.records, fields, options.layout);
    QByteArray raw;
    QBuffer rawOut(&raw);
    rawOut.open(QIODevice::WriteOnly);
    if (recordsOf(laidOut, fields, options.layout) != made.records
        || !writeArrays(writeRaw, metatileArrays(made, options.layout, "m"), rawOut) || raw != laidOut)
        std::abort();
    // Grown from its own records: nothing changes.
    QByteArray seed;
    SeedProblem seedProblem;
    Metatiles again;
    if (!readMetatiles(laidOut, options, tileCount, &seed, &seedProblem) || seed != made.records
        || !makeMetatiles(level, set.map, layer, seed, options, &again, &problem)
        || again.records != made.records || again.map != made.map || again.seeded != made.count())
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt's warnings would drown the fuzzer's own lines; the tool's own
    // messages are silenced by running with -close_fd_mask=3.
    qInstallMessageHandler(quiet);
    outputsGoTo(true, true); // nowhere to show the lines that tell how a run goes
    return 0;
}

// What a step prints on standard output while it runs, caught in memory.
std::string printedBy(int (*step)(Run &), Run &run, int *status)
{
    std::fflush(stdout);
    const int caught = memfd_create("printed", 0), saved = dup(1); // -1: descriptor 1 closed
    if (caught < 0 || dup2(caught, 1) < 0)
        std::abort();
    outputsGoTo(false, true); // the progress lines alone, which stay silent elsewhere
    *status = step(run);
    outputsGoTo(true, true);
    std::fflush(stdout);
    if (saved >= 0 ? dup2(saved, 1) < 0 : close(1) != 0)
        std::abort();
    if (saved >= 0)
        close(saved);
    std::string text(size_t(lseek(caught, 0, SEEK_END)), '\0');
    if (pread(caught, text.data(), text.size(), 0) != ssize_t(text.size()))
        std::abort();
    close(caught);
    return text;
}

// --colors fit with --max-tiles, a screen's nametable and attributes: the
// run's own steps, as main runs them. Fitting never refuses a picture of
// whole tiles; the budget holds; the shown picture is the one decoded here
// from the nametable, attributes, tiles and sub-palettes; and the Fit line
// (or its absence) tells the figures recomputed here from that picture.
void checkFitting(const QImage &image, uint8_t key)
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    Settings settings;
    settings.mode = Raw;
    settings.colorList = "fit";
    settings.autoColors = settings.fitColors = true;
    const int backdrops[] = {0x0F, 0x30, 0x21, 0x16};
    // As the command line gives them: fit:COLOR's backdrop alone, or none.
    settings.colors = key & 1 ? SubPalettes{{backdrops[key >> 1 & 3]}} : SubPalettes();
    settings.unique = true;
    settings.maxTiles = 1 + (key >> 3) % 32;
    settings.nametable = QDir(dir.path()).filePath("o.nam").toLocal8Bit();
    settings.attributes = QDir(dir.path()).filePath("o.atr").toLocal8Bit();
    Outputs outputs;
    if (outputs.open(settings, "in.png", QDir(dir.path()).filePath("o.chr").toLocal8Bit()) != statusDone)
        std::abort();
    Run run(settings, "in.png", outputs);
    run.needsNametable = run.needsAttributes = true;
    run.image = run.original = image;
    for (const Step step : {findColors, fitColors, indexColors, orderColors, cutTiles, keepUnique,
                            limitTiles, makeAttributes, makeNametable})
        if (step(run) != statusDone)
            std::abort();
    int status = statusDone;
    const std::string printed = printedBy(drawShown, run, &status);
    if (status != statusDone)
        std::abort();

    // The budget: the tiles kept are distinct, at most N, and every place
    // shows one of them.
    const int kept = int(run.tiles.size() / bytesPerTile);
    if (run.tiles.size() % bytesPerTile != 0 || kept > settings.maxTiles)
        std::abort();
    std::unordered_set<std::string_view> distinct;
    for (int t = 0; t < kept; ++t)
        if (!distinct.insert(std::string_view(run.tiles.constData() + t * bytesPerTile, bytesPerTile)).second)
            std::abort();
    const int across = image.width() / 8, down = image.height() / 8;
    if (run.numbersShown.size() != qsizetype(across) * down)
        std::abort();

    // The picture as the bytes show it, decoded here: NES numbers.
    const SubPalettes &palettes = run.colors;
    if (palettes.empty() || palettes.size() > 4)
        std::abort();
    const int blocksAcross = (across + 3) / 4;
    if (run.shown.size() != QSize(across * 8, down * 8))
        std::abort();
    ColorMatcher matcher(defaultNesTable());
    long long changed = 0;
    double sum = 0, worst = 0;
    int worstX = 0, worstY = 0;
    for (int y = 0; y < down * 8; ++y) {
        for (int x = 0; x < across * 8; ++x) {
            const int tile = uchar(run.numbersShown[qsizetype(y / 8) * across + x / 8]);
            if (tile >= kept)
                std::abort();
            const int color = unitPixel(run.tiles.constData() + tile * bytesPerTile, x % 8, y % 8);
            const int block = uchar(run.attributes[qsizetype(y / 32) * blocksAcross + x / 32]);
            const size_t sub = size_t(block >> ((y / 16 % 2) * 4 + (x / 16 % 2) * 2) & 3);
            if (color != 0 && sub >= palettes.size())
                std::abort();
            const std::vector<int> &palette = color == 0 ? palettes[0] : palettes[sub];
            const int number = size_t(color) < palette.size() ? palette[size_t(color)] : palette[0];
            if (run.shown.pixel(x, y) != matcher.rgb(number))
                std::abort();
            // Its own colour: a pixel less than half opaque is the backdrop.
            const QRgb own = image.pixel(x, y);
            const bool clear = qAlpha(own) < 128;
            const int ownNumber = clear ? palettes[0][0] : matcher.nearest(own);
            const double d =
                ciede2000(toLab(clear ? matcher.rgb(palettes[0][0]) : own), toLab(matcher.rgb(number)));
            changed += ownNumber != number;
            sum += d;
            if (d > worst) {
                worst = d;
                worstX = x;
                worstY = y;
            }
        }
    }
    if (changed == 0) {
        if (!printed.empty())
            std::abort();
        return;
    }
    // The line as printed, its figures read back: the mean and the worst
    // within their rounding, as sums taken in another order may differ in
    // their last bits.
    long long printedChanged = 0, printedPixels = 0;
    double printedMean = 0, printedWorst = 0;
    int printedX = 0, printedY = 0;
    if (std::sscanf(printed.c_str(), "Fit %lld of %lld Pixels changed, mean %lf, worst %lf at %d,%d\n",
                    &printedChanged, &printedPixels, &printedMean, &printedWorst, &printedX, &printedY)
            != 6
        || printed.back() != '\n' || std::count(printed.begin(), printed.end(), '\n') != 1
        || printedChanged != changed || printedPixels != qint64(across) * down * 64
        || std::fabs(printedMean - sum / double(printedPixels)) > 0.005 + 1e-9
        || std::fabs(printedWorst - worst) > 0.05 + 1e-9 || printedX != worstX || printedY != worstY)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage image = decodePicture(bytes, fuzzLimit);
    QByteArray tiles;
    const bool accepted = convertPicture(image, tiles);
    // With --attributes the check only adds a warning for indices past 15.
    QByteArray unused;
    QDataStream unusedStream(&unused, QIODevice::WriteOnly);
    if (Lumarc(&image, &unusedStream, Lumarc::Palette::SubPalettes).readImage() != accepted)
        std::abort();
    if (accepted) {
        if (tiles.isEmpty() || tiles.size() % 16 != 0)
            std::abort();
        QByteArray raw;
        QBuffer rawOut(&raw);
        rawOut.open(QIODevice::WriteOnly);
        if (!writeRaw(tiles, rawOut, QByteArray()) || raw != tiles)
            std::abort();
        // The text (7 to 11 bytes a tile byte) is counted, not kept: growing
        // a buffer of megabytes costs more than making it.
        for (auto writer : {writeCSource, writeAsmSource}) {
            Counter out;
            out.open(QIODevice::WriteOnly);
            if (!writer(tiles, out, QByteArray()) || out.written <= tiles.size())
                std::abort();
        }

        // The background steps: the distinct tiles and the nametable, and an
        // attribute byte for every 32x32 block.
        checkDistinct(tiles, 1);
        QByteArray attributes;
        AreaConflict conflict;
        if (attributeTable(image, &attributes, &conflict)
            && attributes.size()
                != qsizetype((image.width() / 8 + 3) / 4) * ((image.height() / 8 + 3) / 4))
            std::abort();
        // 8x16 sprites, also as distinct pairs.
        const int across = image.width() / 8, down = image.height() / 8;
        const QByteArray sprites = spriteOrder(tiles, across, down);
        if (sprites.size() != qsizetype(across) * (down / 2 * 2) * 16)
            std::abort();
        checkDistinct(sprites, 2);
        // Small pictures only: each sprite is checked pixel by pixel. The
        // layout comes from a hash of the whole input, since a format's
        // last bytes are often fixed (a PNG's end chunk).
        if (qint64(image.width()) * image.height() <= 256 * 256) {
            quint32 hash = 2166136261u; // FNV-1a
            for (size_t i = 0; i < size; ++i)
                hash = (hash ^ data[i]) * 16777619u;
            checkSheets(image, tiles, uint8_t(hash), uint8_t(hash >> 8), uint8_t(hash >> 16),
                        1 + int((hash >> 24) % 3));
            checkLevel(image, uint8_t(hash >> 24));
        }
    }

    // The same bytes as CHR, the way back: the picture drawn from them must
    // convert into them again, followed by the blank tiles of its last row.
    const int columns = size > 0 ? data[0] % 32 + 1 : 16;
    const bool sprites = size > 0 && (data[0] & 0x80);
    if (size > 0 && size % 16 == 0 && fitsPicture(qint64(size / 16), columns, sprites)) {
        const QImage drawn = tilesToPicture(bytes, columns, sprites, greyPalette());
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (drawn.isNull() || !writePng(drawn, out))
            std::abort();
        QImage back;
        QByteArray again;
        if (!back.loadFromData(png, "PNG") || !convertPicture(back, again))
            std::abort();
        if (sprites)
            again = spriteOrder(again, back.width() / 8, back.height() / 8);
        if (!again.startsWith(bytes)
            || again.mid(bytes.size()) != QByteArray(again.size() - bytes.size(), 0))
            std::abort();
    }

    // --rle: the same bytes packed, then unpacked by a decoder written here
    // from the format (tag first; the tag and N repeat the last byte N
    // times, the tag and 0 end), give the bytes back; packing is refused
    // only when all 256 values occur.
    {
        const QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
        QByteArray packed;
        if (!rlePack(plain, &packed)) {
            bool seen[256] = {};
            for (size_t i = 0; i < size; ++i)
                seen[data[i]] = true;
            for (bool value : seen)
                if (!value)
                    std::abort();
        } else {
            if (packed.size() < 3 || packed.size() > plain.size() + 3)
                std::abort();
            const char tag = packed[0];
            QByteArray back;
            qsizetype i = 1;
            for (; i + 1 < packed.size() && !(packed[i] == tag && packed[i + 1] == 0); ++i) {
                if (packed[i] != tag) {
                    back += packed[i];
                } else if (back.isEmpty()) {
                    std::abort(); // a run before any byte
                } else {
                    back += QByteArray(uchar(packed[++i]), back.back());
                }
            }
            if (i + 2 != packed.size() || back != plain)
                std::abort();
        }
    }

    // The true-colour path with fixed sub-palettes (--colors): every pixel of
    // the whole tiles becomes 4 x sub-palette + a listed colour's place, one
    // sub-palette per unit. Small pictures only: each distinct colour is
    // matched against all 64 NES colours.
    if (!image.isNull() && qint64(image.width()) * image.height() <= 256 * 256) {
        const SubPalettes listed = {{0x0F, 0x16, 0x27, 0x30}, {0x0F, 0x1A, 0x2A}, {0x0F, 0x10}};
        ColorMatcher matcher(defaultNesTable());
        const int unit = size % 2 ? 16 : 8; // 16x16 areas, or tiles
        const QImage indexed = indexByColors(image, listed, matcher, unit == 16, false);
        if (!indexed.isNull()) {
            if (indexed.format() != QImage::Format_Indexed8 || indexed.size() != image.size()
                || indexed.colorCount() != 12)
                std::abort();
            for (int y = 0; y < indexed.height() / 8 * 8; ++y) {
                for (int x = 0; x < indexed.width() / 8 * 8; ++x) {
                    const int index = indexed.pixelIndex(x, y);
                    const int top = indexed.pixelIndex(x / unit * unit, y / unit * unit);
                    if (index / 4 >= 3 || index % 4 >= int(listed[size_t(index / 4)].size())
                        || index / 4 != top / 4)
                        std::abort();
                }
            }
            QByteArray again;
            if (indexed.width() >= 8 && indexed.height() >= 8 && !convertPicture(indexed, again))
                std::abort();
        }
        // Tiles and plain auto, then units and backdrop from a byte.
        checkAuto(image, 0);
        checkAuto(image, size > 0 ? data[size / 2] : 0);
        // Fitting is the slowest search: pictures of at most 64 tiles.
        if (image.width() >= 8 && image.height() >= 8 && qint64(image.width()) * image.height() <= 64 * 64)
            checkFitting(image, size > 0 ? data[size - 1] : 0);
    }
    return 0;
}
