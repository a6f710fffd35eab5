#ifndef LUMARC_ENCODINGS_H
#define LUMARC_ENCODINGS_H

class QByteArray;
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
bool isSymbol(const QByteArray &symbol, int suffix);

// The symbol a writer defines when it is given none; "" for raw bytes.
const char *defaultSymbol(Writer writer);

#endif
