// The metatile steps on their own: tile maps and pictures made here, the
// records and maps they must give written out by hand.
#include "metatiles.h"
#include "pictures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A picture of 32x16 pixels (two blocks) in sub-palettes 2 and 0, and tile
// numbers for its 4x2 tiles.
const QImage twoBlocks = indexedPicture(32, 16, [](int x, int) { return x < 16 ? 9 : 1; }, 16);
const std::vector<int> twoBlockTiles = {0, 1, 2, 2, 3, 4, 2, 2};

TEST(MakeMetatiles, SeedRecordsKeptWithTheirRepeats)
{
    // The seed holds the second block twice; the first block is new and
    // numbered after both.
    const QByteArray seed = QByteArray::fromHex("0202020200" "0202020200");
    Metatiles set;
    LevelProblem problem;
    ASSERT_TRUE(makeMetatiles(twoBlocks, twoBlockTiles, nullptr, seed, MetatileOptions(), &set,
                              &problem));
    EXPECT_EQ(set.records.toHex().toStdString(), "0202020200" "0202020200" "0001030402");
    EXPECT_EQ(set.map.toHex().toStdString(), "0200");
    EXPECT_EQ(set.seeded, 2);
    EXPECT_EQ(set.across, 2);
    EXPECT_EQ(set.down, 1);
}

TEST(MakeMetatiles, CollisionOnlyFromWholeAreas)
{
    QImage collision = indexedPicture(32, 16, [](int x, int) { return x < 16 ? 3 : 200; }, 256);
    MetatileOptions options;
    options.collision = true;
    options.firstTile = 7;
    Metatiles set;
    LevelProblem problem;
    ASSERT_TRUE(makeMetatiles(twoBlocks, twoBlockTiles, &collision, QByteArray(), options, &set,
                              &problem));
    EXPECT_EQ(set.records.toHex().toStdString(), "07080a0b0203" "0909090900c8");
    // The last pixel of the first area differs: that area is named.
    collision.setPixel(15, 15, 4);
    EXPECT_FALSE(makeMetatiles(twoBlocks, twoBlockTiles, &collision, QByteArray(), options, &set,
                               &problem));
    EXPECT_EQ(problem.fault, LevelFault::CollisionMixed);
    EXPECT_EQ(problem.x, 0);
    EXPECT_EQ(problem.y, 0);
    EXPECT_EQ(problem.first, 3);
    EXPECT_EQ(problem.second, 4);
}

// Arrays and records, both ways, for records of any width: the third record
// of three-byte records is c1 c2 c3.
TEST(Layouts, ArraysAndBack)
{
    const QByteArray records = QByteArray::fromHex("a1a2a3" "b1b2b3" "c1c2c3");
    const QByteArray arrays = QByteArray::fromHex("a1b1c1" "a2b2c2" "a3b3c3");
    EXPECT_EQ(layOut(records, 3, RecordLayout::Arrays).toHex(), arrays.toHex());
    EXPECT_EQ(recordsOf(arrays, 3, RecordLayout::Arrays).toHex(), records.toHex());
    EXPECT_EQ(layOut(records, 3, RecordLayout::Records).toHex(), records.toHex());
}

struct SeedCase {
    const char *name;
    QByteArray bytes;
    bool collision;
    SeedFault fault;
    int metatile;
    long long value;
};
void PrintTo(const SeedCase &c, std::ostream *os) { *os << c.name; }

class Seeds : public testing::TestWithParam<SeedCase>
{
};

// A bank of 4 tiles from --first-tile 2: tile numbers 2 to 5.
TEST_P(Seeds, Checked)
{
    const SeedCase &c = GetParam();
    MetatileOptions options;
    options.collision = c.collision;
    options.firstTile = 2;
    QByteArray records;
    SeedProblem problem;
    EXPECT_EQ(readMetatiles(c.bytes, options, 4, &records, &problem), c.fault == SeedFault::None);
    EXPECT_EQ(problem.fault, c.fault);
    EXPECT_EQ(problem.metatile, c.metatile);
    EXPECT_EQ(problem.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    ReadMetatiles, Seeds,
    testing::Values(SeedCase{"Good", QByteArray::fromHex("0203040503" "0505050500"), false,
                             SeedFault::None, 0, 0},
                    SeedCase{"CollisionByteAnyValue", QByteArray::fromHex("0203040503ff"), true,
                             SeedFault::None, 0, 0},
                    SeedCase{"Empty", QByteArray(), false, SeedFault::Empty, 0, 0},
                    SeedCase{"PartOfARecord", QByteArray::fromHex("020304050302"), false,
                             SeedFault::NotWhole, 0, 6},
                    SeedCase{"TooMany", QByteArray(257 * 5, 2), false, SeedFault::TooMany, 0, 257},
                    SeedCase{"TilePastTheBank", QByteArray::fromHex("0203040500" "0203040600"),
                             false, SeedFault::TileOutside, 1, 6},
                    SeedCase{"TileBelowTheFirst", QByteArray::fromHex("0203010500"), false,
                             SeedFault::TileOutside, 0, 1},
                    SeedCase{"PaletteFour", QByteArray::fromHex("0203040504"), false,
                             SeedFault::PastPalette, 0, 4}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
