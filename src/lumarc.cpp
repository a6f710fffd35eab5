// The converter: the picture check, and an indexed picture into 16-byte
// NES tiles, two bit planes each.
#include "lumarc.h"

#include "messages.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"
#include "console.h"
#include "tileset.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QtEndian>


namespace {

const int tileSize = 8;      // pixels per side

// Gathers bit 0 of each byte of `pixels` (byte c holding the pixel in column
// c) into one plane byte, column 0 in bit 7. The multiply moves byte c's bit
// to bit 63 - c; no two partial products meet, so nothing carries.
inline uchar planeByte(quint64 pixels)
{
    return uchar(((pixels & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

} // namespace

Lumarc::Lumarc(const QImage *image, QDataStream *tileStream, Palette palette)
    : image(image), tileStream(tileStream), palette(palette)
{
}

bool Lumarc::readImage() const
{
    if (image->format() == QImage::Format_Invalid) {
        printLine(stderr, "%s", msgUnsupportedFormat);
        return false;
    }
    if (image->format() != QImage::Format_Indexed8) {
        printLine(stderr, "%s", msgUnsupportedColors);
        return false;
    }
    if (palette == Palette::FourColors && image->colorCount() != 4) {
        printWarning(msgColorCount, image->colorCount());
    } else if (palette == Palette::SubPalettes) {
        const int highest = highestIndex(*image);
        if (highest > 15)
            printWarning(msgHighIndex, highest);
    }
    if (image->width() < tileSize || image->height() < tileSize) {
        printLine(stderr, "%s", msgTooSmall);
        return false;
    }
    return true;
}

bool Lumarc::convertImage()
{
    const int tilesDown = image->height() / tileSize;
    const int tilesAcross = image->width() / tileSize;
    printStatus(msgConvert, tilesAcross, tilesDown);

    // A stream into memory gets room for every tile at once, rather than
    // growing (and being copied) as the tiles arrive.
    if (auto *buffer = qobject_cast<QBuffer *>(tileStream->device()))
        buffer->buffer().reserve(buffer->buffer().size()
                                 + qsizetype(tilesAcross) * tilesDown * bytesPerTile);

    // One row of tiles at a time: 16 bytes per tile, handed on in one piece.
    QByteArray tileRow(qsizetype(tilesAcross) * bytesPerTile, 0);
    for (int ty = 0; ty < tilesDown; ++ty) {
        for (int r = 0; r < tileSize; ++r) {
            // An Indexed8 scan line is one palette index per byte; only the
            // index's two low bits count.
            const uchar *line = image->constScanLine(ty * tileSize + r);
            char *tile = tileRow.data();
            for (int tx = 0; tx < tilesAcross; ++tx, tile += bytesPerTile) {
                const quint64 pixels = qFromLittleEndian<quint64>(line + tx * tileSize);
                tile[r] = char(planeByte(pixels));
                tile[tileSize + r] = char(planeByte(pixels >> 1));
            }
        }
        tileStream->writeRawData(tileRow.constData(), int(tileRow.size()));
    }
    return true;
}

bool convertPicture(const QImage &image, QByteArray &tiles)
{
    QDataStream tileStream(&tiles, QIODevice::WriteOnly | QIODevice::Append);
    Lumarc converter(&image, &tileStream);
    return converter.readImage() && converter.convertImage();
}

int cutTiles(Run &run)
{
    const Settings &settings = run.settings;
    QDataStream tileStream(&run.tiles, QIODevice::WriteOnly);
    Lumarc converter(&run.image, &tileStream,
                     settings.colors ? Lumarc::Palette::Listed
                     : run.needsAttributes || settings.metasprites ? Lumarc::Palette::SubPalettes
                                                                  : Lumarc::Palette::FourColors);
    if (!converter.readImage())
        return statusFailed; // every output is left as it was
    if (settings.sprites8x16 && run.image.height() < 16) {
        printLine(stderr, "%s", msgTooLowForSprites);
        return statusFailed;
    }
    converter.convertImage();
    return statusDone;
}
