#ifndef LUMARC_COLORLIST_H
#define LUMARC_COLORLIST_H

#include "nescolors.h"

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <vector>

// The --colors list: its words read and checked, its colours matched to NES
// numbers as sub-palettes, written back as a list, and the palette bytes and
// colours made from it.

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
    NotOneFitColor,  // fit:COLOR the same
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

// The --colors value: auto, auto:COLOR, fit, fit:COLOR or a list. For auto
// and fit, `isAuto` is set (and for fit `isFit`, where given) and `list` gets
// COLOR as one sub-palette of one colour, or nothing; else parseColorList
// reads it.
ListProblem parseColorsValue(const QByteArray &text, ListedColors *list, bool *isAuto,
                             bool *isFit = nullptr);

// The NES numbers of the sub-palettes, each #rrggbb matched; checks for a
// colour twice in one sub-palette (the backdrop's number may come once more,
// as an opaque entry) and for differing backdrops.
using SubPalettes = std::vector<std::vector<int>>;
ListProblem resolveColorList(const ListedColors &list, ColorMatcher &matcher, SubPalettes *palettes);

// The --colors list of sub-palettes, numbers as two lower-case hexadecimal
// digits: 0f,16,27,30/0f,1a,2a.
QByteArray colorListText(const SubPalettes &palettes);

// The palette bytes for --palette from a --colors list: every listed
// sub-palette filled to four with the backdrop.
QByteArray listedPalette(const SubPalettes &palettes);

// The colours drawn for the four colours of every tile in the first
// sub-palette (--reverse), filled with the backdrop.
QVector<QRgb> firstPaletteColors(const SubPalettes &palettes, const ColorMatcher &matcher);

#endif
