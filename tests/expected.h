#ifndef LUMARC_TEST_EXPECTED_H
#define LUMARC_TEST_EXPECTED_H

#include <QByteArray>

// What the program must make of the two test tiles, spelled out: their
// plane bytes hold 0x00, 0x0a, 0x0d, 0x80 and 0xff, and the second tile has
// the planes of the first swapped. Written by hand, never by the program's
// own writers, so that a fault in one shows up.
namespace twoTiles {
const QByteArray raw = QByteArray::fromHex("0a80ff000d5501fe"
                                             "ff000a80330d7f10"
                                             "ff000a80330d7f10"
                                             "0a80ff000d5501fe");

const QByteArray cSource = "unsigned char picData[] = {\n"
                         "\t0xa,\n\t0x80,\n\t0xff,\n\t0x0,\n\t0xd,\n\t0x55,\n\t0x1,\n\t0xfe,\n"
                         "\t0xff,\n\t0x0,\n\t0xa,\n\t0x80,\n\t0x33,\n\t0xd,\n\t0x7f,\n\t0x10,\n"
                         "\t0xff,\n\t0x0,\n\t0xa,\n\t0x80,\n\t0x33,\n\t0xd,\n\t0x7f,\n\t0x10,\n"
                         "\t0xa,\n\t0x80,\n\t0xff,\n\t0x0,\n\t0xd,\n\t0x55,\n\t0x1,\n\t0xfe\n"
                         "};\n";

const QByteArray asmSource = "picdata:\n"
                           "\t.byte $a\n\t.byte $80\n\t.byte $ff\n\t.byte $0\n"
                           "\t.byte $d\n\t.byte $55\n\t.byte $1\n\t.byte $fe\n"
                           "\t.byte $ff\n\t.byte $0\n\t.byte $a\n\t.byte $80\n"
                           "\t.byte $33\n\t.byte $d\n\t.byte $7f\n\t.byte $10\n"
                           "\t.byte $ff\n\t.byte $0\n\t.byte $a\n\t.byte $80\n"
                           "\t.byte $33\n\t.byte $d\n\t.byte $7f\n\t.byte $10\n"
                           "\t.byte $a\n\t.byte $80\n\t.byte $ff\n\t.byte $0\n"
                           "\t.byte $d\n\t.byte $55\n\t.byte $1\n\t.byte $fe\n"
                           "\n";
} // namespace twoTiles

// The text encodings of any bytes, made here independently of the program:
// one value per line, lowercase hexadecimal without leading zeros.
inline QByteArray cSourceOf(const QByteArray &bytes)
{
    QByteArray text = "unsigned char picData[] = {\n";
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text += "\t0x" + QByteArray::number(uchar(bytes[i]), 16) + (i + 1 < bytes.size() ? ",\n" : "");
    return text + "\n};\n";
}

inline QByteArray asmSourceOf(const QByteArray &bytes)
{
    QByteArray text = "picdata:\n";
    for (char byte : bytes)
        text += "\t.byte $" + QByteArray::number(uchar(byte), 16) + "\n";
    return text + "\n";
}

#endif
