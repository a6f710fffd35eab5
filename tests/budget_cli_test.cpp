// --max-tiles through the built program, on pictures made here: near-copies
// of tiles go to the tiles they copy in every output that keeps distinct
// tiles, a picture within the budget gives the bytes it gives without one,
// and every refusal.
#include "nescolors.h"
#include "pictures.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using Pixels = std::vector<int>; // a tile's 64 colours, row by row; 128 for an 8x16 pair

// Pseudo-random colours, one set for each seed.
Pixels noise(unsigned seed, int tiles = 1)
{
    Pixels pixels(size_t(64 * tiles));
    for (int &pixel : pixels) {
        seed = seed * 1103515245u + 12345u;
        pixel = int(seed >> 16 & 3);
    }
    return pixels;
}

// One pixel of the unit in the next colour.
Pixels touched(Pixels pixels, int at)
{
    pixels[size_t(at)] = (pixels[size_t(at)] + 1) & 3;
    return pixels;
}

Pixels mirrored(const Pixels &pixels)
{
    Pixels out(pixels.size());
    for (size_t p = 0; p < pixels.size(); ++p)
        out[p] = pixels[p / 8 * 8 + 7 - p % 8];
    return out;
}

QByteArray chrOf(const Pixels &tile)
{
    QByteArray bytes(16, 0);
    for (int p = 0; p < 64; ++p) {
        bytes[p / 8] = char(bytes[p / 8] | (tile[size_t(p)] & 1) << (7 - p % 8));
        bytes[8 + p / 8] = char(bytes[8 + p / 8] | (tile[size_t(p)] >> 1 & 1) << (7 - p % 8));
    }
    return bytes;
}

// A picture of units (8x8 tiles, or 8x16 pairs) in reading order,
// `across` to a row, in the given four colours.
QImage unitPicture(const std::vector<Pixels> &units, int across, const QVector<QRgb> &colors)
{
    const int height = int(units[0].size()) / 8;
    const int down = int(units.size()) / across;
    QImage image = indexedPicture(across * 8, down * height, [&](int x, int y) {
        return units[size_t(y / height * across + x / 8)][size_t(y % height * 8 + x % 8)];
    });
    image.setColorTable(colors);
    return image;
}

// Colours of NES Screen Tool's table: $0F, $16, $27, $30.
const QVector<QRgb> nesColors = {qRgb(0x00, 0x00, 0x00), qRgb(0xF8, 0x38, 0x00),
                                 qRgb(0xFC, 0xA0, 0x44), qRgb(0xFC, 0xFC, 0xFC)};
const QVector<QRgb> ownColors = {qRgb(10, 20, 30), qRgb(200, 40, 40), qRgb(40, 200, 40),
                                 qRgb(240, 240, 200)};

// The forms that keep distinct tiles, each with its outputs.
struct Form {
    const char *name;
    QStringList options;     // besides -r, --max-tiles and the names
    QStringList outputs;     // the files it writes besides out.chr
    int unitTiles = 1;       // 2: 8x16 pairs
    bool sheet = false;      // near-copies mirrored: drawn flipped
    int bankUnits = 0;       // the first originals, given as a bank
    bool trueColor = false;  // the picture in RGB, read by --colors
};

const Form forms[] = {
    {"unique", {"--unique", "--nametable", "o.nam"}, {"o.nam"}},
    {"metatiles", {"--metatiles", "o.mt", "--map", "o.map"}, {"o.mt", "o.map"}},
    {"metasprites", {"--metasprites", "o.ms", "--frame", "16x8"}, {"o.ms"}, 1, true},
    {"8x16", {"--unique", "--order", "8x16"}, {}, 2},
    {"tiles-from", {"--unique", "--nametable", "o.nam", "--tiles-from", "bank.chr"}, {"o.nam"}, 1,
     false, 4},
    {"colors", {"--unique", "--nametable", "o.nam", "--colors", "0f,16,27,30"}, {"o.nam"}, 1, false,
     0, true},
    {"metasprites 8x16",
     {"--metasprites", "o.ms", "--frame", "16x16", "--order", "8x16", "--palette", "o.pal"},
     {"o.ms", "o.pal"}, 2, true},
};

// 48 tiles (24 pairs): each original twice, then near-copies of originals 1,
// 3, 5 and 7 once each (mirrored for a sheet), then originals again. The
// clean picture has the originals in the near-copies' places (mirrored for
// a sheet, which draws them flipped).
std::vector<Pixels> units(const Form &form, bool clean)
{
    const int count = 48 / form.unitTiles, originals = 16 / form.unitTiles;
    std::vector<Pixels> sequence;
    for (int round = 0; round < 2; ++round)
        for (int o = 0; o < originals; ++o)
            sequence.push_back(noise(unsigned(o + 1), form.unitTiles));
    for (int o = 1; o < 8; o += 2) {
        Pixels copy = noise(unsigned(o + 1), form.unitTiles);
        if (form.sheet)
            copy = mirrored(copy);
        sequence.push_back(clean ? copy : touched(copy, 5 * o));
    }
    for (int o = 0; int(sequence.size()) < count; ++o)
        sequence.push_back(noise(unsigned(o + 1), form.unitTiles));
    return sequence;
}

struct Written {
    Outcome run;
    std::vector<QByteArray> files; // out.chr, then the form's outputs
};

Written convert(const Form &form, bool clean, const QStringList &budget)
{
    QTemporaryDir dir;
    const std::vector<Pixels> sequence = units(form, clean);
    QImage picture = unitPicture(sequence, 8, form.trueColor ? nesColors : ownColors);
    if (form.trueColor)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(picture.save(dir.filePath("in.png")));
    QByteArray bank;
    for (int u = 0; u < form.bankUnits; ++u)
        bank += chrOf(sequence[size_t(u)]);
    EXPECT_TRUE(writeFile(dir.filePath("bank.chr"), bank));
    Written written;
    written.run = runLumarc(QStringList{"-r"} + form.options + budget + QStringList{"in.png", "out.chr"},
                            dir.path());
    for (const QString &name : QStringList{"out.chr"} + form.outputs)
        written.files.push_back(readFile(dir.filePath(name)));
    return written;
}

// Each near-copy is replaced by the tile it copies, the original stays: every
// output holds exactly the bytes the clean picture gives without a budget,
// and at most 16 tiles. The progress lines are the clean run's, but for how
// many distinct tiles there were before the cut.
TEST(TileBudgetCli, NearCopiesGoInEveryForm)
{
    for (const Form &form : forms) {
        const Written budgeted = convert(form, false, {"--max-tiles", "16"});
        const Written clean = convert(form, true, {});
        EXPECT_EQ(budgeted.run.status, 0) << form.name << budgeted.run.err.toStdString();
        EXPECT_EQ(budgeted.run.err.toStdString(), clean.run.err.toStdString()) << form.name;
        const QString cut = QString::fromUtf8(budgeted.run.out);
        const QString before = QString::number(16 + 4 * form.unitTiles); // tiles, near-copies too
        EXPECT_TRUE(cut.contains(QRegularExpression("\nKeep 16 of " + before
                                                    + " distinct Tiles(, 12 new)?\n")))
            << form.name << "\n" << cut.toStdString();
        // One pixel of each of the four near-copies is drawn otherwise.
        const QRegularExpression fit("\nFit 4 of 3072 Pixels changed, mean [0-9.]+, worst [0-9.]+ at \\d+,\\d+\n");
        EXPECT_TRUE(cut.contains(fit)) << form.name << "\n" << cut.toStdString();
        EXPECT_EQ(QString(cut).replace(" of " + before, "").replace(fit, "\n").toStdString(),
                  QString::fromUtf8(clean.run.out).toStdString())
            << form.name;
        ASSERT_EQ(budgeted.files.size(), clean.files.size());
        EXPECT_EQ(budgeted.files[0].size(), 16 * 16) << form.name;
        for (size_t f = 0; f < clean.files.size(); ++f)
            EXPECT_EQ(budgeted.files[f].toHex(' ').toStdString(), clean.files[f].toHex(' ').toStdString())
                << form.name << ", output " << f;
    }
}

// A picture within the budget gives every byte and line it gives without
// one, at a budget of exactly its tiles and at 256.
TEST(TileBudgetCli, WithinTheBudgetNothingChanges)
{
    for (const Form &form : forms) {
        const Written plain = convert(form, true, {});
        ASSERT_EQ(plain.run.status, 0) << form.name << plain.run.err.toStdString();
        for (const char *budget : {"16", "256"}) {
            const Written budgeted = convert(form, true, {"--max-tiles", budget});
            EXPECT_EQ(budgeted.run.status, 0) << form.name;
            EXPECT_EQ(budgeted.run.out.toStdString(), plain.run.out.toStdString()) << form.name;
            EXPECT_EQ(budgeted.run.err.toStdString(), plain.run.err.toStdString()) << form.name;
            EXPECT_EQ(budgeted.files, plain.files) << form.name << " " << budget;
        }
    }
}

// The place-by-place tile of a nametable run: what each place shows.
std::vector<QByteArray> shownTiles(const QByteArray &chr, const QByteArray &nametable)
{
    std::vector<QByteArray> shown;
    for (char number : nametable)
        shown.push_back(chr.mid(uchar(number) * 16, 16));
    return shown;
}

// 256 distinct tiles, each at least twice, and 20 near-copies of them once
// each, ten before any original: --max-tiles 256 keeps the 256 and draws
// each near-copy as its original, whatever the picture's colours, in a
// nametable or a sheet (whose 276 tiles would not fit its tile bytes).
TEST(TileBudgetCli, NearCopyGoesOriginalStays)
{
    std::vector<Pixels> picture, clean;
    for (int k = 0; k < 10; ++k) {
        picture.push_back(touched(noise(unsigned(1000 + 12 * k)), k));
        clean.push_back(noise(unsigned(1000 + 12 * k)));
    }
    for (int round = 0; round < 2; ++round)
        for (int t = 0; t < 256; ++t) {
            picture.push_back(noise(unsigned(1000 + t)));
            clean.push_back(picture.back());
        }
    for (int k = 10; k < 20; ++k) {
        picture.push_back(touched(noise(unsigned(1000 + 12 * k)), 63 - k));
        clean.push_back(noise(unsigned(1000 + 12 * k)));
    }
    std::vector<QByteArray> expected;
    for (const Pixels &tile : clean)
        expected.push_back(chrOf(tile));

    const struct {
        const char *name;
        QStringList options;
        bool trueColor;
    } cases[] = {{"indexed", {"--unique", "--nametable", "o.nam"}, false},
                 {"colors", {"--unique", "--nametable", "o.nam", "--colors", "0f,16,27,30"}, true},
                 {"sheet", {"--metasprites", "o.ms", "--frame", "8x8"}, false}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        QImage image = unitPicture(picture, 28, c.trueColor ? nesColors : ownColors);
        if (c.trueColor)
            image = image.convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(image.save(dir.filePath("in.png")));
        const bool sheet = c.options.contains("--metasprites");
        const Outcome run = runLumarc(QStringList{"-r", "--max-tiles", "256"} + c.options
                                          + QStringList{"in.png", "out.chr"},
                                      dir.path());
        // The 20 pixels the near-copies had their own, the first at 27,0.
        const QString fit = QString::fromUtf8(run.out).section('\n', sheet ? 3 : 2, sheet ? 3 : 2);
        EXPECT_TRUE(QRegularExpression("^Fit 20 of 34048 Pixels changed, mean [0-9.]+, worst [0-9.]+ at 27,0$")
                        .match(fit)
                        .hasMatch())
            << c.name << ": " << fit.toStdString();
        expectOutcome(run, 0,
                      QByteArray("Convert Image 28x19 Tiles\nKeep 256 of 276 distinct Tiles\n")
                          + (sheet ? "Make 532 Metasprites with 532 Sprites in all\n" : "")
                          + fit.toUtf8() + "\nDone ...\n",
                      "");
        const QByteArray chr = readFile(dir.filePath("out.chr"));
        EXPECT_EQ(chr.size(), 256 * 16) << c.name;
        // A sheet of one sprite a frame: its tile bytes, none flipped.
        QByteArray numbers;
        const QByteArray lists = sheet ? readFile(dir.filePath("o.ms")) : QByteArray();
        for (qsizetype at = 0; at + 5 <= lists.size(); at += 5) {
            EXPECT_EQ(lists.mid(at, 5).toHex().toStdString(),
                      (lists.mid(at, 2) + lists[at + 2] + char(0) + char(0x80)).toHex().toStdString());
            numbers += lists[at + 2];
        }
        EXPECT_TRUE(shownTiles(chr, sheet ? numbers : readFile(dir.filePath("o.nam"))) == expected)
            << c.name;
    }
}

// The weight of a tile is its places: the one drawn once becomes the one
// drawn ten times, first or not.
TEST(TileBudgetCli, WeightCounts)
{
    const Pixels a = noise(77), near = touched(noise(77), 30);
    const struct {
        Pixels first, rest;
    } cases[] = {{near, a}, {a, near}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        std::vector<Pixels> picture(11, c.rest);
        picture[0] = c.first;
        ASSERT_TRUE(unitPicture(picture, 11, ownColors).save(dir.filePath("in.png")));
        const Outcome run = runLumarc({"-r", "--unique", "--max-tiles", "1", "--nametable", "o.nam",
                                       "in.png", "out.chr"},
                                      dir.path());
        // Pixel 30 of the tile, x 6 and y 3, is the one they differ in.
        expectOutcome(run, 0,
                      "Convert Image 11x1 Tiles\nKeep 1 of 2 distinct Tiles\n"
                      "Fit 1 of 704 Pixels changed, mean 0.04, worst 27.8 at 6,3\nDone ...\n",
                      "");
        EXPECT_EQ(readFile(dir.filePath("out.chr")).toHex().toStdString(), chrOf(c.rest).toHex().toStdString());
        EXPECT_EQ(readFile(dir.filePath("o.nam")), QByteArray(11, 0));
    }
}

// Each refusal: its status, its one line, and no file written.
TEST(TileBudgetCli, Refusals)
{
    const QByteArray bad = "Wrong value for --max-tiles: '%1', it takes a number from 1 to 256!\n";
    const struct {
        QStringList options;
        int status;
        QByteArray err;
    } cases[] = {
        {{"--unique", "--max-tiles", "0"}, 255, QByteArray(bad).replace("%1", "0")},
        {{"--unique", "--max-tiles", "257"}, 255, QByteArray(bad).replace("%1", "257")},
        {{"--unique", "--max-tiles", "2x"}, 255, QByteArray(bad).replace("%1", "2x")},
        {{"--unique", "--max-tiles", "-4"}, 255, QByteArray(bad).replace("%1", "-4")},
        {{"--unique", "--nametable", "o.nam", "--first-tile", "100", "--max-tiles", "157"},
         255,
         "Wrong value for --max-tiles: '157', with --first-tile 100 the tiles would pass number 255!\n"},
        {{"--unique", "--order", "8x16", "--max-tiles", "7"},
         255,
         "Wrong value for --max-tiles: '7', 8x16 sprites take an even number!\n"},
        {{"--nametable", "o.nam", "--max-tiles", "4"},
         255,
         "Option --max-tiles needs --unique, --metasprites or --metatiles!\n"},
        {{"--unique", "--tiles-from", "bank.chr", "--max-tiles", "4"},
         1,
         "Cant keep the 5 Tiles of --tiles-from within --max-tiles 4!\n"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        std::vector<Pixels> picture;
        for (unsigned t = 0; t < 8; ++t)
            picture.push_back(noise(t));
        ASSERT_TRUE(unitPicture(picture, 4, ownColors).save(dir.filePath("in.png")));
        ASSERT_TRUE(writeFile(dir.filePath("bank.chr"), QByteArray(5 * 16, 0x11)));
        const Outcome run =
            runLumarc(QStringList{"-r"} + c.options + QStringList{"in.png", "out.chr"}, dir.path());
        const std::string shown = c.options.join(' ').toStdString();
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString()) << shown;
        if (c.status == 255) {
            EXPECT_EQ(run.out.toStdString(), "") << shown;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                  (QStringList{"bank.chr", "in.png"}))
            << shown;
    }
}

} // namespace

// The Fit line measures the picture's own colours, in the sub-palette each
// place shows, whether or not an output holds the sub-palettes: the same
// tiles give the same figures with and without a nametable. Two tiles in
// sub-palette 1 (indices 4-7), the second one pixel off (x 3, y 0: 5
// where the first has 7): kept to one tile, that pixel shows entry 7.
TEST(TileBudgetCli, FitLineInThePlacesOwnColors)
{
    QVector<QRgb> table(16);
    for (int i = 0; i < 16; ++i)
        table[i] = qRgb(16 * i, 255 - 16 * i, (i % 4) * 80);
    QImage picture(16, 8, QImage::Format_Indexed8);
    picture.setColorTable(table);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, 4 + (x % 8 + 2 * y) % 4);
    picture.setPixel(8 + 3, 0, 5);
    ASSERT_EQ(picture.pixelIndex(3, 0), 7);
    // A third copy of the first tile, so that it is the one kept.
    QImage three(24, 8, QImage::Format_Indexed8);
    three.setColorTable(table);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            three.setPixel(x, y, picture.pixelIndex(x < 16 ? x : x - 16, y));
    QTemporaryDir dir;
    ASSERT_TRUE(three.save(dir.filePath("in.png")));
    const double d = ciede2000(toLab(table[5]), toLab(table[7]));
    char fit[120];
    std::snprintf(fit, sizeof fit, "Fit 1 of 192 Pixels changed, mean %.2f, worst %.1f at 11,0\n", d / 192, d);
    for (const QStringList &options : {QStringList{}, QStringList{"--nametable", "o.nam"}}) {
        const Outcome run = runLumarc(QStringList{"-r", "--unique", "--max-tiles", "1"} + options
                                          + QStringList{"in.png", "out.chr"},
                                      dir.path());
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(fit)) << options.join(' ').toStdString() << "\n" << run.out.toStdString();
    }
}
