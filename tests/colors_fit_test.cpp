// --colors fit and fit:COLOR, run through the built program: where auto
// finds sub-palettes, fit gives the same lines and bytes; a picture auto
// refuses is fitted, its Colors line printed and its screen the nearest the
// NES shows; fit:COLOR's refusals.
#include "nescolors.h"
#include "run.h"
#include "screencolors.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

// Colours of NES Screen Tool's table, by number.
const std::map<int, QRgb> nes = {
    {0x0F, qRgb(0x00, 0x00, 0x00)}, {0x16, qRgb(0xF8, 0x38, 0x00)}, {0x27, qRgb(0xFC, 0xA0, 0x44)},
    {0x30, qRgb(0xFC, 0xFC, 0xFC)}, {0x1A, qRgb(0x00, 0xA8, 0x00)}, {0x2A, qRgb(0x58, 0xD8, 0x54)},
    {0x0A, qRgb(0x00, 0x68, 0x00)}, {0x12, qRgb(0x00, 0x58, 0xF8)}, {0x22, qRgb(0x68, 0x88, 0xFC)},
    {0x32, qRgb(0xB8, 0xB8, 0xF8)}, {0x14, qRgb(0xD8, 0x00, 0xCC)}, {0x24, qRgb(0xF8, 0x78, 0xF8)},
    {0x34, qRgb(0xF8, 0xB8, 0xF8)}, {0x21, qRgb(0x3C, 0xBC, 0xFC)},
};

// A picture drawn in sub-palettes: pixel (x, y) of 16x16 area a in colour
// drawn[a % count][(x * 3 + y * 5 + x / 8) % 4], with some pixels left
// see-through where `seeThrough`.
QImage drawnPicture(int width, int height, const std::vector<std::vector<int>> &drawn,
                    bool seeThrough = false)
{
    QImage image(width, height, seeThrough ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto &palette = drawn[size_t(x / 16 + y / 16 * 7) % drawn.size()];
            const int pick = (x * 3 + y * 5 + x / 8) % 4;
            image.setPixel(x, y, seeThrough && pick == 0 ? qRgba(0, 0, 0, 0)
                                                         : nes.at(palette[size_t(pick)]) | 0xff000000u);
        }
    }
    return image;
}

struct FitsCase {
    const char *name;
    QStringList args; // before --colors VALUE and the names
    QString value;    // auto... and fit... after it
    int width, height;
    std::vector<std::vector<int>> drawn;
    bool seeThrough;
};
void PrintTo(const FitsCase &c, std::ostream *os) { *os << c.name; }

class FitAsAuto : public testing::TestWithParam<FitsCase> {};

std::map<QString, QByteArray> outputs(const QDir &dir)
{
    std::map<QString, QByteArray> files;
    for (const QString &name : dir.entryList(QDir::Files))
        if (name != "in.png")
            files[name] = readFile(dir.filePath(name));
    return files;
}

// A picture auto holds: fit prints the same lines and writes the same
// bytes, in every output.
TEST_P(FitAsAuto, SameLinesAndBytes)
{
    const FitsCase &c = GetParam();
    QTemporaryDir autoDir, fitDir;
    const QImage picture = drawnPicture(c.width, c.height, c.drawn, c.seeThrough);
    ASSERT_TRUE(picture.save(autoDir.filePath("in.png")));
    ASSERT_TRUE(picture.save(fitDir.filePath("in.png")));
    const auto convert = [&](const QString &dir, const QString &value) {
        return runLumarc(c.args + QStringList{"--colors", value, "in.png", "out.chr"}, dir);
    };
    const Outcome found = convert(autoDir.path(), "auto" + c.value);
    const Outcome fitted = convert(fitDir.path(), "fit" + c.value);
    ASSERT_EQ(found.status, 0) << found.err.toStdString();
    EXPECT_TRUE(found.out.startsWith("Colors ")) << found.out.toStdString();
    EXPECT_EQ(fitted.status, found.status);
    EXPECT_EQ(fitted.out, found.out);
    EXPECT_EQ(fitted.err, found.err);
    const std::map<QString, QByteArray> written = outputs(QDir(autoDir.path()));
    EXPECT_GE(written.size(), 2u); // the tiles and at least one more
    EXPECT_EQ(outputs(QDir(fitDir.path())), written);
}

const std::vector<std::vector<int>> four = {
    {0x0F, 0x16, 0x27, 0x30}, {0x0F, 0x1A, 0x2A, 0x0A}, {0x0F, 0x12, 0x22, 0x32}, {0x0F, 0x14, 0x24, 0x34}};

INSTANTIATE_TEST_SUITE_P(
    Lumarc, FitAsAuto,
    testing::Values(
        FitsCase{"Background",
                 {"-r", "--unique", "--nametable", "o.nam", "--attributes", "o.atr", "--palette",
                  "o.pal", "--preview", "o.png"},
                 "", 64, 48, four, false},
        FitsCase{"Screen", {"-c", "--unique", "--screen", "o.scr", "--palette", "o.pal"}, "", 256, 240, four, false},
        FitsCase{"FixedBackdrop", {"-s", "--unique", "--palette", "o.pal"}, ":0f", 32, 32, four, false},
        FitsCase{"Pairs", {"-r", "--order", "8x16", "--palette", "o.pal"}, "", 32, 48, four, false},
        FitsCase{"Sprites", {"-r", "--metasprites", "o.ms", "--frame", "16x16", "--palette", "o.pal"},
                 "", 64, 32, four, true},
        FitsCase{"Metatiles", {"-r", "--metatiles", "o.mt", "--map", "o.map", "--palette", "o.pal"},
                 "", 64, 64, four, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The NES numbers of a picture drawn in the table's colours.
std::vector<int> numbersOf(const QImage &picture)
{
    std::vector<int> numbers;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            int number = -1;
            for (const auto &[n, rgb] : nes)
                if ((picture.pixel(x, y) & 0xffffffu) == (rgb & 0xffffffu))
                    number = n;
            numbers.push_back(number);
        }
    }
    return numbers;
}

// A background auto refuses: in some areas two pixels take a fifth colour,
// just past where another NES colour than their own becomes the nearest.
// fit draws them in the nearest of the area's colours and leaves every
// other pixel as it was; its Colors line, given with the picture so drawn,
// gives the same bytes.
TEST(FitRefused, FittedScreenIsTheNearest)
{
    QTemporaryDir dir;
    QImage drawn = drawnPicture(64, 48, four);
    QImage picture = drawn;
    const ColorMatcher matcher(defaultNesTable());
    const auto difference = [](QRgb one, QRgb other) { return ciede2000(toLab(one), toLab(other)); };
    for (int y = 0; y < picture.height(); y += 16) {
        for (int x = 0; x < picture.width(); x += 32) {
            const auto &palette = four[size_t(x / 16 + y / 16 * 7) % four.size()];
            for (int dx : {1, 9}) {
                const QRgb own = drawn.pixel(x + dx, y + 3) & 0xffffffu;
                const int number = matcher.nearest(own);
                ASSERT_NE(number, 0x0F);
                // Toward the nearest NES colour outside the area's, just
                // past where that one becomes the nearer.
                int other = -1;
                for (int n = 0; n < 0x3D; ++n)
                    if (std::count(palette.begin(), palette.end(), n) == 0
                        && matcher.nearest(matcher.rgb(n)) == n
                        && (other < 0 || difference(own, matcher.rgb(n)) < difference(own, matcher.rgb(other))))
                        other = n;
                QRgb moved = own;
                for (double t = 0.3; t <= 1 && matcher.nearest(moved) == number; t += 0.02) {
                    const QRgb to = matcher.rgb(other);
                    moved = qRgb(int(qRed(own) + t * (qRed(to) - qRed(own))),
                                 int(qGreen(own) + t * (qGreen(to) - qGreen(own))),
                                 int(qBlue(own) + t * (qBlue(to) - qBlue(own))));
                }
                ASSERT_NE(matcher.nearest(moved), number);
                picture.setPixel(x + dx, y + 3, moved);
                // Drawn back in the nearest of the area's colours.
                int nearest = palette[0];
                for (int n : palette)
                    if (difference(moved, matcher.rgb(n)) < difference(moved, matcher.rgb(nearest)))
                        nearest = n;
                drawn.setPixel(x + dx, y + 3, matcher.rgb(nearest));
            }
        }
    }
    ASSERT_FALSE(picture == drawn);
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    ASSERT_TRUE(drawn.save(dir.filePath("drawn.png")));
    const QStringList outputs = {"-r", "--unique", "--nametable", "s.nam", "--attributes", "s.atr",
                                 "--palette", "s.pal"};
    const Outcome refused = runLumarc(outputs + QStringList{"--colors", "auto", "in.png", "s.chr"},
                                      dir.path());
    ASSERT_EQ(refused.status, 1) << refused.out.toStdString(); // the picture breaks the limits
    for (int round = 0; round < 2; ++round) {
        const Outcome fitted = runLumarc(
            outputs + QStringList{"--colors", "fit", "in.png", "s.chr"}, dir.path());
        ASSERT_EQ(fitted.status, 0) << fitted.err.toStdString();
        EXPECT_EQ(fitted.err, "");
        const QRegularExpressionMatch chosen =
            QRegularExpression("^Colors (0f,\\S+)\n").match(QString::fromLatin1(fitted.out));
        ASSERT_TRUE(chosen.hasMatch()) << fitted.out.toStdString();
        EXPECT_EQ(chosen.captured(1).count('/'), 3);
        const QByteArray chr = readFile(dir.filePath("s.chr")), nam = readFile(dir.filePath("s.nam")),
                         atr = readFile(dir.filePath("s.atr")), pal = readFile(dir.filePath("s.pal"));
        EXPECT_EQ(screenColors(chr, nam, atr, pal, 8, 6), numbersOf(drawn));

        const Outcome listed = runLumarc(
            outputs + QStringList{"--colors", chosen.captured(1), "drawn.png", "s.chr"}, dir.path());
        ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
        // The fit tells the moved pixels, whose number it changed; the list
        // given for the picture it drew changes none.
        const std::vector<int> shown = numbersOf(drawn);
        long long changed = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                changed += matcher.nearest(picture.pixel(x, y)) != shown[size_t(y * picture.width() + x)];
        ASSERT_GT(changed, 0);
        const QString fitLine = QString::fromLatin1(fitted.out).section('\n', -3, -3);
        EXPECT_TRUE(fitLine.startsWith(QString("Fit %1 of 3072 Pixels changed, mean ").arg(changed)))
            << fitLine.toStdString();
        EXPECT_EQ(listed.out, fitted.out.mid(chosen.capturedLength()).replace(fitLine.toLatin1() + "\n", ""));
        EXPECT_EQ(readFile(dir.filePath("s.chr")), chr);
        EXPECT_EQ(readFile(dir.filePath("s.nam")), nam);
        EXPECT_EQ(readFile(dir.filePath("s.atr")), atr);
        EXPECT_EQ(readFile(dir.filePath("s.pal")), pal);
    }
}

// Noise, which no four sub-palettes hold: fitted the same way twice, into
// at most four sub-palettes, with fit:COLOR's backdrop heading each.
TEST(FitRefused, NoiseFittedTheSameTwice)
{
    QTemporaryDir dir;
    QImage noise(48, 32, QImage::Format_RGB32);
    std::mt19937 random(1234);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    ASSERT_TRUE(noise.save(dir.filePath("in.png")));
    for (const QString value : {"fit", "fit:21"}) {
        QByteArray first;
        for (int round = 0; round < 2; ++round) {
            const Outcome fitted = runLumarc({"-r", "--colors", value, "--unique", "--palette",
                                              "s.pal", "in.png", "s.chr"},
                                             dir.path());
            ASSERT_EQ(fitted.status, 0) << fitted.err.toStdString();
            // Far colours are told once: measuring the fit tells none again.
            EXPECT_LE(fitted.err.count("more Colors are far"), 1) << fitted.err.toStdString();
            const QRegularExpressionMatch chosen =
                QRegularExpression("^Colors (\\S+)\n", QRegularExpression::MultilineOption)
                    .match(QString::fromLatin1(fitted.out));
            ASSERT_TRUE(chosen.hasMatch()) << fitted.out.toStdString();
            EXPECT_LE(chosen.captured(1).count('/'), 3);
            if (value == "fit:21") {
                for (const QString &palette : chosen.captured(1).split('/'))
                    EXPECT_TRUE(palette.startsWith("21")) << chosen.captured(1).toStdString();
            }
            const QByteArray bytes = fitted.out + readFile(dir.filePath("s.chr"))
                + readFile(dir.filePath("s.pal"));
            if (round == 0)
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << value.toStdString();
        }
    }
}

} // namespace
