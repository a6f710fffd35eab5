#ifndef LUMARC_COLORPICTURE_H
#define LUMARC_COLORPICTURE_H

#include "colorlist.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

// Reading a picture by its colours: each unit's pixels to the sub-palette
// that holds them, the colours of an area named, and the palette bytes and
// sub-palettes read back from an indexed picture.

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

// The palette bytes for --palette without a --colors list, from an 8-bit
// indexed picture: four bytes per sub-palette up to the highest one a pixel
// of its whole tiles uses (bits 2-3 of its index), entry 4s + c the match of
// the picture's colour at that index, entry 0 of sub-palettes 1-3 and any
// entry past its colour table the backdrop (entry 0). A pixel that uses
// entry 0 of sub-palette 1-3 where the picture has a colour other than the
// backdrop gets a warning line.
QByteArray picturePalette(const QImage &indexed, ColorMatcher &matcher);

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
