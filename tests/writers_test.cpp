/*
 * Tests the three tile writers (raw bytes, a C array, assembler .byte lines) in three ways: exact
 * text for small inputs, size formulas and parsing back for a 300000-byte input, and behaviour on
 * a device that takes short writes or runs out of space. The writers run either through encode
 * into memory or directly on a device, always with an empty third argument. The parameterized
 * suites name each case by its name field, so a failure shows which input or writer it was.
 */
#include "encodings.h"
#include "lumarc.h"
#include "devices.h"
#include "pictures.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {


struct Encoded {
    bool ok;
    QByteArray text;
};

// Collects the writer's output in memory so both the exact text and the success flag can be
// compared.
Encoded encode(const Writer &writer, const QByteArray &tiles)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    const bool ok = writer(tiles, buffer, QByteArray());
    return {ok, text};
}

struct EncodingCase {
    const char *name;
    QByteArray tiles;
    QByteArray c;
    QByteArray asmSource;
};

// The C form puts a comma after every value but the last, so the empty case keeps only the blank
// line between the braces.
std::vector<EncodingCase> encodingCases()
{
    return {
        {"Empty", QByteArray(), "unsigned char picData[] = {\n\n};\n", "picdata:\n\n"},
        {"SingleZero", bytes({0}), "unsigned char picData[] = {\n\t0x0\n};\n",
         "picdata:\n\t.byte $0\n\n"},
        {"LineFeedAndFF", bytes({0x0a, 0xff}), "unsigned char picData[] = {\n\t0xa,\n\t0xff\n};\n",
         "picdata:\n\t.byte $a\n\t.byte $ff\n\n"},
        // One digit below 16, two lowercase digits above, no sign past 0x7f.
        {"DigitsAndSign", bytes({0x05, 0x0d, 0x10, 0x80, 0xab}),
         "unsigned char picData[] = {\n\t0x5,\n\t0xd,\n\t0x10,\n\t0x80,\n\t0xab\n};\n",
         "picdata:\n\t.byte $5\n\t.byte $d\n\t.byte $10\n\t.byte $80\n\t.byte $ab\n\n"},
    };
}

void PrintTo(const EncodingCase &c, std::ostream *os) { *os << c.name; }

class Encodings : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(Encodings, ExactText)
{
    const EncodingCase &c = GetParam();
    const Encoded raw = encode(writeRaw, c.tiles);
    const Encoded cSource = encode(writeCSource, c.tiles);
    const Encoded asmSource = encode(writeAsmSource, c.tiles);
    EXPECT_TRUE(raw.ok && cSource.ok && asmSource.ok);
    EXPECT_EQ(raw.text, c.tiles); // 0x0a and 0x0d stay single bytes
    EXPECT_EQ(cSource.text.toStdString(), c.c.toStdString());
    EXPECT_EQ(asmSource.text.toStdString(), c.asmSource.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Writers, Encodings, testing::ValuesIn(encodingCases()),
                         [](const auto &info) { return info.param.name; });

// Every byte value many times over, well past one 64 KiB chunk of text.
QByteArray allValues(int count)
{
    QByteArray tiles(count, 0);
    for (int i = 0; i < count; ++i)
        tiles[i] = char(i * 7 + i / 256);
    return tiles;
}

int hexDigits(const QByteArray &tiles)
{
    int digits = 0;
    for (char b : tiles)
        digits += uchar(b) < 16 ? 1 : 2;
    return digits;
}

// Reads the values back from the text, line by line, insisting on the one
// spelling of each: lowercase digits, no leading zero.
QByteArray parseValues(const QByteArray &text, const QByteArray &prefix)
{
    QByteArray values;
    for (QByteArray line : text.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        line = line.mid(prefix.size());
        if (line.endsWith(','))
            line.chop(1);
        bool ok = false;
        const int value = line.toInt(&ok, 16);
        // Parsing accepts "0A", but number(10, 16) gives "a", so the comparison rejects leading
        // zeros and uppercase.
        EXPECT_TRUE(ok && value >= 0 && value < 256 && QByteArray::number(value, 16) == line)
            << line.toStdString();
        values.append(char(value));
    }
    return values;
}

TEST(Writers, LargeOutputsRoundTrip)
{
    const QByteArray tiles = allValues(300000);
    const int n = tiles.size(), d = hexDigits(tiles);
    const Encoded cSource = encode(writeCSource, tiles);
    const Encoded asmSource = encode(writeAsmSource, tiles);
    ASSERT_TRUE(cSource.ok && asmSource.ok);
    // The 28-character header line, then 5 characters plus the digits per value, minus the last
    // value's comma, plus the 3-character "};\n" gives 28 + 5n + d - 1 + 3.
    EXPECT_EQ(cSource.text.size(), 30 + 5 * n + d);
    // The 9-character label line, then 8 characters of prefix plus 1 newline plus the digits per
    // value, then 1 for the final blank line.
    EXPECT_EQ(asmSource.text.size(), 10 + 9 * n + d);
    EXPECT_EQ(parseValues(cSource.text, "\t0x"), tiles);
    EXPECT_EQ(parseValues(asmSource.text, "\t.byte $"), tiles);
    // The last value must carry no comma before the closing brace.
    EXPECT_TRUE(cSource.text.endsWith("\t0x" + QByteArray::number(uchar(tiles.back()), 16) + "\n};\n"));
    EXPECT_TRUE(asmSource.text.endsWith("\n\n"));
    EXPECT_FALSE(cSource.text.contains('\r') || asmSource.text.contains('\r'));
}

struct WriterCase {
    const char *name;
    Writer writer;
};
void PrintTo(const WriterCase &c, std::ostream *os) { *os << c.name; }

class DeviceFaults : public testing::TestWithParam<WriterCase>
{
};

TEST_P(DeviceFaults, ShortWritesAreCompletedAndFailuresReported)
{
    const QByteArray tiles = allValues(20000);
    const Encoded expected = encode(GetParam().writer, tiles);

    // The writer must keep writing through partial writes and produce the same bytes as the
    // in-memory run.
    ShortDevice trickle(1000, 1 << 30);
    EXPECT_TRUE(GetParam().writer(tiles, trickle, QByteArray()));
    EXPECT_EQ(trickle.data, expected.text);

    // When the device cannot take all the text, the writer must return false, and the device's
    // error string is checked after the failure.
    ShortDevice full(1000, 4000);
    EXPECT_FALSE(GetParam().writer(tiles, full, QByteArray()));
    EXPECT_EQ(full.errorString(), "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Writers, DeviceFaults,
                         testing::Values(WriterCase{"Raw", writeRaw},
                                         WriterCase{"CSource", writeCSource},
                                         WriterCase{"AsmSource", writeAsmSource}),
                         [](const auto &info) { return info.param.name; });

} // namespace
