// chooseKept: which tiles a budget keeps and what the others become, on
// tiles made here.
#include "tilebudget.h"

#include "lumarc.h"
#include "metasprites.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "status.h"
#include "tileset.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// An 8x8 tile from 64 colours, row by row.
QByteArray tileOf(const std::vector<int> &pixels)
{
    QByteArray tile(16, 0);
    for (int p = 0; p < 64; ++p) {
        const int bit = 7 - p % 8;
        tile[p / 8] = char(tile[p / 8] | (pixels[size_t(p)] & 1) << bit);
        tile[8 + p / 8] = char(tile[8 + p / 8] | (pixels[size_t(p)] >> 1 & 1) << bit);
    }
    return tile;
}

// A tile of pseudo-random colours, one for each seed.
std::vector<int> noise(unsigned seed)
{
    std::vector<int> pixels(64);
    for (int &pixel : pixels) {
        seed = seed * 1103515245u + 12345u;
        pixel = int(seed >> 16 & 3);
    }
    return pixels;
}

// The same with one pixel in another colour.
std::vector<int> touched(std::vector<int> pixels, int at)
{
    pixels[size_t(at)] = (pixels[size_t(at)] + 1) & 3;
    return pixels;
}

// Four greys, the same in every sub-palette.
PlaceColors greys()
{
    PlaceColors colors;
    for (auto &palette : colors)
        palette = {qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170), qRgb(255, 255, 255)};
    return colors;
}

BudgetUnit usedIn(int palette, int times)
{
    BudgetUnit unit;
    unit.uses[size_t(palette)] = times;
    return unit;
}

// Every unit goes to a kept unit, kept units to themselves, and exactly
// `keep` are kept.
void expectBudgetMet(const std::vector<Replacement> &answer, size_t keep)
{
    std::set<int> kept;
    for (size_t u = 0; u < answer.size(); ++u)
        if (answer[u].to == int(u)) {
            EXPECT_EQ(answer[u].flip, 0) << u;
            kept.insert(int(u));
        }
    EXPECT_EQ(kept.size(), keep);
    for (size_t u = 0; u < answer.size(); ++u)
        EXPECT_TRUE(kept.count(answer[u].to)) << u << " goes to " << answer[u].to << ", which went";
}

// The place count decides, not the order: the tile used once becomes the
// one used ten times, whichever comes first.
TEST(TileBudget, WeightCounts)
{
    const QByteArray a = tileOf(noise(1)), aNear = tileOf(touched(noise(1), 20));
    const struct {
        int firstUses, secondUses;
        int goes, stays;
    } cases[] = {{10, 1, 1, 0}, {1, 10, 0, 1}};
    for (const auto &c : cases) {
        const std::vector<Replacement> answer = chooseKept(
            a + aNear, 1, 0, {usedIn(0, c.firstUses), usedIn(0, c.secondUses)}, greys(), 1, false);
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(answer[size_t(c.goes)].to, c.stays) << c.firstUses << " and " << c.secondUses;
        EXPECT_EQ(answer[size_t(c.stays)].to, c.stays);
    }
}

// A difference counts through the colours a place shows: where sub-palette 1
// shows colours 1 and 2 alike, the tile that differs only there goes, though
// it is used more often than one whose difference shows.
TEST(TileBudget, ErrorInTheColoursShown)
{
    PlaceColors colors = greys();
    colors[1][2] = colors[1][1];
    std::vector<int> a = noise(3), b = noise(4);
    a[0] = 1, b[0] = 1;
    std::vector<int> aNear = a, bNear = b;
    aNear[0] = 2, bNear[0] = 2;
    const QByteArray tiles = tileOf(a) + tileOf(aNear) + tileOf(b) + tileOf(bNear);
    const std::vector<Replacement> answer =
        chooseKept(tiles, 1, 0, {usedIn(1, 5), usedIn(1, 5), usedIn(0, 5), usedIn(0, 3)}, colors,
                   3, false);
    expectBudgetMet(answer, 3);
    EXPECT_EQ(answer[1].to, 0); // the difference the place cannot show
    EXPECT_EQ(answer[3].to, 3);
}

// Fixed units (a bank) are kept in place even where they would be the
// cheapest to take away, and new units may become them.
TEST(TileBudget, FixedUnitsStayAndTakeOthers)
{
    const QByteArray bank = tileOf(noise(5)) + tileOf(touched(noise(5), 9));
    const QByteArray added = tileOf(touched(noise(5), 40)) + tileOf(noise(6));
    const std::vector<Replacement> answer =
        chooseKept(bank + added, 1, 2, {usedIn(0, 1), usedIn(0, 1)}, greys(), 3, false);
    expectBudgetMet(answer, 3);
    EXPECT_EQ(answer[0].to, 0);
    EXPECT_EQ(answer[1].to, 1);
    EXPECT_EQ(answer[2].to, 0); // the bank's tile it copies
    EXPECT_EQ(answer[3].to, 3);
}

// With flips, a unit may become a kept one drawn mirrored; 8x16 pairs go
// whole, top-bottom taking the pair's tiles in the other order.
TEST(TileBudget, FlippedReplacements)
{
    const struct {
        int unitTiles, flip;
    } cases[] = {{1, flipLeftRight}, {1, flipTopBottom}, {2, flipLeftRight | flipTopBottom},
                 {2, flipTopBottom}};
    for (const auto &c : cases) {
        QByteArray unit = tileOf(noise(7));
        if (c.unitTiles == 2)
            unit += tileOf(noise(8));
        QByteArray mirrored(unit.size(), 0);
        flipUnit(unit.constData(), c.unitTiles, c.flip, mirrored.data());
        mirrored[3] = char(mirrored[3] ^ 0x10); // one pixel off
        QByteArray other = tileOf(noise(9));
        if (c.unitTiles == 2)
            other += tileOf(noise(10));
        const std::vector<Replacement> answer =
            chooseKept(unit + mirrored + other, c.unitTiles, 0,
                       {usedIn(0, 2), usedIn(2, 1), usedIn(0, 2)}, greys(), 2, true);
        expectBudgetMet(answer, 2);
        EXPECT_EQ(answer[1].to, 0) << c.unitTiles << " " << c.flip;
        EXPECT_EQ(answer[1].flip, c.flip) << c.unitTiles << " " << c.flip;
    }
}

// Many units cut to few: no unit goes to one that went too, the budget is
// met exactly, and near-copies go to their originals first.
TEST(TileBudget, CutToFewGoesOnlyToKept)
{
    QByteArray tiles;
    std::vector<BudgetUnit> units;
    for (unsigned t = 0; t < 60; ++t) {
        tiles += tileOf(noise(100 + t));
        units.push_back(usedIn(int(t % 4), 2 + int(t % 3)));
    }
    for (unsigned t = 0; t < 10; ++t) {
        tiles += tileOf(touched(noise(100 + 3 * t), int(t)));
        units.push_back(usedIn(int(3 * t % 4), 1));
    }
    const std::vector<Replacement> nearOnly = chooseKept(tiles, 1, 0, units, greys(), 60, false);
    expectBudgetMet(nearOnly, 60);
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(nearOnly[size_t(60 + t)].to, 3 * t) << t;
    for (size_t keep : {30u, 7u, 1u})
        expectBudgetMet(chooseKept(tiles, 1, 0, units, greys(), int(keep), true), keep);
}

// The tile at x, y of an indexed picture, 16 bytes.
QByteArray tileAt(const QImage &image, int x, int y)
{
    std::vector<int> pixels;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            pixels.push_back(image.pixelIndex(x + column, y + row) & 3);
    return tileOf(pixels);
}

// The step redraws the picture: every place shows the tile the map gives
// it, in the sub-palette it had, and places whose tile stayed are as they
// were.
TEST(TileBudget, PictureShowsTheKeptTiles)
{
    std::vector<std::vector<int>> tiles; // 6 across, 2 down
    for (unsigned t = 0; t < 12; ++t)
        tiles.push_back(t % 3 == 2 ? touched(noise(t - 2), int(t)) : noise(t % 6));
    QImage image(48, 16, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table << qRgb(16 * i, 255 - 12 * i, (i * 77) & 255);
    image.setColorTable(table);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, uint(4 * (x / 16) + tiles[size_t(y / 8 * 6 + x / 8)][size_t(y % 8 * 8 + x % 8)]));
    const QImage before = image;

    Settings settings;
    settings.unique = true;
    settings.maxTiles = 4;
    Outputs outputs;
    const QByteArray name = "in.png";
    ::Run run(settings, name, outputs);
    run.image = image;
    ASSERT_TRUE(convertPicture(run.image, run.tiles));
    const TileSet set = uniqueTiles(run.tiles, 1);
    run.tiles = set.tiles;
    run.map = set.map;
    ASSERT_GT(run.tiles.size(), 4 * 16);
    ASSERT_EQ(limitTiles(run), statusDone);
    ASSERT_EQ(run.tiles.size(), 4 * 16);
    int changed = 0;
    for (int p = 0; p < 12; ++p) {
        const int x = p % 6 * 8, y = p / 6 * 8;
        EXPECT_EQ(tileAt(run.image, x, y).toHex().toStdString(),
                  run.tiles.mid(run.map[size_t(p)] * 16, 16).toHex().toStdString())
            << p;
        const bool same = tileAt(before, x, y) == tileAt(run.image, x, y);
        changed += same ? 0 : 1;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) {
                const int was = before.pixelIndex(x + column, y + row);
                const int now = run.image.pixelIndex(x + column, y + row);
                EXPECT_EQ(now >> 2, was >> 2) << p; // the sub-palette stays
                if (same) {
                    EXPECT_EQ(now, was) << p;
                }
            }
    }
    EXPECT_GT(changed, 0);
}

} // namespace
