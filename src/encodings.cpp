// The output encodings: raw bytes, C source and assembler source, for one
// array and for lists (metasprites), and the checks of a symbol.
#include "encodings.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <memory>
#include <string>

#include <cstring>

namespace {

// A text encoding: one line per tile byte, lowercase hexadecimal without
// leading zeros ("0", "a", "ff").
struct TextEncoding {
    const char *symbol; // when none is given
    const char *head;   // %s: the symbol
    const char *prefix;  // before each value
    const char *itemEnd; // after each value but the last
    const char *lastEnd; // after the last value
    const char *tail;
};
const TextEncoding cText = {"picData", "unsigned char %s[] = {\n", "\t0x", ",\n", "", "\n};\n"};
const TextEncoding asmText = {"picdata", "%s:\n", "\t.byte $", "\n", "\n", "\n"};

// Lists (metasprites): each list as above, under the symbol and a suffix
// with its number, then a table of them under the symbol and another suffix.
struct ListEncoding {
    TextEncoding list;
    const char *tableHead; // %s: the table's symbol
    const char *entry;     // %s: a list's symbol; all but the last
    const char *lastEntry;
    const char *tableTail;
};
const ListEncoding cLists = {
    {"picData", "const unsigned char %s[] = {\n", "\t0x", ",\n", "", "\n};\n"},
    "const unsigned char *const %s[] = {\n", "\t%s,\n", "\t%s\n", "};\n"};
const ListEncoding asmLists = {asmText, "%s:\n", "\t.word %s\n", "\t.word %s\n", "\n"};
const char listSuffix[] = "_metasprite_";  // and the list's number
const char tableSuffix[] = "_metasprites";
const qint64 listChunk = 64 * 1024; // bytes of text per write

// Bytes of text per device write: one small chunk, used over and over until
// the text passes `growAfter`, then each chunk twice as big as the one
// before, up to the largest. A small output then touches few new pages of
// memory (each costs time; a 256x240 picture's assembler source in growing
// chunks touched about 15 more and paid for mapping and unmapping them), and a
// large one goes out in big writes, which the page cache takes faster
// (44 MB: 25 ms in 64 KiB writes, 8 ms in 1 MiB writes).
const qint64 firstChunk = 16 * 1024;
const qint64 growAfter = 256 * 1024;
const qint64 largestChunk = 256 * 1024;

// QIODevice::write may take only part of a block; a second call on the rest
// then fails and leaves the reason in errorString().
bool writeAll(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

std::string valueText(const TextEncoding &encoding, unsigned value, const char *end)
{
    const char digits[] = "0123456789abcdef";
    std::string text = encoding.prefix;
    if (value >= 16)
        text += digits[value >> 4];
    text += digits[value & 15];
    return text + end;
}

bool writeText(const QByteArray &tiles, QIODevice &out, const TextEncoding &encoding,
               const QByteArray &symbol)
{
    // Every byte's whole line, made once and then copied 16 bytes at a time.
    struct Line {
        char text[16];
        std::size_t size;
    } lines[256];
    for (unsigned v = 0; v < 256; ++v) {
        const std::string text = valueText(encoding, v, encoding.itemEnd);
        std::memset(lines[v].text, 0, sizeof lines[v].text);
        std::memcpy(lines[v].text, text.data(), text.size());
        lines[v].size = text.size();
    }

    // No bigger than the text can get, and left uninitialised, so that only
    // the pages the chunks reach are ever touched. The big buffer is made
    // only once the text has grown past the small one's share.
    const qint64 size =
        std::min(largestChunk, qint64(tiles.size()) * qint64(sizeof(Line::text)));
    qint64 limit = std::min(firstChunk, size);
    std::unique_ptr<char[]> chunk(new char[std::size_t(limit) + sizeof(Line::text)]);
    char *begin = chunk.get();
    char *cursor = begin;
    qint64 written = 0;
    const QByteArray head = QByteArray(encoding.head).replace("%s", symbol);
    if (!writeAll(out, head.constData(), head.size()))
        return false;
    for (qsizetype i = 0; i + 1 < tiles.size(); ++i) {
        const Line &line = lines[uchar(tiles[i])];
        std::memcpy(cursor, line.text, sizeof line.text);
        cursor += line.size;
        if (cursor - begin >= limit) {
            if (!writeAll(out, begin, cursor - begin))
                return false;
            written += cursor - begin;
            if (written >= growAfter && limit < size) {
                if (limit == firstChunk) { // the first time
                    chunk.reset(new char[std::size_t(size) + sizeof(Line::text)]);
                    begin = chunk.get();
                }
                limit = std::min(2 * limit, size);
            }
            cursor = begin;
        }
    }
    std::string end = encoding.tail;
    if (!tiles.isEmpty())
        end = valueText(encoding, uchar(tiles.back()), encoding.lastEnd) + end;
    return writeAll(out, begin, cursor - begin) && writeAll(out, end.data(), qint64(end.size()));
}

// Words a symbol must not be: C's keywords (gcc, cc65), and in any case
// what ca65 reads as a register, an address-size prefix ("z:", "a:", "f:"
// before an operand) or an instruction of the 6502, its undocumented opcodes
// or the 65C02.
const char *const cKeywords[] = {
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
    "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
    "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef",
    "union", "unsigned", "void", "volatile", "while", "asm", "bool", "true", "false", "nullptr",
    "alignas", "alignof", "constexpr", "static_assert", "thread_local", "typeof",
    "typeof_unqual", "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex",
    "_Decimal128", "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn",
    "_Static_assert", "_Thread_local",
};
// gcc in its default GNU mode defines these as macros.
const char *const cMacros[] = {"unix", "linux", "i386"};
// cc65's own keywords.
const char *const cc65Keywords[] = {"far", "near", "fastcall", "cdecl"};
const char *const ca65Words[] = {
    "a", "f", "x", "y", "z", "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl",
    "brk", "bvc", "bvs", "clc", "cld", "cli", "clv", "cmp", "cpx", "cpy", "dec", "dex", "dey",
    "eor", "inc", "inx", "iny", "jmp", "jsr", "lda", "ldx", "ldy", "lsr", "nop", "ora", "pha",
    "php", "pla", "plp", "rol", "ror", "rti", "rts", "sbc", "sec", "sed", "sei", "sta", "stx",
    "sty", "tax", "tay", "tsx", "txa", "txs", "tya", "alr", "anc", "ane", "arr", "axs", "dcp",
    "isc", "jam", "las", "lax", "rla", "rra", "sax", "sha", "shx", "shy", "slo", "sre", "tas",
    "bra", "phx", "phy", "plx", "ply", "stp", "stz", "trb", "tsb", "wai", "bbr0", "bbr1",
    "bbr2", "bbr3", "bbr4", "bbr5", "bbr6", "bbr7", "bbs0", "bbs1", "bbs2", "bbs3", "bbs4",
    "bbs5", "bbs6", "bbs7", "rmb0", "rmb1", "rmb2", "rmb3", "rmb4", "rmb5", "rmb6", "rmb7",
    "smb0", "smb1", "smb2", "smb3", "smb4", "smb5", "smb6", "smb7",
};

} // namespace

template <size_t n>
bool isOneOf(const QByteArray &word, const char *const (&words)[n])
{
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool isSymbol(const QByteArray &symbol, int suffix)
{
    return symbol.size() + suffix <= symbolLimit && hasSymbolForm(symbol);
}

bool hasSymbolForm(const QByteArray &symbol)
{
    if (symbol.isEmpty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        return false;
    for (char c : symbol)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    // Names that begin with __, or with _ and a capital, belong to the
    // compiler: gcc's __attribute__, cc65's __fastcall__, __FILE__ ...
    if (symbol.startsWith("__") || (symbol[0] == '_' && symbol.size() > 1 && symbol[1] >= 'A' && symbol[1] <= 'Z'))
        return false;
    return !isOneOf(symbol, cKeywords) && !isOneOf(symbol, cMacros) && !isOneOf(symbol, cc65Keywords)
        && !isOneOf(symbol.toLower(), ca65Words);
}

bool writeRaw(const QByteArray &bytes, QIODevice &out, const QByteArray &)
{
    return writeAll(out, bytes.constData(), bytes.size());
}

bool writeCSource(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol)
{
    return writeText(bytes, out, cText, symbol.isEmpty() ? QByteArray(cText.symbol) : symbol);
}

bool writeAsmSource(const QByteArray &bytes, QIODevice &out, const QByteArray &symbol)
{
    return writeText(bytes, out, asmText, symbol.isEmpty() ? QByteArray(asmText.symbol) : symbol);
}

namespace {

// Text gathered and written in chunks.
class TextOut
{
public:
    explicit TextOut(QIODevice &out) : out(out) { text.reserve(size_t(listChunk) + 256); }
    bool add(const char *data, size_t size)
    {
        text.append(data, size);
        return qint64(text.size()) < listChunk || flush();
    }
    bool add(const QByteArray &data) { return add(data.constData(), size_t(data.size())); }
    bool flush()
    {
        const bool written = writeAll(out, text.data(), qint64(text.size()));
        text.clear();
        return written;
    }

private:
    QIODevice &out;
    std::string text;
};

bool writeTextLists(const std::vector<QByteArray> &lists, QIODevice &out,
                    const ListEncoding &encoding, const QByteArray &symbol)
{
    const QByteArray name = symbol.isEmpty() ? QByteArray(encoding.list.symbol) : symbol;
    std::string items[256], lasts[256]; // every byte's line, made once
    for (unsigned v = 0; v < 256; ++v) {
        items[v] = valueText(encoding.list, v, encoding.list.itemEnd);
        lasts[v] = valueText(encoding.list, v, encoding.list.lastEnd);
    }
    TextOut text(out);
    const auto listName = [&name](size_t n) { return name + listSuffix + QByteArray::number(qulonglong(n)); };
    for (size_t n = 0; n < lists.size(); ++n) {
        const QByteArray &list = lists[n];
        if (!text.add(QByteArray(encoding.list.head).replace("%s", listName(n))))
            return false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string &line = (i + 1 < list.size() ? items : lasts)[uchar(list[i])];
            if (!text.add(line.data(), line.size()))
                return false;
        }
        if (!text.add(encoding.list.tail, std::strlen(encoding.list.tail)))
            return false;
    }
    if (!text.add(QByteArray(encoding.tableHead).replace("%s", name + tableSuffix)))
        return false;
    for (size_t n = 0; n < lists.size(); ++n)
        if (!text.add(QByteArray(n + 1 < lists.size() ? encoding.entry : encoding.lastEntry)
                          .replace("%s", listName(n))))
            return false;
    return text.add(encoding.tableTail, std::strlen(encoding.tableTail)) && text.flush();
}

} // namespace

bool writeRawLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &)
{
    TextOut bytes(out);
    for (const QByteArray &list : lists)
        if (!bytes.add(list))
            return false;
    return bytes.flush();
}

bool writeCLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &symbol)
{
    return writeTextLists(lists, out, cLists, symbol);
}

bool writeAsmLists(const std::vector<QByteArray> &lists, QIODevice &out, const QByteArray &symbol)
{
    return writeTextLists(lists, out, asmLists, symbol);
}

ListWriter listWriter(Writer writer)
{
    return writer == writeCSource ? writeCLists : writer == writeAsmSource ? writeAsmLists : writeRawLists;
}

int listSuffixLength(qint64 lists)
{
    const int digits = int(QByteArray::number(qMax<qint64>(lists - 1, 0)).size());
    return qMax(int(std::strlen(listSuffix)) + digits, int(std::strlen(tableSuffix)));
}

bool writeArrays(Writer writer, const std::vector<NamedBytes> &arrays, QIODevice &out)
{
    for (const NamedBytes &array : arrays)
        if (!writer(array.bytes, out, array.symbol))
            return false;
    return true;
}

const char *defaultSymbol(Writer writer)
{
    return writer == writeCSource ? cText.symbol : writer == writeAsmSource ? asmText.symbol : "";
}
