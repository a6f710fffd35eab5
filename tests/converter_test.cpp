/*
 * Runs the Lumarc converter in-process, without the built program. Capture swaps a stdio stream's
 * file descriptor for a temporary file, so the lines printed by convertImage() and readImage() can
 * be compared exactly. convert() builds a Lumarc over a picture and a QDataStream that writes into
 * a byte array, then returns the result, the stdout text and the tile bytes. TileEncoding checks
 * the bytes and the "Convert Image" line for hand-worked pictures. PictureCheck checks which
 * pictures readImage() accepts, and what it prints to stderr.
 */
#include "console.h"
#include "lumarc.h"
#include "pictures.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// Collects what is written to stdout or stderr from its construction until
// str() is called.
class Capture
{
public:
    // saved keeps a duplicate of the original descriptor so restore() can put it back. The stream
    // is flushed before dup2 so that text already buffered goes to the real target, not into the
    // capture.
    explicit Capture(std::FILE *stream)
        : stream(stream), fd(fileno(stream)), saved(dup(fd)), file(std::tmpfile())
    {
        // Where a run with its outputs in files prints its lines.
        outputsGoTo(false, false);
        std::fflush(stream);
        dup2(fileno(file), fd);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    // Restores the stream if str() was never called; restore() does nothing the second time.
    ~Capture()
    {
        restore();
        std::fclose(file);
    }
    // Restores first, so its flush pushes pending text into the file and later writes go back to
    // the real stream; then reads the whole file from its start.
    std::string str()
    {
        restore();
        std::string text;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += char(c);
        return text;
    }

private:
    // saved is set to -1 once restored, which makes repeated calls harmless.
    void restore()
    {
        if (saved < 0)
            return;
        // Without this flush, bytes still buffered in the FILE would be written after the switch
        // and miss the capture.
        std::fflush(stream);
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }

    std::FILE *stream;
    int fd;
    int saved;
    std::FILE *file;
};

struct Conversion {
    bool result;
    std::string out;
    QByteArray tiles;
};

// out is declared after converter and read before returning, so only what convertImage() prints to
// stdout is collected.
Conversion convert(const QImage &image)
{
    QByteArray tiles;
    QDataStream stream(&tiles, QIODevice::WriteOnly);
    Lumarc converter(&image, &stream);
    Capture out(stdout);
    const bool result = converter.convertImage();
    return {result, out.str(), tiles};
}

// count copies of the byte value, used to build the expected tile data.
QByteArray repeat(int value, int count) { return QByteArray(count, char(value)); }

// The hand-worked tile. Plane 0 takes bit 0 of each index, plane 1 bit 1;
// column 0 lands in bit 7. Row 0, indices 0 1 2 3 0 1 2 3:
//   bit 0 -> 0 1 0 1 0 1 0 1 = 0x55, bit 1 -> 0 0 1 1 0 0 1 1 = 0x33.
// Row 4 (indices 4..11) folds to row 0; index 255 in row 5 sets both planes.
const std::vector<std::vector<int>> workedTile = {
    {0, 1, 2, 3, 0, 1, 2, 3},       //
    {3, 3, 3, 3, 0, 0, 0, 0},       //
    {1, 1, 1, 1, 1, 1, 1, 1},       //
    {2, 2, 2, 2, 2, 2, 2, 2},       //
    {4, 5, 6, 7, 8, 9, 10, 11},     //
    {255, 0, 0, 0, 0, 0, 0, 0},     //
    {0, 0, 0, 0, 0, 0, 0, 1},       //
    {0, 0, 0, 0, 0, 0, 0, 0},       //
};

// line is the exact stdout text and tiles the exact bytes written to the stream.
struct TileCase {
    const char *name;
    QImage image;
    std::string line;
    QByteArray tiles;
};

// Tile number t of a 4096x8 strip spells t in its first two rows: row 0
// carries the low byte in plane 0, row 1 the high byte in plane 1.
int stripIndex(int x, int y)
{
    // bit = 7 - x % 8 puts column 0 in bit 7. Worked example: for tile 300 (0x12C), row 0 spells
    // 0x2C in plane 0 and row 1 spells 0x01 in plane 1.
    const int tile = x / 8, bit = 7 - x % 8;
    if (y == 0)
        return (tile >> bit) & 1;
    if (y == 1)
        return ((tile >> (8 + bit)) & 1) << 1;
    return 0;
}

QByteArray stripTiles()
{
    QByteArray expected;
    // Byte 0 is plane 0 of row 0 and byte 9 is plane 1 of row 1, which matches stripIndex. With
    // 512 tiles, t >> 8 is 0 or 1.
    for (int t = 0; t < 512; ++t) {
        QByteArray tile(16, 0);
        tile[0] = char(t & 0xff);
        tile[9] = char(t >> 8);
        expected += tile;
    }
    return expected;
}

std::vector<TileCase> tileCases()
{
    // WorkedTile rows 1 to 3 give planes F0/F0, FF/00 and 00/FF. In TwoTilesIndex1And6, index 6 is
    // expected to encode like index 2, so plane 0 is zero and plane 1 is FF.
    return {
        {"WorkedTile", indexedPicture(workedTile, 256), "Convert Image 1x1 Tiles\n",
         bytes({0x55, 0xF0, 0xFF, 0x00, 0x55, 0x80, 0x01, 0x00, //
                0x33, 0xF0, 0x00, 0xFF, 0x33, 0x80, 0x00, 0x00})},
        {"TwoTilesIndex1And6", indexedPicture(16, 8, [](int x, int) { return x < 8 ? 1 : 6; }, 8),
         "Convert Image 2x1 Tiles\n",
         repeat(0xFF, 8) + repeat(0, 8) + repeat(0, 8) + repeat(0xFF, 8)},
        // The ninth column and row belong to no tile.
        {"NineByNineDropsEdge",
         indexedPicture(9, 9, [](int x, int y) { return x == 8 || y == 8 ? 3 : 0; }),
         "Convert Image 1x1 Tiles\n", repeat(0, 16)},
        {"TwentyByThirteenDropsEdge",
         indexedPicture(20, 13, [](int x, int y) { return x >= 16 || y >= 8 ? 3 : (x < 8 ? 1 : 2); }),
         "Convert Image 2x1 Tiles\n",
         repeat(0xFF, 8) + repeat(0, 8) + repeat(0, 8) + repeat(0xFF, 8)},
        // Top left, top right, bottom left, bottom right.
        {"FourTilesRowMajor",
         indexedPicture(16, 16,
                        [](int x, int y) {
                            // Rows of the table follow y / 8 and columns follow x / 8, so tiles
                            // are expected in row-major order.
                            const int index[2][2] = {{1, 2}, {4, 3}};
                            return index[y / 8][x / 8];
                        }),
         "Convert Image 2x2 Tiles\n",
         repeat(0xFF, 8) + repeat(0, 8) +    // index 1
             repeat(0, 8) + repeat(0xFF, 8) + // index 2
             repeat(0, 16) +                  // index 4 folds to 0
             repeat(0xFF, 16)},               // index 3
        {"Index7LikeIndex3", indexedPicture(8, 8, [](int, int) { return 7; }, 8),
         "Convert Image 1x1 Tiles\n", repeat(0xFF, 16)},
        {"Index252LikeIndex0", indexedPicture(8, 8, [](int, int) { return 252; }, 256),
         "Convert Image 1x1 Tiles\n", repeat(0, 16)},
        {"LeftmostPixelIsBit7",
         indexedPicture(8, 8, [](int x, int y) { return x == 0 && y == 0 ? 1 : 0; }),
         "Convert Image 1x1 Tiles\n", bytes({0x80}) + repeat(0, 15)},
        {"WideStripLeftToRight", indexedPicture(4096, 8, stripIndex),
         "Convert Image 512x1 Tiles\n", stripTiles()},
        // readImage() prevents this in a run; the count is 0 and nothing is written.
        {"NarrowerThanATile", indexedPicture(7, 8, [](int, int) { return 3; }),
         "Convert Image 0x1 Tiles\n", QByteArray()},
    };
}

void PrintTo(const TileCase &c, std::ostream *os) { *os << c.name; }

class TileEncoding : public testing::TestWithParam<TileCase>
{
};

// Both sides are compared as space-separated hex so a mismatch shows readable bytes.
TEST_P(TileEncoding, BytesAndLine)
{
    const TileCase &c = GetParam();
    const Conversion result = convert(c.image);
    EXPECT_TRUE(result.result);
    EXPECT_EQ(result.out, c.line);
    EXPECT_EQ(result.tiles.toHex(' '), c.tiles.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Converter, TileEncoding, testing::ValuesIn(tileCases()),
                         [](const auto &info) { return info.param.name; });

struct CheckCase {
    const char *name;
    QImage image;
    bool accepted;
    std::string err;
};

// The expected stderr texts, compared byte for byte, including the exact spelling.
const char unsupportedFormat[] = "Lumarc::readImage(): Unsupported Pictureformat!\n";
const char unsupportedColors[] =
    "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n";
const char tooSmall[] = "Lumarc::readImage(): Picture is to small, lowest size is 8x8 Pixel!\n";

// The count printed is the size of the picture's colour table.
std::string warning(int colors)
{
    return "Warning: Picture use " + std::to_string(colors) + " Colors, only lowest 4 will used.\n";
}

// Every pixel is index 0, and the colour table holds colors entries.
QImage blank(int width, int height, int colors)
{
    return indexedPicture(width, height, [](int, int) { return 0; }, colors);
}

std::vector<CheckCase> checkCases()
{
    // This picture holds a single colour, yet it is expected to be refused for its format, like
    // the two-colour mono picture.
    QImage fourColorTrueColor(8, 8, QImage::Format_RGB32);
    fourColorTrueColor.fill(Qt::red);
    QImage mono(8, 8, QImage::Format_Mono);
    mono.fill(0);
    // An Indexed8 picture with no colour table is expected to be accepted with a warning naming 0
    // colours.
    QImage noTable(8, 8, QImage::Format_Indexed8);
    noTable.fill(0);
    return {
        {"NullPicture", QImage(), false, unsupportedFormat},
        {"Mono", mono, false, unsupportedColors},
        {"TrueColor", fourColorTrueColor, false, unsupportedColors},
        // The size is not examined once the format is wrong.
        {"TinyTrueColor", QImage(2, 2, QImage::Format_RGB32), false, unsupportedColors},
        {"Exact8x8", blank(8, 8, 4), true, ""},
        {"Accepted9x17", blank(9, 17, 4), true, ""},
        {"TwoColors", blank(16, 16, 2), true, warning(2)},
        {"FullPalette", blank(16, 16, 256), true, warning(256)},
        {"NoColorTable", noTable, true, warning(0)},
        {"Narrow7x100", blank(7, 100, 4), false, tooSmall},
        {"Low100x7", blank(100, 7, 4), false, tooSmall},
        {"WarningThenTooSmall", blank(4, 4, 16), false, warning(16) + tooSmall},
    };
}

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class PictureCheck : public testing::TestWithParam<CheckCase>
{
};

// The converter is const, and readImage() is run twice. The same answer and the same lines each
// time show that the call keeps no state between calls.
TEST_P(PictureCheck, ResultAndLines)
{
    const CheckCase &c = GetParam();
    QByteArray tiles;
    QDataStream stream(&tiles, QIODevice::WriteOnly);
    const Lumarc converter(&c.image, &stream);
    for (int call = 0; call < 2; ++call) { // a second call answers the same
        // A fresh Capture for each call, so each call's stderr is compared on its own.
        Capture err(stderr);
        EXPECT_EQ(converter.readImage(), c.accepted);
        EXPECT_EQ(err.str(), c.err);
    }
    // readImage() only checks the picture; no tile bytes may reach the stream.
    EXPECT_TRUE(tiles.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Converter, PictureCheck, testing::ValuesIn(checkCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
