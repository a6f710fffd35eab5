// --colors auto and auto:COLOR, run through the built program: pictures
// whose answer is worked out by hand, with every line and byte; the list it
// prints, passed back, gives the same bytes; random pictures made to fit
// hidden sub-palettes; the example background.
#include "run.h"
#include "screencolors.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Colours of NES Screen Tool's table, by number.
const std::map<int, QRgb> nes = {
    {0x0F, qRgb(0x00, 0x00, 0x00)}, {0x16, qRgb(0xF8, 0x38, 0x00)}, {0x27, qRgb(0xFC, 0xA0, 0x44)},
    {0x30, qRgb(0xFC, 0xFC, 0xFC)}, {0x1A, qRgb(0x00, 0xA8, 0x00)}, {0x2A, qRgb(0x58, 0xD8, 0x54)},
    {0x0A, qRgb(0x00, 0x68, 0x00)}, {0x12, qRgb(0x00, 0x58, 0xF8)}, {0x22, qRgb(0x68, 0x88, 0xFC)},
    {0x32, qRgb(0xB8, 0xB8, 0xF8)}, {0x14, qRgb(0xD8, 0x00, 0xCC)}, {0x24, qRgb(0xF8, 0x78, 0xF8)},
    {0x34, qRgb(0xF8, 0xB8, 0xF8)}, {0x21, qRgb(0x3C, 0xBC, 0xFC)}, {0x28, qRgb(0xF8, 0xB8, 0x00)},
    {0x38, qRgb(0xF8, 0xD8, 0x78)}, {0x17, qRgb(0xE4, 0x5C, 0x10)}, {0x07, qRgb(0x88, 0x14, 0x00)},
    {0x11, qRgb(0x00, 0x78, 0xF8)}, {0x13, qRgb(0x68, 0x44, 0xFC)}, {0x15, qRgb(0xE4, 0x00, 0x58)},
    {0x19, qRgb(0x00, 0xB8, 0x00)}, {0x1B, qRgb(0x00, 0xA8, 0x44)}, {0x00, qRgb(0x7C, 0x7C, 0x7C)},
    {0x10, qRgb(0xBC, 0xBC, 0xBC)}, {0x2C, qRgb(0x00, 0xE8, 0xD8)}, {0x31, qRgb(0xA4, 0xE4, 0xFC)},
};

// A true-colour picture of 8x8 tiles, `across` to a row: column c of a tile
// is drawn in the colour numbered tiles[t][c], the rest of the tile in
// black ($0F).
QImage tilePicture(int across, const std::vector<std::vector<int>> &tiles)
{
    const int down = (int(tiles.size()) + across - 1) / across;
    QImage image(8 * across, 8 * down, QImage::Format_RGB32);
    image.fill(nes.at(0x0F));
    for (size_t t = 0; t < tiles.size(); ++t)
        for (size_t c = 0; c < tiles[t].size(); ++c)
            for (int y = 0; y < 8; ++y)
                image.setPixel(int(t % size_t(across)) * 8 + int(c), int(t / size_t(across)) * 8 + y,
                               nes.at(tiles[t][c]));
    return image;
}

// The benchmark's true-colour background, as bench/pictures.cpp draws
// rgb256x240.png: 200 tiles over and over, each 16x16 area in the next of
// the sub-palettes 0f,16,27,30 / 0f,1a,2a,0a / 0f,12,22,32 / 0f,14,24,34.
QImage benchBackground()
{
    const int drawn[4][4] = {{0x0F, 0x16, 0x27, 0x30}, {0x0F, 0x1A, 0x2A, 0x0A},
                             {0x0F, 0x12, 0x22, 0x32}, {0x0F, 0x14, 0x24, 0x34}};
    QImage image(256, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const unsigned tile = unsigned(x / 8 * 7 + y / 8 * 13) % 200, bit = 7 - x % 8,
                           row = y % 8;
            const unsigned low = (tile + 37 * row) & 255, high = (255 - tile + 11 * row) & 255;
            const unsigned colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
            image.setPixel(x, y, nes.at(drawn[(x / 16 + y / 16) % 4][colour]));
        }
    }
    return image;
}

const char done[] = "Done ...\n";

struct AutoCase {
    const char *name;
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
    std::map<QString, QByteArray> files; // as in colors_cli_test.cpp: null must not exist
};
void PrintTo(const AutoCase &c, std::ostream *os) { *os << c.name; }

const QByteArray absent;
QByteArray bytes(const char *hex) { return QByteArray::fromHex(hex); }
QByteArray rows(const char *plane0, const char *plane1)
{
    return QByteArray::fromHex(QByteArray(plane0).repeated(8) + QByteArray(plane1).repeated(8));
}

// Colours far from every NES colour, each with its line.
const std::vector<std::pair<QRgb, const char *>> farColors = {
    {0x5b0839, "Warning: Color #5b0839 is far from every NES color (CIEDE2000 15.9), it becomes $04.\n"},
    {0x9e6f6f, "Warning: Color #9e6f6f is far from every NES color (CIEDE2000 17.4), it becomes $00.\n"},
    {0x94707d, "Warning: Color #94707d is far from every NES color (CIEDE2000 15.8), it becomes $2D.\n"},
    {0x9c84ac, "Warning: Color #9c84ac is far from every NES color (CIEDE2000 16.5), it becomes $23.\n"},
    {0x90a780, "Warning: Color #90a780 is far from every NES color (CIEDE2000 16.8), it becomes $1B.\n"},
    {0x10422e, "Warning: Color #10422e is far from every NES color (CIEDE2000 15.4), it becomes $0B.\n"},
    {0x865232, "Warning: Color #865232 is far from every NES color (CIEDE2000 15.2), it becomes $08.\n"},
    {0x70730c, "Warning: Color #70730c is far from every NES color (CIEDE2000 17.0), it becomes $09.\n"},
    {0x25402b, "Warning: Color #25402b is far from every NES color (CIEDE2000 15.4), it becomes $0B.\n"},
    {0x8b9717, "Warning: Color #8b9717 is far from every NES color (CIEDE2000 16.6), it becomes $1A.\n"},
};

std::vector<AutoCase> autoCases()
{
    QByteArray farLines; // the first eight
    for (size_t i = 0; i < 8; ++i)
        farLines += farColors[i].second;
    const QByteArray twoTiles = "Convert Image 2x1 Tiles\n";
    const QByteArray unitsApart =
        "8x8 at 0,0 ($16 #f83800, $27 #fca044, $30 #fcfcfc), 8x8 at 8,0 ($16 #f83800, $27 "
        "#fca044, $21 #3cbcfc), 8x8 at 16,0 ($16 #f83800, $30 #fcfcfc, $2A #58d854), 8x8 at 24,0 "
        "($27 #fca044, $21 #3cbcfc, $2A #58d854), 8x8 at 32,0 ($30 #fcfcfc, $21 #3cbcfc, $2A "
        "#58d854)";
    return {
        // Known answers: 1, 2 and 4 sub-palettes, colours from dark to light.
        {"OneSubPalette",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "one.png", "out.bin"},
         0,
         "Colors 0f,16,27,30\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("0f162730")}, {"out.bin", rows("c0", "00") + rows("0f", "ff")}}},
        {"TwoSubPalettes",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "--preview", "preview.bin", "two.png",
          "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,0a,1a,2a\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("0f162730 0f0a1a2a")},
          {"out.bin", rows("a0", "60") + rows("60", "c0")}}},
        // 12 colours and the backdrop: four sub-palettes, just.
        {"ThirteenColorsJustFit",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "thirteen.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,0a,1a,2a/0f,12,22,32/0f,14,24,34\nConvert Image 4x1 Tiles\n"
             + QByteArray(done),
         "",
         {{"pal.bin", bytes("0f162730 0f0a1a2a 0f122232 0f142434")}}},
        // One colour more: no backdrop fits, and the most common one's
        // group is named: four units of three colours and the fifth's.
        {"FourteenColors",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "fourteen.png", "out.bin"},
         1,
         "",
         "Picture areas 8x8 at 0,0 ($16 #f83800, $27 #fca044, $30 #fcfcfc), 8x8 at 8,0 ($1A "
         "#00a800, $2A #58d854, $0A #006800), 8x8 at 16,0 ($12 #0058f8, $22 #6888fc, $32 "
         "#b8b8f8), 8x8 at 24,0 ($14 #d800cc, $24 #f878f8, $34 #f8b8f8), 8x8 at 32,0 ($21 "
         "#3cbcfc) cannot share 4 sub-palettes of 3 colors besides the backdrop $0F, its most "
         "common color; no other backdrop fits either!\n",
         {{"pal.bin", "old\n"}, {"out.bin", absent}}},
        // Five units, no two of which can share a sub-palette.
        {"FivePairwiseApart",
         {"-r", "--colors", "auto:0f", "five.png", "out.bin"},
         1,
         "",
         "Picture areas " + unitsApart + " cannot share 4 sub-palettes of 3 colors besides the "
             "backdrop $0F!\n",
         {{"out.bin", absent}}},
        // 13 units of one colour each: all are needed, eight are named.
        {"GroupOfThirteen",
         {"-r", "--colors", "auto:#000000", "singles.png", "out.bin"},
         1,
         "",
         "Picture areas 8x8 at 0,0 ($16 #f83800), 8x8 at 8,0 ($27 #fca044), 8x8 at 16,0 ($30 "
         "#fcfcfc), 8x8 at 24,0 ($1A #00a800), 8x8 at 32,0 ($2A #58d854), 8x8 at 40,0 ($0A "
         "#006800), 8x8 at 48,0 ($12 #0058f8), 8x8 at 56,0 ($22 #6888fc), and 5 more cannot "
         "share 4 sub-palettes of 3 colors besides the backdrop $0F!\n",
         {{"out.bin", absent}}},
        // White has the most pixels, but leaves four colours in the second
        // tile; black, red, orange and green have as many pixels each, the
        // lowest number is tried first.
        {"BackdropNotTheMostCommon",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "backdrop.png", "out.bin"},
         0,
         "Colors 0f,30/0f,16,1a,27\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("0f300f0f 0f161a27")},
          {"out.bin", rows("ff", "00") + rows("3c", "0f")}}},
        // The fewest sub-palettes over every backdrop: black has the most
        // pixels but needs three; white, one pixel fewer, two.
        {"FewestOverEveryBackdrop",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "fewest.png", "out.bin"},
         0,
         "Colors 30,16,19,21/30,0f\nConvert Image 4x1 Tiles\n" + QByteArray(done),
         "",
         {{"pal.bin", bytes("30161921 300f3030")}}},
        {"TooManyColors",
         {"-r", "--colors", "auto:0f", "toomany.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 8,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$21 #3cbcfc besides the backdrop $0F, more than the 3 a sub-palette holds!\n",
         {{"out.bin", absent}}},
        // Two tiles of four colours, none shared: the backdrop would have
        // to be in both. The refusal is the most common colour's (all have 16
        // pixels, $0A the lowest number).
        {"TooManyColorsForAnyBackdrop",
         {"-r", "--colors", "auto", "apart.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 0,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$21 #3cbcfc besides the backdrop $0A, its most common color, more than the 3 a "
         "sub-palette holds; no other backdrop fits either!\n",
         {{"out.bin", absent}}},
        // Five colours (black fills the tile): more than any backdrop leaves
        // room for, refused before the rest of the picture is read.
        {"TooManyColorsBesidesAnyBackdrop",
         {"-r", "--colors", "auto", "toomany.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 8,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$21 #3cbcfc, $0F #000000, more than the 3 a sub-palette holds besides any one "
         "backdrop!\n",
         {{"out.bin", absent}}},
        // The row of tiles below the crowded one is never matched: its far
        // colour gets no warning (a photo is refused at its first row).
        {"RefusedAtTheRowOfItsTiles",
         {"-r", "--colors", "auto", "crowded.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 0,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$21 #3cbcfc, $0F #000000, more than the 3 a sub-palette holds besides any one "
         "backdrop!\n",
         {{"out.bin", absent}}},
        {"RefusedAtTheRowOfItsTilesForTheBackdrop",
         {"-r", "--colors", "auto:0f", "crowded.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 0,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$21 #3cbcfc besides the backdrop $0F, more than the 3 a sub-palette holds!\n",
         {{"out.bin", absent}}},
        // Far colours: a line each for the first eight, then one that counts
        // the rest, before a refusal; eight alone as ever.
        {"FarColorsPastEightCounted",
         {"-r", "--colors", "auto", "far.png", "out.bin"},
         0,
         "Colors 0b,08,04,00/0b,2d,23/0b,09,1a,1b\nConvert Image 10x1 Tiles\n" + QByteArray(done),
         farLines + "Warning: 2 more Colors are far from every NES color.\n",
         {}},
        {"FarColorsCountedBeforeTheRefusal",
         {"-r", "--colors", "0f,16", "far.png", "out.bin"},
         1,
         "",
         farLines + "Warning: 2 more Colors are far from every NES color.\n"
             "Picture area of 8x8 Pixel at 0,0 uses colors $04 #5b0839, no sub-palette of "
             "--colors holds them all!\n",
         {{"out.bin", absent}}},
        {"EightFarColors",
         {"-r", "--colors", "auto", "far8.png", "out.bin"},
         0,
         "Colors 00,08,04,09/00,2d/00,0b,23,1b\nConvert Image 8x1 Tiles\n" + QByteArray(done),
         farLines,
         {}},
        // Sprites: the 8x8 tiles, 8x16 pairs, and each in a sheet's frames.
        {"SpriteTiles",
         {"-r", "--colors", "auto", "pairs.png", "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,30\nConvert Image 2x2 Tiles\n" + QByteArray(done),
         "",
         {}},
        {"SpritePairs",
         {"-r", "--colors", "auto", "--order", "8x16", "pairs.png", "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,16,30\nConvert Image 2x2 Tiles\n" + QByteArray(done),
         "",
         {}},
        {"MetaspriteTiles",
         {"-r", "--colors", "auto", "--metasprites", "ms.bin", "--frame", "16x16", "pairs.png",
          "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,30\nConvert Image 2x2 Tiles\nKeep 3 distinct Tiles\n"
         "Make 1 Metasprites with 4 Sprites in all\n"
             + QByteArray(done),
         "",
         {}},
        {"MetaspritePairs",
         {"-r", "--colors", "auto", "--order", "8x16", "--metasprites", "ms.bin", "--frame",
          "16x16", "pairs.png", "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,16,30\nConvert Image 2x2 Tiles\nKeep 4 distinct Tiles\n"
         "Make 1 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "",
         {}},
        // Only the pixels converted count: four colours in the odd last row
        // of tiles (8x16 pairs) or outside the sheet's whole frames are
        // neither gathered nor refused.
        {"OddRowOfPairsLeftOut",
         {"-r", "--colors", "auto", "--order", "8x16", "oddrow.png", "out.bin"},
         0,
         "Colors 0f,16,30/0f,1a,27\nConvert Image 2x3 Tiles\n" + QByteArray(done),
         "",
         {}},
        {"OutsideTheFramesLeftOut",
         {"-r", "--colors", "auto", "--metasprites", "ms.bin", "--frame", "16x16", "outside.png",
          "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,30\nConvert Image 3x2 Tiles\nKeep 3 distinct Tiles\n"
         "Make 1 Metasprites with 4 Sprites in all\n"
             + QByteArray(done),
         "",
         {}},
        // 16x16 areas: one sub-palette each, in the attribute table.
        {"Areas",
         {"-r", "--colors", "auto", "--attributes", "at.bin", "areas.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,1a,2a\nConvert Image 4x2 Tiles\n" + QByteArray(done),
         "",
         {{"at.bin", bytes("04")}}},
        // Metatiles are 16x16 areas of one sub-palette too.
        {"MetatileAreas",
         {"-r", "--colors", "auto", "--metatiles", "mt.bin", "areas.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,1a,2a\nConvert Image 4x2 Tiles\nKeep 4 distinct Tiles\n"
         "Make 2 Metatiles for a Map of 2x1\n"
             + QByteArray(done),
         "",
         // Four tiles and a sub-palette each: colours 1, 2, 3 and none.
         {{"mt.bin", bytes("0001020300 0001030301")}}},
        {"TilesOfTheAreas",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "areas.png", "out.bin"},
         0,
         "Colors 0f,16,1a,27/0f,2a,30\nConvert Image 4x2 Tiles\n" + QByteArray(done),
         "",
         {{"pal.bin", bytes("0f161a27 0f2a300f")}}},
        // An area at the right edge, 8 pixels wide, named as it is.
        {"EdgeAreaTooManyColors",
         {"-r", "--colors", "auto:0f", "--screen", "sc.bin", "edge.png", "out.bin"},
         1,
         "",
         "Picture area of 8x16 Pixel at 16,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "$1A #00a800 besides the backdrop $0F, more than the 3 a sub-palette holds!\n",
         {{"sc.bin", absent}, {"out.bin", absent}}},
        // Pixels less than half opaque count for no colour, and they are
        // colour 0: $0F, which no opaque pixel has, is the backdrop; red and
        // white stay colours.
        {"TransparentCountsForNothing",
         {"-r", "--colors", "auto", "alpha.png", "out.bin"},
         0,
         "Colors 0f,16,30\nConvert Image 1x1 Tiles\n" + QByteArray(done),
         "",
         {{"out.bin", rows("0c", "03")}}},
        // A see-through border, a red body (its most common colour) and two
        // white eyes in the upper left tile: the body stays opaque, as
        // tiles, 8x16 pairs and the sprites of a frame.
        {"SeeThroughSpriteTiles",
         {"-r", "--colors", "auto", "--palette", "pal.bin", "kid.png", "out.bin"},
         0,
         "Colors 0f,16,30\nConvert Image 2x2 Tiles\n" + QByteArray(done),
         "",
         {{"pal.bin", bytes("0f16300f")},
          {"out.bin", bytes("007f7f7f6d6d7f7f 0000000012120000 00fefefefefefefe 0000000000000000"
                            "7f7f7f7f7f7f7f00 0000000000000000 fefefefefefefe00 0000000000000000")}}},
        {"SeeThroughSpritePairs",
         {"-r", "--colors", "auto", "--order", "8x16", "kid.png", "out.bin"},
         0,
         "Colors 0f,16,30\nConvert Image 2x2 Tiles\n" + QByteArray(done),
         "",
         {}},
        {"SeeThroughMetasprite",
         {"-r", "--colors", "auto", "--metasprites", "ms.bin", "--frame", "16x16", "kid.png",
          "out.bin"},
         0,
         "Colors 0f,16,30\nConvert Image 2x2 Tiles\nKeep 2 distinct Tiles\n"
         "Make 1 Metasprites with 4 Sprites in all\n"
             + QByteArray(done),
         "",
         {}},
        {"SeeThroughMetaspritePairs",
         {"-r", "--colors", "auto", "--order", "8x16", "--metasprites", "ms.bin", "--frame",
          "16x16", "kid.png", "out.bin"},
         0,
         "Colors 0f,16,30\nConvert Image 2x2 Tiles\nKeep 4 distinct Tiles\n"
         "Make 1 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "",
         {}},
        // Opaque black: the darkest colour no pixel has is the backdrop, $02.
        {"SeeThroughWithBlack",
         {"-r", "--colors", "auto", "outline.png", "out.bin"},
         0,
         "Colors 02,0f,16,30\nConvert Image 1x1 Tiles\n" + QByteArray(done),
         "",
         {{"out.bin", rows("0b", "07")}}},
        // Four opaque colours in one tile: only one of them fits as the
        // backdrop, and its opaque pixels become colour 0, with the line a
        // list gets.
        {"SeeThroughNoUnusedBackdropFits",
         {"-r", "--colors", "auto", "four.png", "out.bin"},
         0,
         "Colors 0f,16,27,30\nConvert Image 1x1 Tiles\n" + QByteArray(done),
         "Warning: Opaque Pixel at 4,0 has the backdrop's color $0F, but its sub-palette 0 lists "
         "that color only as the backdrop; it becomes color 0.\n",
         {{"out.bin", rows("05", "03")}}},
        // auto:COLOR: a number, one that stands for black as $0F does, or
        // #rrggbb; one absent from the picture makes black a colour.
        {"BackdropGivenByAnotherNumber",
         {"-r", "--colors", "auto:0d", "--palette", "pal.bin", "one.png", "out.bin"},
         0,
         "Colors 0d,16,27,30\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("0d162730")}, {"out.bin", rows("c0", "00") + rows("0f", "ff")}}},
        {"BackdropGivenByColor",
         {"-r", "--colors", "auto:#000000", "--palette", "pal.bin", "one.png", "out.bin"},
         0,
         "Colors 0f,16,27,30\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("0f162730")}}},
        {"BackdropAbsent",
         {"-r", "--colors", "auto:22", "--palette", "pal.bin", "one.png", "out.bin"},
         0,
         "Colors 22,0f,16/22,27,30\n" + twoTiles + done,
         "",
         {{"pal.bin", bytes("220f1622 22273022")},
          {"out.bin", rows("3f", "c0") + rows("f0", "0f")}}},
        // Where distinct tiles are kept, the order of each sub-palette's
        // colours that keeps the fewest: the right area draws the left
        // one's tiles in green, listed mid, light, dark, as drawn.
        {"SharedDrawingSharesTiles",
         {"-r", "--colors", "auto", "--unique", "--nametable", "nt.bin", "--attributes", "at.bin",
          "--palette", "pal.bin", "shared.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,1a,2a,0a\nConvert Image 4x2 Tiles\nKeep 4 distinct Tiles\n"
             + QByteArray(done),
         "",
         {{"nt.bin", bytes("00010001 02030203")},
          {"at.bin", bytes("04")},
          {"pal.bin", bytes("0f162730 0f1a2a0a")},
          {"out.bin", rows("a0", "60") + rows("c0", "80") + rows("00", "80") + rows("00", "00")}}},
        // Only $2A's place is decided (the one $16 has); the rest of that
        // sub-palette, and the others whole, stay dark to light.
        {"TieKeepsTheRestDarkToLight",
         {"-r", "--colors", "auto", "--unique", "--attributes", "at.bin", "tie.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,2a,0a,1a/0f,12,22,32\nConvert Image 6x2 Tiles\n"
         "Keep 6 distinct Tiles\n"
             + QByteArray(done),
         "",
         {{"at.bin", bytes("0402")}}},
        // A sheet's sprite equals another flipped: the second sprite draws
        // the first mirrored, in green.
        {"MetaspriteSharesAFlippedTile",
         {"-r", "--colors", "auto", "--metasprites", "ms.bin", "--frame", "16x8", "mirrored.png",
          "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,1a,2a,0a\nConvert Image 2x1 Tiles\nKeep 1 distinct Tiles\n"
         "Make 1 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "",
         {{"ms.bin", bytes("00000000 08000041 80")}, {"out.bin", rows("a0", "60")}}},
        // The benchmark's background: 200 tiles drawn in four sub-palettes,
        // one listed mid, light, dark; kept as drawn.
        {"BenchBackgroundKeepsItsTiles",
         {"-r", "--colors", "auto", "--unique", "--attributes", "at.bin", "bench.png", "out.bin"},
         0,
         "Colors 0f,16,27,30/0f,1a,2a,0a/0f,12,22,32/0f,14,24,34\nConvert Image 32x30 Tiles\n"
         "Keep 200 distinct Tiles\n"
             + QByteArray(done),
         "",
         {}},
        {"WithReverse",
         {"--reverse", "--colors", "auto", "tiles.chr", "out.png"},
         255,
         "",
         "Option --colors auto does not go with --reverse!\n",
         {{"out.png", absent}}},
    };
}

class ColorsAuto : public testing::TestWithParam<AutoCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const std::map<QString, QImage> pictures = {
            {"one.png", tilePicture(2, {{0x16, 0x16}, {0x27, 0x27, 0x27, 0x27, 0x30, 0x30, 0x30, 0x30}})},
            {"two.png", tilePicture(2, {{0x16, 0x27, 0x30}, {0x1A, 0x2A, 0x0A}})},
            {"thirteen.png",
             tilePicture(4, {{0x16, 0x27, 0x30}, {0x1A, 0x2A, 0x0A}, {0x12, 0x22, 0x32}, {0x14, 0x24, 0x34}})},
            {"fourteen.png", tilePicture(5, {{0x16, 0x27, 0x30}, {0x1A, 0x2A, 0x0A},
                                             {0x12, 0x22, 0x32}, {0x14, 0x24, 0x34}, {0x21}})},
            {"five.png", tilePicture(5, {{0x16, 0x27, 0x30}, {0x16, 0x27, 0x21}, {0x16, 0x30, 0x2A},
                                         {0x27, 0x21, 0x2A}, {0x30, 0x21, 0x2A}})},
            {"singles.png", tilePicture(13, {{0x16}, {0x27}, {0x30}, {0x1A}, {0x2A}, {0x0A}, {0x12},
                                             {0x22}, {0x32}, {0x14}, {0x24}, {0x34}, {0x21}})},
            {"backdrop.png", tilePicture(2, {std::vector<int>(8, 0x30),
                                             {0x0F, 0x0F, 0x16, 0x16, 0x27, 0x27, 0x1A, 0x1A}})},
            {"toomany.png", tilePicture(2, {{0x16}, {0x16, 0x27, 0x30, 0x21}})},
            {"apart.png", tilePicture(2, {{0x16, 0x16, 0x27, 0x27, 0x30, 0x30, 0x21, 0x21},
                                          {0x1A, 0x1A, 0x2A, 0x2A, 0x0A, 0x0A, 0x12, 0x12}})},
            {"pairs.png", tilePicture(2, {{0x16, 0x27}, {0x30}, {0x1A}, {0x16}})},
            {"areas.png", tilePicture(4, {{0x16}, {0x27}, {0x1A}, {0x2A}, {0x30}, {}, {}, {}})},
            {"edge.png", tilePicture(3, {{0x16}, {}, {0x16, 0x27}, {}, {}, {0x30, 0x1A}})},
            // Four colours where nothing is converted: the odd last row of
            // tiles of 8x16 pairs, a column outside the sheet's frames.
            {"oddrow.png", tilePicture(2, {{0x16}, {0x27}, {0x30}, {0x1A}, {0x16, 0x27, 0x30, 0x21}})},
            {"outside.png", tilePicture(3, {{0x16}, {0x27}, {0x16, 0x27, 0x30, 0x21}, {0x30}, {0x1A}})},
            {"shared.png", tilePicture(4, {{0x16, 0x27, 0x30}, {0x30, 0x16}, {0x1A, 0x2A, 0x0A},
                                           {0x0A, 0x1A}, {0x27}, {}, {0x2A}, {}})},
            {"tie.png", tilePicture(6, {{0x16}, {0x27, 0x30}, {0x2A}, {0x0A, 0x0A, 0x1A, 0x1A, 0x1A},
                                        {0x12, 0x22, 0x32, 0x12}, {}, {0x30, 0x30, 0x30, 0x27}})},
            {"mirrored.png",
             tilePicture(2, {{0x16, 0x27, 0x30}, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0A, 0x2A, 0x1A}})},
            {"bench.png", benchBackground()},
        };
        for (const auto &[name, image] : pictures)
            ASSERT_TRUE(image.save(path(name))) << name.toStdString();
        // Left half: every colour, less than half opaque; then red, then white.
        QImage alpha(8, 8, QImage::Format_ARGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                alpha.setPixel(x, y, x < 4   ? qRgba(x * 60, y * 30, 200, y * 18)
                                     : x < 6 ? nes.at(0x16)
                                             : nes.at(0x30));
        ASSERT_TRUE(alpha.save(path("alpha.png")));
        // The same see-through half, then black, red and white, or black,
        // red, orange and white.
        QImage outline = alpha, four = alpha;
        for (int y = 0; y < 8; ++y) {
            for (int x = 4; x < 8; ++x) {
                outline.setPixel(x, y, nes.at(std::vector<int>{0x0F, 0x16, 0x30, 0x30}[size_t(x - 4)]));
                four.setPixel(x, y, nes.at(std::vector<int>{0x0F, 0x16, 0x27, 0x30}[size_t(x - 4)]));
            }
        }
        ASSERT_TRUE(outline.save(path("outline.png")));
        ASSERT_TRUE(four.save(path("four.png")));
        // 16x16: a see-through border, a red body, white eyes at 3,4 and 6,4
        // (2 pixels high).
        QImage kid(16, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                kid.setPixel(x, y, x % 15 == 0 || y % 15 == 0       ? qRgba(0, 0, 0, 0)
                                   : (x == 3 || x == 6) && y / 2 == 2 ? nes.at(0x30)
                                                                      : nes.at(0x16));
        ASSERT_TRUE(kid.save(path("kid.png")));
        // Four tiles: white with red and light blue, with red and green,
        // with light blue and green (63 white pixels, 43 each of the others),
        // and black (64).
        QImage fewest(32, 8, QImage::Format_RGB32);
        fewest.fill(nes.at(0x0F));
        const int three[3][3] = {{0x30, 0x16, 0x21}, {0x30, 0x16, 0x19}, {0x30, 0x21, 0x19}};
        const int counts[3][3] = {{21, 22, 21}, {21, 21, 22}, {21, 22, 21}};
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 64; ++i)
                fewest.setPixel(8 * t + i % 8, i / 8,
                                nes.at(three[t][i < counts[t][0] ? 0 : i < counts[t][0] + counts[t][1] ? 1 : 2]));
        ASSERT_TRUE(fewest.save(path("fewest.png")));
        // A tile of five colours over one of a far colour.
        QImage crowded(8, 16, QImage::Format_RGB32);
        crowded.fill(0xff000000u | farColors[0].first);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                crowded.setPixel(x, y, nes.at(x < 4 ? std::vector<int>{0x16, 0x27, 0x30, 0x21}[size_t(x)] : 0x0F));
        ASSERT_TRUE(crowded.save(path("crowded.png")));
        // Tiles of one far colour each: ten, and the first eight.
        QImage far(80, 8, QImage::Format_RGB32);
        for (int x = 0; x < 80; ++x)
            for (int y = 0; y < 8; ++y)
                far.setPixel(x, y, 0xff000000u | farColors[size_t(x / 8)].first);
        ASSERT_TRUE(far.save(path("far.png")));
        ASSERT_TRUE(far.copy(0, 0, 64, 8).save(path("far8.png")));
        ASSERT_TRUE(writeFile(path("tiles.chr"), QByteArray(16, 'x')));
        ASSERT_TRUE(writeFile(path("pal.bin"), "old\n"));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The files a run wrote, by name.
std::map<QString, QByteArray> outputs(const QDir &dir)
{
    std::map<QString, QByteArray> files;
    for (const QString &name : dir.entryList({"*.bin"}, QDir::Files))
        files[name] = readFile(dir.filePath(name));
    return files;
}

TEST_P(ColorsAuto, OutputsAndLines)
{
    const AutoCase &c = GetParam();
    const Outcome run = runLumarc(c.args, dir.path());
    expectOutcome(run, c.status, c.out, c.err);
    expectFiles(QDir(dir.path()), c.files);
    if (run.status != 0)
        return;
    // The list it prints, given as --colors: the same bytes in every output.
    const QRegularExpressionMatch chosen =
        QRegularExpression("^Colors (\\S+)\n").match(QString::fromLatin1(run.out));
    ASSERT_TRUE(chosen.hasMatch());
    // Every output is written again, so each holds the second run's bytes.
    const std::map<QString, QByteArray> first = outputs(QDir(dir.path()));
    QStringList args = c.args;
    args[args.indexOf("--colors") + 1] = chosen.captured(1);
    const Outcome again = runLumarc(args, dir.path());
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, run.out.mid(chosen.capturedLength()));
    EXPECT_EQ(outputs(QDir(dir.path())), first);
}

INSTANTIATE_TEST_SUITE_P(Lumarc, ColorsAuto, testing::ValuesIn(autoCases()),
                         [](const auto &info) { return info.param.name; });

// The background steps with --colors VALUE, and the screen they give.
std::vector<int> convertedScreen(const QString &dir, const QString &picture, const QString &value,
                                 int across, int down, Outcome *run)
{
    *run = runLumarc({"-r", "--colors", value, "--unique", "--nametable", "s.nam", "--attributes",
                      "s.atr", "--palette", "s.pal", picture, "s.chr"},
                     dir);
    if (run->status != 0)
        return {};
    const QDir folder(dir);
    return screenColors(readFile(folder.filePath("s.chr")), readFile(folder.filePath("s.nam")),
                        readFile(folder.filePath("s.atr")), readFile(folder.filePath("s.pal")),
                        across, down);
}

// The example true-colour background: the screen --colors auto gives is
// the listed colours' screen, pixel for pixel in NES colour numbers.
TEST(ColorsAutoExample, BackgroundGivesTheListedScreen)
{
    QTemporaryDir dir;
    const QString picture = QStringLiteral(LUMARC_SOURCE_DIR) + "/examples/background-rgb.png";
    Outcome run;
    const std::vector<int> listed = convertedScreen(
        dir.path(), picture, "22,30,31,21/22,38,28,16/22,1b,2a,0a/22,27,17,07", 32, 30, &run);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const std::vector<int> found = convertedScreen(dir.path(), picture, "auto", 32, 30, &run);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The sub-palettes of the recipe page, in the order of the first area
    // each serves and from dark to light, but for $38 before $28: so one
    // tile fewer is kept than the 128 of the indexed picture.
    EXPECT_TRUE(run.out.startsWith("Colors 22,21,31,30/22,16,38,28/22,0a,1b,2a/22,07,17,27\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\nKeep 127 distinct Tiles\n")) << run.out.toStdString();
    ASSERT_EQ(found.size(), size_t(256 * 240));
    EXPECT_EQ(found, listed);
}

// Random pictures, each drawn to fit hidden sub-palettes (backdrop $0F on
// most pixels): the search finds a list of no more sub-palettes; passed
// back it gives the same bytes; and as a background every pixel's colour is
// the palette entry its tile and attribute point to.
TEST(ColorsAutoRandom, HiddenSubPalettesAreFound)
{
    QTemporaryDir dir;
    std::vector<int> pool;
    for (const auto &[number, rgb] : nes)
        if (number != 0x0F)
            pool.push_back(number);
    std::mt19937 random(466);
    for (int round = 0; round < 30; ++round) {
        const int mode = round % 3; // background, tiles, 8x16 pairs
        const int across = 2 + int(random() % 5), down = 2 + 2 * int(random() % 3);
        const size_t hidden = 1 + random() % 4;
        std::vector<std::vector<int>> palettes(hidden);
        for (auto &palette : palettes) {
            std::shuffle(pool.begin(), pool.end(), random);
            palette.assign(pool.begin(), pool.begin() + 1 + int(random() % 3));
        }
        const int unitWidth = mode == 0 ? 16 : 8, unitHeight = mode == 1 ? 8 : 16;
        std::map<std::pair<int, int>, size_t> unitPalette;
        QImage image(8 * across, 8 * down, QImage::Format_RGB32);
        std::vector<int> drawn;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const auto unit = std::make_pair(x / unitWidth, y / unitHeight);
                if (!unitPalette.count(unit))
                    unitPalette[unit] = random() % hidden;
                const auto &palette = palettes[unitPalette[unit]];
                const int number = random() % 5 < 3 ? 0x0F : palette[random() % palette.size()];
                image.setPixel(x, y, nes.at(number));
                drawn.push_back(number);
            }
        }
        ASSERT_TRUE(image.save(dir.filePath("in.png")));
        QStringList extra = mode == 0   ? QStringList{"--unique", "--nametable", "s.nam",
                                                      "--attributes", "s.atr"}
                          : mode == 2 ? QStringList{"--order", "8x16"}
                                      : QStringList{};
        const auto convert = [&](const QString &value) {
            return runLumarc(QStringList{"-r", "--colors", value, "--palette", "s.pal"} + extra
                                 + QStringList{"in.png", "s.chr"},
                             dir.path());
        };
        const Outcome found = convert("auto");
        ASSERT_EQ(found.status, 0) << round << ": " << found.err.toStdString();
        const QRegularExpressionMatch chosen =
            QRegularExpression("^Colors (\\S+)\n").match(QString::fromLatin1(found.out));
        ASSERT_TRUE(chosen.hasMatch()) << round;
        EXPECT_TRUE(chosen.captured(1).startsWith("0f,") || chosen.captured(1) == "0f") << round;
        EXPECT_LE(size_t(chosen.captured(1).count('/')) + 1, hidden) << round;
        const std::map<QString, QByteArray> first = {
            {"s.chr", readFile(dir.filePath("s.chr"))}, {"s.pal", readFile(dir.filePath("s.pal"))},
            {"s.nam", readFile(dir.filePath("s.nam"))}, {"s.atr", readFile(dir.filePath("s.atr"))}};
        if (mode == 0) {
            EXPECT_EQ(screenColors(first.at("s.chr"), first.at("s.nam"), first.at("s.atr"),
                                   first.at("s.pal"), across, down),
                      drawn)
                << round;
        }
        const Outcome listed = convert(chosen.captured(1));
        ASSERT_EQ(listed.status, 0) << round << ": " << listed.err.toStdString();
        for (const auto &[name, contents] : first)
            EXPECT_EQ(readFile(dir.filePath(name)), contents) << round << " " << name.toStdString();
        for (const char *name : {"s.chr", "s.pal", "s.nam", "s.atr"})
            QFile::remove(dir.filePath(name));
    }
}

} // namespace
