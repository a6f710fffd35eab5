// NES colours on the command line: --palette, --nes-palette and --colors,
// run through the built program on pictures made here whose colours are
// spelled out, with every expected byte and line.
#include "pictures.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Colours of NES Screen Tool's table, by number.
const QRgb black = qRgb(0x00, 0x00, 0x00);     // $0F
const QRgb red = qRgb(0xF8, 0x38, 0x00);       // $16
const QRgb orange = qRgb(0xFC, 0xA0, 0x44);    // $27
const QRgb white = qRgb(0xFC, 0xFC, 0xFC);     // $30
const QRgb sky = qRgb(0x68, 0x88, 0xFC);       // $22
const QRgb paleBlue = qRgb(0xA4, 0xE4, 0xFC);  // $31
const QRgb lightBlue = qRgb(0x3C, 0xBC, 0xFC); // $21
const QRgb paleYellow = qRgb(0xF8, 0xD8, 0x78); // $38
const QRgb yellow = qRgb(0xF8, 0xB8, 0x00);    // $28
const QRgb seaGreen = qRgb(0x00, 0xA8, 0x44);  // $1B
const QRgb green = qRgb(0x58, 0xD8, 0x54);     // $2A
const QRgb darkGreen = qRgb(0x00, 0x68, 0x00); // $0A
const QRgb brown = qRgb(0xE4, 0x5C, 0x10);     // $17
const QRgb darkBrown = qRgb(0x88, 0x14, 0x00); // $07
// More than 15 (CIEDE2000 22.2) from its nearest NES colour, $0F.
const QRgb far = qRgb(0x44, 0x11, 0x22);

// An 8-bit indexed picture with the colour table given.
QImage picture(int width, int height, const std::function<int(int, int)> &index,
               const QVector<QRgb> &colors)
{
    QImage image = indexedPicture(width, height, index, int(colors.size()));
    image.setColorTable(colors);
    return image;
}

const QVector<QRgb> screenColors = {sky, white,  paleBlue, lightBlue, sky, paleYellow,
                                    yellow, red, sky, seaGreen, green, darkGreen,
                                    sky, orange, brown, darkBrown};
const QByteArray screenPalette = QByteArray::fromHex("2230312122382816221b2a0a22271707");

// 32x32: four 16x16 areas of index 1, 5, 9 and 13 (colour 1 of each sub-palette).
int quarterIndex(int x, int y) { return 1 + 4 * (x / 16) + 8 * (y / 16); }

// A true-colour picture (RGB32, or ARGB32 when `alpha`) with the colour of
// each pixel given.
QImage rgbPicture(int width, int height, const std::function<QRgb(int, int)> &color,
                  bool alpha = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, color(x, y));
    return image;
}

// A .pal whose colour n is (4n, 255 - 4n, n); 1536 bytes: the rest grey.
QByteArray palFile(bool emphasis)
{
    QByteArray bytes;
    for (int n = 0; n < 64; ++n)
        bytes += QByteArray(1, char(4 * n)) + char(255 - 4 * n) + char(n);
    return emphasis ? bytes + QByteArray(1344, char(0x80)) : bytes;
}
QRgb palColor(int n) { return qRgb(4 * n, 255 - 4 * n, n); }

const QByteArray oldContents = "old\n";
// outlinedSprite() with black as colour 1 and red as colour 2.
const QByteArray outlineTile = QByteArray::fromHex("007e424242427e00 00003c3c3c3c0000");

const char done[] = "Done ...\n";
const QByteArray absent; // null: the file must not exist

struct ColorCase {
    const char *name;
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
    // Every file the run may touch, with its contents afterwards; an empty
    // QByteArray() means it must not exist. pal.bin and at.bin hold
    // oldContents before the run, out.bin does not exist.
    std::map<QString, QByteArray> files;
};
void PrintTo(const ColorCase &c, std::ostream *os) { *os << c.name; }

std::vector<ColorCase> colorCases()
{
    const QByteArray untouched = oldContents;
    const QByteArray oneTile = "Convert Image 1x1 Tiles\n";
    return {
        // Four colours: one sub-palette, 4 bytes.
        {"FourColors",
         {"-r", "--palette", "pal.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x1 Tiles\n") + done,
         "",
         {{"pal.bin", QByteArray::fromHex("0f162730")}, {"out.bin", tileA + tileC}}},
        // 16 colours, entries 4, 8 and 12 the backdrop: with or without
        // --attributes, as the PPU loads them.
        {"FourSubPalettes",
         {"-r", "--palette", "pal.bin", "--attributes", "at.bin", "quarters.png", "out.bin"},
         0,
         QByteArray("Convert Image 4x4 Tiles\n") + done,
         "",
         {{"pal.bin", screenPalette}, {"at.bin", QByteArray::fromHex("e4")}}},
        {"FourSubPalettesWithoutAttributes",
         {"-r", "--palette", "pal.bin", "quarters.png", "out.bin"},
         0,
         QByteArray("Convert Image 4x4 Tiles\n") + done,
         "Warning: Picture use 16 Colors, only lowest 4 will used.\n",
         {{"pal.bin", screenPalette}, {"at.bin", untouched}}},
        // Up to the highest sub-palette used: 1 of 4 gives 8 bytes; entry
        // 4's own colour is never seen, so no warning.
        {"UpToHighestUsed",
         {"-r", "--palette", "pal.bin", "second.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Picture use 16 Colors, only lowest 4 will used.\n",
         {{"pal.bin", QByteArray::fromHex("2230312122382816")}}},
        // A pixel of entry 4, which is no backdrop: the NES shows the backdrop.
        {"BackdropEntryUsed",
         {"-r", "--palette", "pal.bin", "entry4.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Picture use 8 Colors, only lowest 4 will used.\n"
         "Warning: Palette entry 4 is $16, but the NES shows the backdrop $0F there.\n",
         {{"pal.bin", QByteArray::fromHex("0f162730 0f162730")}}},
        // Two colours: the rest of the sub-palette is the backdrop.
        {"ShortPaletteFilled",
         {"-r", "--palette", "pal.bin", "two.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Picture use 2 Colors, only lowest 4 will used.\n",
         {{"pal.bin", QByteArray::fromHex("0f300f0f")}}},
        {"FarColorWarns",
         {"-r", "--palette", "pal.bin", "far.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Color #441122 is far from every NES color (CIEDE2000 22.2), it becomes $0F.\n",
         {{"pal.bin", QByteArray::fromHex("0f0f2730")}}},
        {"CLabel",
         {"-c", "--label", "hero", "--palette", "pal.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x1 Tiles\n") + done,
         "",
         {{"pal.bin", "unsigned char hero_palette[] = {\n\t0xf,\n\t0x16,\n\t0x27,\n\t0x30\n};\n"}}},
        {"AsmDefaultSymbol",
         {"-s", "--palette", "pal.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x1 Tiles\n") + done,
         "",
         {{"pal.bin", "picdata_palette:\n\t.byte $f\n\t.byte $16\n\t.byte $27\n\t.byte $30\n\n"}}},
        // An emulator's table: the picture's colours are its numbers 5, $20, $3F, 0.
        {"NesPalette192",
         {"-r", "--nes-palette", "nes.pal", "--palette", "pal.bin", "emulator.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"pal.bin", QByteArray::fromHex("05203f00")}}},
        {"NesPalette1536",
         {"-r", "--nes-palette=emphasis.pal", "--palette", "pal.bin", "emulator.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"pal.bin", QByteArray::fromHex("05203f00")}}},
        // Refusals: one line, nothing touched.
        {"NesPaletteIsAnOutput",
         {"-r", "--nes-palette", "nes.pal", "--palette", "nes.pal", "emulator.png", "out.bin"},
         254,
         "",
         "Cant read --nes-palette 'nes.pal', it is outputFile 'nes.pal'!\n",
         {{"nes.pal", palFile(false)}, {"out.bin", absent}}},
        {"NesPaletteIsTheTileOutput",
         {"-r", "--nes-palette", "nes.pal", "--palette", "pal.bin", "emulator.png", "nes.pal"},
         254,
         "",
         "Cant read --nes-palette 'nes.pal', it is outputFile 'nes.pal'!\n",
         {{"nes.pal", palFile(false)}, {"pal.bin", untouched}}},
        {"NesPaletteWrongSize",
         {"-r", "--nes-palette", "short.pal", "--palette", "pal.bin", "four.png", "out.bin"},
         1,
         "",
         "Cant read --nes-palette 'short.pal': 191 bytes, it takes 192 (64 colors) or 1536!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"NesPaletteTooLong",
         {"-r", "--nes-palette", "long.pal", "--palette", "pal.bin", "four.png", "out.bin"},
         1,
         "",
         "Cant read --nes-palette 'long.pal': File too large!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"NesPaletteMissing",
         {"-r", "--nes-palette", "none.pal", "--palette", "pal.bin", "four.png", "out.bin"},
         1,
         "",
         "Cant read --nes-palette 'none.pal': No such file or directory!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"NesPaletteFolder",
         {"-r", "--nes-palette", ".", "--palette", "pal.bin", "four.png", "out.bin"},
         1,
         "",
         "Cant read --nes-palette '.': Is a directory!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"NesPaletteAlone",
         {"-r", "--nes-palette", "nes.pal", "four.png", "out.bin"},
         255,
         "",
         "Option --nes-palette needs --palette or --colors!\n",
         {{"out.bin", absent}}},
        {"PaletteWithReverse",
         {"--reverse", "--palette", "pal.bin", "tiles.chr", "out.bin"},
         255,
         "",
         "Option --palette does not go with --reverse!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"PaletteIsTheInput",
         {"-r", "--palette", "four.png", "four.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) 'four.png', it is the inputPicture!\n",
         {{"out.bin", absent}}},
        {"PaletteIsTheAttributes",
         {"-r", "--attributes", "at.bin", "--palette", "./at.bin", "quarters.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) './at.bin', it is outputFile 'at.bin' already!\n",
         {{"at.bin", untouched}, {"out.bin", absent}}},
        // --colors: each unit takes the first sub-palette that holds its
        // colours. Tiles of red, of orange, and of red and white: the last
        // fits only the third sub-palette (red colour 1, white colour 3).
        {"FirstFit",
         {"-r", "--colors", "0f,16/0f,27/0f,16,27,30", "--palette", "pal.bin", "fit.png", "out.bin"},
         0,
         QByteArray("Convert Image 3x1 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileA + QByteArray::fromHex("ffffffffffffffff0f0f0f0f0f0f0f0f")},
          {"pal.bin", QByteArray::fromHex("0f160f0f 0f270f0f 0f162730")}}},
        // Areas of 16x16 with --attributes: orange, then red and white.
        {"FirstFitAreas",
         {"-r", "--colors", "0f,16/0f,27/0f,16,27,30", "--attributes", "at.bin", "areas.png",
          "out.bin"},
         0,
         QByteArray("Convert Image 4x2 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileA + tileA + tileC + tileA + tileA + tileA + tileC},
          {"at.bin", QByteArray::fromHex("09")}}},
        // An 8x16 sprite is one unit: red over white takes the third
        // sub-palette whole (red 1, white 2), not one each.
        {"SpritePairIsOneUnit",
         {"-r", "--colors", "0f,16/0f,30/0f,16,30", "--order", "8x16", "pair.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x2 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileB}}},
        // Below half opaque is the backdrop, whatever its colour.
        {"TransparentIsBackdrop",
         {"-r", "--colors", "0f,30", "alpha.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("0f0f0f0f0f0f0f0f0000000000000000")}}},
        {"GreyscalePicture",
         {"-r", "--colors", "0f,00,10,30", "grey.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("55aa55aa55aa55aa 3366cc993366cc99")}}},
        {"FarPictureColor",
         {"-r", "--colors", "0f,30", "farrgb.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Color #441122 is far from every NES color (CIEDE2000 22.2), it becomes $0F.\n",
         {{"out.bin", QByteArray::fromHex("0f0f0f0f0f0f0f0f0000000000000000")}}},
        // Colours as #rrggbb, matched: the same backdrop, $16 by its own colour.
        {"ListedByRgb",
         {"-r", "--colors", "#000000,#f83800/$0F,0x30", "--palette", "pal.bin", "four.png",
          "out.bin"},
         0,
         QByteArray("Convert Image 2x1 Tiles\n") + done,
         "",
         {{"pal.bin", QByteArray::fromHex("0f160f0f0f300f0f")}, {"out.bin", tileA + tileA}}},
        // No sub-palette holds a unit's colours: the unit, its colours as
        // NES numbers and as the picture has them; nothing touched.
        {"NoSubPaletteHoldsTile",
         {"-r", "--colors", "0f,16,27/0f,30", "--palette", "pal.bin", "mixed.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 8,0 uses colors $16 #f83800, $27 #fca044, $30 #fcfcfc, "
         "no sub-palette of --colors holds them all!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
        {"NoSubPaletteHoldsArea",
         {"-r", "--colors", "0f,16,27/0f,30", "--attributes", "at.bin", "areas.png", "out.bin"},
         1,
         "",
         "Picture area of 16x16 Pixel at 16,0 uses colors $16 #f83800, $30 #fcfcfc, no "
         "sub-palette of --colors holds them all!\n",
         {{"at.bin", untouched}, {"out.bin", absent}}},
        {"NoSubPaletteHoldsPair",
         {"-r", "--colors", "0f,16/0f,30", "--order", "8x16", "pair.png", "out.bin"},
         1,
         "",
         "Picture area of 8x16 Pixel at 0,0 uses colors $16 #f83800, $30 #fcfcfc, no "
         "sub-palette of --colors holds them all!\n",
         {{"out.bin", absent}}},
        {"NoSubPalettePictureColors",
         {"-r", "--colors", "0f,27/0f,30", "fceux.png", "out.bin"},
         1,
         "",
         "Picture area of 8x8 Pixel at 0,0 uses colors $16 #d82800, $30 #fcfcfc, no sub-palette "
         "of --colors holds them all!\n",
         {{"out.bin", absent}}},
        {"TooSmallWithColors",
         {"-r", "--colors", "0f,30", "small.png", "out.bin"},
         1,
         "",
         "Lumarc::readImage(): Picture is to small, lowest size is 8x8 Pixel!\n",
         {{"out.bin", absent}}},
        // A black outline over a black backdrop: in a picture with alpha an
        // opaque black takes a second black of the sub-palette (the
        // backdrop's number again, or $1D), wherever the picture's units are.
        {"BlackOutlineSecondBlack",
         {"-r", "--colors", "0f,1d,16", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", outlineTile}}},
        {"BlackOutlineBackdropAgain",
         {"-r", "--colors", "0f,0f,16", "--palette", "pal.bin", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", outlineTile}, {"pal.bin", QByteArray::fromHex("0f0f160f")}}},
        {"BlackOutlineBackdropAgainByRgb",
         {"-r", "--colors", "0f,#000000,16", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", outlineTile}}},
        {"BlackOutlineBackdrop0d",
         {"-r", "--colors", "0d,0d,16", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", outlineTile}}},
        {"BlackOutline8x16",
         {"-r", "--order", "8x16", "--colors", "0f,0f,16", "outline16.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x2 Tiles\n") + done,
         "",
         {{"out.bin", outlineTile + outlineTile}}},
        {"BlackOutlineMetasprites",
         {"-r", "--colors", "0f,1d,16", "--metasprites", "ms.bin", "--frame", "8x8",
          "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + "Keep 1 distinct Tiles\nMake 1 Metasprites with 1 Sprites in all\n"
             + done,
         "",
         {{"out.bin", outlineTile}, {"ms.bin", QByteArray::fromHex("0000000080")}}},
        // The first sub-palette with a second black wins for such a unit.
        {"BlackOutlineTakesSubPaletteWithSecondBlack",
         {"-r", "--colors", "0f,16/0f,0f,16", "--palette", "pal.bin", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", outlineTile}, {"pal.bin", QByteArray::fromHex("0f160f0f 0f0f160f")}}},
        // None has one: the outline is the backdrop, said once.
        {"BlackOutlineWithoutSecondBlack",
         {"-r", "--colors", "0f,16", "outline.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "Warning: Opaque Pixel at 1,1 has the backdrop's color $0F, but its sub-palette 0 "
         "lists that color only as the backdrop; it becomes color 0.\n",
         {{"out.bin", QByteArray::fromHex("00003c3c3c3c0000 0000000000000000")}}},
        // Without alpha, black is the backdrop; the second black stays unused.
        {"NoAlphaBlackIsBackdrop",
         {"-r", "--colors", "0f,0f,16", "flat.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("0000000000000000 00003c3c3c3c0000")}}},
        // A TGA of 24 bits has no alpha, though Qt reads it into a picture
        // with an alpha channel.
        {"NoAlphaTga24BlackIsBackdrop",
         {"-r", "--colors", "0f,0f,16", "flat.tga", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("0000000000000000 00003c3c3c3c0000")}}},
        // Pixels that no output holds are not checked: the odd last row of
        // tiles with 8x16, the part of a sheet outside whole frames.
        {"OddPairRowNotChecked",
         {"-r", "--order", "8x16", "--colors", "0f,16", "odd.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x3 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileA}}},
        {"OutsideFramesNotChecked",
         {"-r", "--colors", "0f,16", "--metasprites", "ms.bin", "--frame", "16x16", "sheet.png",
          "out.bin"},
         0,
         QByteArray("Convert Image 3x2 Tiles\nKeep 1 distinct Tiles\n"
                    "Make 1 Metasprites with 4 Sprites in all\n") + done,
         "",
         {{"out.bin", tileA}, {"ms.bin", QByteArray::fromHex("00000000 08000000 00080000 08080000 80")}}},
        // Only the colours of pixels warn, not the unused entries of a
        // palette of 256.
        {"UnusedPaletteEntriesDoNotWarn",
         {"-r", "--colors", "0f,16,30,21", "p256.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("5555555555555555 3333333333333333")}}},
        // TGA has no signature: it is read by its name.
        {"TrueColorTga24",
         {"-r", "--colors", "0f,16,30", "c24.tga", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("f0f0f0f0f0f0f0f0 0f0f0f0f0f0f0f0f")}}},
        {"TrueColorTga32",
         {"-r", "--colors", "0f,16,30", "c32.tga", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", QByteArray::fromHex("f0f0f0f0f0f0f0f0 0f0f0f0f0f0f0f0f")}}},
        // Every listed sub-palette is written, used or not.
        {"UnusedSubPaletteWritten",
         {"-r", "--colors", "0f,16/0f,1a", "--palette", "pal.bin", "red.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", tileA}, {"pal.bin", QByteArray::fromHex("0f160f0f0f1a0f0f")}}},
        // $20, which neslib shows as $10, is written as matched, without a word.
        {"NearWhiteIs20",
         {"-r", "--colors", "0f,#f8f8f8", "--palette", "pal.bin", "nearwhite.png", "out.bin"},
         0,
         QByteArray(oneTile) + done,
         "",
         {{"out.bin", tileA}, {"pal.bin", QByteArray::fromHex("0f200f0f")}}},
        // A true-colour picture without --colors: refused as ever, nothing touched.
        {"TrueColorWithoutColors",
         {"-r", "--palette", "pal.bin", "rgb.png", "out.bin"},
         1,
         "",
         "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n",
         {{"pal.bin", untouched}, {"out.bin", absent}}},
    };
}

class Colors : public testing::TestWithParam<ColorCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(picture(16, 8, [](int x, int) { return x < 8 ? 1 : 3; },
                            {black, red, orange, white})
                        .save(path("four.png")));
        ASSERT_TRUE(picture(32, 32, quarterIndex, screenColors).save(path("quarters.png")));
        // Indices 0, 5 and 6 of 16; entry 4 has a colour of its own, unused.
        QVector<QRgb> second = screenColors;
        second[4] = red;
        ASSERT_TRUE(picture(8, 8, [](int x, int y) { return x < 4 ? 0 : 5 + y % 2; }, second)
                        .save(path("second.png")));
        ASSERT_TRUE(picture(8, 8, [](int x, int) { return x == 0 ? 4 : 1; },
                            {black, red, orange, white, red, red, orange, white})
                        .save(path("entry4.png")));
        ASSERT_TRUE(picture(8, 8, [](int x, int) { return x % 2; }, {black, white})
                        .save(path("two.png")));
        ASSERT_TRUE(picture(8, 8, [](int x, int) { return x % 4; }, {black, far, orange, white})
                        .save(path("far.png")));
        ASSERT_TRUE(picture(8, 8, [](int x, int) { return x % 4; },
                            {palColor(5), palColor(0x20), palColor(0x3F), palColor(0)})
                        .save(path("emulator.png")));
        ASSERT_TRUE(picture(8, 8, [](int, int) { return 0; }, {black, white, red, orange})
                        .convertToFormat(QImage::Format_RGB32)
                        .save(path("rgb.png")));
        ASSERT_TRUE(rgbPicture(24, 8, [](int x, int) {
                        return x < 8 ? red : x < 16 ? orange : x < 20 ? red : white;
                    }).save(path("fit.png")));
        ASSERT_TRUE(rgbPicture(32, 16, [](int x, int) {
                        return x < 16 ? orange : x < 24 ? red : white;
                    }).save(path("areas.png")));
        ASSERT_TRUE(rgbPicture(8, 16, [](int, int y) { return y < 8 ? red : white; })
                        .save(path("pair.png")));
        // Left half: red, a quarter short of half opaque; right half: white, half opaque.
        ASSERT_TRUE(rgbPicture(8, 8, [](int x, int) {
                        return x < 4 ? qRgba(0xF8, 0x38, 0x00, 127) : qRgba(0xFC, 0xFC, 0xFC, 128);
                    }, true).save(path("alpha.png")));
        // Four greys of the table: $0F, $00, $10, $30 in columns.
        QImage grey(8, 8, QImage::Format_Grayscale8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                grey.scanLine(y)[x] = uchar(QVector<int>{0x00, 0x7C, 0xBC, 0xFC}[(x + y) % 4]);
        ASSERT_TRUE(grey.save(path("grey.png")));
        ASSERT_TRUE(rgbPicture(8, 8, [](int x, int) { return x < 4 ? far : white; })
                        .save(path("farrgb.png")));
        ASSERT_TRUE(rgbPicture(16, 8, [](int x, int) {
                        return x < 9 ? red : x == 9 ? orange : white;
                    }).save(path("mixed.png")));
        // FCEUX's red for $16, not the table's.
        ASSERT_TRUE(rgbPicture(8, 8, [](int x, int) { return x < 4 ? qRgb(0xD8, 0x28, 0x00) : white; })
                        .save(path("fceux.png")));
        ASSERT_TRUE(rgbPicture(4, 4, [](int, int) { return white; }).save(path("small.png")));
        const QImage outline = outlinedSprite();
        ASSERT_TRUE(outline.save(path("outline.png")));
        ASSERT_TRUE(outline.convertToFormat(QImage::Format_RGB32).save(path("flat.png")));
        ASSERT_TRUE(writeFile(path("flat.tga"), tga(outline.convertToFormat(QImage::Format_RGB32), 24)));
        ASSERT_TRUE(rgbPicture(8, 16, [&outline](int x, int y) { return outline.pixel(x, y % 8); },
                               true)
                        .save(path("outline16.png")));
        const QRgb notListed = qRgb(0x00, 0xB8, 0x00); // $19
        ASSERT_TRUE(rgbPicture(8, 24, [notListed](int, int y) { return y < 16 ? red : notListed; })
                        .save(path("odd.png")));
        ASSERT_TRUE(rgbPicture(24, 16, [notListed](int x, int) { return x < 16 ? red : notListed; })
                        .save(path("sheet.png")));
        QVector<QRgb> colors256(256, far);
        colors256[0] = black;
        colors256[1] = red;
        colors256[2] = white;
        colors256[3] = lightBlue;
        ASSERT_TRUE(picture(8, 8, [](int x, int) { return x % 4; }, colors256).save(path("p256.png")));
        const QImage halves = rgbPicture(8, 8, [](int x, int) { return x < 4 ? red : white; });
        ASSERT_TRUE(writeFile(path("c24.tga"), tga(halves, 24)));
        ASSERT_TRUE(writeFile(path("c32.tga"), tga(halves, 32)));
        ASSERT_TRUE(rgbPicture(8, 8, [](int, int) { return red; }).save(path("red.png")));
        ASSERT_TRUE(rgbPicture(8, 8, [](int, int) { return qRgb(0xF8, 0xF8, 0xF8); })
                        .save(path("nearwhite.png")));
        ASSERT_TRUE(writeFile(path("nes.pal"), palFile(false)));
        ASSERT_TRUE(writeFile(path("emphasis.pal"), palFile(true)));
        ASSERT_TRUE(writeFile(path("short.pal"), palFile(false).left(191)));
        ASSERT_TRUE(writeFile(path("long.pal"), palFile(true) + "x"));
        ASSERT_TRUE(writeFile(path("tiles.chr"), tileA));
        ASSERT_TRUE(writeFile(path("pal.bin"), oldContents));
        ASSERT_TRUE(writeFile(path("at.bin"), oldContents));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_P(Colors, OutputsAndLines)
{
    const ColorCase &c = GetParam();
    const QByteArray input = readFile(path("four.png"));
    const Outcome run = runLumarc(c.args, dir.path());
    expectOutcome(run, c.status, c.out, c.err);
    expectFiles(QDir(dir.path()), c.files);
    EXPECT_EQ(readFile(path("four.png")), input);
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(name.endsWith(".png") || name.endsWith(".pal") || name.endsWith(".tga")
                    || name == "pal.bin" || name == "at.bin" || name == "out.bin"
                    || name == "ms.bin" || name == "tiles.chr")
            << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lumarc, Colors, testing::ValuesIn(colorCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace

namespace {

// A wrong --colors list: one line, status 255, before any file is opened
// (the picture does not exist, the output's folder neither).
struct ListCase {
    const char *name;
    const char *list;
    const char *err;
};
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class ColorList : public testing::TestWithParam<ListCase>
{
};

TEST_P(ColorList, RefusedBeforeAnyFile)
{
    QTemporaryDir dir;
    const ListCase &c = GetParam();
    const Outcome run =
        runLumarc({"-r", "--colors", c.list, "--palette", "pal.bin", "none.png", "missing/out.bin"},
                  dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out.toStdString(), "");
    EXPECT_EQ(run.err.toStdString(), std::string("Wrong value for --colors: '") + c.list + "', "
                                         + c.err + "!\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

const char form[] = "it takes 1 to 4 sub-palettes split by /, each of 1 to 4 colors split by , "
                    "(NES numbers such as 0f, $0f or 0x0F, or #rrggbb)";
const char autoForm[] = "auto: takes one color, the backdrop (an NES number such as 0f, or #rrggbb)";
const char fitForm[] = "fit: takes one color, the backdrop (an NES number such as 0f, or #rrggbb)";

INSTANTIATE_TEST_SUITE_P(
    Lumarc, ColorList,
    testing::Values(ListCase{"Empty", "", form}, ListCase{"EmptyColor", "0f,,30", form},
                    ListCase{"EmptySubPalette", "0f,30//0f", form},
                    ListCase{"TrailingSlash", "0f,30/", form},
                    ListCase{"Space", "0f, 30", form}, ListCase{"NotHex", "0f,3g", form},
                    ListCase{"Prefix", "0f,#30", form}, ListCase{"ShortRgb", "#12345", form},
                    ListCase{"LongRgb", "#1234567", form}, ListCase{"BareDollar", "$", form},
                    ListCase{"PastLast", "0f,40", "color 40 is past $3F"},
                    ListCase{"PastLastPrefixed", "0f,$ff", "color $ff is past $3F"},
                    ListCase{"ThreeDigits", "0f,0x100", "color 0x100 is past $3F"},
                    // Not past $3F: a digit too many is a slip of form.
                    ListCase{"ThreeDigitsNotPastLast", "0f,00f", form},
                    ListCase{"FiveSubPalettes", "0f/0f/0f/0f/0f", "it lists more than 4 sub-palettes"},
                    ListCase{"FiveColors", "0f,1,2,3,4", "a sub-palette lists more than 4 colors"},
                    ListCase{"Twice", "0f,16/0f,27,$27", "sub-palette 1 holds $27 twice"},
                    ListCase{"TwiceOnceMatched", "0f,#f83800,16", "sub-palette 0 holds $16 twice"},
                    ListCase{"BackdropThrice", "0f,0f,#000000", "sub-palette 0 holds $0F twice"},
                    ListCase{"BackdropThriceInSecond", "0f,16/0f,0f,16,0f",
                             "sub-palette 1 holds $0F twice"},
                    ListCase{"BackdropOfOtherAgain", "0f,16/0e,0e",
                             "sub-palette 1 holds $0E twice"},
                    ListCase{"OtherBackdrop", "0f,16/0e,27",
                             "sub-palette 1 begins with $0E, not with the backdrop $0F"},
                    ListCase{"OtherBackdropMatched", "22,16/22,27/#000000,30",
                             "sub-palette 2 begins with $0F, not with the backdrop $22"},
                    ListCase{"AutoWithoutColor", "auto:", autoForm},
                    ListCase{"AutoTwoColors", "auto:0f,30", autoForm},
                    ListCase{"AutoTwoSubPalettes", "auto:0f/0f", autoForm},
                    ListCase{"AutoNotAColor", "auto:0g", autoForm},
                    ListCase{"AutoPastLast", "auto:40", "color 40 is past $3F"},
                    ListCase{"FitWithoutColor", "fit:", fitForm},
                    ListCase{"FitTwoColors", "fit:0f,30", fitForm},
                    ListCase{"FitNotAColor", "fit:#00000g", fitForm},
                    ListCase{"FitPastLast", "fit:40", "color 40 is past $3F"},
                    ListCase{"FitWord", "fits", form}),
    [](const auto &info) { return info.param.name; });

// One picture in several forms gives the same outputs with the same
// --colors, and they are what the indexed picture in palette order gives
// without --colors: 32x32, sub-palette 0 (red, orange, white) on the left,
// sub-palette 1 (greens) on the right, backdrop black.
TEST(ColorForms, EveryFormGivesTheSameOutputs)
{
    QTemporaryDir dir;
    const QVector<QRgb> colors = {black, red, orange, white, black, qRgb(0x00, 0xA8, 0x00),
                                  green, darkGreen};
    const auto index = [](int x, int y) {
        const int colour = (x * 3 + y * 5 + x * y) % 7 % 4; // every colour, no tile alike
        return x < 16 ? colour : 4 + colour;
    };
    const QImage ordered = picture(32, 32, index, colors);
    ASSERT_TRUE(ordered.save(dir.filePath("ordered.png")));
    // The same colours, their entries in another order, and two unused.
    const int shuffle[] = {5, 2, 7, 0, 9, 1, 3, 6}; // old index -> new
    QVector<QRgb> shuffled(10, qRgb(1, 2, 3));
    for (int i = 0; i < 8; ++i)
        shuffled[shuffle[i]] = colors[i];
    const QImage reordered =
        picture(32, 32, [&](int x, int y) { return shuffle[index(x, y)]; }, shuffled);
    ASSERT_TRUE(reordered.save(dir.filePath("shuffled.png")));
    ASSERT_TRUE(ordered.convertToFormat(QImage::Format_RGB32).save(dir.filePath("rgb.png")));
    ASSERT_TRUE(writeFile(dir.filePath("picture.gif"), gif(reordered)));
    ASSERT_TRUE(ordered.convertToFormat(QImage::Format_RGB32).save(dir.filePath("picture.bmp")));
    // The backdrop as transparent pixels of any colour.
    ASSERT_TRUE(rgbPicture(32, 32, [&](int x, int y) {
                    return index(x, y) % 4 == 0 ? qRgba(x * 8, y * 8, 99, 0) : colors[index(x, y)];
                }, true).save(dir.filePath("rgba.png")));

    const Outcome plain = runLumarc({"-r", "--unique", "--nametable", "plain.nam", "--attributes",
                                     "plain.atr", "ordered.png", "plain.chr"},
                                    dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    const QByteArray chr = readFile(dir.filePath("plain.chr"));
    ASSERT_GE(chr.size(), 8 * 16);

    for (const char *name : {"ordered.png", "shuffled.png", "rgb.png", "picture.gif", "picture.bmp",
                             "rgba.png"}) {
        const Outcome run = runLumarc({"-r", "--colors", "0f,16,27,30/0f,1a,2a,0a", "--unique",
                                       "--nametable", "out.nam", "--attributes", "out.atr",
                                       "--palette", "out.pal", name, "out.chr"},
                                      dir.path());
        EXPECT_EQ(run.status, 0) << name << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.toStdString(), "") << name;
        EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex(), chr.toHex()) << name;
        EXPECT_EQ(readFile(dir.filePath("out.nam")), readFile(dir.filePath("plain.nam"))) << name;
        EXPECT_EQ(readFile(dir.filePath("out.atr")).toHex(), "44") << name;
        EXPECT_EQ(readFile(dir.filePath("out.pal")).toHex(), "0f1627300f1a2a0a") << name;
        QFile::remove(dir.filePath("out.chr"));
    }
}

// The table gives black to $0F, $0D, $0E, $1D-$1F, $2E, $2F and $3F alike:
// a list may name any of them for black pixels, and the palette keeps the
// number listed.
TEST(Colors, AnyNumberOfAColourMatchesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = rgbPicture(8, 8, [](int x, int) {
        return x < 4 ? qRgb(0, 0, 0) : qRgb(0xF8, 0x38, 0x00); // $0F's colour, $16's
    });
    ASSERT_TRUE(picture.save(dir.filePath("black.png")));
    const QByteArray tile = QByteArray(8, 0x0f) + QByteArray(8, 0);
    for (const char *list : {"0f,16", "3f,16", "0d,16", "2e,16"}) {
        const Outcome run = runLumarc({"-r", "--colors", list, "--palette", "out.pal", "black.png",
                                       "out.chr"},
                                      dir.path());
        ASSERT_EQ(run.status, 0) << list << ": " << run.err.toStdString();
        EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex().toStdString(), tile.toHex().toStdString())
            << list;
        const QByteArray first = QByteArray::fromHex(QByteArray(list).left(2));
        EXPECT_TRUE(readFile(dir.filePath("out.pal")).startsWith(first)) << list;
    }
}

// A true-colour BMP cut short: the rows it never holds are black on every
// run, whatever the memory they land in held before (MALLOC_PERTURB_ fills
// each allocation with 0xaa, the sanitizers' allocator with 0xbe).
TEST(Colors, CutTrueColorBmpIsBlackWhereCut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 8x16 of $16's colour, stored bottom-up: the first 8 rows in the file
    // are the bottom tile's, and the cut drops the top tile's.
    const QImage red = rgbPicture(8, 16, [](int, int) { return qRgb(0xF8, 0x38, 0x00); });
    ASSERT_TRUE(red.save(dir.filePath("whole.bmp")));
    const QByteArray whole = readFile(dir.filePath("whole.bmp"));
    const int rowBytes = 8 * 3; // 24 bits a pixel, already a multiple of 4
    ASSERT_EQ(whole.size(), 54 + 16 * rowBytes);
    ASSERT_TRUE(writeFile(dir.filePath("cut.bmp"), whole.left(54 + 8 * rowBytes)));

    for (int round = 0; round < 2; ++round) {
        const Outcome run = runLumarc({"-r", "--colors", "0f,16", "cut.bmp", "out.chr"}, dir.path(),
                                      {}, {"MALLOC_PERTURB_=85"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex().toStdString(),
                  QByteArray(QByteArray(16, 0) + QByteArray(8, char(0xff)) + QByteArray(8, 0))
                      .toHex()
                      .toStdString());
    }
}

// --preview with --colors: each tile in the NES colours of its sub-palette,
// with --unique at its first place. Tiles: red; white (the same bytes as
// red, colour 1 of the second sub-palette: merged, drawn red); orange and
// white (the third sub-palette).
TEST(ColorPreview, TilesInTheirSubPalettesColors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(rgbPicture(24, 8, [](int x, int) {
                    return x < 8 ? red : x < 16 ? white : x < 20 ? orange : white;
                }).save(dir.filePath("in.png")));
    const struct {
        QStringList extra;
        std::vector<QRgb> expected; // each tile's colour at its left and right
    } cases[] = {
        {{}, {red, red, white, white, orange, white}},
        {{"--unique"}, {red, red, orange, white}},
    };
    for (const auto &c : cases) {
        const Outcome run = runLumarc(QStringList{"-r", "--colors", "0f,16/0f,30/0f,27,30",
                                                  "--preview", "p.png"}
                                          + c.extra + QStringList{"in.png", "out.chr"},
                                      dir.path());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QImage preview(dir.filePath("p.png"));
        ASSERT_EQ(preview.format(), QImage::Format_Indexed8);
        ASSERT_EQ(preview.width(), int(c.expected.size()) / 2 * 8);
        for (size_t t = 0; t < c.expected.size() / 2; ++t) {
            EXPECT_EQ(preview.pixel(int(t) * 8, 3), c.expected[2 * t]) << t;
            EXPECT_EQ(preview.pixel(int(t) * 8 + 7, 3), c.expected[2 * t + 1]) << t;
        }
    }
}

// --reverse --colors: the first sub-palette's NES colours, filled with the
// backdrop, instead of the greys; still index = colour.
TEST(ColorReverse, FirstSubPaletteColors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("in.chr"), tileA + tileB + tileC + tileD));
    const Outcome run =
        runLumarc({"--reverse", "--colors", "0f,16/0f,27,30", "in.chr", "back.png"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage back(dir.filePath("back.png"));
    ASSERT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(back.colorTable(), (QVector<QRgb>{black, red, black, black}));
    EXPECT_EQ(back.pixelIndex(0, 0), 1);
    EXPECT_EQ(back.pixelIndex(8, 0), 2);
    EXPECT_EQ(back.pixelIndex(16, 0), 3);
    EXPECT_EQ(back.pixelIndex(25, 0), 0);
}

} // namespace
