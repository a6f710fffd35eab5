#include "chrpicture.h"
#include "console.h"
#include "devices.h"
#include "lumarc.h"
#include "picture.h"
#include "run.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The picture's 8x8 indices, one string of digits per row.
std::vector<std::string> indexRows(const QImage &image)
{
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x)
            row += char('0' + image.constScanLine(y)[x]);
        rows.push_back(row);
    }
    return rows;
}

struct TileCase {
    const char *name;
    const char *hex; // the 16 bytes
    std::vector<std::string> rows;
};
void PrintTo(const TileCase &c, std::ostream *os) { *os << c.name; }

// Pixel (x, y) is bit 7 - x of plane 0's byte y, plus twice the same bit of
// plane 1's byte y (byte 8 + y).
std::vector<TileCase> tileCases()
{
    return {
        // Row 0: 55 = 01010101, 33 = 00110011 -> 0 1 2 3 0 1 2 3.
        // Row 1: F0 in both planes -> 3 3 3 3 0 0 0 0.
        // Row 2: FF in plane 0 only -> all 1. Row 3: FF in plane 1 only -> all 2.
        // Row 4: as row 0. Row 5: 80 in both -> 3 at the left.
        // Row 6: 01 in plane 0 -> 1 at the right. Row 7: nothing.
        {"WorkedExample", "55F0FF0055800100 33F000FF33800000",
         {"01230123", "33330000", "11111111", "22222222", "01230123", "30000000", "00000001",
          "00000000"}},
        {"Blank", "00000000000000000000000000000000", std::vector<std::string>(8, "00000000")},
        {"AllColour3", "ffffffffffffffffffffffffffffffff", std::vector<std::string>(8, "33333333")},
        {"Plane0IsBit0", "ffffffffffffffff0000000000000000", std::vector<std::string>(8, "11111111")},
        {"Plane1IsBit1", "0000000000000000ffffffffffffffff", std::vector<std::string>(8, "22222222")},
        // Bit 7 of plane 0's first byte is the top left pixel; bit 0 of
        // plane 1's last byte the bottom right one.
        {"Corners", "80000000000000000000000000000001",
         {"10000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
          "00000002"}},
        {"Diagonals", "8040201008040201 0102040810204080",
         {"10000002", "01000020", "00100200", "00012000", "00021000", "00200100", "02000010",
          "20000001"}},
    };
}

class TileDecoding : public testing::TestWithParam<TileCase>
{
};

TEST_P(TileDecoding, Indices)
{
    const TileCase &c = GetParam();
    const QByteArray tile = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
    ASSERT_EQ(tile.size(), 16);
    const QImage image = tilesToPicture(tile, 16, false, greyPalette());
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(8, 8));
    EXPECT_EQ(indexRows(image), c.rows);
}

INSTANTIATE_TEST_SUITE_P(ChrPicture, TileDecoding, testing::ValuesIn(tileCases()),
                         [](const auto &info) { return info.param.name; });

TEST(ChrPicture, GreyPalette)
{
    EXPECT_EQ(greyPalette(), (QVector<QRgb>{0xff000000, 0xff555555, 0xffaaaaaa, 0xffffffff}));
}

// Tile t of these spells t + 1 in its first row (plane 0) and is blank
// elsewhere, so that each place in the picture tells which tile it holds.
QByteArray numberedTiles(int count)
{
    QByteArray tiles(count * 16, 0);
    for (int t = 0; t < count; ++t)
        tiles[t * 16] = char(t + 1);
    return tiles;
}

// The number of the tile drawn at place (column, row) of the 8x8 grid: -1
// for a blank place, -2 for one no numbered tile makes.
int tileAt(const QImage &image, int column, int row)
{
    int number = 0;
    for (int y = 0; y < 8; ++y) {
        const uchar *line = image.constScanLine(row * 8 + y) + column * 8;
        for (int x = 0; x < 8; ++x) {
            if (line[x] > (y == 0 ? 1 : 0))
                return -2;
            if (y == 0)
                number = number << 1 | line[x];
        }
    }
    return number - 1;
}

struct LayoutCase {
    const char *name;
    int tileCount;
    int columns;
    bool sprites8x16;
    QSize size;
    std::vector<std::vector<int>> places; // tile numbers, 8x8 places row by row; -1 blank
};
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

std::vector<LayoutCase> layoutCases()
{
    return {
        {"OneTile", 1, 16, false, {8, 8}, {{0}}},
        {"FewerTilesThanColumns", 3, 16, false, {24, 8}, {{0, 1, 2}}},
        {"ExactlyOneRow", 4, 4, false, {32, 8}, {{0, 1, 2, 3}}},
        {"ExactlyTwoRows", 6, 3, false, {24, 16}, {{0, 1, 2}, {3, 4, 5}}},
        {"PartialLastRow", 7, 3, false, {24, 24}, {{0, 1, 2}, {3, 4, 5}, {6, -1, -1}}},
        {"OneColumn", 3, 1, false, {8, 24}, {{0}, {1}, {2}}},
        // 8x16: each pair upright, the even tile on top.
        {"OnePair", 2, 16, true, {8, 16}, {{0}, {1}}},
        {"HalfPair", 1, 16, true, {8, 16}, {{0}, {-1}}},
        {"FewerPairsThanColumns", 6, 16, true, {24, 16}, {{0, 2, 4}, {1, 3, 5}}},
        {"PairsExactRows", 8, 2, true, {16, 32}, {{0, 2}, {1, 3}, {4, 6}, {5, 7}}},
        {"OddCountFullRow", 7, 2, true, {16, 32}, {{0, 2}, {1, 3}, {4, 6}, {5, -1}}},
        {"OddCountPartialRow", 5, 2, true, {16, 32}, {{0, 2}, {1, 3}, {4, -1}, {-1, -1}}},
        {"PairsOneColumn", 3, 1, true, {8, 32}, {{0}, {1}, {2}, {-1}}},
    };
}

class Layout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(Layout, PlacesAndSize)
{
    const LayoutCase &c = GetParam();
    const QVector<QRgb> palette = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)};
    const QImage image = tilesToPicture(numberedTiles(c.tileCount), c.columns, c.sprites8x16, palette);
    EXPECT_EQ(pictureSize(c.tileCount, c.columns, c.sprites8x16), c.size);
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorTable(), palette);
    ASSERT_EQ(image.size(), c.size);
    std::vector<std::vector<int>> places;
    for (int row = 0; row < c.size.height() / 8; ++row) {
        places.emplace_back();
        for (int column = 0; column < c.size.width() / 8; ++column)
            places.back().push_back(tileAt(image, column, row));
    }
    EXPECT_EQ(places, c.places);
}

INSTANTIATE_TEST_SUITE_P(ChrPicture, Layout, testing::ValuesIn(layoutCases()),
                         [](const auto &info) { return info.param.name; });

struct SizeCase {
    const char *name;
    qint64 tileCount;
    int columns;
    bool sprites8x16;
    QSize size;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class PictureSizes : public testing::TestWithParam<SizeCase>
{
};

TEST_P(PictureSizes, Size)
{
    const SizeCase &c = GetParam();
    EXPECT_EQ(pictureSize(c.tileCount, c.columns, c.sprites8x16), c.size);
}

const qint64 mostTiles = std::numeric_limits<qint64>::max();

INSTANTIATE_TEST_SUITE_P(
    ChrPicture, PictureSizes,
    testing::Values(SizeCase{"PatternTable", 256, 16, false, {128, 128}},
                    SizeCase{"PatternTableAsSprites", 256, 16, true, {128, 128}},
                    SizeCase{"Preview1024", 16384, 128, false, {1024, 1024}},
                    SizeCase{"WidestRow", 513, 256, false, {2048, 24}},
                    SizeCase{"WidestPairRow", 513, 256, true, {2048, 32}},
                    SizeCase{"NoTiles", 0, 16, false, QSize()},
                    SizeCase{"NegativeCount", -1, 16, false, QSize()},
                    SizeCase{"NoColumns", 1, 0, false, QSize()},
                    // Too high for an int: no size rather than an overflow.
                    SizeCase{"MostTiles", mostTiles, 1, false, QSize()},
                    SizeCase{"MostTilesAsSprites", mostTiles, 256, true, QSize()}),
    [](const auto &info) { return info.param.name; });

struct FitCase {
    const char *name;
    qint64 tileCount;
    int columns;
    bool sprites8x16;
    bool fits;
};
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

class Fits : public testing::TestWithParam<FitCase>
{
};

TEST_P(Fits, Bound)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(fitsPicture(c.tileCount, c.columns, c.sprites8x16), c.fits)
        << pictureSize(c.tileCount, c.columns, c.sprites8x16).width() << "x"
        << pictureSize(c.tileCount, c.columns, c.sprites8x16).height();
}

// 65535 pixels on a side: 8191 tiles (65528 pixels) fit, 8192 (65536) do
// not. 512 MiB: 16384x32768 pixels is exactly 2^29. Below 257 columns the
// picture is at most 2048 pixels wide, so only the side can be too long;
// the area bound needs wider rows.
INSTANTIATE_TEST_SUITE_P(
    ChrPicture, Fits,
    testing::Values(FitCase{"NoTiles", 0, 16, false, false},
                    FitCase{"NegativeCount", -5, 16, false, false},
                    FitCase{"NoColumns", 1, 0, false, false},
                    FitCase{"OneTile", 1, 256, false, true},
                    FitCase{"TallestColumn", 8191, 1, false, true},
                    FitCase{"ColumnTooTall", 8192, 1, false, false},
                    FitCase{"TallestPairColumn", 8190, 1, true, true},       // 4095 pairs
                    FitCase{"PairColumnTooTall", 8191, 1, true, false},      // half of pair 4096
                    FitCase{"Tallest256Columns", 256 * 8191, 256, false, true},
                    FitCase{"TooTall256Columns", 256 * 8191 + 1, 256, false, false},
                    FitCase{"Tallest256PairColumns", 2 * 256 * 4095, 256, true, true},
                    FitCase{"TooTall256PairColumns", 2 * 256 * 4095 + 1, 256, true, false},
                    FitCase{"WidestRow", 8191, 8191, false, true},
                    FitCase{"RowTooWide", 8192, 8192, false, false},
                    FitCase{"FewerTilesThanTooManyColumns", 8191, 8192, false, true},
                    FitCase{"Exactly512MiB", 2048 * 4096, 2048, false, true},
                    FitCase{"Over512MiB", 2048 * 4096 + 1, 2048, false, false},
                    FitCase{"Exactly512MiBPairs", 2048 * 4096, 2048, true, true},
                    FitCase{"Over512MiBPairs", 2048 * 4096 + 1, 2048, true, false},
                    FitCase{"MostTiles", mostTiles, 256, false, false},
                    FitCase{"MostTilesAsSprites", mostTiles, 1, true, false}),
    [](const auto &info) { return info.param.name; });

TEST(ChrPicture, NoPictureWithoutTiles)
{
    EXPECT_TRUE(tilesToPicture(QByteArray(), 16, false, greyPalette()).isNull());
    EXPECT_TRUE(tilesToPicture(QByteArray(15, 1), 16, true, greyPalette()).isNull());
    EXPECT_TRUE(tilesToPicture(QByteArray(16, 1), 0, false, greyPalette()).isNull());
}

QByteArray randomChr(int tileCount, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray chr(tileCount * 16, 0);
    for (char &b : chr)
        b = char(random() & 0xff);
    return chr;
}

QByteArray encodedPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writePng(image, buffer));
    return png;
}

// Tiles cut from a picture of 8x16 sprites, in row-major order, back in the
// order of the pairs: of each two rows of tiles, column by column, the top
// tile and then the one below it.
QByteArray pairsFromRows(const QByteArray &rowMajor, int tilesAcross)
{
    QByteArray pairs;
    const int rowBytes = tilesAcross * 16;
    for (int top = 0; top + 2 * rowBytes <= rowMajor.size(); top += 2 * rowBytes)
        for (int column = 0; column < tilesAcross; ++column)
            pairs += rowMajor.mid(top + column * 16, 16) + rowMajor.mid(top + rowBytes + column * 16, 16);
    return pairs;
}

// Where two byte strings first differ; -1 when they are equal.
qsizetype firstDifference(const QByteArray &a, const QByteArray &b)
{
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? -1 : qMin(a.size(), b.size());
}

// The picture read back and converted as the tool does it, the pairs put
// back in order; the tile-count line is checked on the way.
QByteArray convertedBack(const QImage &picture, bool sprites8x16)
{
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_EQ(picture.colorTable(), greyPalette());
    QByteArray tiles;
    outputsGoTo(false, false); // the lines of a run whose outputs are files
    testing::internal::CaptureStdout();
    EXPECT_TRUE(convertPicture(picture, tiles));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Convert Image " + std::to_string(picture.width() / 8) + "x"
                  + std::to_string(picture.height() / 8) + " Tiles\n");
    return sprites8x16 ? pairsFromRows(tiles, picture.width() / 8) : tiles;
}

// The CHR the picture of `chr` gives back: the same tiles, then the blank
// ones that filled its last row.
QByteArray expectedBack(const QByteArray &chr, int columns, bool sprites8x16)
{
    const QSize size = pictureSize(chr.size() / 16, columns, sprites8x16);
    return chr + QByteArray(size.width() / 8 * (size.height() / 8) * 16 - chr.size(), 0);
}

using RoundTripCase = std::tuple<int, bool, int>; // tiles, 8x16, columns

class RoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RoundTrip, ThroughPng)
{
    const auto [tileCount, sprites8x16, columns] = GetParam();
    const QByteArray chr = randomChr(tileCount, unsigned(tileCount * 1000 + columns));
    const QImage picture = tilesToPicture(chr, columns, sprites8x16, greyPalette());
    ASSERT_FALSE(picture.isNull());
    QImage loaded;
    ASSERT_TRUE(loaded.loadFromData(encodedPng(picture)));
    const QByteArray back = convertedBack(loaded, sprites8x16);
    const QByteArray expected = expectedBack(chr, columns, sprites8x16);
    EXPECT_EQ(back.size(), expected.size());
    EXPECT_EQ(firstDifference(back, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(ChrPicture, RoundTrip,
                         testing::Combine(testing::Values(1, 17, 256, 513), testing::Bool(),
                                          testing::Values(1, 3, 16, 256)),
                         [](const auto &info) {
                             return std::to_string(std::get<0>(info.param)) + "Tiles"
                                 + (std::get<1>(info.param) ? "8x16" : "8x8") + "Columns"
                                 + std::to_string(std::get<2>(info.param));
                         });

// The same through a file and the tool's own reader.
TEST(ChrPicture, RoundTripThroughFile)
{
    QTemporaryDir dir;
    for (const bool sprites8x16 : {false, true}) {
        const QByteArray chr = randomChr(301, 7);
        QFile file(dir.filePath("tiles.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(writePng(tilesToPicture(chr, 16, sprites8x16, greyPalette()), file));
        file.close();
        const QByteArray back = convertedBack(loadPicture(QFile::encodeName(file.fileName())), sprites8x16);
        EXPECT_EQ(firstDifference(back, expectedBack(chr, 16, sprites8x16)), -1);
    }
}

TEST(ChrPicture, WritePngReportsShortWrites)
{
    const QImage picture = tilesToPicture(randomChr(256, 1), 16, false, greyPalette());
    const QByteArray png = encodedPng(picture);
    ASSERT_GT(png.size(), 1000);

    ShortDevice trickle(100, 1 << 30); // partial writes are carried on
    EXPECT_TRUE(writePng(picture, trickle));
    EXPECT_EQ(trickle.data, png);

    ShortDevice refusing(100, 0);
    EXPECT_FALSE(writePng(picture, refusing));
    EXPECT_EQ(refusing.errorString(), "No space left on device");

    ShortDevice full(100, png.size() - 1);
    EXPECT_FALSE(writePng(picture, full));
    EXPECT_EQ(full.errorString(), "No space left on device");

    ShortDevice any(100, 1 << 30);
    EXPECT_FALSE(writePng(QImage(), any));
}

} // namespace
