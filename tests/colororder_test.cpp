// The order of the colours found by --colors auto: on random small pictures
// whose units share drawings across sub-palettes (relabelled, and flipped
// in sheets), the order chosen against every order tried, its tiles counted
// by the run's own steps (uniqueTiles, makeMetasprites).
#include "colororder.h"

#include "lumarc.h"
#include "metasprites.h"
#include "tileset.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

// The tiles of an indexed picture, row by row, 16 bytes each: plane 0 then
// plane 1, row by row, the leftmost pixel in bit 7.
QByteArray tilesOf(const QImage &image)
{
    QByteArray tiles;
    for (int ty = 0; ty < image.height() / 8; ++ty) {
        for (int tx = 0; tx < image.width() / 8; ++tx) {
            QByteArray tile(16, 0);
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    const int index = image.pixelIndex(tx * 8 + c, ty * 8 + r);
                    tile[r] = char(tile[r] | (index & 1) << (7 - c));
                    tile[8 + r] = char(tile[8 + r] | (index >> 1 & 1) << (7 - c));
                }
            }
            tiles += tile;
        }
    }
    return tiles;
}

// The distinct tiles the run keeps of `image`.
int keptTiles(const QImage &image, const TileKeeping &keeping)
{
    QByteArray tiles = tilesOf(image);
    if (!keeping.frame.isValid()) {
        if (keeping.pairs)
            tiles = spriteOrder(tiles, image.width() / 8, image.height() / 8);
        return int(uniqueTiles(tiles, keeping.pairs ? 2 : 1, keeping.bank).tiles.size() / 16);
    }
    SheetLayout layout;
    layout.frameWidth = keeping.frame.width();
    layout.frameHeight = keeping.frame.height();
    layout.pairs = keeping.pairs;
    Metasprites sheet;
    SheetProblem problem;
    makeMetasprites(image, tiles, layout, keeping.bank, &sheet, &problem);
    EXPECT_TRUE(problem.fault == SheetFault::None || problem.fault == SheetFault::NoSprite);
    return int(sheet.tiles.size() / 16);
}

// A unit's pixels: `height` rows of 8 colours (0-3).
using Drawing = std::vector<int>;

Drawing flippedDrawing(const Drawing &d, int height, bool leftRight, bool topBottom)
{
    Drawing out(d.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8; ++x)
            out[size_t(y * 8 + x)] =
                d[size_t((topBottom ? height - 1 - y : y) * 8 + (leftRight ? 7 - x : x))];
    return out;
}

// Every order of one sub-palette of `colors` colours: the new place of
// colour 1, 2, 3 (those past `colors` stay).
std::vector<ColorPlaces> ordersOf(int colors)
{
    std::vector<int> places = {1, 2, 3};
    std::vector<ColorPlaces> orders;
    do {
        if (std::equal(places.begin() + colors, places.end(), std::vector<int>{1, 2, 3}.begin() + colors))
            orders.push_back({0, places[0], places[1], places[2]});
    } while (std::next_permutation(places.begin(), places.end()));
    return orders;
}

// Whether NES colour a is darker than b: CIELAB L*, the lower number on a tie.
bool darker(const ColorMatcher &matcher, int a, int b)
{
    const double la = toLab(matcher.rgb(a)).l, lb = toLab(matcher.rgb(b)).l;
    return la < lb || (la == lb && a < b);
}

// What the tie rule prefers, lowest first: for each sub-palette in turn,
// the pairs of its listed colours out of dark-to-light order, then the
// darkness of the colours as listed.
std::vector<int> preference(const SubPalettes &listed, const ColorMatcher &matcher)
{
    std::vector<int> key;
    for (const std::vector<int> &numbers : listed) {
        const auto darker = [&](int a, int b) { return ::darker(matcher, a, b); };
        std::vector<int> sorted(numbers.begin() + 1, numbers.end());
        std::sort(sorted.begin(), sorted.end(), darker);
        int outOfOrder = 0;
        for (size_t i = 1; i < numbers.size(); ++i)
            for (size_t j = i + 1; j < numbers.size(); ++j)
                outOfOrder += darker(numbers[j], numbers[i]);
        key.push_back(outOfOrder);
        for (size_t i = 1; i < numbers.size(); ++i)
            key.push_back(int(std::find(sorted.begin(), sorted.end(), numbers[i]) - sorted.begin()));
    }
    return key;
}

// The picture and its list with each sub-palette's colours in new places,
// done here pixel by pixel.
void moved(const std::vector<ColorPlaces> &places, const QImage &image, const SubPalettes &palettes,
           QImage *movedImage, SubPalettes *movedPalettes)
{
    *movedImage = image.copy();
    *movedPalettes = palettes;
    QVector<QRgb> table = image.colorTable();
    for (size_t p = 0; p < palettes.size(); ++p) {
        for (size_t c = 1; c < palettes[p].size(); ++c) {
            (*movedPalettes)[p][size_t(places[p][c])] = palettes[p][c];
            table[int(4 * p) + places[p][c]] = image.color(int(4 * p + c));
        }
    }
    movedImage->setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int index = image.pixelIndex(x, y), c = index & 3;
            movedImage->setPixel(x, y, c == 0 ? index : (index & ~3) + places[size_t(index >> 2)][size_t(c)]);
        }
    }
}

TEST(ColorOrder, FewestTilesAgreesWithEveryOrderTried)
{
    const ColorMatcher matcher(defaultNesTable());
    // Colours besides the backdrop $0F, blacks of other numbers among them,
    // which tie on lightness.
    const std::vector<int> pool = {0x16, 0x27, 0x30, 0x1A, 0x2A, 0x0A, 0x12, 0x22,
                                   0x32, 0x14, 0x24, 0x34, 0x1D, 0x2E, 0x00, 0x10};
    std::mt19937 random(2718);
    int reordered = 0, cases = 0;
    for (int round = 0; round < 240; ++round) {
        TileKeeping keeping;
        keeping.pairs = round % 2 == 1;
        const bool sheet = round % 4 >= 2;
        const int unitHeight = keeping.pairs ? 16 : 8;
        int across = 2 + int(random() % 4), down = 1 + int(random() % 3);
        if (sheet) {
            keeping.frame = QSize(8 * (1 + int(random() % 2)), unitHeight * (1 + int(random() % 2)));
            across = across / (keeping.frame.width() / 8) * (keeping.frame.width() / 8);
            down = down / (keeping.frame.height() / unitHeight) * (keeping.frame.height() / unitHeight);
            if (across == 0 || down == 0)
                continue;
        }

        SubPalettes palettes(1 + random() % 4);
        std::vector<int> numbers = pool;
        std::shuffle(numbers.begin(), numbers.end(), random);
        size_t next = 0;
        for (std::vector<int> &palette : palettes) {
            palette = {0x0F};
            const int colors = random() % 5 == 0 ? int(random() % 3) : 3;
            for (int c = 0; c < colors; ++c)
                palette.push_back(numbers[next++]);
            // Dark to light, as the search lists them.
            std::sort(palette.begin() + 1, palette.end(),
                      [&](int a, int b) { return darker(matcher, a, b); });
        }

        // A few drawings, each unit one of them relabelled (and flipped in
        // a sheet) in a sub-palette, colours it lacks left as 0.
        std::vector<Drawing> drawings(1 + random() % 3);
        for (Drawing &d : drawings) {
            d.resize(size_t(8 * unitHeight));
            for (int &pixel : d)
                pixel = random() % 3 == 0 ? 0 : 1 + int(random() % 3);
        }
        const auto drawn = [&](size_t p) {
            Drawing d = drawings[random() % drawings.size()];
            if (sheet)
                d = flippedDrawing(d, unitHeight, random() % 2, random() % 2);
            std::vector<int> to = {1, 2, 3};
            std::shuffle(to.begin(), to.end(), random);
            const int colors = int(palettes[p].size()) - 1;
            for (int &pixel : d)
                pixel = pixel == 0 || to[size_t(pixel - 1)] > colors ? 0 : to[size_t(pixel - 1)];
            return d;
        };

        // With an extra column of tiles outside a sheet's frames, left 0
        // as indexByColors leaves it.
        QImage image(8 * across + (sheet ? 8 : 0), unitHeight * down, QImage::Format_Indexed8);
        QVector<QRgb> table;
        for (const std::vector<int> &palette : palettes)
            for (size_t c = 0; c < 4; ++c)
                table.append(matcher.rgb(c < palette.size() ? palette[c] : palette[0]));
        image.setColorTable(table);
        image.fill(0);
        for (int uy = 0; uy < down; ++uy) {
            for (int ux = 0; ux < across; ++ux) {
                const size_t p = random() % palettes.size();
                const Drawing d = sheet && random() % 6 == 0 ? Drawing(size_t(8 * unitHeight), 0) : drawn(p);
                for (int y = 0; y < unitHeight; ++y)
                    for (int x = 0; x < 8; ++x)
                        image.setPixel(ux * 8 + x, uy * unitHeight + y,
                                       uint(4 * int(p) + d[size_t(y * 8 + x)]));
            }
        }
        if (random() % 2) {
            QImage bankPicture(8, unitHeight * (1 + int(random() % 3)), QImage::Format_Indexed8);
            bankPicture.setColorTable(table);
            for (int u = 0; u < bankPicture.height() / unitHeight; ++u) {
                const Drawing d = random() % 3 == 0 ? drawings[0] : drawn(random() % palettes.size());
                for (int y = 0; y < unitHeight; ++y)
                    for (int x = 0; x < 8; ++x)
                        bankPicture.setPixel(x, u * unitHeight + y, uint(d[size_t(y * 8 + x)]));
            }
            keeping.bank = tilesOf(bankPicture);
        }

        // Every order, counted by the run's steps; the fewest tiles, then
        // the order preferred.
        std::vector<std::vector<ColorPlaces>> orders = {{}};
        for (const std::vector<int> &palette : palettes) {
            std::vector<std::vector<ColorPlaces>> longer;
            for (const auto &order : orders) {
                for (const ColorPlaces &places : ordersOf(int(palette.size()) - 1)) {
                    longer.push_back(order);
                    longer.back().push_back(places);
                }
            }
            orders = longer;
        }
        std::tuple<int, std::vector<int>, size_t> best{-1, {}, 0};
        for (size_t o = 0; o < orders.size(); ++o) {
            QImage movedImage;
            SubPalettes movedPalettes;
            moved(orders[o], image, palettes, &movedImage, &movedPalettes);
            const std::tuple<int, std::vector<int>, size_t> tried{
                keptTiles(movedImage, keeping), preference(movedPalettes, matcher), o};
            if (std::get<0>(best) < 0 || tried < best)
                best = tried;
        }

        const ColorOrder chosen = fewestTilesOrder(image, palettes, matcher, keeping);
        const std::vector<ColorPlaces> &expected = orders[std::get<2>(best)];
        ASSERT_EQ(chosen.places, expected) << "round " << round;
        EXPECT_EQ(chosen.tiles, std::get<0>(best)) << "round " << round;
        ++cases;

        // Put in place, the picture and the list are those counted.
        QImage expectedImage, reorderedImage = image.copy();
        SubPalettes expectedPalettes, reorderedPalettes = palettes;
        moved(expected, image, palettes, &expectedImage, &expectedPalettes);
        reorderColors(chosen.places, &reorderedPalettes, &reorderedImage);
        EXPECT_EQ(reorderedPalettes, expectedPalettes) << "round " << round;
        EXPECT_EQ(reorderedImage, expectedImage) << "round " << round;
        if (reorderedPalettes != palettes)
            ++reordered;
    }
    // The cases must try the search: many are best in another order than
    // the one found.
    EXPECT_GT(cases, 150);
    EXPECT_GT(reordered, cases / 4);
}

} // namespace
