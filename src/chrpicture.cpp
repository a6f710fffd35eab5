// The way back: CHR tiles drawn as an indexed picture, the PNG writer, and
// the steps that draw --preview and --reverse.
#include "chrpicture.h"

#include "colorpicture.h"
#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "status.h"
#include "encodings.h"
#include "lumarc.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QtEndian>

#include <limits>

namespace {

const int tileSize = 8;      // pixels per side

// What the tool reads back (see loadPicture()).
const qint64 largestSide = 65535;           // pixels
const qint64 largestArea = qint64(512) << 20; // pixels, one byte each

// Where the tiles go: `across` tiles (pairs with 8x16) to a row, `rows` rows
// of `rowHeight` pixels. No rows when there is nothing to lay out.
struct Grid {
    qint64 across;
    qint64 rows;
    int rowHeight;
    int tilesDown; // tiles stacked in one place: 1, or 2 for a pair
};

Grid grid(qint64 tileCount, int columns, bool sprites8x16)
{
    const int tilesDown = sprites8x16 ? 2 : 1;
    if (tileCount < 1 || columns < 1)
        return {0, 0, 0, tilesDown};
    const qint64 places = tileCount / tilesDown + tileCount % tilesDown;
    const qint64 across = qMin<qint64>(columns, places);
    return {across, places / across + (places % across != 0), tilesDown * tileSize, tilesDown};
}

// Entry b holds the eight pixels of plane byte b as eight bytes, column 0 in
// the lowest: byte c is bit 7 - c of b. The way back of planeByte() in
// lumarc.cpp.
struct SpreadTable {
    quint64 entry[256];
};

constexpr SpreadTable makeSpreadTable()
{
    SpreadTable table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned c = 0; c < 8; ++c)
            table.entry[b] |= quint64((b >> (7 - c)) & 1) << (8 * c);
    return table;
}

constexpr SpreadTable spread = makeSpreadTable();

} // namespace

QVector<QRgb> greyPalette()
{
    return {qRgb(0x00, 0x00, 0x00), qRgb(0x55, 0x55, 0x55), qRgb(0xaa, 0xaa, 0xaa),
            qRgb(0xff, 0xff, 0xff)};
}

QSize pictureSize(qint64 tileCount, int columns, bool sprites8x16)
{
    const Grid g = grid(tileCount, columns, sprites8x16);
    const int largest = std::numeric_limits<int>::max();
    if (g.rows == 0 || g.across > largest / tileSize || g.rows > largest / g.rowHeight)
        return QSize();
    return QSize(int(g.across * tileSize), int(g.rows * g.rowHeight));
}

bool fitsPicture(qint64 tileCount, int columns, bool sprites8x16)
{
    const Grid g = grid(tileCount, columns, sprites8x16);
    // Rows first: a huge count must not overflow the height.
    if (g.rows == 0 || g.rows > largestSide / g.rowHeight || g.across > largestSide / tileSize)
        return false;
    return g.across * tileSize * g.rows * g.rowHeight <= largestArea;
}

QImage tilesToPicture(const QByteArray &tiles, int columns, bool sprites8x16,
                      const QVector<QRgb> &palette, const QByteArray *tilePalettes)
{
    const qint64 tileCount = tiles.size() / bytesPerTile;
    if (!fitsPicture(tileCount, columns, sprites8x16))
        return QImage();
    QImage image(pictureSize(tileCount, columns, sprites8x16), QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    image.setColorTable(palette);

    // Every pixel is written, the missing tiles' too: the width is a whole
    // number of tiles, so a scan line has no padding.
    const Grid g = grid(tileCount, columns, sprites8x16);
    const uchar *chr = reinterpret_cast<const uchar *>(tiles.constData());
    for (qint64 row = 0; row < g.rows; ++row) {
        for (int y = 0; y < g.rowHeight; ++y) {
            uchar *line = image.scanLine(int(row * g.rowHeight + y));
            const int r = y % tileSize;
            // The tile in this line's leftmost place; the next place's is
            // tilesDown further on.
            const qint64 first = row * g.across * g.tilesDown + y / tileSize;
            for (qint64 x = 0; x < g.across; ++x) {
                const qint64 t = first + x * g.tilesDown;
                quint64 pixels = 0;
                if (t < tileCount) {
                    const uchar *tile = chr + t * bytesPerTile;
                    pixels = spread.entry[tile[r]] | spread.entry[tile[tileSize + r]] << 1;
                    if (tilePalettes)
                        pixels += 0x0404040404040404ull * uchar((*tilePalettes)[qsizetype(t)] & 3);
                }
                qToLittleEndian(pixels, line + x * tileSize);
            }
        }
    }
    return image;
}

namespace {
const int pngQuality = 80; // Qt's scale: 0 packs hardest, 100 not at all
} // namespace

bool writePng(const QImage &image, QIODevice &out)
{
    // Encoded whole first, then handed on by the loop the raw output uses,
    // which carries on after a partial write and stops at a failed one.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG writer is built into QtGui. Asked with the plugin folders in
    // place, Qt first reads every image plugin's metadata, which takes
    // longer than writing a small picture; loadPicture leaves them empty
    // for the same reason.
    QCoreApplication::setLibraryPaths({});
    // Qt writes an indexed picture whose colours are the grey ramp (entry i
    // is qRgb(i, i, i)) as a greyscale PNG, which reads back as no indexed
    // picture at all. One more entry, never used, keeps it indexed.
    QImage indexed = image;
    QVector<QRgb> table = image.colorTable();
    bool ramp = image.format() == QImage::Format_Indexed8 && !table.isEmpty();
    for (int i = 0; ramp && i < table.size(); ++i)
        ramp = (table[i] | 0xff000000u) == qRgb(i, i, i);
    if (ramp) {
        table.append(qRgb(255, 255, 255));
        indexed.setColorTable(table);
    }
    // Qt's default packs hard and takes three times as long; zlib's fastest
    // level makes a preview of 16384 tiles about 100 KB instead of 40 KB.
    if (!indexed.save(&buffer, "PNG", pngQuality))
        return false;
    return writeRaw(png, out, QByteArray());
}

namespace {
// The four colours of the input's palette, grey where it has fewer.
QVector<QRgb> previewPalette(const QImage &image)
{
    QVector<QRgb> palette = greyPalette();
    for (int i = 0; i < palette.size() && i < image.colorCount(); ++i)
        palette[i] = image.color(i);
    return palette;
}
} // namespace

int makePreview(Run &run)
{
    const Settings &settings = run.settings;
    if (!run.outputs.asked(Output::Preview))
        return statusDone;
    const QImage &image = run.image;
    const int tileCount = int(run.tiles.size() / bytesPerTile);
    if (!settings.colors) {
        run.preview = tilesToPicture(run.tiles, settings.columns, settings.sprites8x16,
                                     previewPalette(image));
    } else {
        // With --unique, each tile in the sub-palette of its first place.
        const QByteArray tileColors = settings.metasprites
                                        ? run.sheet.tilePalettes
                                        : tilePalettes(image, settings.sprites8x16,
                                                       settings.unique ? &run.map : nullptr, tileCount);
        run.preview = tilesToPicture(run.tiles, settings.columns, settings.sprites8x16,
                                     image.colorTable(), &tileColors);
    }
    if (run.preview.isNull()) {
        printLine(stderr, msgPreviewTooBig, tileCount);
        return statusFailed;
    }
    return statusDone;
}

int readChr(Run &run)
{
    const char *name = run.inputName.constData();
    const QByteArray &chr = run.tiles;
    if (!run.inputRead) {
        printLine(stderr, msgCantReadChr, name, run.whyUnreadable.toLocal8Bit().constData());
        return statusFailed;
    }
    if (chr.isEmpty()) {
        printLine(stderr, msgChrEmpty, name);
        return statusFailed;
    }
    if (chr.size() % bytesPerTile != 0) {
        printLine(stderr, msgChrNotTiles, name, static_cast<long long>(chr.size()));
        return statusFailed;
    }
    if (!fitsPicture(chr.size() / bytesPerTile, run.settings.columns, run.settings.sprites8x16)) {
        printLine(stderr, msgChrTooBig, name, static_cast<long long>(chr.size() / bytesPerTile));
        return statusFailed;
    }
    return statusDone;
}

int drawTiles(Run &run)
{
    const Settings &settings = run.settings;
    run.preview = tilesToPicture(run.tiles, settings.columns, settings.sprites8x16,
                                 settings.colors ? firstPaletteColors(run.colors, run.matcher)
                                                 : greyPalette());
    printStatus(msgDraw, static_cast<long long>(run.tiles.size() / bytesPerTile),
              run.preview.width(), run.preview.height());
    return statusDone;
}
