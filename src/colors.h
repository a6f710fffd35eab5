#ifndef LUMARC_COLORS_H
#define LUMARC_COLORS_H

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The NES colours: the table of the 64 colour numbers, matching a picture's
// colours to numbers, the sub-palettes the user lists, and the palette the
// PPU loads at $3F00.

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
    std::vector<Slot> cache;
    size_t mask;
    size_t used = 0;
    int farTold = 0;      // far colours with a line of their own
    qint64 farUntold = 0; // and those past them, not yet counted in a line
};

// One colour of a --colors list as written: a number, or #rrggbb to match.
struct ListedColor {
    bool isRgb = false;
    int number = 0; // up to 255 as written; past $3F is refused later
    QRgb rgb = 0;
};
using ListedColors = std::vector<std::vector<ListedColor>>;

// What is wrong with a --colors list.
enum class ListFault {
    None,
    Syntax,          // not "c,c,.../c,..." of hexadecimal numbers or #rrggbb
    PastLastNumber,  // a number past $3F; `number` holds it as written
    TooManyPalettes, // more than four sub-palettes
    TooManyColors,   // a sub-palette of more than four colours
    Twice,           // sub-palette `palette` holds `number` twice
    OtherBackdrop,   // sub-palette `palette` begins with `number`, not `backdrop`
    NotOneColor,     // auto:COLOR with no single colour after the colon
};
struct ListProblem {
    ListFault fault = ListFault::None;
    int palette = 0, number = 0, backdrop = 0;
    QByteArray word; // the colour as written, for PastLastNumber
};

// Reads the words of a --colors list: sub-palettes split by '/', colours by
// ','; each colour 1-2 hexadecimal digits with an optional $ or 0x, or
// #rrggbb. Checks the form and the counts only.
ListProblem parseColorList(const QByteArray &text, ListedColors *list);

// The NES numbers of the sub-palettes, each #rrggbb matched; checks for a
// colour twice in one sub-palette (the backdrop's number may come once more,
// as an opaque entry) and for differing backdrops.
using SubPalettes = std::vector<std::vector<int>>;
ListProblem resolveColorList(const ListedColors &list, ColorMatcher &matcher, SubPalettes *palettes);

// Reads a picture of any format by its colours into the 8-bit indexed
// picture that the tile steps take: each pixel's index is 4 x sub-palette +
// its colour's place in that sub-palette, the colour table the NES colours
// of the listed sub-palettes (4 each, filled with the backdrop). A pixel
// whose alpha is below half is the backdrop. Only the pixels converted are
// read: whole tiles, whole 8x16 pairs with `pairs`, whole frames of `frame`
// (a sheet's) where it is valid; the rest is index 0. Each unit (an 8x8
// tile; with `areas` a 16x16 attribute area, with `pairs` an 8x16 sprite;
// 8 pixels at the right or bottom edge where the picture ends there) takes
// the first sub-palette that holds every colour it uses. In a picture with
// alpha, an opaque pixel of the backdrop's colour takes an entry of that
// colour after the first (the backdrop's number again, or another black):
// the first such sub-palette wins; where there is none, it stays the
// backdrop, and the first time a warning line says so (not with `quiet`:
// sub-palettes --colors auto found for a picture without see-through pixels,
// whose search took such a pixel for the backdrop). When no sub-palette
// holds the unit's colours, a line names the unit and its colours and the
// picture is null.
QImage indexByColors(const QImage &picture, const SubPalettes &palettes, ColorMatcher &matcher,
                     bool areas, bool pairs, QSize frame = QSize(), bool quiet = false);

// The colours of the pixels of `area` whose NES numbers are not in
// `leaveOut` (bit n for number n), in order of first appearance, each as its
// number and the picture's first #rrggbb for it: "$16 #f83800, $30 #fcfcfc".
// Pixels less than half opaque are left out.
QByteArray namedColors(const QImage &picture, const QRect &area, ColorMatcher &matcher,
                       quint64 leaveOut);

// The palette bytes for --palette: with a --colors list, every listed
// sub-palette filled to four with the backdrop. Without, from an 8-bit
// indexed picture: four bytes per sub-palette up to the highest one a pixel
// of its whole tiles uses (bits 2-3 of its index), entry 4s + c the match of
// the picture's colour at that index, entry 0 of sub-palettes 1-3 and any
// entry past its colour table the backdrop (entry 0). A pixel that uses
// entry 0 of sub-palette 1-3 where the picture has a colour other than the
// backdrop gets a warning line.
QByteArray listedPalette(const SubPalettes &palettes);
QByteArray picturePalette(const QImage &indexed, ColorMatcher &matcher);

// The colours drawn for the four colours of every tile in the first
// sub-palette (--reverse), filled with the backdrop.
QVector<QRgb> firstPaletteColors(const SubPalettes &palettes, const ColorMatcher &matcher);

// The sub-palette of each tile as the tile steps wrote them, read from an
// indexed picture made by indexByColors: `tileCount` tiles, in 8x16 order
// when sprites8x16, and with `unique` (the unit map of uniqueTiles, units of
// unitTiles tiles) each distinct tile at its first place.
QByteArray tilePalettes(const QImage &indexed, bool sprites8x16, const std::vector<int> *unique,
                        int tileCount);

// The steps of a run: with --colors, the picture read by its colours into
// run.image (indexByColors with run.colors, the list given or found); the
// --palette bytes into run.palette.
struct Run;
int indexColors(Run &run);
int makePalette(Run &run);

#endif
