#include "lumarc.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <iostream>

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

const int tileSize = 8;      // pixels per side
const int bytesPerTile = 16; // two planes of eight row bytes
} // namespace

QImage loadPicture(const QString &fileName)
{
    // Scanning the plugin folders costs more than reading a small picture, so
    // the handlers built into QtGui (PNG, BMP, PPM, XPM, ...) try first. Only
    // a file that none of them recognises is tried again with the plugins; a
    // damaged PNG is not, so its decoder's complaint appears once.
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QImageReader builtIn(fileName);
    QImage image = builtIn.read();
    QCoreApplication::setLibraryPaths(pluginPaths);
    if (image.isNull() && builtIn.error() == QImageReader::UnsupportedFormatError)
        image = QImageReader(fileName).read();
    return image;
}

Lumarc::Lumarc(const QImage *image, QDataStream *tileStream)
    : image(image), tileStream(tileStream)
{
}

bool Lumarc::readImage() const
{
    if (image->format() == QImage::Format_Invalid) {
        std::cerr << msgUnsupportedFormat << std::endl;
        return false;
    }
    if (image->format() != QImage::Format_Indexed8) {
        std::cerr << msgUnsupportedColors << std::endl;
        return false;
    }
    if (image->colorCount() != 4)
        std::cerr << msgColorCountBefore << image->colorCount() << msgColorCountAfter << std::endl;
    if (image->width() < tileSize || image->height() < tileSize) {
        std::cerr << msgTooSmall << std::endl;
        return false;
    }
    return true;
}

bool Lumarc::convertImage()
{
    const int tilesDown = image->height() / tileSize;
    const int tilesAcross = image->width() / tileSize;
    std::cout << msgConvertBefore << tilesAcross << msgConvertBetween << tilesDown
              << msgConvertAfter << std::endl;

    for (int ty = 0; ty < tilesDown; ++ty) {
        // An Indexed8 scan line is one palette index per byte.
        const uchar *rows[tileSize];
        for (int r = 0; r < tileSize; ++r)
            rows[r] = image->constScanLine(ty * tileSize + r);

        for (int tx = 0; tx < tilesAcross; ++tx) {
            char tile[bytesPerTile];
            for (int r = 0; r < tileSize; ++r) {
                const uchar *pixel = rows[r] + tx * tileSize;
                unsigned low = 0, high = 0;
                // Column 0 lands in bit 7; only the index's two low bits count.
                for (int c = 0; c < tileSize; ++c) {
                    low = (low << 1) | (pixel[c] & 1u);
                    high = (high << 1) | ((pixel[c] >> 1) & 1u);
                }
                tile[r] = static_cast<char>(low);
                tile[tileSize + r] = static_cast<char>(high);
            }
            tileStream->writeRawData(tile, bytesPerTile);
        }
    }
    return true;
}
