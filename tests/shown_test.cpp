// The Fit figures and the --changes picture, on small pairs of a picture as
// read and as shown made by hand; and RLE unpacked.
#include "colorpicture.h"
#include "lumarc.h"
#include "nescolors.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "rle.h"
#include "shown.h"
#include "status.h"
#include "tileset.h"

#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

const QRgb sky = qRgb(0x68, 0x88, 0xFC);      // $22
const QRgb red = qRgb(0xF8, 0x38, 0x00);      // $16
const QRgb orange = qRgb(0xFC, 0xA0, 0x44);   // $27
const QRgb paleBlue = qRgb(0xA4, 0xE4, 0xFC); // $31
const QRgb black = qRgb(0, 0, 0);             // $0F
const QRgb offBlue = qRgb(0xA0, 0xE0, 0xF8);  // nearest $31, not equal to it

double difference(QRgb one, QRgb other)
{
    return ciede2000(toLab(one), toLab(other));
}

QImage rgbPicture(const std::vector<std::vector<QRgb>> &rows)
{
    QImage image(int(rows[0].size()), int(rows.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[size_t(y)][size_t(x)]);
    return image;
}

QImage indexed(const std::vector<std::vector<int>> &rows, const QVector<QRgb> &table)
{
    QImage image(int(rows[0].size()), int(rows.size()), QImage::Format_Indexed8);
    image.setColorTable(table);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar(rows[size_t(y)][size_t(x)]);
    return image;
}

// 4x2. Row 0: sky and red as shown; orange shown red, red shown orange.
// Row 1: a see-through pixel on the backdrop, a blue near $31 drawn $31
// (a difference, not a change), two blacks drawn as the backdrop.
const QImage own = rgbPicture({{sky, red, orange, red}, {qRgba(9, 9, 9, 0), offBlue, black, black}});
const std::vector<std::vector<int>> shownEntries = {{0, 1, 1, 2}, {0, 3, 0, 0}};
const std::vector<int> numbers = {0x22, 0x16, 0x27, 0x31};

// Background or sprites: a see-through colour 0 shows the backdrop, so the
// figures are the same.
TEST(MeasureFit, ByNesNumbers)
{
    for (const bool sprites : {false, true}) {
        SCOPED_TRACE(sprites ? "sprites" : "background");
        const QImage shown =
            indexed(shownEntries, {sprites ? sky & 0x00ffffffu : sky, red, orange, paleBlue});
        ColorMatcher matcher(defaultNesTable());
        const FitFigures fit = measureFit(own, shown, {numbers, 15}, matcher);
        EXPECT_EQ(fit.changed, 4);
        EXPECT_EQ(fit.pixels, 8);
        const double orangeRed = difference(orange, red), blackSky = difference(black, sky);
        ASSERT_GT(blackSky, orangeRed);
        EXPECT_NEAR(fit.mean, (2 * orangeRed + 2 * blackSky + difference(offBlue, paleBlue)) / 8,
                    1e-9);
        // Two blacks as far off: the first in reading order.
        EXPECT_DOUBLE_EQ(fit.worst, blackSky);
        EXPECT_EQ(fit.worstX, 2);
        EXPECT_EQ(fit.worstY, 1);
    }
}

// Only what is shown counts: a picture larger than the converted part.
TEST(MeasureFit, OverTheShownPartOnly)
{
    QImage bigger(6, 3, QImage::Format_ARGB32);
    bigger.fill(black);
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            bigger.setPixel(x, y, own.pixel(x, y));
    ColorMatcher matcher(defaultNesTable());
    const QImage shown = indexed(shownEntries, {sky, red, orange, paleBlue});
    const FitFigures fit = measureFit(bigger, shown, {numbers, 15}, matcher);
    EXPECT_EQ(fit.changed, 4);
    EXPECT_EQ(fit.pixels, 8);
}

// Without NES colours: the picture's own indices, colour 0 of each
// sub-palette being entry 0; with the colour alone kept, the sub-palette
// bits do not count.
TEST(MeasureFit, ByOwnIndices)
{
    QVector<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table.append(qRgb(16 * i, 255 - 16 * i, 128));
    const QImage picture = indexed({{0, 5, 4, 6, 8}}, table);
    ColorMatcher matcher(defaultNesTable());
    const struct {
        int mask;
        std::vector<std::vector<int>> shown;
        long long changed;
        double worst;
        int worstX;
    } cases[] = {
        // Index 4 is colour 0 of sub-palette 1: entry 0 on the NES.
        {15, {{0, 5, 0, 7, 0}}, 1, difference(table[6], table[7]), 3},
        {15, {{0, 5, 0, 6, 0}}, 0, 0, 0},
        {15, {{1, 5, 0, 6, 0}}, 1, difference(table[0], table[1]), 0},
        {3, {{0, 1, 0, 2, 0}}, 0, 0, 0},
        {3, {{0, 1, 0, 3, 0}}, 1, difference(table[2], table[3]), 3},
    };
    for (const auto &c : cases) {
        const FitFigures fit = measureFit(picture, indexed(c.shown, table), {{}, c.mask}, matcher);
        EXPECT_EQ(fit.changed, c.changed) << c.mask;
        EXPECT_EQ(fit.pixels, 5);
        EXPECT_DOUBLE_EQ(fit.mean, c.worst / 5);
        EXPECT_DOUBLE_EQ(fit.worst, c.worst);
        EXPECT_EQ(fit.worstX, c.worstX);
        EXPECT_EQ(fit.worstY, 0);
    }
}

// Unchanged: a grey of the shown colour's lightness; changed: red, the
// stronger the larger the difference; see-through stays see-through.
TEST(DrawChanges, FaintGreyAndRed)
{
    const QImage shown = indexed(shownEntries, {sky & 0x00ffffffu, red, orange, paleBlue});
    ColorMatcher matcher(defaultNesTable());
    const QImage changes = drawChanges(own, shown, {numbers, 15}, matcher);
    ASSERT_EQ(changes.size(), shown.size());
    const auto grey = [](QRgb rgb) {
        const int g = 192 + int(std::lround(toLab(rgb).l * 0.63));
        return qRgb(g, g, g);
    };
    const auto strength = [](double d) {
        const int other = int(std::lround(128 * (1 - std::min(d, strongDifference) / strongDifference)));
        return qRgb(255, other, other);
    };
    EXPECT_EQ(changes.pixel(0, 0), qRgba(0, 0, 0, 0)); // the backdrop of a sprite
    EXPECT_EQ(changes.pixel(1, 0), grey(red));
    EXPECT_EQ(changes.pixel(1, 1), grey(paleBlue));
    EXPECT_EQ(changes.pixel(2, 0), strength(difference(orange, red)));
    EXPECT_EQ(changes.pixel(2, 1), strength(difference(black, sky)));
    // Lighter red for the smaller difference.
    EXPECT_GT(qGreen(changes.pixel(2, 0)), qGreen(changes.pixel(2, 1)));
}

// The Fit line, as the step prints it: the figures of what the outputs
// show. A tile of the run's is changed after the steps made it, as a budget
// would change it; the line must find that one pixel.
std::string fitLine(long long changed, long long pixels, double mean, double worst, int x, int y)
{
    char line[200];
    std::snprintf(line, sizeof line, "Fit %lld of %lld Pixels changed, mean %.2f, worst %.1f at %d,%d\n",
                  changed, pixels, mean, worst, x, y);
    return line;
}

TEST(DrawShown, FitLineFromTheOutputs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray out = dir.filePath("out.chr").toLocal8Bit();
    // 16x8: two tiles of red on sky, the second with one orange pixel at
    // 11,2, where the first is sky.
    QImage picture(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, (x % 8 + y) % 3 == 0 ? red : sky);
    picture.setPixel(11, 2, orange);

    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fitting" : "not fitting");
        Settings settings;
        settings.mode = Raw;
        settings.colorList = "22,16,27";
        settings.colors = SubPalettes{{0x22, 0x16, 0x27}};
        settings.nametable = dir.filePath("o.nam").toLocal8Bit();
        settings.unique = true;
        settings.fitColors = fit;
        Outputs outputs;
        ASSERT_EQ(outputs.open(settings, "in.png", out), statusDone);
        ::Run run(settings, "in.png", outputs);
        run.fitted = fit; // as the fit step marks a picture it redrew
        run.needsNametable = true;
        run.image = run.original = picture;
        for (const Step step : {indexColors, cutTiles, keepUnique, makeNametable})
            ASSERT_EQ(step(run), statusDone);
        ASSERT_EQ(run.tiles.size(), 32);
        // The second place shows the first tile: its orange pixel, sky.
        run.numbersShown[1] = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(drawShown(run), statusDone);
        const std::string printed = testing::internal::GetCapturedStdout();
        const double d = difference(orange, sky);
        EXPECT_EQ(printed, fit ? fitLine(1, 128, d / 128, d, 11, 2) : "");
    }
}

// Without NES colours, with a budget only: measured in the picture's own
// colours, tiles of four colours shown as sprites.
TEST(DrawShown, FitLineInThePicturesOwnColors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QVector<QRgb> table = {sky, red, orange, paleBlue};
    QImage picture = indexed(std::vector<std::vector<int>>(8, std::vector<int>(16, 0)), table);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.scanLine(y)[x] = uchar((x % 8 + y) % 4);
    picture.scanLine(2)[11] = 3; // the first tile has 1 there
    Settings settings;
    settings.mode = Raw;
    settings.unique = true;
    settings.maxTiles = 1;
    Outputs outputs;
    ASSERT_EQ(outputs.open(settings, "in.png", dir.filePath("out.chr").toLocal8Bit()), statusDone);
    ::Run run(settings, "in.png", outputs);
    run.image = run.original = picture;
    for (const Step step : {cutTiles, keepUnique})
        ASSERT_EQ(step(run), statusDone);
    ASSERT_EQ(run.map, (std::vector<int>{0, 1}));
    run.map[1] = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(drawShown(run), statusDone);
    const double d = difference(paleBlue, red);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fitLine(1, 128, d / 128, d, 11, 2));
}

TEST(RleUnpack, BackToTheBytesAndRefusesTheBroken)
{
    for (const QByteArray &data : {QByteArray::fromHex("0000000005"), QByteArray(600, 'x'),
                                   QByteArray::fromHex("0102020304040404"), QByteArray()}) {
        QByteArray packed, unpacked;
        ASSERT_TRUE(rlePack(data, &packed));
        ASSERT_TRUE(rleUnpack(packed, &unpacked)) << packed.toHex().toStdString();
        EXPECT_EQ(unpacked.toHex().toStdString(), data.toHex().toStdString());
    }
    QByteArray out = "kept";
    for (const QByteArray &broken :
         {QByteArray(), QByteArray::fromHex("0105"), QByteArray::fromHex("010103"),
          QByteArray::fromHex("01050100ff"), QByteArray::fromHex("010501")}) {
        EXPECT_FALSE(rleUnpack(broken, &out)) << broken.toHex().toStdString();
        EXPECT_EQ(out, "kept");
    }
}

} // namespace
