// The picture as the NES shows it, decoded from the run's output bytes; the
// Fit figures and the --changes picture made from comparing it with the
// picture as read.
#include "shown.h"

#include "colorlist.h"
#include "colorpicture.h"
#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "metasprites.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "rle.h"
#include "status.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

const int tileSize = 8;
const int subPaletteEntries = 16; // four sub-palettes of four

// The tiles of a run as the PPU reads them, 16 bytes each.
class TileBank
{
public:
    explicit TileBank(const QByteArray &tiles) : tiles(tiles) {}
    int count() const { return int(tiles.size() / bytesPerTile); }
    // The colour (0-3) of pixel x,y of tile `tile`; 0 for a tile the bank
    // does not hold.
    int color(int tile, int x, int y) const
    {
        if (tile < 0 || tile >= count())
            return 0;
        const char *bytes = tiles.constData() + qsizetype(tile) * bytesPerTile;
        const int bit = 7 - x;
        return ((uchar(bytes[y]) >> bit) & 1) | (((uchar(bytes[tileSize + y]) >> bit) & 1) << 1);
    }

private:
    const QByteArray &tiles;
};

// Draws tile `tile` at x,y in sub-palette `palette`: colour 0 as entry 0
// (the backdrop, or see-through for a sprite), the others as 4 x palette +
// colour. `flip` holds the OAM's flip bits.
void drawTile(QImage *shown, const TileBank &bank, int tile, int palette, int left, int top,
              int flip = 0)
{
    for (int y = 0; y < tileSize; ++y) {
        const int py = top + y;
        if (py < 0 || py >= shown->height())
            continue;
        uchar *line = shown->scanLine(py);
        for (int x = 0; x < tileSize; ++x) {
            const int px = left + x;
            if (px < 0 || px >= shown->width())
                continue;
            const int tx = flip & flipLeftRight ? tileSize - 1 - x : x;
            const int ty = flip & flipTopBottom ? tileSize - 1 - y : y;
            const int color = bank.color(tile, tx, ty);
            // A sprite drawn earlier in the OAM stays in front.
            if (color != 0)
                line[px] = uchar(4 * (palette & 3) + color);
        }
    }
}

// An output's bytes as written, RLE unpacked.
QByteArray written(const Run &run, const QByteArray &bytes)
{
    QByteArray unpacked;
    if (run.settings.rle && rleUnpack(bytes, &unpacked))
        return unpacked;
    return bytes;
}

// The sub-palette of the tile at tx,ty from an attribute table.
int attributePalette(const QByteArray &table, int tilesAcross, int tx, int ty)
{
    const int areasAcross = (tilesAcross + 1) / 2, blocksAcross = (areasAcross + 1) / 2;
    const int ax = tx / 2, ay = ty / 2;
    const qsizetype at = qsizetype(ay / 2) * blocksAcross + ax / 2;
    if (at >= table.size())
        return 0;
    return (uchar(table[at]) >> (2 * (2 * (ay % 2) + ax % 2))) & 3;
}

// A background: the tile and sub-palette of every 8x8 place.
void drawBackground(const Run &run, QImage *shown)
{
    const Settings &settings = run.settings;
    const TileBank bank(run.tiles);
    const int across = shown->width() / tileSize, down = shown->height() / tileSize;
    const int places = across * down;
    std::vector<int> tiles(static_cast<size_t>(places)), palettes(static_cast<size_t>(places), -1);
    for (int p = 0; p < places; ++p)
        tiles[size_t(p)] = p < int(run.map.size()) ? run.map[size_t(p)] : p;
    QByteArray nametable, attributes;
    if (run.outputs.asked(Output::Screen)) {
        const QByteArray screen = written(run, run.screen);
        nametable = screen.left(places);
        attributes = screen.mid(places);
    } else {
        if (run.outputs.asked(Output::Nametable))
            nametable = written(run, run.numbersShown);
        if (run.outputs.asked(Output::Attributes))
            attributes = written(run, run.attributes);
    }
    if (attributes.isEmpty())
        attributes = run.attributes;
    if (!nametable.isEmpty()) {
        for (int p = 0; p < places && p < nametable.size(); ++p)
            tiles[size_t(p)] = uchar(nametable[p]) - settings.firstTile;
    } else if (settings.metatiles) {
        // Each 16x16 block's metatile, in the map's order; its record
        // names the four tiles and the sub-palette.
        const Metatiles &set = run.metatiles;
        const QByteArray map = written(run, run.metatileMap);
        for (int i = 0; i < set.across * set.down && i < map.size(); ++i) {
            const bool rows = settings.level.order == MapOrder::Rows;
            const int bx = rows ? i % set.across : i / set.down;
            const int by = rows ? i / set.across : i % set.down;
            const qsizetype record = qsizetype(uchar(map[i])) * set.fields;
            if (record + set.fields > set.records.size())
                continue;
            for (int corner = TopLeft; corner <= BottomRight; ++corner) {
                const int p = (2 * by + corner / 2) * across + 2 * bx + corner % 2;
                tiles[size_t(p)] = uchar(set.records[record + corner]) - settings.firstTile;
                palettes[size_t(p)] = uchar(set.records[record + SubPalette]) & 3;
            }
        }
    }
    const QByteArray own = tilePalettes(run.image, false, nullptr, places);
    for (int p = 0; p < places; ++p) {
        const int tx = p % across, ty = p / across;
        int palette = palettes[size_t(p)];
        if (palette < 0)
            palette = !attributes.isEmpty() ? attributePalette(attributes, across, tx, ty)
                                            : int(uchar(own[p]));
        drawTile(shown, bank, tiles[size_t(p)], palette, tx * tileSize, ty * tileSize);
    }
}

// Sprites of a sheet: each frame's OAM entries, at the frame's place.
void drawFrames(const Run &run, QImage *shown)
{
    const SheetLayout &layout = run.settings.layout;
    const TileBank bank(run.tiles);
    const int unitTiles = layout.pairs ? 2 : 1;
    const int framesAcross = shown->width() / layout.frameWidth;
    for (size_t f = 0; f < run.sheet.frames.size(); ++f) {
        const QByteArray &entries = run.sheet.frames[f];
        const int left = int(f % size_t(framesAcross)) * layout.frameWidth + layout.originX;
        const int top = int(f / size_t(framesAcross)) * layout.frameHeight + layout.originY;
        for (qsizetype e = 0; e + 4 <= entries.size() && entries[e] != metaspriteEnd; e += 4) {
            const int x = left + qint8(entries[e]), y = top + qint8(entries[e + 1]);
            const int tile = uchar(entries[e + 2]) - layout.firstTile;
            const int attributes = uchar(entries[e + 3]);
            const int flip = attributes & (flipLeftRight | flipTopBottom);
            for (int t = 0; t < unitTiles; ++t) {
                // Flipped top-bottom, a pair's bottom tile is drawn on top.
                const int from = flip & flipTopBottom ? unitTiles - 1 - t : t;
                drawTile(shown, bank, tile + from, attributes & 3, x, y + t * tileSize, flip);
            }
        }
    }
}

// Tiles shown as sprites, one to each 8x8 place (8x16 pair), or tiles alone.
void drawSprites(const Run &run, QImage *shown)
{
    const bool pairs = run.settings.sprites8x16;
    const int unitTiles = pairs ? 2 : 1;
    const TileBank bank(run.tiles);
    const int across = shown->width() / tileSize, down = shown->height() / (tileSize * unitTiles);
    const int units = across * down;
    const QByteArray palettes = tilePalettes(run.image, pairs, nullptr, units * unitTiles);
    for (int u = 0; u < units; ++u) {
        const int first = u < int(run.map.size()) ? run.map[size_t(u)] : u * unitTiles;
        for (int t = 0; t < unitTiles; ++t)
            drawTile(shown, bank, first + t, uchar(palettes[u * unitTiles]), (u % across) * tileSize,
                     ((u / across) * unitTiles + t) * tileSize);
    }
}

bool isBackground(const Run &run)
{
    return run.needsNametable || run.needsAttributes;
}

// The converted part of the picture: whole tiles, 8x16 pairs or frames.
QSize convertedSize(const Run &run)
{
    const Settings &settings = run.settings;
    const QSize size = run.image.size();
    if (settings.metasprites) {
        const SheetLayout &layout = settings.layout;
        return {size.width() / layout.frameWidth * layout.frameWidth,
                size.height() / layout.frameHeight * layout.frameHeight};
    }
    const int unitHeight = settings.sprites8x16 ? 2 * tileSize : tileSize;
    return {size.width() / tileSize * tileSize, size.height() / unitHeight * unitHeight};
}

// The colour table of the shown picture and what its entries stand for:
// the palette bytes (as written with --palette) in the NES table's colours,
// or the picture's own first 16 colours.
QVector<QRgb> shownTable(const Run &run, ShownColors *colors)
{
    const Settings &settings = run.settings;
    QVector<QRgb> table(subPaletteEntries, qRgb(0, 0, 0));
    if (settings.colors) {
        QByteArray palette =
            run.outputs.asked(Output::Palette) ? run.palette : listedPalette(run.colors);
        palette = palette.leftJustified(subPaletteEntries, palette.isEmpty() ? char(0) : palette[0],
                                        true);
        for (int i = 0; i < subPaletteEntries; ++i) {
            colors->numbers.push_back(uchar(palette[i]) & 0x3f);
            table[i] = run.settings.nesColors[size_t(colors->numbers.back())] | 0xff000000u;
        }
    } else {
        for (int i = 0; i < subPaletteEntries && i < run.image.colorCount(); ++i)
            table[i] = run.image.color(i) | 0xff000000u;
        // The place's sub-palette counts even where no output holds it: the
        // budget weighed each place through it, and its colours are the
        // picture's own.
        colors->indexMask = 15;
    }
    // A sprite's colour 0 shows what is behind it.
    if (!isBackground(run))
        table[0] &= 0x00ffffffu;
    return table;
}

// Every pixel of shown compared with its own: `visit` gets its place, the
// colour shown (see-through: alpha 0), whether it changed and by how much.
template <typename Visit>
void comparePixels(const QImage &own, const QImage &shown, const ShownColors &colors,
                   ColorMatcher &matcher, Visit visit)
{
    const QVector<QRgb> table = shown.colorTable();
    std::vector<Lab> labs;
    for (QRgb rgb : table)
        labs.push_back(toLab(rgb));
    const bool byNumber = !colors.numbers.empty();
    const QImage ownColors = byNumber ? own.convertToFormat(QImage::Format_ARGB32) : own;
    // By own colour and entry shown: the difference, and whether it changed.
    QHash<quint64, std::pair<double, bool>> differences;
    const int entries = int(byNumber ? std::min(colors.numbers.size(), size_t(labs.size()))
                                     : labs.size());
    const int width = std::min(own.width(), shown.width());
    const int height = std::min(own.height(), shown.height());
    for (int y = 0; y < height; ++y) {
        const uchar *line = shown.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int entry = line[x] < entries ? line[x] : 0;
            const QRgb rgb = table.value(entry);
            bool changed = false;
            double difference = 0;
            if (byNumber) {
                const QRgb mine = reinterpret_cast<const QRgb *>(ownColors.constScanLine(y))[x];
                if (qAlpha(mine) < 128) {
                    changed = colors.numbers[size_t(entry)] != colors.numbers[0];
                    difference = changed ? ciede2000(labs[0], labs[size_t(entry)]) : 0;
                } else {
                    // Matched here without a warning: a far colour was told
                    // when the picture was read.
                    const quint64 key = (quint64(mine) << 8) | uint(entry);
                    auto found = differences.constFind(key);
                    if (found == differences.constEnd()) {
                        const Lab lab = toLab(mine);
                        const double d = ciede2000(lab, labs[size_t(entry)]);
                        const int number = colors.numbers[size_t(entry)];
                        found = differences.insert(key, {d, !matcher.isNearest(mine, lab, number, d)});
                    }
                    difference = found->first;
                    changed = found->second;
                }
            } else {
                int index = own.constScanLine(y)[x] & colors.indexMask;
                if ((index & 3) == 0 || index >= entries)
                    index = 0;
                changed = index != entry;
                difference = changed ? ciede2000(labs[size_t(index)], labs[size_t(entry)]) : 0;
            }
            visit(x, y, rgb, changed, difference);
        }
    }
}

} // namespace

FitFigures measureFit(const QImage &own, const QImage &shown, const ShownColors &colors,
                      ColorMatcher &matcher)
{
    FitFigures fit;
    double sum = 0;
    comparePixels(own, shown, colors, matcher,
                  [&](int x, int y, QRgb, bool changed, double difference) {
                      fit.changed += changed ? 1 : 0;
                      sum += difference;
                      if (difference > fit.worst) {
                          fit.worst = difference;
                          fit.worstX = x;
                          fit.worstY = y;
                      }
                  });
    fit.pixels = qint64(std::min(own.width(), shown.width())) * std::min(own.height(), shown.height());
    fit.mean = fit.pixels > 0 ? sum / double(fit.pixels) : 0;
    return fit;
}

QImage drawChanges(const QImage &own, const QImage &shown, const ShownColors &colors,
                   ColorMatcher &matcher)
{
    QImage changes(shown.size(), QImage::Format_ARGB32);
    changes.fill(Qt::transparent);
    QHash<QRgb, QRgb> greys;
    comparePixels(own, shown, colors, matcher,
                  [&](int x, int y, QRgb rgb, bool changed, double difference) {
                      QRgb drawn;
                      if (changed) {
                          const double strength = std::min(difference, strongDifference) / strongDifference;
                          const int other = int(std::lround(128 * (1 - strength)));
                          drawn = qRgb(255, other, other);
                      } else if (qAlpha(rgb) == 0) {
                          drawn = qRgba(0, 0, 0, 0);
                      } else {
                          // A picture shows a few colours: each one's grey once.
                          auto found = greys.constFind(rgb);
                          if (found == greys.constEnd()) {
                              const double lightness = std::clamp(toLab(rgb).l, 0.0, 100.0);
                              const int grey = 192 + int(std::lround(lightness * 0.63));
                              found = greys.insert(rgb, qRgb(grey, grey, grey));
                          }
                          drawn = *found;
                      }
                      reinterpret_cast<QRgb *>(changes.scanLine(y))[x] = drawn;
                  });
    return changes;
}

int drawShown(Run &run)
{
    const Settings &settings = run.settings;
    // Where auto's sub-palettes held the picture, fit changed nothing.
    const bool fitting = run.fitted || settings.maxTiles > 0;
    const bool drawn = run.outputs.asked(Output::Shown) || run.outputs.asked(Output::Changes);
    if (!fitting && !drawn)
        return statusDone;
    const QSize size = convertedSize(run);
    QImage shown(size, QImage::Format_Indexed8);
    ShownColors colors;
    shown.setColorTable(shownTable(run, &colors));
    shown.fill(0);
    if (isBackground(run))
        drawBackground(run, &shown);
    else if (settings.metasprites)
        drawFrames(run, &shown);
    else
        drawSprites(run, &shown);
    // Tiles of four colours, without sub-palettes: the colour alone.
    if (colors.indexMask != 15)
        for (int y = 0; y < shown.height(); ++y)
            for (uchar *pixel = shown.scanLine(y), *end = pixel + shown.width(); pixel != end; ++pixel)
                *pixel &= uchar(colors.indexMask);
    if (fitting) {
        const FitFigures fit = measureFit(run.original, shown, colors, run.matcher);
        if (fit.changed > 0)
            printStatus(msgFit, fit.changed, fit.pixels, fit.mean, fit.worst, fit.worstX,
                        fit.worstY);
    }
    if (run.outputs.asked(Output::Changes))
        run.changes = drawChanges(run.original, shown, colors, run.matcher);
    run.shown = std::move(shown);
    return statusDone;
}
