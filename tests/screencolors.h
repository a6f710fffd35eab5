#ifndef LUMARC_TESTS_SCREENCOLORS_H
#define LUMARC_TESTS_SCREENCOLORS_H

// A screen decoded as the PPU draws it, from the tool's output bytes alone,
// for tests that hold a conversion to the picture it should show.

#include <QByteArray>

#include <vector>

// The NES colour number of every pixel of a screen: through the nametable
// to the tile, its two bits and the attribute table's sub-palette to the
// palette's entry (colour 0 the backdrop). `across` x `down` tiles.
inline std::vector<int> screenColors(const QByteArray &chr, const QByteArray &nametable,
                                     const QByteArray &attributes, const QByteArray &palette,
                                     int across, int down)
{
    // A byte past the end of an output reads as 0 (and a palette's as -1,
    // no colour), so that short outputs fail the comparison, not the test.
    const auto at = [](const QByteArray &bytes, int i) { return i < bytes.size() ? uchar(bytes[i]) : 0; };
    const auto entry = [](const QByteArray &bytes, int i) { return i < bytes.size() ? uchar(bytes[i]) : -1; };
    std::vector<int> colors;
    for (int y = 0; y < 8 * down; ++y) {
        for (int x = 0; x < 8 * across; ++x) {
            const int tile = at(nametable, (y / 8) * across + x / 8);
            const int row = tile * 16 + y % 8, bit = 7 - x % 8;
            const int c = (at(chr, row) >> bit & 1) | (at(chr, row + 8) >> bit & 1) << 1;
            const int block = at(attributes, (y / 32) * ((across + 3) / 4) + x / 32);
            const int sub = block >> ((y % 32 / 16) * 4 + (x % 32 / 16) * 2) & 3;
            colors.push_back(entry(palette, c == 0 ? 0 : 4 * sub + c));
        }
    }
    return colors;
}

#endif
