#ifndef LUMARC_NESCOLORS_H
#define LUMARC_NESCOLORS_H

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <array>
#include <cstddef>
#include <vector>

// The NES colours: the table of the 64 colour numbers, and matching colours
// to numbers.

// The RGB of colour numbers $00-$3F (alpha ignored).
using NesTable = std::array<QRgb, 64>;

// The 64-colour NTSC table that NES Screen Tool ships.
const NesTable &defaultNesTable();

// An emulator's .pal file: 64 RGB triples (192 bytes), or all eight
// emphasis variants (1536 bytes) of which the first 64 count. False when the
// file cannot be read (`why` says why, `size` is -1) or has another size
// (`size` says which).
bool loadNesTable(const QByteArray &fileName, NesTable *table, qint64 *size, QString *why);

// CIELAB (D65 white) of an sRGB colour.
struct Lab {
    double l, a, b;
};
Lab toLab(QRgb rgb);

// The CIEDE2000 colour difference.
double ciede2000(const Lab &one, const Lab &other);
// A colour to be weighed against many: CIELAB, and its chroma, once.
struct Weighed {
    double l, a, b, c;
};
Weighed weighed(const Lab &lab);
// ciede2000() by the same formula, about twice as fast: within 1e-9 of it,
// not always to the last bit. For a search, not for a figure printed.
double quickCiede2000(const Weighed &one, const Weighed &other);
double quickCiede2000(const Lab &one, const Lab &other);
// A lower bound of it from the lightness alone, |dL| / S_L (the chroma and
// hue terms add up to no less than 0, as |R_T| <= 2): no trigonometry.
double ciede2000Bound(const Lab &one, const Lab &other);

// Past this CIEDE2000 difference from its nearest NES colour, a colour gets
// a warning: a good deal more than the emulators' tables differ from each
// other for one colour number.
const double farDifference = 15.0;

// Matches colours to NES colour numbers: an equal colour of the table, else
// the nearest by CIEDE2000. Where several numbers hold that colour, $0F
// wins, then a number outside columns $xD-$xF, then any but $0D, $0D last;
// the lowest number breaks a tie. Each distinct colour is matched once and
// remembered: a picture has few. The first time a colour lies farther than
// farDifference from its match, a warning line says so, for the first
// farLines such colours; the rest are counted for tellFarColors.
class ColorMatcher
{
public:
    explicit ColorMatcher(const NesTable &table);

    // One line for the far colours counted and not yet told, if any: a
    // photo has thousands.
    static const int farLines = 8;
    void tellFarColors();

    int number(QRgb rgb)
    {
        rgb |= 0xff000000u;
        const Slot &slot = cache[hash(rgb) & mask];
        if (slot.rgb == rgb && slot.number >= 0)
            return slot.number;
        return remember(rgb);
    }
    QRgb rgb(int number) const { return table[size_t(number)] | 0xff000000u; }

    // The match, without remembering it or warning.
    int nearest(QRgb rgb, double *difference = nullptr) const;
    // Whether nearest(rgb) is `number`, given rgb's `lab` and its CIEDE2000
    // `difference` to number's colour: most colours are told apart by
    // their lightness alone.
    bool isNearest(QRgb rgb, const Lab &lab, int number, double difference) const;

private:
    struct Slot {
        QRgb rgb = 0;
        int number = -1;
    };
    // The top bits of a 64-bit product: every bit of the colour counts.
    static size_t hash(QRgb rgb) { return size_t((quint64(rgb) * 0x9E3779B97F4A7C15ull) >> 40); }
    int remember(QRgb rgb);

    NesTable table;
    std::array<Lab, 64> labs;
    std::array<Weighed, 64> weighedLabs;
    std::vector<Slot> cache;
    size_t mask;
    size_t used = 0;
    int farTold = 0;      // far colours with a line of their own
    qint64 farUntold = 0; // and those past them, not yet counted in a line
};

#endif
