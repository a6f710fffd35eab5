#ifndef LUMARC_TEST_PNG_H
#define LUMARC_TEST_PNG_H

// PNG files made by hand (zlib, CRC-32), not by Qt, whose writer picks the
// colour type itself.
#include <QByteArray>

#include <functional>

#include <zlib.h>

inline QByteArray bigEndian(quint32 v)
{
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(v >> (24 - 8 * i));
    return bytes;
}

inline QByteArray pngChunk(const char *type, const QByteArray &data, bool badCrc = false)
{
    const QByteArray typed = QByteArray(type) + data;
    quint32 crc = quint32(
        crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    if (badCrc)
        crc ^= 1;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc);
}

// A greyscale PNG (colour type 0) of `depth` bits per sample whose pixel
// (x, y) holds the sample sample(x, y); with `transparent`, a tRNS chunk
// makes sample 0 transparent.
inline QByteArray greyPng(int width, int height, int depth, bool transparent,
                          const std::function<int(int, int)> &sample)
{
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        QByteArray row((width * depth + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            const int bit = x * depth; // from the left of the row, the first sample highest
            row[bit / 8] = char(row[bit / 8] | sample(x, y) << (8 - depth - bit % 8));
        }
        rows += char(0) + row; // filter: none
    }
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height))
        + char(depth) + QByteArray(4, 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + (transparent ? pngChunk("tRNS", QByteArray(2, 0)) : QByteArray())
        + pngChunk("IDAT", qCompress(rows).mid(4)) // without Qt's length: a zlib stream
        + pngChunk("IEND", QByteArray());
}

#endif
