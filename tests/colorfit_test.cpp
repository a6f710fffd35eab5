// Fitting a picture into four sub-palettes: the quick CIEDE2000 against the
// plain one; every unit drawn in one sub-palette, each pixel in its nearest
// colour there; disturbed pictures give back their hidden sub-palettes;
// never worse than the plain answer; the same answer twice; a fixed
// backdrop kept; see-through pixels left see-through.
#include "colorfit.h"
#include "nescolors.h"
#include "palettesearch.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

QRgb nesRgb(int number) { return defaultNesTable()[size_t(number)] | 0xff000000u; }

double difference(QRgb one, QRgb other) { return ciede2000(toLab(one), toLab(other)); }

QRect unitRect(const UnitGrid &grid, int ux, int uy)
{
    return QRect(ux * grid.unitWidth, uy * grid.unitHeight,
                 std::min(grid.unitWidth, grid.width - ux * grid.unitWidth),
                 std::min(grid.unitHeight, grid.height - uy * grid.unitHeight));
}

// The total error of a fitted picture: CIEDE2000 between each converted
// opaque pixel as it was and as it is drawn.
double totalError(const QImage &original, const QImage &fitted, const UnitGrid &grid)
{
    double total = 0;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (qAlpha(original.pixel(x, y)) >= 128)
                total += difference(original.pixel(x, y), fitted.pixel(x, y));
    return total;
}

// Checks what a fit must be: at most 4 sub-palettes of the backdrop and at
// most 3 colours; every unit drawn within one of them, each opaque pixel in
// the colour of that sub-palette nearest to its own; see-through pixels as
// they were.
void expectDrawnInSubPalettes(const QImage &original, const FitResult &fit, const UnitGrid &grid,
                              const ColorMatcher &matcher)
{
    ASSERT_GE(fit.palettes.size(), 1u);
    ASSERT_LE(fit.palettes.size(), 4u);
    for (const auto &palette : fit.palettes) {
        ASSERT_GE(palette.size(), 1u);
        ASSERT_LE(palette.size(), 4u);
        EXPECT_EQ(palette[0], fit.palettes[0][0]);
    }
    for (int uy = 0; uy < grid.down(); ++uy) {
        for (int ux = 0; ux < grid.across(); ++ux) {
            const QRect unit = unitRect(grid, ux, uy);
            bool anyHolds = false;
            for (const auto &palette : fit.palettes) {
                // The colours a pixel may take: the backdrop only where
                // nothing is see-through.
                std::vector<QRgb> colors;
                for (size_t c = fit.seeThrough ? 1 : 0; c < palette.size(); ++c)
                    colors.push_back(matcher.rgb(palette[c]));
                bool holds = true;
                for (int y = unit.top(); y <= unit.bottom() && holds; ++y) {
                    for (int x = unit.left(); x <= unit.right() && holds; ++x) {
                        const QRgb own = original.pixel(x, y), drawn = fit.picture.pixel(x, y);
                        if (qAlpha(own) < 128) {
                            holds = drawn == own;
                            continue;
                        }
                        double nearest = 1e9;
                        for (QRgb c : colors)
                            nearest = std::min(nearest, difference(own, c));
                        holds = std::find(colors.begin(), colors.end(), drawn | 0xff000000u)
                                    != colors.end()
                            && difference(own, drawn) <= nearest + 1e-9;
                    }
                }
                anyHolds = anyHolds || holds;
            }
            EXPECT_TRUE(anyHolds) << "unit " << ux << "," << uy;
        }
    }
}

// The plain answer, worked out here on its own: each pixel's nearest NES
// colour; the commonest is the backdrop (the lower number on a tie); each
// unit's three commonest besides it (the lower number first on a tie) its
// set; the four sets the most units have (the first in reading order on a
// tie); each unit drawn in whichever gives it the least error. Its total
// error.
double plainError(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher)
{
    std::array<long, 64> counts{};
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (qAlpha(picture.pixel(x, y)) >= 128)
                ++counts[size_t(matcher.number(picture.pixel(x, y)))];
    const int backdrop = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    std::vector<std::vector<int>> unitSets;
    for (int uy = 0; uy < grid.down(); ++uy) {
        for (int ux = 0; ux < grid.across(); ++ux) {
            const QRect unit = unitRect(grid, ux, uy);
            std::map<int, long> inUnit;
            for (int y = unit.top(); y <= unit.bottom(); ++y)
                for (int x = unit.left(); x <= unit.right(); ++x)
                    if (qAlpha(picture.pixel(x, y)) >= 128)
                        ++inUnit[matcher.number(picture.pixel(x, y))];
            inUnit.erase(backdrop);
            std::vector<std::pair<long, int>> order; // (-pixels, number)
            for (const auto &[number, pixels] : inUnit)
                order.emplace_back(-pixels, number);
            std::sort(order.begin(), order.end());
            std::vector<int> set;
            for (size_t i = 0; i < order.size() && i < 3; ++i)
                set.push_back(order[i].second);
            std::sort(set.begin(), set.end());
            unitSets.push_back(set);
        }
    }
    std::vector<std::pair<std::vector<int>, int>> sets; // in order of first unit, with units
    for (const auto &set : unitSets) {
        auto found = std::find_if(sets.begin(), sets.end(), [&](const auto &s) { return s.first == set; });
        if (found == sets.end())
            sets.emplace_back(set, 1);
        else
            ++found->second;
    }
    std::stable_sort(sets.begin(), sets.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    sets.resize(std::min(sets.size(), size_t(4)));
    double total = 0;
    for (int uy = 0; uy < grid.down(); ++uy) {
        for (int ux = 0; ux < grid.across(); ++ux) {
            const QRect unit = unitRect(grid, ux, uy);
            double best = 1e300;
            for (const auto &set : sets) {
                double error = 0;
                for (int y = unit.top(); y <= unit.bottom(); ++y) {
                    for (int x = unit.left(); x <= unit.right(); ++x) {
                        const QRgb own = picture.pixel(x, y);
                        if (qAlpha(own) < 128)
                            continue;
                        double nearest = difference(own, nesRgb(backdrop));
                        for (int n : set.first)
                            nearest = std::min(nearest, difference(own, nesRgb(n)));
                        error += nearest;
                    }
                }
                best = std::min(best, error);
            }
            total += best;
        }
    }
    return total;
}

TEST(QuickCiede2000, AsThePlainOne)
{
    std::mt19937 random(2000);
    for (int i = 0; i < 20000; ++i) {
        const QRgb one = random() & 0xffffffu;
        // Half against the table's colours, as the fit weighs them; half
        // against near colours, where hue angles wrap.
        const QRgb other = i % 2 ? nesRgb(int(random() % 64))
                                 : qRgb(std::clamp(qRed(one) + int(random() % 9) - 4, 0, 255),
                                        std::clamp(qGreen(one) + int(random() % 9) - 4, 0, 255),
                                        std::clamp(qBlue(one) + int(random() % 9) - 4, 0, 255));
        const Lab a = toLab(one), b = toLab(other);
        ASSERT_NEAR(quickCiede2000(a, b), ciede2000(a, b), 1e-9) << std::hex << one << " " << other;
    }
    // Greys have no hue.
    EXPECT_NEAR(quickCiede2000(toLab(qRgb(0, 0, 0)), toLab(qRgb(128, 128, 128))),
                ciede2000(toLab(qRgb(0, 0, 0)), toLab(qRgb(128, 128, 128))), 1e-12);
}

// Pictures that break the limits: noise, and tiles of several NES colours.
struct Sample {
    const char *name;
    int width, height;
    bool areas, pairs;
    int kind; // 0 noise, 1 tiles of 5-7 table colours, 2 gradients and a disc, 3 noise near table colours
};

void PrintTo(const Sample &s, std::ostream *os) { *os << s.name; }

QImage samplePicture(const Sample &s, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(s.width, s.height, QImage::Format_RGB32);
    std::vector<int> tileColors;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            QRgb rgb = 0;
            switch (s.kind) {
            case 0: rgb = random() & 0xffffffu; break;
            case 1: {
                const unsigned tile = unsigned(x / 8 + 97 * (y / 8)) * 2654435761u + seed;
                rgb = nesRgb(int((tile >> (4 * ((x * 3 + y * 5 + (x ^ y)) % 6))) % 0x3D));
                break;
            }
            case 2: {
                const bool disc = (x - s.width / 2) * (x - s.width / 2)
                        + (y - s.height / 3) * (y - s.height / 3) < s.width * s.width / 16;
                rgb = disc ? qRgb(230, 120 + x % 50, 40)
                           : qRgb(20 + y * 200 / s.height, 60 + x * 100 / s.width, 220 - y * 120 / s.height);
                break;
            }
            default: {
                const QRgb base = nesRgb(int(random() % 0x3D));
                rgb = qRgb(std::clamp(qRed(base) + int(random() % 21) - 10, 0, 255),
                           std::clamp(qGreen(base) + int(random() % 21) - 10, 0, 255),
                           std::clamp(qBlue(base) + int(random() % 21) - 10, 0, 255));
            }
            }
            image.setPixel(x, y, 0xff000000u | rgb);
        }
    }
    return image;
}

class FitSamples : public testing::TestWithParam<Sample> {};

// On every sample: a fit the NES can show, never worse than the plain
// answer, and the same twice.
TEST_P(FitSamples, DrawnInSubPalettesNeverWorseAndTheSameTwice)
{
    const Sample &s = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const QImage picture = samplePicture(s, seed);
        const UnitGrid grid = unitGrid(picture.size(), s.areas, s.pairs, nullptr);
        ColorMatcher matcher(defaultNesTable());
        const FitResult fit = fitPicture(picture, grid, matcher, std::nullopt);
        expectDrawnInSubPalettes(picture, fit, grid, matcher);
        const double fitted = totalError(picture, fit.picture, grid);
        const double plain = plainError(picture, grid, matcher);
        EXPECT_LE(fitted, plain * (1 + 1e-6)) << "seed " << seed;
        EXPECT_NEAR(fit.error, fitted, 1e-3 * fitted + 1e-6) << "seed " << seed;

        ColorMatcher another(defaultNesTable());
        const FitResult again = fitPicture(picture, grid, another, std::nullopt);
        EXPECT_EQ(again.palettes, fit.palettes) << "seed " << seed;
        EXPECT_TRUE(again.picture == fit.picture) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fit, FitSamples,
    testing::Values(Sample{"NoiseTiles", 40, 32, false, false, 0},
                    Sample{"NoiseAreas", 48, 40, true, false, 0},
                    Sample{"NoisePairs", 24, 32, false, true, 0},
                    Sample{"TableColorTiles", 64, 48, false, false, 1},
                    Sample{"TableColorAreas", 64, 48, true, false, 1},
                    Sample{"GradientTiles", 96, 64, false, false, 2},
                    Sample{"GradientAreas", 96, 72, true, false, 2},
                    Sample{"NearTableTiles", 48, 48, false, false, 3},
                    Sample{"NearTablePairs", 40, 48, false, true, 3},
                    // More colours than the search weighs one by one.
                    Sample{"NoisePastExactColors", 160, 128, false, false, 0},
                    Sample{"GradientPastExactColors", 256, 240, true, false, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// Hidden sub-palettes of 3 colours each, far apart, over the backdrop $0F.
const std::vector<std::vector<int>> hidden = {
    {0x16, 0x27, 0x10}, {0x1A, 0x2A, 0x0A}, {0x12, 0x22, 0x32}, {0x14, 0x24, 0x07}};

// A picture of 8x8 tiles each drawn in all the colours of one hidden
// sub-palette and the backdrop; `numbers` gets each pixel's NES number.
QImage hiddenPicture(int across, int down, std::mt19937 &random, std::vector<int> *numbers,
                     std::vector<size_t> *tilePalette)
{
    QImage image(8 * across, 8 * down, QImage::Format_RGB32);
    numbers->clear();
    tilePalette->clear();
    for (int t = 0; t < across * down; ++t)
        tilePalette->push_back(random() % hidden.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const auto &palette = hidden[(*tilePalette)[size_t(y / 8 * across + x / 8)]];
            // The first four pixels of each row show every colour.
            const int pick = x % 8 < 4 ? x % 4 : int(random() % 4);
            const int number = pick == 0 ? 0x0F : palette[size_t(pick - 1)];
            image.setPixel(x, y, nesRgb(number));
            numbers->push_back(number);
        }
    }
    return image;
}

std::set<std::set<int>> colorSets(const SubPalettes &palettes)
{
    std::set<std::set<int>> sets;
    for (const auto &palette : palettes)
        sets.insert(std::set<int>(palette.begin() + 1, palette.end()));
    return sets;
}

// Small disturbances are undone: each pixel moved by less than 3, and a few
// pixels of some tiles in a fourth colour near one of the tile's own.
TEST(FitDisturbed, HiddenSubPalettesComeBack)
{
    std::set<std::set<int>> expected;
    for (const auto &palette : hidden)
        expected.insert(std::set<int>(palette.begin(), palette.end()));
    std::mt19937 random(28);
    for (int round = 0; round < 6; ++round) {
        const bool fourth = round % 2 == 1;
        std::vector<int> numbers;
        std::vector<size_t> tilePalette;
        const int across = 8, down = 6;
        QImage picture = hiddenPicture(across, down, random, &numbers, &tilePalette);
        ColorMatcher matcher(defaultNesTable());
        std::vector<bool> moved(numbers.size(), false); // pixels in a fourth colour
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const size_t i = size_t(y * picture.width() + x);
                const QRgb own = nesRgb(numbers[i]);
                const int tile = y / 8 * across + x / 8;
                if (fourth && tile % 3 == 0 && x % 8 == 6 && y % 8 < 3 && numbers[i] != 0x0F) {
                    // Toward the nearest table colour of no hidden
                    // sub-palette, just past where it becomes the nearer.
                    int other = -1;
                    for (int n = 0; n < 0x3D; ++n) {
                        bool inHidden = n == 0x0F;
                        for (const auto &p : hidden)
                            inHidden = inHidden || std::count(p.begin(), p.end(), n) > 0;
                        if (!inHidden && matcher.nearest(nesRgb(n)) == n
                            && (other < 0 || difference(own, nesRgb(n)) < difference(own, nesRgb(other))))
                            other = n;
                    }
                    QRgb between = own;
                    for (double t = 0.3; t <= 1.0 && matcher.nearest(between) == numbers[i]; t += 0.02) {
                        const QRgb to = nesRgb(other);
                        between = qRgb(int(qRed(own) + t * (qRed(to) - qRed(own))),
                                       int(qGreen(own) + t * (qGreen(to) - qGreen(own))),
                                       int(qBlue(own) + t * (qBlue(to) - qBlue(own))));
                    }
                    // A fourth number, whose nearest colour of the tile's own is
                    // still the one it was moved from.
                    ASSERT_NE(matcher.nearest(between), numbers[i]);
                    const auto &palette = hidden[tilePalette[size_t(tile)]];
                    for (int n : palette)
                        ASSERT_LE(difference(between, own), difference(between, nesRgb(n)));
                    ASSERT_LE(difference(between, own), difference(between, nesRgb(0x0F)));
                    picture.setPixel(x, y, between);
                    moved[i] = true;
                    continue;
                }
                QRgb near = own;
                for (int tries = 0; tries < 20; ++tries) {
                    const QRgb candidate =
                        qRgb(std::clamp(qRed(own) + int(random() % 7) - 3, 0, 255),
                             std::clamp(qGreen(own) + int(random() % 7) - 3, 0, 255),
                             std::clamp(qBlue(own) + int(random() % 7) - 3, 0, 255));
                    if (difference(candidate, own) < 3) {
                        near = candidate;
                        break;
                    }
                }
                ASSERT_EQ(matcher.nearest(near), numbers[i]); // still that colour's
                picture.setPixel(x, y, near);
            }
        }
        const UnitGrid grid = unitGrid(picture.size(), false, false, nullptr);
        const FitResult fit = fitPicture(picture, grid, matcher, std::nullopt);
        EXPECT_EQ(colorSets(fit.palettes), expected) << round;
        EXPECT_EQ(fit.palettes[0][0], 0x0F) << round;
        int changed = 0, wrong = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const size_t i = size_t(y * picture.width() + x);
                wrong += fit.picture.pixel(x, y) != nesRgb(numbers[i]);
                changed += moved[i];
            }
        }
        // Every pixel in its own NES colour: those moved to a fourth one too.
        EXPECT_EQ(wrong, 0) << round;
        EXPECT_EQ(changed > 0, fourth) << round;
        expectDrawnInSubPalettes(picture, fit, grid, matcher);
    }
}

// fit:COLOR: the backdrop given heads every sub-palette, as given ($0D
// stays $0D, drawn as black).
TEST(FitBackdrop, FixedOneKept)
{
    const Sample gradient{"", 64, 48, true, false, 2};
    const QImage picture = samplePicture(gradient, 5);
    const UnitGrid grid = unitGrid(picture.size(), true, false, nullptr);
    for (int backdrop : {0x30, 0x0D, 0x21}) {
        ColorMatcher matcher(defaultNesTable());
        const FitResult fit = fitPicture(picture, grid, matcher, backdrop);
        for (const auto &palette : fit.palettes)
            EXPECT_EQ(palette[0], backdrop);
        expectDrawnInSubPalettes(picture, fit, grid, matcher);
    }
}

// See-through pixels stay so; no opaque pixel is drawn in the backdrop's
// colour, which would show through.
TEST(FitSeeThrough, KeptAndNeverTheBackdrop)
{
    const Sample noise{"", 32, 32, false, false, 3};
    QImage picture = samplePicture(noise, 9).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((x + y) % 5 == 0)
                picture.setPixel(x, y, qRgba(10, 200, 30, 40));
    const UnitGrid grid = unitGrid(picture.size(), false, false, nullptr);
    ColorMatcher matcher(defaultNesTable());
    const FitResult fit = fitPicture(picture, grid, matcher, std::nullopt);
    ASSERT_TRUE(fit.seeThrough);
    expectDrawnInSubPalettes(picture, fit, grid, matcher);
    const QRgb backdrop = matcher.rgb(fit.palettes[0][0]);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) >= 128) {
                EXPECT_NE(fit.picture.pixel(x, y) | 0xff000000u, backdrop) << x << "," << y;
            }
        }
    }
}

} // namespace
