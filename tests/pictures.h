#ifndef LUMARC_TEST_PICTURES_H
#define LUMARC_TEST_PICTURES_H

#include <QByteArray>
#include <QImage>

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
