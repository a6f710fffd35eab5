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
         "Option --nes-palette needs --palette!\n",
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
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    for (const auto &[name, contents] : c.files) {
        if (contents.isNull())
            EXPECT_FALSE(QFileInfo::exists(path(name))) << name.toStdString();
        else
            EXPECT_EQ(readFile(path(name)).toHex(' ').toStdString(),
                      contents.toHex(' ').toStdString())
                << name.toStdString() << ": " << readFile(path(name)).toStdString();
    }
    EXPECT_EQ(readFile(path("four.png")), input);
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(name.endsWith(".png") || name.endsWith(".pal") || name == "pal.bin"
                    || name == "at.bin" || name == "out.bin" || name == "tiles.chr")
            << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lumarc, Colors, testing::ValuesIn(colorCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
