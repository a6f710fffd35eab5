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

// The chunks of a PNG of one sample a pixel, `depth` bits each, from the
// signature to IEND, with `beforeData` (PLTE, tRNS) before the pixels.
inline QByteArray samplePng(int width, int height, int depth, int colorType,
                            const QByteArray &beforeData,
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
        + char(depth) + char(colorType) + QByteArray(3, 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + beforeData
        + pngChunk("IDAT", qCompress(rows).mid(4)) // without Qt's length: a zlib stream
        + pngChunk("IEND", QByteArray());
}

// A greyscale PNG (colour type 0) of `depth` bits per sample whose pixel
// (x, y) holds the sample sample(x, y); with `transparent`, a tRNS chunk
// makes sample 0 transparent.
inline QByteArray greyPng(int width, int height, int depth, bool transparent,
                          const std::function<int(int, int)> &sample)
{
    return samplePng(width, height, depth, 0,
                     transparent ? pngChunk("tRNS", QByteArray(2, 0)) : QByteArray(), sample);
}

// A PNG of palette indices (colour type 3), `depth` bits each, with a
// palette of `entries` colours (entry i grey 40 * i), which the indices
// may pass.
inline QByteArray palettePng(int width, int height, int depth, int entries,
                             const std::function<int(int, int)> &index)
{
    QByteArray palette;
    for (int i = 0; i < entries; ++i)
        palette += QByteArray(3, char(40 * i));
    return samplePng(width, height, depth, 3, pngChunk("PLTE", palette), index);
}

#endif
