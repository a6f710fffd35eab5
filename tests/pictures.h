#ifndef LUMARC_TEST_PICTURES_H
#define LUMARC_TEST_PICTURES_H

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

// An 8-bit indexed picture whose pixel (x, y) has the palette index
// index(x, y); the palette has `colors` entries, not grey, since Qt saves an
// all-grey palette as a greyscale PNG. Indices are stored
// directly, so they may lie past the palette's end.
inline QImage indexedPicture(int width, int height, const std::function<int(int, int)> &index,
                             int colors = 4)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table.append(qRgb(255 - i, i, 128));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(index(x, y));
    return image;
}

// A picture given row by row, each row a list of palette indices.
inline QImage indexedPicture(const std::vector<std::vector<int>> &rows, int colors = 4)
{
    return indexedPicture(
        int(rows.at(0).size()), int(rows.size()),
        [&rows](int x, int y) { return rows[size_t(y)][size_t(x)]; }, colors);
}

// An 8x8 sprite: transparent around an opaque black border (#000000) with a
// red centre (#f83800, $16), as ARGB.
inline QImage outlinedSprite()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int ring = std::min(std::min(x, 7 - x), std::min(y, 7 - y));
            image.setPixel(x, y, ring == 0 ? qRgba(0, 0, 0, 0)
                               : ring == 1 ? qRgb(0, 0, 0)
                                           : qRgb(0xF8, 0x38, 0x00));
        }
    return image;
}

// A GIF of an 8-bit indexed picture (Qt reads GIF but does not write it).
// Its LZW stream holds only literal codes of 9 bits, a clear code before
// every 100, so that the decoder's table never grows a code wider.
inline QByteArray gif(const QImage &indexed)
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 255)) + char(v >> 8); };
    QByteArray out = "GIF89a" + le16(indexed.width()) + le16(indexed.height());
    out += QByteArray::fromHex("f70000"); // a global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
        out += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
    }
    out += "," + le16(0) + le16(0) + le16(indexed.width()) + le16(indexed.height()) + '\0';
    out += char(8); // LZW minimum code size
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 255);
    };
    int literals = 0;
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x) {
            if (literals++ % 100 == 0)
                put(256); // clear
            put(indexed.pixelIndex(x, y));
        }
    put(257); // end
    if (count > 0)
        codes += char(bits & 255);
    for (qsizetype i = 0; i < codes.size(); i += 255)
        out += char(qMin<qsizetype>(255, codes.size() - i)) + codes.mid(i, 255);
    return out + '\0' + ';';
}

// A TGA of 24 or 32 bits, uncompressed, its first row on top, with the
// footer of TGA 2.0, without which Qt reads none.
inline QByteArray tga(const QImage &picture, int bits)
{
    QByteArray out = QByteArray::fromHex("000002 0000000000 00000000");
    out += char(picture.width() & 255) + QByteArray(1, char(picture.width() >> 8));
    out += char(picture.height() & 255) + QByteArray(1, char(picture.height() >> 8));
    out += char(bits) + QByteArray(1, char(bits == 32 ? 0x28 : 0x20));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            out += QByteArray(1, char(qBlue(c))) + char(qGreen(c)) + char(qRed(c));
            if (bits == 32)
                out += char(qAlpha(c));
        }
    return out + QByteArray(8, 0) + QByteArray("TRUEVISION-XFILE.", 18);
}

// Four tiles, each filled with one pattern:
//   A: index 1 everywhere  -> plane 0 all ff, plane 1 all 00
//   B: index 2 everywhere  -> plane 0 all 00, plane 1 all ff
//   C: index 3 everywhere  -> both planes ff
//   D: index 1 in column 0 -> plane 0 all 80 (bit 7 is column 0), plane 1 00
inline int tileIndex(char tile, int x)
{
    switch (tile) {
    case 'A': return 1;
    case 'B': return 2;
    case 'C': return 3;
    default: return x % 8 == 0 ? 1 : 0;
    }
}
const QByteArray tileA = QByteArray::fromHex("ffffffffffffffff0000000000000000");
const QByteArray tileB = QByteArray::fromHex("0000000000000000ffffffffffffffff");
const QByteArray tileC = QByteArray::fromHex("ffffffffffffffffffffffffffffffff");
const QByteArray tileD = QByteArray::fromHex("80808080808080800000000000000000");

// A picture whose tile rows are given as strings of tile letters.
inline QImage tilePicture(const std::vector<const char *> &rows, int colors = 4)
{
    const int across = int(std::strlen(rows[0]));
    return indexedPicture(
        across * 8, int(rows.size()) * 8,
        [&rows](int x, int y) { return tileIndex(rows[size_t(y / 8)][x / 8], x); }, colors);
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

inline QByteArray littleEndian(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char(v >> (8 * i));
    return out;
}

// An 8-bit BMP of 16x16 pixels with 4 palette entries; a negative height
// stores it top-down. Pixel data as given: it may be cut short or RLE8.
inline QByteArray bmp(int height, quint32 compression, const QByteArray &pixels)
{
    const QByteArray palette = QByteArray::fromHex("000000ff 0000ff00 00ff0000 ffffff00");
    const int offset = 14 + 40 + int(palette.size());
    return "BM" + littleEndian(quint32(offset + pixels.size()), 4) + littleEndian(0, 4)
        + littleEndian(quint32(offset), 4) + littleEndian(40, 4) + littleEndian(16, 4)
        + littleEndian(quint32(height), 4) + littleEndian(1, 2) + littleEndian(8, 2)
        + littleEndian(compression, 4) + littleEndian(quint32(pixels.size()), 4)
        + littleEndian(2834, 4) + littleEndian(2834, 4) + littleEndian(4, 4) + littleEndian(4, 4)
        + palette + pixels;
}

#endif
