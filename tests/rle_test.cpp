// RLE packing, checked by the decoder in unrle.h, which is written from the
// format, not from the packer.
#include "rle.h"

#include "unrle.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray run(int byte, int length) { return QByteArray(length, char(byte)); }

struct PackCase {
    const char *name;
    QByteArray data;
    QByteArray packed;
};
void PrintTo(const PackCase &c, std::ostream *os) { *os << c.name; }

std::vector<PackCase> packCases()
{
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    return {
        {"FourZerosThenFive", hex("0000000005"), hex("01000103050100")},
        {"RunOfOne", hex("07"), hex("00070000")},
        {"RunOfTwoIsTwoLiterals", hex("0707"), hex("0007070000")},
        {"RunOfThree", hex("070707"), hex("000700020000")},
        {"RunOf255", run(7, 255), hex("000700fe0000")},
        // Cut after 255; the rest starts again with the byte.
        {"RunOf256", run(7, 256), hex("000700fe070000")},
        {"RunOf257", run(7, 257), hex("000700fe07070000")},
        {"RunOf258", run(7, 258), hex("000700fe0700020000")},
        {"RunOf511", run(7, 511), hex("000700fe0700fe070000")},
        {"RunsSideBySide", hex("0505050909"), hex("0005000209090000")},
        // The tag is the lowest value not in the data.
        {"TagIsZero", run(1, 3) + hex("02"), hex("00010002020000")},
        {"TagIsTwo", hex("000301"), hex("020003010200")},
        {"Empty", QByteArray(), hex("000000")},
    };
}

class RlePack : public testing::TestWithParam<PackCase>
{
};

TEST_P(RlePack, BytesExactlyAndBack)
{
    const PackCase &c = GetParam();
    QByteArray packed, back;
    ASSERT_TRUE(rlePack(c.data, &packed));
    EXPECT_EQ(packed.toHex(' '), c.packed.toHex(' '));
    ASSERT_TRUE(unrle(packed, &back)) << packed.toHex(' ').toStdString();
    EXPECT_EQ(back.toHex(' '), c.data.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Rle, RlePack, testing::ValuesIn(packCases()),
                         [](const auto &info) { return info.param.name; });

// Every value but one in use: the tag is that one, 0 or 255, and runs of it
// around are still read back.
TEST(RlePack, TagAtEitherEnd)
{
    for (int missing : {0, 255, 128}) {
        QByteArray data;
        for (int v = 0; v < 256; ++v)
            if (v != missing)
                data += run(v, 1 + v % 4);
        QByteArray packed, back;
        ASSERT_TRUE(rlePack(data, &packed)) << missing;
        EXPECT_EQ(uchar(packed[0]), missing);
        ASSERT_TRUE(unrle(packed, &back)) << missing;
        EXPECT_EQ(back, data) << missing;
    }
}

TEST(RlePack, NoTagFreeRefused)
{
    QByteArray data;
    for (int v = 255; v >= 0; --v)
        data += run(v, 3);
    QByteArray packed = "untouched";
    EXPECT_FALSE(rlePack(data, &packed));
    EXPECT_EQ(packed, "untouched");
}

// Nametables as pictures give them: runs of every length up to past 511,
// of up to 200 tile numbers; and plain noise.
TEST(RlePack, RandomNametablesRoundTrip)
{
    std::mt19937 random(16);
    for (int table = 0; table < 200; ++table) {
        QByteArray data;
        const int values = 1 + int(random() % 255), longest = 1 + int(random() % 600);
        while (data.size() < 960 * (1 + table % 4))
            data += run(int(random() % unsigned(values)), 1 + int(random() % unsigned(longest)));
        QByteArray packed, back;
        ASSERT_TRUE(rlePack(data, &packed)) << table;
        EXPECT_LE(packed.size(), data.size() + 3) << table;
        ASSERT_TRUE(unrle(packed, &back)) << table;
        ASSERT_EQ(back, data) << table;
    }
}

} // namespace
