// Sheets of frames into metasprites (neslib's oam_meta_spr lists), on small
// pictures made here, and the writers of those lists. The expected tiles
// and entries are written by hand from the PPU's rules: attribute bit 6
// mirrors a sprite left-right, bit 7 top-bottom, bits 0-1 pick its
// sub-palette, an x byte of 0x80 ends a list.
#include "metasprites.h"

#include "devices.h"
#include "encodings.h"
#include "lumarc.h"
#include "pictures.h"
#include "sheets.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {
using namespace sheets;

// A sheet of `count` distinct tiles (none a mirror of another), `across`
// tiles a row: tile n has colour 2 at (0,1) and draws n in plane 0's row 3
// and n / 256 in row 4.
QImage numberedPicture(int count, int across)
{
    return indexedPicture(across * 8, (count + across - 1) / across * 8, [count, across](int x, int y) {
        const int n = y / 8 * across + x / 8, row = y % 8, bit = 7 - x % 8;
        if (n >= count)
            return 0;
        if (row == 1 && x % 8 == 0)
            return 2;
        if (row == 3)
            return ((n & 255) >> bit) & 1;
        if (row == 4)
            return ((n >> 8) >> bit) & 1;
        return 0;
    });
}

QByteArray numberedTile(int n)
{
    QByteArray tile(16, 0);
    tile[3] = char(n & 255);
    tile[4] = char(n >> 8);
    tile[9] = char(0x80);
    return tile;
}

// The tiles of a picture, its index bits 2-3 the sub-palettes, as the
// program reads a sheet.
QByteArray tilesOf(const QImage &picture)
{
    QByteArray tiles;
    QDataStream stream(&tiles, QIODevice::WriteOnly);
    Lumarc converter(&picture, &stream, Lumarc::Palette::SubPalettes);
    EXPECT_TRUE(converter.readImage() && converter.convertImage());
    return tiles;
}

SheetLayout layout(int width, int height, int originX = 0, int originY = 0, bool pairs = false,
                   int firstTile = 0)
{
    SheetLayout l;
    l.frameWidth = width;
    l.frameHeight = height;
    l.originX = originX;
    l.originY = originY;
    l.pairs = pairs;
    l.firstTile = firstTile;
    return l;
}

SheetProblem problem(SheetFault fault, int frame, int x = 0, int y = 0, int first = 0,
                     int second = 0, int pixelX = 0, int pixelY = 0)
{
    SheetProblem p;
    p.fault = fault;
    p.frame = frame;
    p.x = x;
    p.y = y;
    p.first = first;
    p.second = second;
    p.pixelX = pixelX;
    p.pixelY = pixelY;
    return p;
}

struct SheetCase {
    const char *name;
    QImage picture;
    SheetLayout layout;
    QByteArray seed;
    QByteArray tiles;                // with the seed
    std::vector<QByteArray> frames = {}; // each with its end byte
    QByteArray palettes = {};        // per tile; null: all 0
    SheetProblem problem = SheetProblem(); // its fault None when the sheet is drawn
};
void PrintTo(const SheetCase &c, std::ostream *os) { *os << c.name; }

// 65 tiles of F in a frame of 13x5 tiles, with the last one empty or not.
QImage crowdedPicture(bool lastEmpty)
{
    std::vector<QByteArray> rows(5, "F F F F F F F F F F F F F");
    if (lastEmpty)
        rows[4] = "F F F F F F F F F F F F .";
    return sheetPicture(rows);
}

std::vector<QByteArray> crowdedFrame(int count)
{
    std::vector<QByteArray> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(entry(i % 13 * 8 - 48, i / 13 * 8 - 16, 0, 0));
    return {list(entries)};
}

std::vector<QByteArray> numberedFrames(int count)
{
    std::vector<QByteArray> frames;
    for (int n = 0; n < count; ++n)
        frames.push_back(list({entry(0, 0, n, 0)}));
    return frames;
}

QByteArray numberedTiles(int count)
{
    QByteArray tiles;
    for (int n = 0; n < count; ++n)
        tiles += numberedTile(n);
    return tiles;
}

std::vector<SheetCase> sheetCases()
{
    const QByteArray none;
    return {
        {"OneTileOneEntry", sheetPicture({"G"}), layout(8, 8), none, G,
         {list({entry(0, 0, 0, 0)})}},
        // Each mirror of F draws tile 0 with its flip bits: H 0x40, V 0x80.
        {"MirrorsDrawTheFirstTileFlipped", sheetPicture({"F H V B"}), layout(32, 8), none, F,
         {list({entry(0, 0, 0, 0x00), entry(8, 0, 0, 0x40), entry(16, 0, 0, 0x80),
                entry(24, 0, 0, 0xc0)})}},
        {"SubPaletteInBitsZeroAndOne", sheetPicture({"F3 H1 G2"}), layout(24, 8), none, F + G,
         {list({entry(0, 0, 0, 0x03), entry(8, 0, 0, 0x41), entry(16, 0, 1, 0x02)})},
         bytes({3, 2})},
        // The second frame is the first mirrored about the origin: no new
        // tile, every entry flipped and its x offset mirrored (-x - 8).
        {"MirroredFrameNeedsNoNewTiles", sheetPicture({"F G g H"}), layout(16, 8, 8, 0), none,
         F + G,
         {list({entry(-8, 0, 0, 0), entry(0, 0, 1, 0)}),
          list({entry(-8, 0, 1, 0x40), entry(0, 0, 0, 0x40)})}},
        {"EmptyTilesSkipped", sheetPicture({"F . z", "z G ."}), layout(24, 16), none, F + G,
         {list({entry(0, 0, 0, 0), entry(8, 8, 1, 0)})}},
        {"EmptyFrameOnlyEnds", sheetPicture({"F . z"}), layout(8, 8), none, F,
         {list({entry(0, 0, 0, 0)}), list({}), list({})}},
        // Colour-0 pixels of another sub-palette are transparent.
        {"TransparentPixelsHaveNoSubPalette", sheetPicture({"F1 G3"}), layout(16, 8), none, F + G,
         {list({entry(0, 0, 0, 1), entry(8, 0, 1, 3)})}, bytes({1, 3})},
        // Offsets as two's complement bytes.
        {"OriginInTheMiddle", sheetPicture({"F G", "S T"}), layout(16, 16, 8, 8), none,
         F + G + S + T,
         {list({entry(-8, -8, 0, 0), entry(0, -8, 1, 0), entry(-8, 0, 2, 0), entry(0, 0, 3, 0)})}},
        {"OffsetsAtTheirLimits", sheetPicture({"F", "G"}), layout(8, 8, 127, 128), none, F + G,
         {list({entry(-127, -128, 0, 0)}), list({entry(-127, -128, 1, 0)})}},
        {"OffsetsAtTheirOtherLimits", sheetPicture({"F"}), layout(8, 8, -127, -127), none, F,
         {list({entry(127, 127, 0, 0)})}},
        {"XOffsetOfMinus128Refused", sheetPicture({"F G"}), layout(8, 8, 128, 0), none, none, {},
         none, problem(SheetFault::TooFar, 0, -128, 0)},
        {"XOffsetOf128Refused", sheetPicture({". F"}), layout(8, 8, -128, 0), none, none, {},
         none, problem(SheetFault::TooFar, 1, 128, 0)},
        {"YOffsetOfMinus129Refused", sheetPicture({"F"}), layout(8, 8, 0, 129), none, none, {},
         none, problem(SheetFault::TooFar, 0, 0, -129)},
        {"YOffsetOf128Refused", sheetPicture({"F"}), layout(8, 8, 0, -128), none, none, {}, none,
         problem(SheetFault::TooFar, 0, 0, 128)},
        {"EmptyTileNeedsNoOffset", sheetPicture({"F ."}), layout(16, 8, -120, 0), none, F,
         {list({entry(120, 0, 0, 0)})}},
        {"SixtyFourSpritesFit", crowdedPicture(true), layout(104, 40, 48, 16), none, F,
         crowdedFrame(64)},
        {"SixtyFiveSpritesRefused", crowdedPicture(false), layout(104, 40, 48, 16), none, none,
         {}, none, problem(SheetFault::TooManySprites, 0, 0, 0, 65)},
        {"MixedSubPalettesRefused", sheetPicture({"F G", "F M1"}), layout(8, 8), none, none, {},
         none, problem(SheetFault::MixedPalettes, 3, 8, 8, 1, 2, 13, 11)},
        // A tile that is D mirrored left-right and also top-bottom takes
        // left-right; one that is T mirrored top-bottom and both ways takes
        // top-bottom; a symmetric one takes no flip.
        {"LeftRightBeatsTopBottom", sheetPicture({"D d"}), layout(16, 8), none, D,
         {list({entry(0, 0, 0, 0), entry(8, 0, 0, 0x40)})}},
        {"TopBottomBeatsBoth", sheetPicture({"T U"}), layout(16, 8), none, T,
         {list({entry(0, 0, 0, 0), entry(8, 0, 0, 0x80)})}},
        {"SymmetricTileNotFlipped", sheetPicture({"S S"}), layout(16, 8), none, S,
         {list({entry(0, 0, 0, 0), entry(8, 0, 0, 0)})}},
        // The seed's tiles come first, matched mirrored too, and kept as
        // they are, repeats included; the earliest of them wins.
        {"SeedMatchedMirrored", sheetPicture({"B H G"}), layout(24, 8), F, F + G,
         {list({entry(0, 0, 0, 0xc0), entry(8, 0, 0, 0x40), entry(16, 0, 1, 0)})},
         bytes({0, 0})},
        {"EarliestSeedTileWins", sheetPicture({"H"}), layout(8, 8), G + F + H + H, G + F + H + H,
         {list({entry(0, 0, 1, 0x40)})}},
        {"FirstTileAdded", sheetPicture({"F G H"}), layout(24, 8, 0, 0, false, 16), none, F + G,
         {list({entry(0, 0, 16, 0), entry(8, 0, 17, 0), entry(16, 0, 16, 0x40)})}},
        {"TwoHundredFiftySixTiles", numberedPicture(256, 16), layout(8, 8), none,
         numberedTiles(256), numberedFrames(256)},
        {"TwoHundredFiftySevenTilesRefused", numberedPicture(257, 16), layout(8, 8), none, none,
         {}, none, problem(SheetFault::TooManyTiles, 0, 0, 0, 257)},
        {"FirstTilePastTheLastNumberRefused", numberedPicture(256, 16),
         layout(8, 8, 0, 0, false, 1), none, none, {}, none,
         problem(SheetFault::TooManyTiles, 0, 0, 0, 256)},
        {"TilesOfTheSeedCount", sheetPicture({"F G"}), layout(8, 8), numberedTiles(255), none, {},
         none, problem(SheetFault::TooManyTiles, 0, 0, 0, 257)},
        // Frames row by row; those that do not fit whole are left out, with
        // their tiles.
        {"PartialFramesDropped", sheetPicture({"F G S", "H T S", "S S S"}), layout(16, 16), none,
         F + G + T, {list({entry(0, 0, 0, 0), entry(8, 0, 1, 0), entry(0, 8, 0, 0x40),
                           entry(8, 8, 2, 0)})}},
        {"FramesRowByRow", sheetPicture({"F G", "T S"}), layout(8, 8), none, F + G + T + S,
         {list({entry(0, 0, 0, 0)}), list({entry(0, 0, 1, 0)}), list({entry(0, 0, 2, 0)}),
          list({entry(0, 0, 3, 0)})}},
        {"NoWholeFrameAcross", sheetPicture({"F G S"}), layout(32, 8), none, none, {}, none,
         problem(SheetFault::NoFrame, 0)},
        {"NoWholeFrameDown", sheetPicture({"F G", "S T"}), layout(8, 24), none, none, {}, none,
         problem(SheetFault::NoFrame, 0)},
        // 8x16: pairs compared whole; a pair flipped top-bottom also swaps
        // its tiles, so G over Q is V over F drawn with bit 7 (F's top-bottom
        // mirror is V, G's is Q).
        {"PairFlippedTopBottomSwapsItsTiles", sheetPicture({"F Q", "G V"}),
         layout(8, 16, 0, 0, true), none, F + G, {list({entry(0, 0, 0, 0)}), list({entry(0, 0, 0, 0x80)})},
         bytes({0, 0})},
        {"PairFlippedLeftRight", sheetPicture({"F H", "G g"}), layout(8, 16, 0, 0, true), none,
         F + G, {list({entry(0, 0, 0, 0)}), list({entry(0, 0, 0, 0x40)})}},
        {"PairsComparedWhole", sheetPicture({"F F", "G S"}), layout(8, 16, 0, 0, true), none,
         F + G + F + S, {list({entry(0, 0, 0, 0)}), list({entry(0, 0, 2, 0)})}},
        {"PairWithOneEmptyHalfIsASprite", sheetPicture({". F", "G .", "S ."}),
         layout(16, 16, 0, 0, true), none, QByteArray(16, 0) + G + F + QByteArray(16, 0),
         {list({entry(0, 0, 0, 0), entry(8, 0, 2, 0)})}},
        {"PairsFirstTileAddedEven", sheetPicture({"F G", "G T"}), layout(16, 16, 0, 0, true, 2),
         none, F + G + G + T, {list({entry(0, 0, 2, 0), entry(8, 0, 4, 0)})}},
        {"PairsInTheSeedMatchedMirrored", sheetPicture({"Q", "V"}), layout(8, 16, 0, 0, true),
         F + G, F + G, {list({entry(0, 0, 0, 0x80)})}},
    };
}

class Sheets : public testing::TestWithParam<SheetCase>
{
};

TEST_P(Sheets, EntriesAndTiles)
{
    const SheetCase &c = GetParam();
    const QByteArray tiles = tilesOf(c.picture);
    Metasprites sheet;
    SheetProblem told;
    told.frame = -1;
    const bool drawn = makeMetasprites(c.picture, tiles, c.layout, c.seed, &sheet, &told);
    const SheetProblem &want = c.problem;
    EXPECT_EQ(drawn, want.fault == SheetFault::None);
    EXPECT_EQ(int(told.fault), int(want.fault));
    if (want.fault != SheetFault::None) {
        if (want.fault != SheetFault::TooManyTiles) { // the count is the sheet's
            EXPECT_EQ(told.frame, want.frame);
        }
        if (want.fault != SheetFault::NoFrame) {
            EXPECT_EQ(told.x, want.x);
            EXPECT_EQ(told.y, want.y);
            EXPECT_EQ(told.first, want.first);
        }
        if (want.fault == SheetFault::MixedPalettes) {
            EXPECT_EQ(told.second, want.second);
            EXPECT_EQ(told.pixelX, want.pixelX);
            EXPECT_EQ(told.pixelY, want.pixelY);
        }
        return;
    }
    EXPECT_EQ(sheet.tiles.toHex(' ').toStdString(), c.tiles.toHex(' ').toStdString());
    ASSERT_EQ(sheet.frames.size(), c.frames.size());
    int sprites = 0;
    for (size_t f = 0; f < c.frames.size(); ++f) {
        EXPECT_EQ(sheet.frames[f].toHex(' ').toStdString(), c.frames[f].toHex(' ').toStdString())
            << "frame " << f;
        sprites += int(c.frames[f].size() / 4);
    }
    EXPECT_EQ(sheet.sprites, sprites);
    const QByteArray palettes =
        c.palettes.isNull() ? QByteArray(c.tiles.size() / bytesPerTile, 0) : c.palettes;
    EXPECT_EQ(sheet.tilePalettes.toHex(' ').toStdString(), palettes.toHex(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Metasprites, Sheets, testing::ValuesIn(sheetCases()),
                         [](const testing::TestParamInfo<SheetCase> &info) {
                             return std::string(info.param.name);
                         });

// Drawing a second sheet into the same result replaces the first.
TEST(Metasprites, SecondSheetReplacesTheFirst)
{
    const QImage first = sheetPicture({"F G", "S T"}), second = sheetPicture({"H"});
    const QByteArray firstTiles = tilesOf(first), secondTiles = tilesOf(second);
    Metasprites sheet;
    SheetProblem told;
    ASSERT_TRUE(makeMetasprites(first, firstTiles, layout(8, 8), QByteArray(), &sheet, &told));
    ASSERT_TRUE(makeMetasprites(second, secondTiles, layout(8, 8), QByteArray(), &sheet, &told));
    EXPECT_EQ(sheet.tiles.toHex().toStdString(), H.toHex().toStdString());
    ASSERT_EQ(sheet.frames.size(), 1u);
    EXPECT_EQ(sheet.frames[0].toHex().toStdString(), list({entry(0, 0, 0, 0)}).toHex().toStdString());
    EXPECT_EQ(sheet.sprites, 1);
    EXPECT_EQ(sheet.tilePalettes.size(), 1);
}

// The list writers, each on the same two lists: a frame of one sprite at
// -8,0 and an empty frame.
struct ListCase {
    const char *name;
    ListWriter writer;
    QByteArray symbol;
    QByteArray text;
};
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

const std::vector<QByteArray> twoLists = {bytes({0xf8, 0x00, 0x01, 0x41, 0x80}), bytes({0x80})};

std::vector<ListCase> listCases()
{
    const QByteArray cHero = "const unsigned char hero_metasprite_0[] = {\n"
                             "\t0xf8,\n\t0x0,\n\t0x1,\n\t0x41,\n\t0x80\n"
                             "};\n"
                             "const unsigned char hero_metasprite_1[] = {\n"
                             "\t0x80\n"
                             "};\n"
                             "const unsigned char *const hero_metasprites[] = {\n"
                             "\thero_metasprite_0,\n"
                             "\thero_metasprite_1\n"
                             "};\n";
    const QByteArray asmHero = "hero_metasprite_0:\n"
                               "\t.byte $f8\n\t.byte $0\n\t.byte $1\n\t.byte $41\n\t.byte $80\n"
                               "\n"
                               "hero_metasprite_1:\n"
                               "\t.byte $80\n"
                               "\n"
                               "hero_metasprites:\n"
                               "\t.word hero_metasprite_0\n"
                               "\t.word hero_metasprite_1\n"
                               "\n";
    return {
        {"Raw", writeRawLists, "hero", bytes({0xf8, 0x00, 0x01, 0x41, 0x80, 0x80})},
        {"C", writeCLists, "hero", cHero},
        {"CDefaultName", writeCLists, "", QByteArray(cHero).replace("hero", "picData")},
        {"Asm", writeAsmLists, "hero", asmHero},
        {"AsmDefaultName", writeAsmLists, "", QByteArray(asmHero).replace("hero", "picdata")},
    };
}

class Lists : public testing::TestWithParam<ListCase>
{
};

TEST_P(Lists, ExactText)
{
    const ListCase &c = GetParam();
    QByteArray text;
    QBuffer out(&text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(c.writer(twoLists, out, c.symbol));
    EXPECT_EQ(text.toStdString(), c.text.toStdString());
}

// A device that fails at any point of the text, taking a few bytes per
// call, makes the writer fail; one with room for all of it gets all of it.
TEST_P(Lists, FailedWriteReported)
{
    const ListCase &c = GetParam();
    for (qint64 capacity = 0; capacity < c.text.size(); ++capacity) {
        ShortDevice out(3, capacity);
        EXPECT_FALSE(c.writer(twoLists, out, c.symbol)) << "room for " << capacity << " bytes";
    }
    ShortDevice out(3, c.text.size());
    EXPECT_TRUE(c.writer(twoLists, out, c.symbol));
    EXPECT_EQ(out.data.toStdString(), c.text.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Metasprites, Lists, testing::ValuesIn(listCases()),
                         [](const testing::TestParamInfo<ListCase> &info) {
                             return std::string(info.param.name);
                         });

// The writer each seed encoding takes.
TEST(Metasprites, ListWriterOfEachEncoding)
{
    EXPECT_EQ(listWriter(writeRaw), writeRawLists);
    EXPECT_EQ(listWriter(writeCSource), writeCLists);
    EXPECT_EQ(listWriter(writeAsmSource), writeAsmLists);
}

} // namespace
