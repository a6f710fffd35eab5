// 8x16 sprites, the preview, CHR back into a picture and 1-bit pictures,
// run through the built program. Expected bytes are spelled out or made by
// the program's other direction, never by its writer functions.
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray oldContents = "old\n";

struct SpriteCase {
    const char *name;
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
    QByteArray written; // out.chr afterwards; null: still oldContents
};
void PrintTo(const SpriteCase &c, std::ostream *os) { *os << c.name; }

std::vector<SpriteCase> spriteCases()
{
    return {
        {"RowsOrder", {"-r", "four.png", "out.chr"}, 0, "Convert Image 2x2 Tiles\nDone ...\n", "",
         tileA + tileB + tileC + tileD},
        {"RowsOrderNamed", {"-r", "--order=rows", "four.png", "out.chr"}, 0,
         "Convert Image 2x2 Tiles\nDone ...\n", "", tileA + tileB + tileC + tileD},
        // NesTiler's sprites8x16: each column's top tile, then the one below.
        {"SpriteOrder", {"-r", "--order", "8x16", "four.png", "out.chr"}, 0,
         "Convert Image 2x2 Tiles\nDone ...\n", "", tileA + tileC + tileB + tileD},
        // A last odd row of tiles is dropped, as partial tiles are.
        {"OddTileRowDropped", {"-r", "--order", "8x16", "odd.png", "out.chr"}, 0,
         "Convert Image 2x3 Tiles\nDone ...\n", "", tileA + tileC + tileB + tileD},
        // Sprites A/C, B/D, A/C, B/A: the repeated pair is kept once, and a
        // pair that shares only its top tile is not merged.
        {"UniquePairs", {"-r", "--order", "8x16", "--unique", "pairs.png", "out.chr"}, 0,
         "Convert Image 4x2 Tiles\nKeep 6 distinct Tiles\nDone ...\n", "",
         tileA + tileC + tileB + tileD + tileB + tileA},
        {"TooLowForSprites", {"-r", "--order", "8x16", "low.png", "out.chr"}, 1, "",
         "Picture is to small for 8x16 sprites, lowest height is 16 Pixel!\n", QByteArray()},
        // Refused on the command line, before any file is opened.
        {"SpritesHaveNoNametable",
         {"-r", "--order", "8x16", "--nametable", "nt.bin", "four.png", "out.chr"}, 255, "",
         "Option --nametable does not go with --order 8x16!\n", QByteArray()},
        {"SpritesHaveNoAttributes",
         {"-r", "--attributes=at.bin", "--order=8x16", "four.png", "out.chr"}, 255, "",
         "Option --attributes does not go with --order 8x16!\n", QByteArray()},
        {"WrongOrder", {"-r", "--order", "16x8", "four.png", "out.chr"}, 255, usageText(),
         "Wrong value for --order: '16x8', it takes rows or 8x16!\n", QByteArray()},
        {"WrongColumns", {"-r", "--columns", "0", "--preview", "p.png", "four.png", "out.chr"}, 255,
         usageText(), "Wrong value for --columns: '0', it takes a number from 1 to 256!\n",
         QByteArray()},
        {"TooManyColumns", {"--reverse", "--columns=257", "in.chr", "out.chr"}, 255, usageText(),
         "Wrong value for --columns: '257', it takes a number from 1 to 256!\n", QByteArray()},
        {"ReverseWithC", {"-c", "--reverse", "in.chr", "out.chr"}, 255, "",
         "Option -c does not go with --reverse!\n", QByteArray()},
        {"ReverseWithS", {"--reverse", "-s", "in.chr", "out.chr"}, 255, "",
         "Option -s does not go with --reverse!\n", QByteArray()},
        {"ReverseWithUnique", {"--reverse", "--unique", "in.chr", "out.chr"}, 255, "",
         "Option --unique does not go with --reverse!\n", QByteArray()},
        // Options that would do nothing.
        {"FirstTileNeedsNametable", {"-r", "--first-tile", "3", "four.png", "out.chr"}, 255, "",
         "Option --first-tile needs --nametable, --screen, --metasprites or --metatiles!\n", QByteArray()},
        {"ColumnsNeedPreviewOrReverse", {"-r", "--columns", "3", "four.png", "out.chr"}, 255, "",
         "Option --columns needs --preview or --reverse!\n", QByteArray()},
        // CHR that is no picture: one line naming the file, nothing written.
        {"ReverseEmpty", {"--reverse", "empty.chr", "out.chr"}, 1, "",
         "Cant read inputCHR 'empty.chr': it is empty!\n", QByteArray()},
        {"ReverseNotWholeTiles", {"-r", "--reverse", "odd.chr", "out.chr"}, 1, "",
         "Cant read inputCHR 'odd.chr': 17 bytes are no whole Tiles of 16!\n", QByteArray()},
        // One tile to a row: 8192 tiles would stand 65536 pixels high.
        {"ReverseTooTall", {"--reverse", "--columns", "1", "tall.chr", "out.chr"}, 1, "",
         "Cant read inputCHR 'tall.chr': 8192 Tiles are too many, a picture holds at most "
         "65535x65535 Pixel!\n",
         QByteArray()},
        {"ReverseMissing", {"--reverse", "none.chr", "out.chr"}, 1, "",
         "Cant read inputCHR 'none.chr': No such file or directory!\n", QByteArray()},
        {"ReverseIntoItself", {"--reverse", "odd.chr", "odd.chr"}, 254, "",
         "Cant open outputFile (Picture) 'odd.chr', it is the inputPicture!\n", QByteArray()},
        {"PreviewTooTall",
         {"-r", "--preview", "p.png", "--columns", "1", "wide.png", "out.chr"}, 1,
         "Convert Image 128x64 Tiles\n",
         "Preview of 8192 Tiles is too big, a picture holds at most 65535x65535 Pixel!\n",
         QByteArray()},
    };
}

class Sprites : public testing::TestWithParam<SpriteCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(tilePicture({"AB", "CD"}).save(path("four.png")));
        ASSERT_TRUE(tilePicture({"AB", "CD", "BA"}).save(path("odd.png")));
        ASSERT_TRUE(tilePicture({"ABAB", "CDCA"}).save(path("pairs.png")));
        ASSERT_TRUE(tilePicture({"AB"}).save(path("low.png")));
        ASSERT_TRUE(indexedPicture(1024, 512, [](int, int) { return 0; }).save(path("wide.png")));
        ASSERT_TRUE(writeFile(path("empty.chr"), ""));
        ASSERT_TRUE(writeFile(path("odd.chr"), QByteArray(17, 1)));
        ASSERT_TRUE(writeFile(path("tall.chr"), QByteArray(8192 * 16, 0)));
        ASSERT_TRUE(writeFile(path("in.chr"), tileA));
        ASSERT_TRUE(writeFile(path("out.chr"), oldContents));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_P(Sprites, OutputAndLines)
{
    const SpriteCase &c = GetParam();
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    const Outcome run = runLumarc(c.args, dir.path());
    expectOutcome(run, c.status, c.out, c.err);
    const QByteArray expected = c.written.isNull() ? oldContents : c.written;
    EXPECT_EQ(readFile(path("out.chr")).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before); // no preview, nothing left over
    EXPECT_EQ(readFile(path("odd.chr")), QByteArray(17, 1));
}

INSTANTIATE_TEST_SUITE_P(Lumarc, Sprites, testing::ValuesIn(spriteCases()),
                         [](const auto &info) { return info.param.name; });

// CHR into a picture and back: the same bytes, then the blank tiles that
// filled the last row of the picture.
struct RoundTrip {
    int tiles;
    bool sprites;
    int columns;
};

class ChrRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(ChrRoundTrip, SameBytesThenBlankTiles)
{
    const RoundTrip &c = GetParam();
    QTemporaryDir dir;
    QByteArray chr(c.tiles * 16, 0);
    QRandomGenerator random(quint32(c.tiles * 1000 + c.columns));
    for (char &byte : chr)
        byte = char(random.bounded(256));
    ASSERT_TRUE(writeFile(dir.filePath("in.chr"), chr));
    const QStringList order = c.sprites ? QStringList{"--order", "8x16"} : QStringList{};

    const Outcome back = runLumarc(QStringList{"--reverse", "--columns", QString::number(c.columns)}
                                       + order + QStringList{"in.chr", "in.png"},
                                   dir.path());
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    const QImage picture(dir.filePath("in.png"));
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    // Four greys, black to white.
    EXPECT_EQ(picture.colorTable(),
              (QVector<QRgb>{qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170),
                             qRgb(255, 255, 255)}));
    const int units = c.sprites ? (c.tiles + 1) / 2 : c.tiles;
    const int across = std::min(units, c.columns);
    const int rows = (units + c.columns - 1) / c.columns;
    ASSERT_EQ(picture.size(), QSize(across * 8, rows * (c.sprites ? 16 : 8)));
    EXPECT_EQ(back.out.toStdString(), "Draw " + std::to_string(c.tiles) + " Tiles as "
                                          + std::to_string(picture.width()) + "x"
                                          + std::to_string(picture.height())
                                          + " Picture\nDone ...\n");

    const Outcome again = runLumarc(QStringList{"-r"} + order + QStringList{"in.png", "out.chr"},
                                    dir.path());
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    const int blank = across * rows * (c.sprites ? 2 : 1) - c.tiles;
    EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex(), (chr + QByteArray(blank * 16, 0)).toHex());
}

std::vector<RoundTrip> roundTrips()
{
    std::vector<RoundTrip> cases;
    for (int tiles : {1, 17, 256, 513})
        for (bool sprites : {false, true})
            for (int columns : {1, 3, 16, 256})
                cases.push_back({tiles, sprites, columns});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lumarc, ChrRoundTrip, testing::ValuesIn(roundTrips()),
                         [](const auto &info) {
                             return std::to_string(info.param.tiles) + "Tiles"
                                 + (info.param.sprites ? "Sprites" : "Rows") + "Columns"
                                 + std::to_string(info.param.columns);
                         });

// The preview is the tiles as written: the same picture that --reverse makes
// of the raw output, when the palette is the same four greys.
class Preview : public testing::TestWithParam<QStringList>
{
};

TEST_P(Preview, EqualsReverseOfRawOutput)
{
    QTemporaryDir dir;
    const auto index = [](int x, int y) { return (x / 8 * 7 + y / 8 * 3 + x % 8 * y % 5) % 4; };
    QImage picture = indexedPicture(200, 72, index);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170),
                           qRgb(255, 255, 255)});
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    const QStringList options = GetParam();
    QStringList layout;
    for (int i = 0; i < options.size(); ++i)
        if (options[i] == "--order" || options[i] == "--columns")
            layout << options[i] << options[i + 1];

    const Outcome run = runLumarc(QStringList{"-r", "--preview", "p.png"} + options
                                      + QStringList{"in.png", "tiles.chr"},
                                  dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Outcome back = runLumarc(QStringList{"--reverse"} + layout
                                       + QStringList{"tiles.chr", "back.png"},
                                   dir.path());
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    const QImage preview(dir.filePath("p.png")), reversed(dir.filePath("back.png"));
    ASSERT_EQ(preview.format(), QImage::Format_Indexed8);
    EXPECT_EQ(preview, reversed);
}

const char *const previewNames[] = {"Rows", "Unique", "Sprites", "UniqueSpritesFiveColumns",
                                   "OneColumn"};

INSTANTIATE_TEST_SUITE_P(Lumarc, Preview,
                         testing::Values(QStringList{}, QStringList{"--unique"},
                                         QStringList{"--order", "8x16"},
                                         QStringList{"--order", "8x16", "--unique", "--columns", "5"},
                                         QStringList{"--columns", "1"}),
                         [](const auto &info) { return std::string(previewNames[info.index]); });

// The preview takes the input's first four colours, grey where it has fewer.
TEST(Lumarc, PreviewPalette)
{
    QTemporaryDir dir;
    ASSERT_TRUE(indexedPicture(16, 8, [](int x, int) { return x / 8; }, 2).save(dir.filePath("in.png")));
    const Outcome run = runLumarc({"-r", "--preview", "p.png", "in.png", "out.chr"}, dir.path());
    ASSERT_EQ(run.status, 0);
    const QImage preview(dir.filePath("p.png"));
    // indexedPicture's colours: qRgb(255 - i, i, 128).
    EXPECT_EQ(preview.colorTable(), (QVector<QRgb>{qRgb(255, 0, 128), qRgb(254, 1, 128),
                                                   qRgb(170, 170, 170), qRgb(255, 255, 255)}));
    EXPECT_EQ(preview.size(), QSize(16, 8));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(preview.pixelIndex(x, 0), x / 8) << x;
}

// Editors save two colours at one bit per pixel; such a picture converts as
// an 8-bit one with a palette of two.
class OneBit : public testing::TestWithParam<const char *>
{
};

TEST_P(OneBit, ConvertsWithItsIndices)
{
    QTemporaryDir dir;
    // Index 1 on the diagonal of the first tile and in all of the second.
    QImage mono(16, 8, QImage::Format_Mono);
    mono.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            mono.setPixel(x, y, x >= 8 || x == y ? 1 : 0);
    const QString name = QString("in.") + GetParam();
    ASSERT_TRUE(mono.save(dir.filePath(name), GetParam()));
    ASSERT_EQ(QImage(dir.filePath(name)).format(), QImage::Format_Mono) << "not a 1-bit fixture";

    const Outcome run = runLumarc({"-r", name, "out.chr"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Convert Image 2x1 Tiles\nDone ...\n");
    EXPECT_EQ(run.err, "Warning: Picture use 2 Colors, only lowest 4 will used.\n");
    EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex(),
              "8040201008040201" "0000000000000000" "ffffffffffffffff" "0000000000000000");
}

INSTANTIATE_TEST_SUITE_P(Lumarc, OneBit, testing::Values("png", "bmp"),
                         [](const auto &info) { return std::string(info.param); });

// A 1-bit greyscale PNG, made by hand: its samples are the indices (0 black,
// 1 white), however Qt orders the two colours it reads.
TEST(Lumarc, OneBitGreyscalePngKeepsItsSamples)
{
    QTemporaryDir dir;
    QByteArray rows;
    for (int y = 0; y < 8; ++y)
        rows += QByteArray::fromHex("00f0"); // filter none; the left half white
    const QByteArray header = bigEndian(8) + bigEndian(8) + QByteArray::fromHex("0100000000");
    ASSERT_TRUE(writeFile(dir.filePath("grey.png"),
                          QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header)
                              + pngChunk("IDAT", qCompress(rows).mid(4))
                              + pngChunk("IEND", QByteArray())));
    const Outcome run = runLumarc({"-r", "grey.png", "out.chr"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex(), "f0f0f0f0f0f0f0f00000000000000000");
}

// A palette of the first greys (entry i is qRgb(i, i, i)) would make Qt write
// a greyscale PNG; the preview stays indexed, and converts back.
TEST(Lumarc, PreviewOfGreyRampStaysIndexed)
{
    QTemporaryDir dir;
    QImage picture = indexedPicture(8, 8, [](int x, int) { return x % 4; });
    picture.setColorTable({qRgb(0, 0, 0), qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3)});
    ASSERT_TRUE(picture.save(dir.filePath("in.bmp")));
    ASSERT_EQ(runLumarc({"-r", "--preview", "p.png", "in.bmp", "a.chr"}, dir.path()).status, 0);
    const QImage preview(dir.filePath("p.png"));
    EXPECT_EQ(preview.format(), QImage::Format_Indexed8);
    EXPECT_EQ(preview.colorTable().mid(0, 4), picture.colorTable());
    EXPECT_EQ(runLumarc({"-r", "p.png", "b.chr"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir.filePath("b.chr")), readFile(dir.filePath("a.chr")));
}

} // namespace
