// The NES colours: the default table, matching colours to numbers, .pal
// files and the CIEDE2000 difference, against values published elsewhere.
#include "nescolors.h"

#include "run.h"

#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

namespace {

// The numbers of the default table that hold black; $0F stands for them all.
const int blacks[] = {0x0D, 0x0E, 0x0F, 0x1D, 0x1E, 0x1F, 0x2E, 0x2F, 0x3E, 0x3F};

// NES Screen Tool's table, a few entries spelled as its users know them.
TEST(NesColors, DefaultTableHoldsNesScreenToolColors)
{
    const NesTable &table = defaultNesTable();
    const struct {
        int number;
        QRgb rgb;
    } known[] = {{0x00, 0x7C7C7C}, {0x01, 0x0000FC}, {0x02, 0x0000BC}, {0x16, 0xF83800},
                 {0x21, 0x3CBCFC}, {0x2D, 0x787878}, {0x30, 0xFCFCFC}, {0x3D, 0xF8D8F8}};
    for (const auto &k : known)
        EXPECT_EQ(table[size_t(k.number)] & 0xffffffu, k.rgb) << k.number;
}

TEST(NesColors, EveryDefaultColorGivesItsOwnNumber)
{
    ColorMatcher matcher(defaultNesTable());
    for (int n = 0; n < 64; ++n) {
        const bool black = std::find(std::begin(blacks), std::end(blacks), n) != std::end(blacks);
        double difference = -1;
        EXPECT_EQ(matcher.nearest(defaultNesTable()[size_t(n)], &difference), black ? 0x0F : n)
            << std::hex << n;
        EXPECT_EQ(difference, 0.0) << std::hex << n;
        // Remembered or not, the same answer; alpha plays no part.
        EXPECT_EQ(matcher.number(defaultNesTable()[size_t(n)] & 0x00ffffffu), black ? 0x0F : n);
    }
}

// FCEUX's default palette (src/palettes/palettes.h, 6-bit values shifted
// left by two), colours that the two tables give the same number although
// no value is equal.
TEST(NesColors, FceuxColorsGiveFceuxNumbers)
{
    const struct {
        int number;
        QRgb rgb;
    } fceux[] = {{0x02, qRgb(0x00, 0x00, 0xA8)}, {0x04, qRgb(0x8C, 0x00, 0x74)},
                 {0x07, qRgb(0x7C, 0x08, 0x00)}, {0x11, qRgb(0x00, 0x70, 0xEC)},
                 {0x16, qRgb(0xD8, 0x28, 0x00)}, {0x1B, qRgb(0x00, 0x90, 0x38)},
                 {0x22, qRgb(0x5C, 0x94, 0xFC)}, {0x27, qRgb(0xFC, 0x98, 0x38)},
                 {0x2A, qRgb(0x4C, 0xDC, 0x48)}, {0x33, qRgb(0xD4, 0xC8, 0xFC)},
                 {0x3A, qRgb(0xA8, 0xF0, 0xBC)}};
    ColorMatcher matcher(defaultNesTable());
    for (const auto &f : fceux) {
        double difference = 0;
        EXPECT_EQ(matcher.nearest(f.rgb, &difference), f.number) << std::hex << f.number;
        EXPECT_GT(difference, 0.0);
        EXPECT_LT(difference, farDifference);
    }
}

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula", test data
// (pairs 1, 2, 7, 13, 17 and 25 of their table 1).
TEST(NesColors, Ciede2000MatchesPublishedPairs)
{
    const struct {
        Lab one, other;
        double difference;
    } pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    };
    for (const auto &p : pairs) {
        EXPECT_NEAR(ciede2000(p.one, p.other), p.difference, 0.00005);
        EXPECT_NEAR(ciede2000(p.other, p.one), p.difference, 0.00005);
    }
    // sRGB white is L 100, a and b 0.
    const Lab white = toLab(qRgb(255, 255, 255));
    EXPECT_NEAR(white.l, 100, 0.001);
    EXPECT_NEAR(white.a, 0, 0.001);
    EXPECT_NEAR(white.b, 0, 0.001);
}

// Several numbers holding one colour: $0F, then outside $xD-$xF, then any
// but $0D, then $0D; the lowest number among equals.
TEST(NesColors, DuplicateNumbersPriority)
{
    const QRgb shared = qRgb(10, 200, 30), other = qRgb(255, 0, 255);
    const struct {
        const char *name;
        std::vector<int> holders;
        int expected;
    } cases[] = {
        {"BlackWins", {0x01, 0x0F, 0x20}, 0x0F},
        {"OutsideLastColumns", {0x0D, 0x1E, 0x2C}, 0x2C},
        {"LowestOutside", {0x35, 0x12, 0x3F}, 0x12},
        {"AnyButZeroD", {0x0D, 0x3E, 0x1D}, 0x1D},
        {"ZeroDLast", {0x0D}, 0x0D},
    };
    for (const auto &c : cases) {
        NesTable table;
        table.fill(other);
        for (int n : c.holders)
            table[size_t(n)] = shared;
        ColorMatcher matcher(table);
        EXPECT_EQ(matcher.nearest(shared), c.expected) << c.name;
        // A near colour takes the same number as the colour it is near.
        EXPECT_EQ(matcher.number(qRgb(12, 198, 30)), c.expected) << c.name;
    }
}

// Emulators' .pal files: 64 triples, or 512 with the emphasis variants.
TEST(NesColors, PalFiles)
{
    QTemporaryDir dir;
    QByteArray triples;
    for (int n = 0; n < 64; ++n)
        triples += char(n) + QByteArray(1, char(4 * n)) + char(255 - n);
    QByteArray emphasis = triples;
    for (int v = 1; v < 8; ++v)
        emphasis += QByteArray(192, char(v));
    const struct {
        const char *name;
        QByteArray contents;
        bool loads;
        qint64 size;
    } cases[] = {
        {"plain.pal", triples, true, 192},     {"emphasis.pal", emphasis, true, 1536},
        {"empty.pal", "", false, 0},           {"short.pal", triples.left(191), false, 191},
        {"long.pal", triples + "x", false, 193}, {"between.pal", emphasis.left(768), false, 768},
        {"longer.pal", emphasis + "x", false, -1},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeFile(dir.filePath(c.name), c.contents));
        NesTable table = defaultNesTable();
        qint64 size = -2;
        QString why;
        EXPECT_EQ(loadNesTable(QFile::encodeName(dir.filePath(c.name)), &table, &size, &why), c.loads)
            << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        if (c.loads) {
            EXPECT_EQ(table[0x00], qRgb(0, 0, 255));
            EXPECT_EQ(table[0x3F], qRgb(63, 252, 192));
        } else {
            EXPECT_EQ(table, defaultNesTable()) << c.name;
        }
        if (c.size < 0) { // refused unread: the system's reason
            EXPECT_EQ(why, "File too large");
        }
    }
    NesTable table = defaultNesTable();
    qint64 size = 0;
    QString why;
    EXPECT_FALSE(loadNesTable(QFile::encodeName(dir.filePath("none.pal")), &table, &size, &why));
    EXPECT_EQ(size, -1);
    EXPECT_EQ(why, "No such file or directory");
}

} // namespace

// The faster ways to the match give the plain search's answers: nearest(),
// which skips numbers by their lightness, against every number weighed in
// order; isNearest() for every number, against nearest(). Random colours,
// the table's own and colours a step from them (the near ties), in the
// default table and in one where numbers share colours.
TEST(NesColors, FastMatchIsThePlainSearch)
{
    NesTable shared = defaultNesTable();
    shared[0x2D] = shared[0x00];
    shared[0x3D] = shared[0x10];
    std::mt19937 random(28);
    for (const NesTable &table : {defaultNesTable(), shared}) {
        const ColorMatcher matcher(table);
        std::vector<Lab> labs;
        for (QRgb rgb : table)
            labs.push_back(toLab(rgb));
        std::vector<QRgb> colors;
        for (int i = 0; i < 3000; ++i)
            colors.push_back(random() & 0xffffffu);
        for (QRgb rgb : table)
            for (QRgb step : {0x000000u, 0x010000u, 0x000101u, 0x020202u})
                colors.push_back((rgb + step) & 0xffffffu);
        for (QRgb rgb : colors) {
            const Lab lab = toLab(rgb);
            int plain = -1;
            double best = 0;
            for (int n = 0; n < 64; ++n) {
                const double d = ciede2000(lab, labs[size_t(n)]);
                if (plain < 0 || d < best) {
                    plain = n;
                    best = d;
                }
            }
            const int found = matcher.nearest(rgb);
            // Of the numbers that hold the colour found, nearest() names one.
            EXPECT_EQ(table[size_t(found)] & 0xffffffu, table[size_t(plain)] & 0xffffffu)
                << std::hex << rgb;
            for (int n = 0; n < 64; ++n)
                ASSERT_EQ(matcher.isNearest(rgb, lab, n, ciede2000(lab, labs[size_t(n)])), n == found)
                    << std::hex << rgb << " " << n;
        }
    }
}
