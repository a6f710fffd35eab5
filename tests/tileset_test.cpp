#include "tileset.h"

#include "lumarc.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// A picture of 8x8 tiles given row by row by label: a tile's row 0 draws the
// bits of its label (bit 7 leftmost, index 1 where a bit is set), every other
// pixel has index 0, so its 16 bytes are the label and fifteen zeros.
QImage tilePicture(const std::vector<std::vector<int>> &labels)
{
    return indexedPicture(int(labels.at(0).size()) * 8, int(labels.size()) * 8,
                          [&labels](int x, int y) {
                              const int label = labels[size_t(y / 8)][size_t(x / 8)];
                              return y % 8 == 0 ? (label >> (7 - x % 8)) & 1 : 0;
                          });
}

QByteArray tile(int label)
{
    QByteArray bytes(16, 0);
    bytes[0] = char(label);
    return bytes;
}

QByteArray tiles(const std::vector<int> &labels)
{
    QByteArray bytes;
    for (int label : labels)
        bytes += tile(label);
    return bytes;
}

QByteArray tilesOf(const QImage &image)
{
    QByteArray bytes;
    EXPECT_TRUE(convertPicture(image, bytes));
    return bytes;
}

// 8x16 sprite order, as NesTiler's sprites8x16 mode has it: tile rows in
// pairs, each column's top tile then the one below it.
struct SpriteCase {
    const char *name;
    std::vector<std::vector<int>> picture;
    std::vector<int> rows;    // the tiles as convertPicture gives them
    std::vector<int> sprites; // as spriteOrder gives them
};

std::vector<SpriteCase> spriteCases()
{
    const int A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, G = 7, H = 8;
    return {
        {"SquareABCDGivesACBD", {{A, B}, {C, D}}, {A, B, C, D}, {A, C, B, D}},
        {"OddRowDropped", {{A, B}, {C, D}, {E, F}}, {A, B, C, D, E, F}, {A, C, B, D}},
        {"ThreeColumnsTwoRows", {{A, B, C}, {D, E, F}}, {A, B, C, D, E, F}, {A, D, B, E, C, F}},
        {"TwoPairsOfRows",
         {{A, B}, {C, D}, {E, F}, {G, H}},
         {A, B, C, D, E, F, G, H},
         {A, C, B, D, E, G, F, H}},
        {"OneRowGivesNothing", {{A, B, C}}, {A, B, C}, {}},
    };
}

void PrintTo(const SpriteCase &c, std::ostream *os) { *os << c.name; }

class SpriteOrder : public testing::TestWithParam<SpriteCase>
{
};

TEST_P(SpriteOrder, Tiles)
{
    const SpriteCase &c = GetParam();
    const QByteArray rows = tilesOf(tilePicture(c.picture));
    EXPECT_EQ(rows.toHex(' '), tiles(c.rows).toHex(' '));
    const int across = int(c.picture[0].size()), down = int(c.picture.size());
    EXPECT_EQ(spriteOrder(rows, across, down).toHex(' '), tiles(c.sprites).toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Tileset, SpriteOrder, testing::ValuesIn(spriteCases()),
                         [](const auto &info) { return info.param.name; });

struct UniqueCase {
    const char *name;
    std::vector<std::vector<int>> picture;
    int unitTiles; // 2: the picture's tiles are put in sprite order first
    std::vector<int> tiles;
    std::vector<int> map;
    std::vector<int> seed = {}; // a bank grown before, in the order of `unitTiles`
};

std::vector<UniqueCase> uniqueCases()
{
    return {
        {"FourDifferent", {{1, 2}, {3, 4}}, 1, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {"RepeatKeptOnce", {{5, 6}, {5, 5}}, 1, {5, 6}, {0, 1, 0, 0}},
        {"FirstAppearanceOrder", {{9, 7, 9, 8, 7}}, 1, {9, 7, 8}, {0, 1, 0, 2, 1}},
        // 0xC0 is 0x03 mirrored left to right.
        {"FlippedCopyKept", {{0xC0, 0x03, 0xC0}}, 1, {0xC0, 0x03}, {0, 1, 0}},
        {"BlankTilesMerged", {{0, 0}, {0, 0}}, 1, {0}, {0, 0, 0, 0}},
        // Sprites (top, bottom): (1,2) (1,2) (1,3) (2,2) (2,1) (1,2).
        {"PairsMergedWhole",
         {{1, 1, 1, 2, 2, 1}, {2, 2, 3, 2, 1, 2}},
         2,
         {1, 2, 1, 3, 2, 2, 2, 1},
         {0, 0, 2, 4, 6, 0}},
        // Each single tile repeats, but no pair does.
        {"PairsEqualOnlyInTopKept", {{4, 4}, {5, 6}}, 2, {4, 5, 4, 6}, {0, 2}},
        {"OddRowNotAPair", {{4, 4}, {5, 5}, {6, 7}}, 2, {4, 5}, {0, 0}},
        // A seed keeps its order and its repeats; the first of equal tiles counts.
        {"SeedFirstThenNew", {{5, 6}, {7, 6}}, 1, {7, 7, 5, 6}, {2, 3, 0, 3}, {7, 7, 5}},
        {"SeedHoldsEveryTile", {{2, 1, 2}}, 1, {1, 2}, {1, 0, 1}, {1, 2}},
        {"SeedWithoutThePicturesTile", {{0}}, 1, {3, 0}, {1}, {3}},
        // Seed pairs (1,2) (3,4) (1,2); the picture's sprites (3,4) (5,2) (1,2).
        {"SeedPairs", {{3, 5, 1}, {4, 2, 2}}, 2, {1, 2, 3, 4, 1, 2, 5, 2}, {2, 6, 0}, {1, 2, 3, 4, 1, 2}},
        // Seed tiles 1 and 2 stand next to each other, but in two pairs.
        {"SeedPairsNotShifted", {{1}, {2}}, 2, {2, 1, 2, 5, 1, 2}, {4}, {2, 1, 2, 5}},
    };
}

void PrintTo(const UniqueCase &c, std::ostream *os) { *os << c.name; }

class UniqueTiles : public testing::TestWithParam<UniqueCase>
{
};

TEST_P(UniqueTiles, TilesAndMap)
{
    const UniqueCase &c = GetParam();
    QByteArray input = tilesOf(tilePicture(c.picture));
    if (c.unitTiles == 2)
        input = spriteOrder(input, int(c.picture[0].size()), int(c.picture.size()));
    const TileSet set = uniqueTiles(input, c.unitTiles, tiles(c.seed));
    EXPECT_EQ(set.tiles.toHex(' '), tiles(c.tiles).toHex(' '));
    EXPECT_EQ(set.map, c.map);
}

INSTANTIATE_TEST_SUITE_P(Tileset, UniqueTiles, testing::ValuesIn(uniqueCases()),
                         [](const auto &info) { return info.param.name; });

// A 4096x4096 picture's worth of tiles, 200 different ones over and over.
TEST(UniqueTiles, ManyTilesFewDistinct)
{
    const int count = 512 * 512, distinct = 200;
    QByteArray input;
    input.reserve(count * 16);
    for (int t = 0; t < count; ++t)
        input += tile(t % distinct);
    const TileSet set = uniqueTiles(input, 1);
    EXPECT_EQ(set.tiles, input.left(distinct * 16));
    ASSERT_EQ(set.map.size(), size_t(count));
    for (int t = 0; t < count; ++t)
        ASSERT_EQ(set.map[size_t(t)], t % distinct) << "tile " << t;
}

// A seed of 300 tiles that repeat 0-99, then a picture of 0-699 over and
// over: the table is made for the seed and grows twice for the picture.
TEST(UniqueTiles, SeedWithRepeatsAcrossGrowth)
{
    const auto wide = [](int label) {
        QByteArray bytes(16, 0);
        bytes[0] = char(label);
        bytes[1] = char(label >> 8);
        return bytes;
    };
    QByteArray seed, picture, expected;
    for (int t = 0; t < 300; ++t)
        seed += wide(t % 100);
    for (int t = 0; t < 3000; ++t)
        picture += wide(t % 700);
    expected = seed;
    for (int t = 100; t < 700; ++t)
        expected += wide(t);
    const TileSet set = uniqueTiles(picture, 1, seed);
    EXPECT_EQ(set.tiles, expected);
    ASSERT_EQ(set.map.size(), size_t(3000));
    for (int t = 0; t < 3000; ++t) {
        const int label = t % 700;
        ASSERT_EQ(set.map[size_t(t)], label < 100 ? label : 300 + label - 100) << "tile " << t;
    }
}

TEST(Nametable, TileNumbersPlusFirstTile)
{
    EXPECT_EQ(nametable({0, 1, 0, 2}, 0).toHex(' '), "00 01 00 02");
    EXPECT_EQ(nametable({0, 1, 0, 2}, 0x10).toHex(' '), "10 11 10 12");
    EXPECT_EQ(nametable({0, 2, 4}, 0xF9).toHex(' '), "f9 fb fd");
    EXPECT_TRUE(nametable({}, 5).isEmpty());
}

// The sub-palette is bits 2-3 of the palette index.
int inPalette(int subPalette, int x, int y) { return subPalette * 4 + (x + 2 * y) % 4; }

// A picture whose 16x16 areas have the given sub-palettes, row by row.
QImage areaPicture(int width, int height, const std::vector<std::vector<int>> &areas)
{
    return indexedPicture(
        width, height,
        [&areas](int x, int y) { return inPalette(areas[size_t(y / 16)][size_t(x / 16)], x, y); },
        16);
}

std::vector<std::vector<int>> sameAreas(int across, int down, int subPalette)
{
    const std::vector<int> row(size_t(across), subPalette);
    return std::vector<std::vector<int>>(size_t(down), row);
}

// Palette index 0 everywhere but at the given pixels, each {x, y, index}.
QImage oddPixels(int width, int height, const std::vector<std::vector<int>> &pixels)
{
    return indexedPicture(
        width, height,
        [&pixels](int x, int y) {
            for (const auto &p : pixels)
                if (p[0] == x && p[1] == y)
                    return p[2];
            return 0;
        },
        16);
}

struct AttributeCase {
    const char *name;
    QImage image;
    bool accepted;
    QByteArray table;      // when accepted
    AreaConflict conflict; // when not
};

std::vector<AttributeCase> attributeCases()
{
    return {
        // Top left in bits 0-1, top right 2-3, bottom left 4-5, bottom right 6-7.
        {"FourAreasBitLayout", areaPicture(32, 32, {{0, 1}, {2, 3}}), true, bytes({0xE4}), {}},
        {"EdgeAreasEightPixels", areaPicture(24, 24, {{1, 2}, {3, 1}}), true, bytes({0x79}), {}},
        // The second byte's right-hand and lower areas lie outside the picture.
        {"AreasOutsideCountZero", areaPicture(48, 16, {{1, 2, 3}}), true, bytes({0x09, 0x03}), {}},
        {"OneAreaOnly", areaPicture(16, 16, {{3}}), true, bytes({0x03}), {}},
        // 30 rows of tiles: the last row of bytes has no lower areas.
        {"Screen256x240", areaPicture(256, 240, sameAreas(16, 15, 2)), true,
         QByteArray(56, char(0xAA)) + QByteArray(8, 0x0A), {}},
        {"EdgeOutsideTilesIgnored",
         indexedPicture(
             20, 20, [](int x, int y) { return x >= 16 || y >= 16 ? 12 : 4 + x % 4; }, 16),
         true, bytes({0x01}), {}},
        // Whole tiles end at 24, inside the 8-pixel edge areas.
        {"EdgeAreaOutsideTilesIgnored",
         indexedPicture(
             28, 28, [](int x, int y) { return x >= 24 || y >= 24 ? 12 : 4 + y % 4; }, 16),
         true, bytes({0x55}), {}},
        {"MixedArea", oddPixels(32, 32, {{27, 5, 9}}), false, {}, {16, 0, 0, 2}},
        {"MixedFirstPixel", oddPixels(32, 32, {{0, 0, 7}}), false, {}, {0, 0, 1, 0}},
        {"MixedSecondAreaRow", oddPixels(32, 32, {{5, 20, 13}}), false, {}, {0, 16, 0, 3}},
        // Area (16, 0) differs in its first row, area (0, 0) only in its
        // last: the area to the left is reported.
        {"FirstAreaInRowMajorOrder", oddPixels(32, 32, {{3, 15, 4}, {17, 0, 8}}), false, {},
         {0, 0, 0, 1}},
        {"SecondIsFirstDifferingPixel",
         oddPixels(32, 32, {{3, 9, 12}, {12, 2, 4}, {10, 2, 8}}), false, {}, {0, 0, 0, 2}},
        {"MixedEdgeArea", oddPixels(24, 16, {{23, 15, 6}}), false, {}, {16, 0, 0, 1}},
    };
}

void PrintTo(const AttributeCase &c, std::ostream *os) { *os << c.name; }

class AttributeTable : public testing::TestWithParam<AttributeCase>
{
};

TEST_P(AttributeTable, BytesOrConflict)
{
    const AttributeCase &c = GetParam();
    QByteArray table("untouched");
    AreaConflict conflict;
    conflict.x = conflict.y = conflict.first = conflict.second = -1;
    ASSERT_EQ(attributeTable(c.image, &table, &conflict), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(table.toHex(' '), c.table.toHex(' '));
    } else {
        EXPECT_EQ(table, "untouched");
        EXPECT_EQ(conflict.x, c.conflict.x);
        EXPECT_EQ(conflict.y, c.conflict.y);
        EXPECT_EQ(conflict.first, c.conflict.first);
        EXPECT_EQ(conflict.second, c.conflict.second);
    }
}

INSTANTIATE_TEST_SUITE_P(Tileset, AttributeTable, testing::ValuesIn(attributeCases()),
                         [](const auto &info) { return info.param.name; });

TEST(AttributeTable, ConflictMayBeLeftOut)
{
    QByteArray table;
    EXPECT_FALSE(attributeTable(oddPixels(16, 16, {{1, 1, 4}}), &table, nullptr));
}

struct HighestCase {
    const char *name;
    QImage image;
    int highest;
};

std::vector<HighestCase> highestCases()
{
    return {
        {"AllZero", indexedPicture(8, 8, [](int, int) { return 0; }), 0},
        {"LastPixel",
         indexedPicture(16, 16, [](int x, int y) { return x == 15 && y == 15 ? 255 : 3; }), 255},
        {"OutsideTilesIgnored",
         indexedPicture(20, 20,
                        [](int x, int y) { return x >= 16 || y >= 16 ? 200 : (x * y) % 18; }),
         17},
        {"NineByNine",
         indexedPicture(9, 9, [](int x, int y) { return x == 8 || y == 8 ? 250 : 6; }), 6},
    };
}

void PrintTo(const HighestCase &c, std::ostream *os) { *os << c.name; }

class HighestIndex : public testing::TestWithParam<HighestCase>
{
};

TEST_P(HighestIndex, WholeTilesOnly)
{
    EXPECT_EQ(highestIndex(GetParam().image), GetParam().highest);
}

INSTANTIATE_TEST_SUITE_P(Tileset, HighestIndex, testing::ValuesIn(highestCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
