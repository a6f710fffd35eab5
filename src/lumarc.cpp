#include "lumarc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

namespace {
const char msgUnsupportedFormat[] = "Lumarc::readImage(): Unsupported Pictureformat!";
const char msgUnsupportedColors[] =
    "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!";
const char msgTooSmall[] = "Lumarc::readImage(): Picture is to small, lowest size is 8x8 Pixel!";
const char msgColorCountBefore[] = "Warning: Picture use ";
const char msgColorCountAfter[] = " Colors, only lowest 4 will used.";
const char msgConvertBefore[] = "Convert Image ";
const char msgConvertBetween[] = "x";
const char msgConvertAfter[] = " Tiles";

// Each line is flushed at once, so that it keeps its place among the lines of
// the other stream, and comes before the tiles when both go to one pipe.
// (C stdio rather than iostreams: setting up the latter's locale costs more
// than converting a small picture.)
void printLine(std::FILE *stream, const char *line)
{
    std::fputs(line, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

const int tileSize = 8;      // pixels per side
const int bytesPerTile = 16; // two planes of eight row bytes

// Gathers bit 0 of each byte of `pixels` (byte c holding the pixel in column
// c) into one plane byte, column 0 in bit 7. The multiply moves byte c's bit
// to bit 63 - c; no two partial products meet, so nothing carries.
inline uchar planeByte(quint64 pixels)
{
    return uchar(((pixels & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// Qt refuses to decode a picture bigger than this, before allocating it: a
// header that claims 65535x65535 pixels must not exhaust memory. An indexed
// picture of 16384x16384 pixels needs 256 MiB.
const int allocationLimitMiB = 512;

const std::size_t hugePage = 2 << 20; // bytes

// Memory for a big picture, in 2 MiB pages where the kernel grants them:
// touching 16 MiB in 4 KiB pages takes longer than decoding a PNG into it
// on some virtual machines. Freed by std::free.
void *allocatePixels(std::size_t bytes)
{
    if (bytes < hugePage)
        return std::malloc(bytes);
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void *pixels = std::aligned_alloc(hugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (pixels)
        madvise(pixels, rounded, MADV_HUGEPAGE); // only a hint: failure is harmless
#endif
    return pixels;
}

QImage blankIndexed(QSize size)
{
    if (!size.isValid() || qint64(size.width()) * size.height() > qint64(allocationLimitMiB) << 20)
        return QImage();
    const qsizetype bytesPerLine = (qsizetype(size.width()) + 3) & ~qsizetype(3);
    uchar *pixels = static_cast<uchar *>(allocatePixels(std::size_t(bytesPerLine) * size.height()));
    if (!pixels)
        return QImage();
    QImage image(pixels, size.width(), size.height(), bytesPerLine, QImage::Format_Indexed8,
                 std::free, pixels);
    image.fill(0);
    return image;
}

QImage readPicture(QImageReader &reader)
{
    // Some decoders (BMP) accept a file cut short and leave the rows they
    // never read as they found them. Handed a picture of the size and format
    // they are about to make, they fill that one instead, so those rows hold
    // index 0 rather than leftover memory. Only indexed pictures are
    // converted, so only they need it.
    QImage image;
    if (reader.imageFormat() == QImage::Format_Indexed8)
        image = blankIndexed(reader.size());
    const bool prepared = !image.isNull();
    if (!reader.read(&image))
        return QImage();
    // A header the reader could not size in advance (a top-down BMP): read it
    // once more, now into a cleared picture of the size it turned out to be.
    if (!prepared && image.format() == QImage::Format_Indexed8) {
        QImage again = blankIndexed(image.size());
        QImageReader second(reader.fileName(), reader.format());
        if (again.isNull() || !second.read(&again))
            return QImage();
        return again;
    }
    return image;
}
} // namespace

QImage loadPicture(const QString &fileName)
{
    QImageReader::setAllocationLimit(allocationLimitMiB);

    // Scanning the plugin folders costs more than reading a small picture, so
    // the handlers built into QtGui (PNG, BMP, PPM, XPM, ...) try first. Only
    // a file that none of them recognises is tried again with the plugins; a
    // damaged PNG is not, so its decoder's complaint appears once. Setting the
    // paths rescans them at once, so they are put back only when needed.
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QImageReader builtIn(fileName);
    QImage image = readPicture(builtIn);
    if (image.isNull() && builtIn.error() == QImageReader::UnsupportedFormatError) {
        QCoreApplication::setLibraryPaths(pluginPaths);
        QImageReader withPlugins(fileName);
        image = readPicture(withPlugins);
    }
    return image;
}

Lumarc::Lumarc(const QImage *image, QDataStream *tileStream)
    : image(image), tileStream(tileStream)
{
}

bool Lumarc::readImage() const
{
    if (image->format() == QImage::Format_Invalid) {
        printLine(stderr, msgUnsupportedFormat);
        return false;
    }
    if (image->format() != QImage::Format_Indexed8) {
        printLine(stderr, msgUnsupportedColors);
        return false;
    }
    if (image->colorCount() != 4) {
        std::fprintf(stderr, "%s%d", msgColorCountBefore, image->colorCount());
        printLine(stderr, msgColorCountAfter);
    }
    if (image->width() < tileSize || image->height() < tileSize) {
        printLine(stderr, msgTooSmall);
        return false;
    }
    return true;
}

bool Lumarc::convertImage()
{
    const int tilesDown = image->height() / tileSize;
    const int tilesAcross = image->width() / tileSize;
    std::printf("%s%d%s%d", msgConvertBefore, tilesAcross, msgConvertBetween, tilesDown);
    printLine(stdout, msgConvertAfter);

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
