// --colors auto inside: where the units lie, the colours gathered from
// them, and the search, against answers worked out by hand and against a
// brute force on many random cases.
#include "metasprites.h"
#include "colorlist.h"
#include "palettesearch.h"

#include <gtest/gtest.h>

#include <QtAlgorithms>

#include <numeric>
#include <random>

namespace {

quint64 setOf(std::initializer_list<int> numbers)
{
    quint64 set = 0;
    for (int n : numbers)
        set |= quint64(1) << n;
    return set;
}

// Whether the sets fit `groups` groups of at most 3 colours each, by trying
// every way to put each set into a group (an empty group only the first,
// since they are alike).
bool tryEveryWay(const std::vector<quint64> &sets, size_t i, std::vector<quint64> &unions)
{
    if (i == sets.size())
        return true;
    for (size_t g = 0; g < unions.size(); ++g) {
        const quint64 before = unions[g];
        if (qPopulationCount(before | sets[i]) > 3)
            continue;
        unions[g] |= sets[i];
        if (tryEveryWay(sets, i + 1, unions))
            return true;
        unions[g] = before;
        if (before == 0)
            break;
    }
    return false;
}
bool bruteFits(std::vector<quint64> sets, size_t groups)
{
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    std::vector<quint64> unions(groups, 0);
    return tryEveryWay(sets, 0, unions);
}

TEST(PaletteSearch, UnitsLieWhereTheConversionReads)
{
    SheetLayout frames;
    frames.frameWidth = 16;
    frames.frameHeight = 24;
    SheetLayout pairFrames = frames;
    pairFrames.frameHeight = 32;
    const struct {
        const char *name;
        QSize picture;
        bool areas, pairs;
        const SheetLayout *sheet;
        int width, height, unitWidth, unitHeight, across, down;
    } cases[] = {
        {"Tiles", {20, 17}, false, false, nullptr, 16, 16, 8, 8, 2, 2},
        {"AreasEndInEightPixels", {40, 24}, true, false, nullptr, 40, 24, 16, 16, 3, 2},
        {"PairsDropTheOddRow", {8, 24}, false, true, nullptr, 8, 16, 8, 16, 1, 1},
        {"PairsTooLow", {8, 15}, false, true, nullptr, 8, 0, 8, 16, 1, 0},
        {"WholeFramesOnly", {40, 50}, false, false, &frames, 32, 48, 8, 8, 4, 6},
        {"PairsInFrames", {40, 70}, false, true, &pairFrames, 32, 64, 8, 16, 4, 4},
        {"NoWholeFrame", {15, 50}, false, false, &frames, 0, 48, 8, 8, 0, 6},
        {"TooSmall", {7, 7}, false, false, nullptr, 0, 0, 8, 8, 0, 0},
    };
    for (const auto &c : cases) {
        const UnitGrid grid = unitGrid(c.picture, c.areas, c.pairs, c.sheet);
        EXPECT_EQ(grid.width, c.width) << c.name;
        EXPECT_EQ(grid.height, c.height) << c.name;
        EXPECT_EQ(grid.unitWidth, c.unitWidth) << c.name;
        EXPECT_EQ(grid.unitHeight, c.unitHeight) << c.name;
        EXPECT_EQ(grid.across(), c.across) << c.name;
        EXPECT_EQ(grid.down(), c.down) << c.name;
    }
}

// Colours of NES Screen Tool's table.
const QRgb black = qRgb(0x00, 0x00, 0x00);  // $0F
const QRgb red = qRgb(0xF8, 0x38, 0x00);    // $16
const QRgb orange = qRgb(0xFC, 0xA0, 0x44); // $27
const QRgb white = qRgb(0xFC, 0xFC, 0xFC);  // $30
const QRgb green = qRgb(0x00, 0xA8, 0x00);  // $1A

// 24x16 with alpha, units of 16x16 (the last 8 wide): a pixel less than half
// opaque counts for no colour, whatever its colour; the rows below the
// last whole tile count for nothing.
TEST(PaletteSearch, GathersEachUnitsColorsAndCountsPixels)
{
    QImage picture(24, 19, QImage::Format_ARGB32);
    picture.fill(black);
    for (int y = 0; y < 19; ++y) {
        picture.setPixel(3, y, red);
        picture.setPixel(17, y, y < 16 ? qRgba(0xFC, 0xA0, 0x44, 127) : green);
        picture.setPixel(18, y, qRgba(0xFC, 0xFC, 0xFC, 128));
    }
    ColorMatcher matcher(defaultNesTable());
    const UnitColors colors = gatherUnitColors(picture, unitGrid(picture.size(), true, false, nullptr),
                                               matcher);
    ASSERT_EQ(colors.units.size(), 2u);
    EXPECT_EQ(colors.units[0], setOf({0x0F, 0x16}));
    EXPECT_EQ(colors.units[1], setOf({0x0F, 0x30}));
    std::array<qint64, 64> pixels{};
    pixels[0x16] = 16;
    pixels[0x30] = 16;
    pixels[0x0F] = 24 * 16 - 16 * 3;
    EXPECT_EQ(colors.pixels, pixels);
    EXPECT_EQ(colors.seeThrough, 16);

    // The same as an indexed picture: an index past the colour table is
    // the backdrop too.
    QImage indexed(16, 8, QImage::Format_Indexed8);
    indexed.setColorTable({black, red, qRgba(0, 0, 0, 0)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            indexed.scanLine(y)[x] = uchar(x < 8 ? x % 3 : 7);
    const UnitColors fromIndexed =
        gatherUnitColors(indexed, unitGrid(indexed.size(), false, false, nullptr), matcher);
    EXPECT_EQ(fromIndexed.units, (std::vector<quint64>{setOf({0x0F, 0x16}), 0}));
    EXPECT_EQ(fromIndexed.pixels[0x0F], 24);
    EXPECT_EQ(fromIndexed.pixels[0x16], 24);
    EXPECT_EQ(fromIndexed.seeThrough, 16 + 64);
}

// A unit with more colours than any backdrop leaves room for ends the
// gathering with its row of units: those below are never read (noise is
// refused without matching every pixel); one colour fewer does not.
TEST(PaletteSearch, GatheringEndsWithTheRowOfACrowdedUnit)
{
    const struct {
        const char *name;
        std::vector<QRgb> crowded; // the colours of the second tile
        std::optional<int> backdrop;
        bool ends;
    } cases[] = {
        {"FiveColors", {black, red, orange, white, green}, std::nullopt, true},
        {"FourColors", {black, red, orange, white}, std::nullopt, false},
        {"FourBesidesTheBackdrop", {black, red, orange, white, green}, 0x0F, true},
        {"FourWithTheBackdrop", {red, orange, white, green}, 0x16, false},
        {"FourBesidesAnotherBackdrop", {red, orange, white, green}, 0x0F, true},
    };
    ColorMatcher matcher(defaultNesTable());
    for (const auto &c : cases) {
        // Tiles of 8x8, two to a row, three rows, black: the second tile has
        // the colours of the case only, the third row red.
        QImage picture(16, 24, QImage::Format_RGB32);
        picture.fill(black);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel(8 + x, y, c.crowded[size_t(x + y) % c.crowded.size()]);
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, 20, red);
        const UnitColors colors =
            gatherUnitColors(picture, unitGrid(picture.size(), false, false, nullptr), matcher,
                             c.backdrop);
        ASSERT_EQ(colors.units.size(), 6u) << c.name;
        EXPECT_EQ(colors.units[0], setOf({0x0F})) << c.name;
        EXPECT_NE(colors.units[1], 0u) << c.name;
        EXPECT_EQ(colors.units[4], c.ends ? 0 : setOf({0x0F, 0x16})) << c.name;
        EXPECT_EQ(std::accumulate(colors.pixels.begin(), colors.pixels.end(), qint64(0)) < 16 * 24,
                  c.ends)
            << c.name;
    }
}

// Units given by their NES numbers, in reading order.
struct SearchCase {
    const char *name;
    std::vector<std::vector<int>> units;
    std::optional<int> backdrop;
    const char *list; // the list found, or null when refused
    SearchFault fault;
    std::vector<size_t> named; // the units a refusal names
    int refusedBackdrop;
};

TEST(PaletteSearch, KnownAnswers)
{
    // Lightness L*: $07 28.7, $0A 37.7, $12 43.9, $16 54.9, $1A 59.9,
    // $22 59.5, $21 72.2, $27 73.7, $2A 77.2, $28 78.6, $31 87.2,
    // $38 87.2, $30 99.0.
    const SearchCase cases[] = {
        {"OneSubPalette", {{0x0F, 0x30}, {0x0F, 0x16, 0x27}, {0x27, 0x0F}}, {}, "0f,16,27,30",
         SearchFault::None, {}, 0},
        // By lightness, not by number: $22 59.5, $10 76.3, $30 99.0.
        {"DarkToLight", {{0x0F, 0x30, 0x10, 0x22}}, {}, "0f,22,10,30", SearchFault::None, {}, 0},
        // Every unit takes the first sub-palette that holds it: the order
        // is that of the first unit each serves.
        {"TwoInOrderOfFirstUnit", {{0x0F, 0x16}, {0x0F, 0x2A, 0x1A, 0x0A}, {0x0F, 0x1A}}, {},
         "0f,16/0f,0a,1a,2a", SearchFault::None, {}, 0},
        // 12 colours in four sets of three, which fit only one way.
        {"FourJustFit",
         {{0x0F, 0x16, 0x27, 0x30}, {0x0F, 0x1A, 0x2A, 0x0A}, {0x0F, 0x12, 0x22, 0x32},
          {0x0F, 0x14, 0x24, 0x34}, {0x0F}, {0x0F}},
         {}, "0f,16,27,30/0f,0a,1a,2a/0f,12,22,32/0f,14,24,34", SearchFault::None, {}, 0},
        // Twelve pairs, three to each sub-palette: they fit one way only.
        {"PairsNeedTheRightGroups",
         {{0x16, 0x27}, {0x16, 0x30}, {0x27, 0x30}, {0x1A, 0x2A}, {0x1A, 0x0A}, {0x2A, 0x0A},
          {0x12, 0x22}, {0x12, 0x32}, {0x22, 0x32}, {0x14, 0x24}, {0x14, 0x34}, {0x24, 0x34}},
         0x0F, "0f,16,27,30/0f,0a,1a,2a/0f,12,22,32/0f,14,24,34", SearchFault::None, {}, 0},
        // A colour the table gives the backdrop's colour is the backdrop:
        // $0D stands for black pixels, $0F.
        {"BackdropByItsColor", {{0x0F, 0x16}}, 0x0D, "0d,16", SearchFault::None, {}, 0},
        {"NothingButTheBackdrop", {{0x0F}, {}}, {}, "0f", SearchFault::None, {}, 0},
        {"TooManyColors", {{0x0F, 0x16}, {0x0F, 0x16, 0x27, 0x30, 0x21}}, 0x0F, nullptr,
         SearchFault::TooManyColors, {1}, 0x0F},
        // Five colours: more than 3 besides any backdrop; the first such
        // unit, before any search.
        {"TooManyForAny", {{0x0F, 0x16}, {0x16, 0x27, 0x30, 0x21}, {0x0F, 0x16, 0x27, 0x30, 0x21}},
         {}, nullptr, SearchFault::TooManyForAny, {2}, 0},
        // In the order the search places the sets (by number, then the
        // widest first: {12,16}, {0a,21}, {12,21}, {16,27}), putting each
        // into the first sub-palette with room puts {12,21} with {12,16}
        // and leaves {16,27} a third.
        {"FirstFitNeedsAThird", {{0x0A, 0x21}, {0x16, 0x27}, {0x12, 0x16}, {0x12, 0x21}}, 0x0F,
         "0f,0a,12,21/0f,12,16,27", SearchFault::None, {}, 0},
        // All 7 non-empty subsets of two sub-palettes of three: 14 distinct
        // sets, more than four sub-palettes hold apart, but 12 lie within
        // the other 2.
        {"FourteenSetsWithinTwo",
         {{0x16}, {0x27}, {0x30}, {0x16, 0x27}, {0x16, 0x30}, {0x27, 0x30}, {0x16, 0x27, 0x30},
          {0x1A}, {0x2A}, {0x0A}, {0x1A, 0x2A}, {0x1A, 0x0A}, {0x2A, 0x0A}, {0x1A, 0x2A, 0x0A}},
         0x0F, "0f,16,27,30/0f,0a,1a,2a", SearchFault::None, {}, 0},
        // 13 colours: one more than four sub-palettes hold. The first four
        // units fit; the fifth does not; dropping any unit of the five lets
        // the rest fit.
        {"ThirteenColors",
         {{0x16, 0x27, 0x30}, {0x1A, 0x2A, 0x0A}, {0x12, 0x22, 0x32}, {0x14, 0x24, 0x34},
          {0x16, 0x27}, {0x21}},
         0x0F, nullptr, SearchFault::NoFit, {0, 1, 2, 3, 5}, 0x0F},
        // Five units, no two of which can share, and units that need no room.
        {"FivePairwiseApart",
         {{0x16, 0x27, 0x30}, {0x16}, {0x16, 0x27, 0x21}, {0x16, 0x30, 0x21}, {0x27, 0x30, 0x21},
          {0x16, 0x27, 0x31}},
         0x0F, nullptr, SearchFault::NoFit, {0, 2, 3, 4, 5}, 0x0F},
    };
    const ColorMatcher matcher(defaultNesTable());
    for (const SearchCase &c : cases) {
        UnitColors colors;
        for (const auto &unit : c.units) {
            quint64 set = 0;
            for (int n : unit) {
                set |= quint64(1) << n;
                ++colors.pixels[size_t(n)];
            }
            colors.units.push_back(set);
        }
        colors.pixels[0x0F] += 100; // the most common colour
        const SearchResult result = searchSubPalettes(colors, c.backdrop, matcher);
        EXPECT_EQ(result.fault, c.fault) << c.name;
        if (c.list) {
            EXPECT_EQ(colorListText(result.palettes).toStdString(), c.list) << c.name;
        } else {
            EXPECT_EQ(result.units, c.named) << c.name;
            EXPECT_EQ(result.backdrop, c.refusedBackdrop) << c.name;
        }
    }
}

// Plain auto: the backdrop is the colour that needs the fewest
// sub-palettes, then the most common. Here the most common, white, leaves
// four colours in the second unit; black, red, orange and green need two
// each, have as many pixels, and the lowest number wins.
TEST(PaletteSearch, BackdropFromTheMostPixelsThatFits)
{
    const ColorMatcher matcher(defaultNesTable());
    UnitColors colors;
    colors.units = {setOf({0x30}), setOf({0x0F, 0x16, 0x27, 0x1A})};
    colors.pixels[0x30] = 64;
    for (int n : {0x0F, 0x16, 0x27, 0x1A})
        colors.pixels[size_t(n)] = 16;
    SearchResult result = searchSubPalettes(colors, std::nullopt, matcher);
    EXPECT_EQ(result.fault, SearchFault::None);
    EXPECT_EQ(colorListText(result.palettes).toStdString(), "0f,30/0f,16,1a,27");
    // Fewer sub-palettes win over more pixels: black, the most common, needs
    // three; white two; red as few, with fewer pixels.
    UnitColors fewest;
    fewest.units = {setOf({0x30, 0x16, 0x21}), setOf({0x30, 0x16, 0x19}),
                    setOf({0x30, 0x21, 0x19}), setOf({0x0F})};
    fewest.pixels[0x0F] = 64;
    fewest.pixels[0x30] = 63;
    for (int n : {0x16, 0x21, 0x19})
        fewest.pixels[size_t(n)] = 43;
    result = searchSubPalettes(fewest, std::nullopt, matcher);
    EXPECT_EQ(result.fault, SearchFault::None);
    EXPECT_EQ(colorListText(result.palettes).toStdString(), "30,16,19,21/30,0f");
    // When none fits, the refusal is the most common colour's.
    colors.units.push_back(setOf({0x2A, 0x21, 0x12, 0x14})); // none of the second's colours
    result = searchSubPalettes(colors, std::nullopt, matcher);
    EXPECT_EQ(result.fault, SearchFault::TooManyColors);
    EXPECT_EQ(result.backdrop, 0x30);
    EXPECT_TRUE(result.anyBackdrop);
    EXPECT_EQ(result.units, std::vector<size_t>{1});
}

// With see-through pixels, plain auto keeps every opaque pixel a colour
// where a backdrop that none has fits: $0F, else the darkest such colour;
// where none fits, the colour that needs the fewest sub-palettes, as
// without them.
TEST(PaletteSearch, SeeThroughPixelsKeepOpaqueOnesColors)
{
    const struct {
        const char *name;
        std::vector<std::vector<int>> units;
        std::vector<std::pair<int, qint64>> pixels;
        qint64 seeThrough;
        const char *list;
    } cases[] = {
        // Red has the most pixels, but is opaque.
        {"BlackUnused", {{0x16, 0x30}, {0x16}}, {{0x16, 100}, {0x30, 4}}, 28, "0f,16,30"},
        {"NoneSeeThrough", {{0x16, 0x30}, {0x16}}, {{0x16, 100}, {0x30, 4}}, 0, "16,30"},
        // Black outlines: the darkest colour no pixel has, $02 (L* 22.4),
        // then $08 (23.1) where $02 is used.
        {"BlackUsed", {{0x0F, 0x16, 0x30}}, {{0x0F, 30}, {0x16, 30}, {0x30, 4}}, 28, "02,0f,16,30"},
        {"BlackAndDarkBlueUsed", {{0x0F, 0x16, 0x30}, {0x02}}, {{0x0F, 9}, {0x16, 9}, {0x30, 4}, {0x02, 9}},
         28, "08,0f,16,30/08,02"},
        // Four opaque colours in a unit: only one of them fits, orange has
        // the most pixels.
        {"OnlyAUsedOneFits", {{0x0F, 0x16, 0x27, 0x30}}, {{0x0F, 9}, {0x16, 9}, {0x27, 10}, {0x30, 4}},
         28, "27,0f,16,30"},
    };
    const ColorMatcher matcher(defaultNesTable());
    for (const auto &c : cases) {
        UnitColors colors;
        for (const auto &unit : c.units) {
            quint64 set = 0;
            for (int n : unit)
                set |= quint64(1) << n;
            colors.units.push_back(set);
        }
        for (const auto &[n, count] : c.pixels)
            colors.pixels[size_t(n)] = count;
        colors.seeThrough = c.seeThrough;
        const SearchResult result = searchSubPalettes(colors, std::nullopt, matcher);
        EXPECT_EQ(result.fault, SearchFault::None) << c.name;
        EXPECT_EQ(colorListText(result.palettes).toStdString(), c.list) << c.name;
    }
}

// Plain auto on small random cases against a brute force over every
// backdrop: the fewest sub-palettes any colour of the units needs, and of
// the colours that need as few, the one with the most pixels, then the
// lower number.
TEST(PaletteSearch, PlainAutoTakesTheFewestOverEveryBackdrop)
{
    const ColorMatcher matcher(defaultNesTable());
    const std::vector<int> pool = {0x0F, 0x16, 0x27, 0x30, 0x1A, 0x2A, 0x12, 0x21, 0x14};
    std::mt19937 random(5150);
    int better = 0; // cases where the most common colour needs more
    for (int round = 0; round < 3000; ++round) {
        UnitColors colors;
        const int count = 2 + int(random() % 8);
        for (int u = 0; u < count; ++u) {
            quint64 set = 0;
            const int size = 1 + int(random() % 4);
            while (int(qPopulationCount(set)) < size)
                set |= quint64(1) << pool[random() % pool.size()];
            colors.units.push_back(set);
            for (int n = 0; n < 64; ++n)
                if (set >> n & 1)
                    colors.pixels[size_t(n)] += 1 + int(random() % 3);
        }
        size_t fewest = 5;
        int chosen = -1;
        size_t mostCommon = 5; // what the colour with the most pixels needs
        qint64 mostPixels = 0;
        for (int n = 0; n < 64; ++n) {
            if (colors.pixels[size_t(n)] == 0)
                continue;
            std::vector<quint64> sets;
            for (quint64 set : colors.units)
                sets.push_back(set & ~(quint64(1) << n));
            const bool tooMany = std::any_of(sets.begin(), sets.end(),
                                             [](quint64 set) { return qPopulationCount(set) > 3; });
            size_t k = 1;
            while (!tooMany && k <= 4 && !bruteFits(sets, k))
                ++k;
            if (tooMany)
                k = 5;
            if (colors.pixels[size_t(n)] > mostPixels) {
                mostPixels = colors.pixels[size_t(n)];
                mostCommon = k;
            }
            if (k < fewest || (k == fewest && k < 5 && colors.pixels[size_t(n)] > colors.pixels[size_t(chosen)])) {
                fewest = k;
                chosen = n;
            }
        }
        const SearchResult result = searchSubPalettes(colors, std::nullopt, matcher);
        if (fewest == 5) {
            EXPECT_NE(result.fault, SearchFault::None) << round;
            continue;
        }
        better += mostCommon > fewest;
        ASSERT_EQ(result.fault, SearchFault::None) << round;
        EXPECT_EQ(result.palettes.size(), fewest) << round;
        EXPECT_EQ(result.palettes.front().front(), chosen) << round;
    }
    EXPECT_GT(better, 100); // the cases reach backdrops other than the most common often enough
}

// The numbers of the default table that are their own match: one per colour.
std::vector<int> distinctColors()
{
    const ColorMatcher matcher(defaultNesTable());
    std::vector<int> numbers;
    for (int n = 0; n < 64; ++n)
        if (n != 0x0F && matcher.nearest(matcher.rgb(n)) == n)
            numbers.push_back(n);
    return numbers;
}

// Pictures made to fit hidden sub-palettes: the search finds sub-palettes,
// no more than were hidden and no more than needed (a brute force finds no
// fewer), each unit's colours within the first that holds them, each
// sub-palette the first that holds some unit, in the order of those units,
// colours from dark to light.
TEST(PaletteSearch, RandomPicturesFitTheirHiddenSubPalettes)
{
    const ColorMatcher matcher(defaultNesTable());
    const std::vector<int> pool = distinctColors();
    std::mt19937 random(24);
    for (int round = 0; round < 3000; ++round) {
        const size_t hidden = 1 + random() % 4;
        std::vector<std::vector<int>> palettes(hidden);
        for (auto &palette : palettes) {
            std::vector<int> colors = pool;
            std::shuffle(colors.begin(), colors.end(), random);
            palette.assign(colors.begin(), colors.begin() + 1 + int(random() % 3));
        }
        UnitColors colors;
        const int units = 1 + int(random() % 40);
        for (int u = 0; u < units; ++u) {
            const auto &palette = palettes[random() % hidden];
            quint64 set = random() % 2 ? setOf({0x0F}) : 0;
            for (int n : palette)
                if (random() % 3)
                    set |= quint64(1) << n;
            colors.units.push_back(set);
        }
        const SearchResult result = searchSubPalettes(colors, 0x0F, matcher);
        ASSERT_EQ(result.fault, SearchFault::None) << round;
        ASSERT_LE(result.palettes.size(), hidden) << round;
        std::vector<quint64> sets, found;
        for (quint64 set : colors.units)
            sets.push_back(set & ~setOf({0x0F}));
        for (const auto &palette : result.palettes) {
            ASSERT_EQ(palette.front(), 0x0F);
            ASSERT_LE(palette.size(), 4u);
            found.push_back(0);
            for (size_t c = 1; c < palette.size(); ++c) {
                found.back() |= quint64(1) << palette[c];
                EXPECT_LE(toLab(matcher.rgb(palette[c - 1])).l, toLab(matcher.rgb(palette[c])).l)
                    << round;
            }
        }
        if (result.palettes.size() > 1) {
            EXPECT_FALSE(bruteFits(sets, result.palettes.size() - 1)) << round;
        }
        size_t next = 0; // the next sub-palette a unit must be the first to take
        bool coloured = false;
        for (quint64 set : sets) {
            coloured = coloured || set != 0;
            size_t p = 0;
            while (p < found.size() && (set & ~found[p]) != 0)
                ++p;
            ASSERT_LT(p, found.size()) << round;
            if (set != 0) {
                EXPECT_LE(p, next) << round;
                next = std::max(next, p + 1);
            }
        }
        // Only where no unit has a colour is there one sub-palette that none takes.
        EXPECT_EQ(next, coloured ? found.size() : 0) << round;
        EXPECT_EQ(found.size(), coloured ? found.size() : 1) << round;
    }
}

// Refusals on small random cases: the group named cannot share four
// sub-palettes, by brute force, and without any one of its units the rest
// can; its units have distinct colours. And where the search finds
// sub-palettes, the brute force finds no fewer.
TEST(PaletteSearch, RefusedGroupsAreIrreducible)
{
    const ColorMatcher matcher(defaultNesTable());
    const std::vector<int> pool = distinctColors();
    std::mt19937 random(1887);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<int> colors = pool;
        std::shuffle(colors.begin(), colors.end(), random);
        colors.resize(6 + random() % 8);
        UnitColors units;
        const int count = 4 + int(random() % 12);
        for (int u = 0; u < count; ++u) {
            quint64 set = 0;
            const int size = 1 + int(random() % 3);
            while (int(qPopulationCount(set)) < size)
                set |= quint64(1) << colors[random() % colors.size()];
            units.units.push_back(set);
        }
        const SearchResult result = searchSubPalettes(units, 0x0F, matcher);
        if (result.fault == SearchFault::None) {
            ASSERT_TRUE(bruteFits(units.units, result.palettes.size())) << round;
            if (result.palettes.size() > 1) {
                EXPECT_FALSE(bruteFits(units.units, result.palettes.size() - 1)) << round;
            }
            continue;
        }
        ++refused;
        ASSERT_EQ(result.fault, SearchFault::NoFit) << round;
        std::vector<quint64> group;
        for (size_t u : result.units) {
            ASSERT_LT(u, units.units.size());
            for (quint64 other : group)
                EXPECT_NE(other, units.units[u]) << round;
            group.push_back(units.units[u]);
        }
        EXPECT_TRUE(std::is_sorted(result.units.begin(), result.units.end())) << round;
        EXPECT_FALSE(bruteFits(group, 4)) << round;
        for (size_t drop = 0; drop < group.size(); ++drop) {
            std::vector<quint64> rest = group;
            rest.erase(rest.begin() + qsizetype(drop));
            EXPECT_TRUE(bruteFits(rest, 4)) << round << " without unit " << result.units[drop];
        }
    }
    EXPECT_GT(refused, 300); // the cases reach refusals often enough to mean something
}

// --colors values: auto, auto:COLOR, or a list as before.
TEST(PaletteSearch, ParsesAuto)
{
    const struct {
        const char *text;
        bool isAuto, isFit;
        ListFault fault;
        size_t colors; // listed after the colon
    } cases[] = {
        {"auto", true, false, ListFault::None, 0},
        {"auto:0f", true, false, ListFault::None, 1},
        {"auto:#fcfcfc", true, false, ListFault::None, 1},
        {"auto:$3F", true, false, ListFault::None, 1},
        {"auto:", true, false, ListFault::NotOneColor, 0},
        {"auto:0f,16", true, false, ListFault::NotOneColor, 0},
        {"auto:0f/0f", true, false, ListFault::NotOneColor, 0},
        {"auto:0g", true, false, ListFault::NotOneColor, 0},
        {"auto:40", true, false, ListFault::PastLastNumber, 0},
        {"autos", false, false, ListFault::Syntax, 0},
        {"0f,16", false, false, ListFault::None, 2},
        {"fit", true, true, ListFault::None, 0},
        {"fit:22", true, true, ListFault::None, 1},
        {"fit:#fcfcfc", true, true, ListFault::None, 1},
        {"fit:", true, true, ListFault::NotOneFitColor, 0},
        {"fit:0f/0f", true, true, ListFault::NotOneFitColor, 0},
        {"fit:40", true, true, ListFault::PastLastNumber, 0},
        {"fits", false, false, ListFault::Syntax, 0},
        {"auto:fit", true, false, ListFault::NotOneColor, 0},
    };
    for (const auto &c : cases) {
        ListedColors list;
        bool isAuto = !c.isAuto, isFit = !c.isFit;
        const ListProblem problem = parseColorsValue(c.text, &list, &isAuto, &isFit);
        EXPECT_EQ(isAuto, c.isAuto) << c.text;
        EXPECT_EQ(isFit, c.isFit) << c.text;
        EXPECT_EQ(problem.fault, c.fault) << c.text;
        if (c.fault == ListFault::None) {
            EXPECT_EQ(list.empty() ? 0 : list.front().size(), c.colors) << c.text;
        }
    }
}

} // namespace
