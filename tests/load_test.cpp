#include "lumarc.h"
#include "picture.h"
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct CutCase {
    const char *name;
    QByteArray file;
    int firstUnreadRow, lastUnreadRow; // rows the decoder never fills
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

// Each row holds index 3, so a 0 can only come from a row never read.
const QByteArray rowsOf3 = QByteArray(16 * 4, 3);

std::vector<CutCase> cutCases()
{
    return {
        // Bottom-up: the file's first rows are the picture's last.
        {"BottomUpCutShort", bmp(16, 0, rowsOf3), 0, 11},
        {"TopDownCutShort", bmp(-16, 0, rowsOf3), 4, 15},
        // Two runs of 16 pixels (rows 15 and 14, bottom-up), then the end code.
        {"Rle8EndsEarly", bmp(16, 1, QByteArray::fromHex("1003 0000 1003 0000 0001")), 0, 13},
    };
}

class CutPicture : public testing::TestWithParam<CutCase>
{
};

TEST_P(CutPicture, UnreadRowsAreIndexZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("cut.bmp"), GetParam().file));
    // Leave garbage where the picture is likely to be allocated.
    for (int round = 0; round < 16; ++round) {
        void *dirty = std::malloc(16 * 16);
        std::memset(dirty, 0xAB, 16 * 16);
        std::free(dirty);
    }
    const QImage image = loadPicture(QFile::encodeName(dir.filePath("cut.bmp")));
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        const bool unread = y >= GetParam().firstUnreadRow && y <= GetParam().lastUnreadRow;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), 16),
                  QByteArray(16, unread ? 0 : 3))
            << "row " << y;
    }
    // The same bytes in memory make the same picture.
    EXPECT_EQ(decodePicture(GetParam().file), image);
}

INSTANTIATE_TEST_SUITE_P(Load, CutPicture, testing::ValuesIn(cutCases()),
                         [](const auto &info) { return info.param.name; });

// An index past a PNG's palette is kept, as a BMP's is, at every depth
// where Qt's reader would make it 0, and the palette stays the file's; from
// a file and from memory alike. A palette whose CRC is spoiled still makes
// the decoder refuse the picture.
TEST(IndexPastPalette, KeptWithTheFilesPalette)
{
    QTemporaryDir dir;
    const auto index = [](int x, int y) { return (x + 3 * y) % 16; };
    const QByteArray gamma = pngChunk("gAMA", bigEndian(45455)); // a chunk before the palette
    const struct {
        const char *name;
        int depth, entries;
        QByteArray file;
    } cases[] = {
        {"eight", 8, 4, palettePng(16, 4, 8, 4, index)},
        {"four", 4, 4, palettePng(16, 4, 4, 4, index)},
        {"two", 2, 3, palettePng(16, 4, 2, 3, [](int x, int) { return x % 4; })},
        {"gamma", 8, 5,
         samplePng(16, 4, 8, 3, gamma + pngChunk("PLTE", QByteArray(15, '\x50')), index)},
    };
    for (const auto &c : cases) {
        const QString name = dir.filePath(QString(c.name) + ".png");
        ASSERT_TRUE(writeFile(name, c.file));
        const QImage image = loadPicture(QFile::encodeName(name));
        ASSERT_EQ(image.format(), QImage::Format_Indexed8) << c.name;
        EXPECT_EQ(image.colorCount(), c.entries) << c.name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(image.constScanLine(y)[x], c.depth == 2 ? x % 4 : index(x, y))
                    << c.name << " " << x << "," << y;
        EXPECT_EQ(image.color(c.entries - 1) & 0xffffff,
                  std::strcmp(c.name, "gamma") == 0 ? 0x505050u : 0x282828u * uint(c.entries - 1))
            << c.name;
        EXPECT_EQ(decodePicture(c.file), image) << c.name;

        QByteArray spoiled = c.file;
        const qsizetype palette = spoiled.indexOf("PLTE");
        spoiled[palette + 4] = char(spoiled[palette + 4] ^ 1);
        EXPECT_TRUE(decodePicture(spoiled).isNull()) << c.name;
    }
}

// A 1-bit BMP of 16x8 pixels: 128 pixels once made 8-bit.
QByteArray monoBmp()
{
    QImage mono(16, 8, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    QByteArray file;
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    mono.save(&out, "BMP");
    return file;
}

struct LimitCase {
    const char *name;
    QByteArray file;
    qint64 pixels; // of the 8-bit picture it makes
};
void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class PictureLimit : public testing::TestWithParam<LimitCase>
{
};

// A picture of as many pixels as the limit is decoded; one more is refused.
TEST_P(PictureLimit, RefusesPicturesPastTheLimit)
{
    const LimitCase &c = GetParam();
    const QImage fits = decodePicture(c.file, c.pixels);
    ASSERT_EQ(fits.format(), QImage::Format_Indexed8);
    EXPECT_EQ(qint64(fits.width()) * fits.height(), c.pixels);
    EXPECT_TRUE(decodePicture(c.file, c.pixels - 1).isNull());
}

INSTANTIATE_TEST_SUITE_P(Load, PictureLimit,
                         testing::Values(LimitCase{"BottomUp", bmp(16, 0, rowsOf3), 256},
                                         LimitCase{"TopDown", bmp(-16, 0, rowsOf3), 256},
                                         LimitCase{"OneBit", monoBmp(), 128}),
                         [](const auto &info) { return info.param.name; });

} // namespace
