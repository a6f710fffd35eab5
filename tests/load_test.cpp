#include "lumarc.h"
#include "picture.h"
#include "pictures.h"
#include "run.h"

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
}

INSTANTIATE_TEST_SUITE_P(Load, CutPicture, testing::ValuesIn(cutCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
