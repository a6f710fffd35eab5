// Sprite sheets for the metasprite tests: pictures drawn from letters of
// small tiles whose bytes are written out by hand, and the entries of
// neslib metasprite lists.
#ifndef LUMARC_TEST_SHEETS_H
#define LUMARC_TEST_SHEETS_H

#include "pictures.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <vector>

namespace sheets {

// The tiles of the sheets, each pixel's colour (index bits 0-1):
//   F  colour 1 along the top and the left edge
//   H  F mirrored left-right (top and right edge)
//   V  F mirrored top-bottom (left and bottom edge)
//   B  F mirrored both ways (right and bottom edge)
//   G  colour 2 at (0,0), colour 1 at (1,0); g: G mirrored left-right;
//      Q: G mirrored top-bottom
//   D  colour 1 at (0,0) and (7,7); d: at (7,0) and (0,7), which is D
//      mirrored left-right and also D mirrored top-bottom
//   T  colour 1 along the top row; U: along the bottom row, which is T
//      mirrored top-bottom and also mirrored both ways
//   S  colour 2 around the border: the same in every mirror
//   M  colour 1 at (0,0) and at (5,3), the second one sub-palette higher
//   .  index 0 everywhere; z: indices 4, 8 and 12 only, colour 0 as well
// A letter may be followed by a sub-palette digit (index bits 2-3) for its
// pixels of colours 1-3; its colour-0 pixels are index 8 then, transparent
// whatever their sub-palette.
inline int glyphColour(char glyph, int x, int y)
{
    switch (glyph) {
    case 'F': return x == 0 || y == 0;
    case 'H': return x == 7 || y == 0;
    case 'V': return x == 0 || y == 7;
    case 'B': return x == 7 || y == 7;
    case 'G': return y == 0 && x < 2 ? 2 - x : 0;
    case 'g': return y == 0 && x > 5 ? x - 5 : 0;
    case 'Q': return y == 7 && x < 2 ? 2 - x : 0;
    case 'D': return (x == 0 && y == 0) || (x == 7 && y == 7);
    case 'd': return (x == 7 && y == 0) || (x == 0 && y == 7);
    case 'T': return y == 0;
    case 'U': return y == 7;
    case 'S': return x == 0 || x == 7 || y == 0 || y == 7 ? 2 : 0;
    case 'M': return (x == 0 && y == 0) || (x == 5 && y == 3);
    default: return 0;
    }
}

// The tiles' bytes, plane 0 then plane 1, a row a byte, bit 7 the left pixel.
// G worked through: pixel (0,0) is colour 2 = binary 10, so plane 1 row 0
// gets bit 7 (0x80); pixel (1,0) is colour 1 = binary 01, so plane 0 row 0
// gets bit 6 (0x40). Mirrored left-right, the same pixels are (7,0) and
// (6,0): bit 0 of plane 1 (0x01) and bit 1 of plane 0 (0x02).
const QByteArray F = QByteArray::fromHex("ff80808080808080" "0000000000000000");
const QByteArray G = QByteArray::fromHex("4000000000000000" "8000000000000000");
const QByteArray D = QByteArray::fromHex("8000000000000001" "0000000000000000");
const QByteArray T = QByteArray::fromHex("ff00000000000000" "0000000000000000");
const QByteArray S = QByteArray::fromHex("0000000000000000" "ff818181818181ff");
const QByteArray H = QByteArray::fromHex("ff01010101010101" "0000000000000000");
const QByteArray V = QByteArray::fromHex("80808080808080ff" "0000000000000000");
const QByteArray B = QByteArray::fromHex("01010101010101ff" "0000000000000000");
const QByteArray g = QByteArray::fromHex("0200000000000000" "0100000000000000");

// A sheet given row by row of tiles, each row tokens split by spaces.
inline QImage sheetPicture(const std::vector<QByteArray> &rows)
{
    std::vector<QList<QByteArray>> tokens;
    for (const QByteArray &row : rows)
        tokens.push_back(row.split(' '));
    return indexedPicture(
        int(tokens[0].size()) * 8, int(tokens.size()) * 8,
        [&tokens](int x, int y) {
            const QByteArray &token = tokens[size_t(y / 8)][x / 8];
            if (token[0] == 'z')
                return 4 * ((x + y) % 3 + 1);
            const int palette = token.size() > 1 ? token[1] - '0' : 0;
            const int colour = glyphColour(token[0], x % 8, y % 8);
            if (token[0] == 'M' && x % 8 == 5)
                return colour + 4 * (palette + 1);
            return colour == 0 ? (token.size() > 1 ? 8 : 0) : colour + 4 * palette;
        },
        16);
}

inline QByteArray entry(int x, int y, int tile, int attributes)
{
    return bytes({x & 255, y & 255, tile, attributes});
}

inline QByteArray list(const std::vector<QByteArray> &entries)
{
    QByteArray bytes;
    for (const QByteArray &e : entries)
        bytes += e;
    return bytes + char(0x80);
}

} // namespace sheets

#endif
