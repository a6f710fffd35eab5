#ifndef LUMARC_ENCODINGS_H
#define LUMARC_ENCODINGS_H

#include <QByteArray>
#include <QtGlobal>

#include <vector>

class QIODevice;

// The output encodings, all of one shape. Each writes `bytes` to `out` and
// returns false as soon as the device takes less than it was given;
// `out.errorString()` then tells why. The text encodings define `symbol`
// (picData and picdata when it is empty), one value per line, lowercase
// hexadecimal without leading zeros; raw bytes have no symbol.
using Writer = bool (*)(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol);
bool writeRaw(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol);
bool writeCSource(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol);
bool writeAsmSource(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol);

// Whether gcc, cc65 and ca65 all take `symbol` as a name, also with a
// suffix of `suffix` characters: letters, digits and _, no digit first, at
// most 64 characters in all (cc65 tells no longer names apart), no C or cc65
// keyword, no name reserved to the compiler (__x, _X), no register,
// address-size prefix or instruction of the 6502.
const int symbolLimit = 64; // characters
bool isSymbol(const QByteArray &symbol, int suffix);
// Whether `symbol` is such a name but for its length.
bool hasSymbolForm(const QByteArray &symbol);

// Lists of bytes (metasprites), in the encoding of the writer given: raw,
// back to back; as text, each list under SYMBOL_metasprite_N (N from 0), then
// a table of them, SYMBOL_metasprites (an array of pointers in C, .word
// lines in assembler).
using ListWriter = bool (*)(const std::vector<QByteArray> &lists, QIODevice &out,
                            const QByteArray &symbol);
bool writeRawLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &symbol);
bool writeCLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &symbol);
bool writeAsmLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &symbol);
ListWriter listWriter(Writer writer);
// The longest suffix those symbols get for `lists` lists, in characters.
int listSuffixLength(qint64 lists);

// Arrays of one output, each under its own symbol, in the encoding of the
// writer given: raw, back to back; as text, one after another.
struct NamedBytes {
    QByteArray symbol;
    QByteArray bytes;
};
bool writeArrays(Writer writer, const std::vector<NamedBytes> &arrays, QIODevice &out);

// The symbol a writer defines when it is given none; "" for raw bytes.
const char *defaultSymbol(Writer writer);

#endif
