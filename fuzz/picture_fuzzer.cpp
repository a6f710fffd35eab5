// libFuzzer target: arbitrary bytes as a picture file, through the tool's own
// path from memory: decoding, the picture check, the tile encoding, all three
// encodings and the background steps (distinct tiles and 8x16 pairs,
// nametable, attributes, 8x16 order); and the same bytes as CHR drawn back
// into a picture.
#include "chrpicture.h"
#include "colors.h"
#include "encodings.h"
#include "lumarc.h"
#include "picture.h"
#include "rle.h"
#include "tileset.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {
// The tool decodes pictures of up to 512 MiB, which a header of a few bytes
// can claim; under the sanitizers such an input takes seconds. 256 KiB
// (4096 tiles) keeps the refusal paths, every decoder and every step.
const qint64 fuzzLimit = 256 * 1024; // bytes

// Takes every byte written and keeps only their number.
class Counter : public QIODevice
{
public:
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        written += size;
        return size;
    }
};

// The distinct units of `unitTiles` tiles: each unit of `tiles` is the kept
// unit its number points to, none is kept twice, and the nametable holds
// the numbers moved by the largest first tile they allow.
void checkDistinct(const QByteArray &tiles, int unitTiles)
{
    const TileSet set = uniqueTiles(tiles, unitTiles);
    const qsizetype unit = qsizetype(unitTiles) * bytesPerTile;
    if (set.map.size() != size_t(tiles.size() / unit) || set.tiles.size() % unit != 0)
        std::abort();
    for (size_t u = 0; u < set.map.size(); ++u) {
        const qsizetype at = qsizetype(set.map[u]) * bytesPerTile;
        if (set.map[u] < 0 || set.map[u] % unitTiles != 0 || at + unit > set.tiles.size()
            || std::memcmp(set.tiles.constData() + at, tiles.constData() + qsizetype(u) * unit,
                           size_t(unit))
                != 0)
            std::abort();
    }
    std::unordered_set<std::string_view> kept;
    for (qsizetype at = 0; at < set.tiles.size(); at += unit)
        if (!kept.insert(std::string_view(set.tiles.constData() + at, size_t(unit))).second)
            std::abort();
    const qsizetype count = set.tiles.size() / bytesPerTile;
    if (count <= 256) {
        const int first = int(256 - count);
        const QByteArray table = nametable(set.map, first);
        if (table.size() != qsizetype(set.map.size()))
            std::abort();
        for (size_t i = 0; i < set.map.size(); ++i)
            if (uchar(table[qsizetype(i)]) != set.map[i] + first)
                std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt's warnings would drown the fuzzer's own lines; the tool's own
    // messages are silenced by running with -close_fd_mask=3.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage image = decodePicture(bytes, fuzzLimit);
    QByteArray tiles;
    const bool accepted = convertPicture(image, tiles);
    // With --attributes the check only adds a warning for indices past 15.
    QByteArray unused;
    QDataStream unusedStream(&unused, QIODevice::WriteOnly);
    if (Lumarc(&image, &unusedStream, Lumarc::Palette::SubPalettes).readImage() != accepted)
        std::abort();
    if (accepted) {
        if (tiles.isEmpty() || tiles.size() % 16 != 0)
            std::abort();
        QByteArray raw;
        QBuffer rawOut(&raw);
        rawOut.open(QIODevice::WriteOnly);
        if (!writeRaw(tiles, rawOut, QByteArray()) || raw != tiles)
            std::abort();
        // The text (7 to 11 bytes a tile byte) is counted, not kept: growing
        // a buffer of megabytes costs more than making it.
        for (auto writer : {writeCSource, writeAsmSource}) {
            Counter out;
            out.open(QIODevice::WriteOnly);
            if (!writer(tiles, out, QByteArray()) || out.written <= tiles.size())
                std::abort();
        }

        // The background steps: the distinct tiles and the nametable, and an
        // attribute byte for every 32x32 block.
        checkDistinct(tiles, 1);
        QByteArray attributes;
        AreaConflict conflict;
        if (attributeTable(image, &attributes, &conflict)
            && attributes.size()
                != qsizetype((image.width() / 8 + 3) / 4) * ((image.height() / 8 + 3) / 4))
            std::abort();
        // 8x16 sprites, also as distinct pairs.
        const int across = image.width() / 8, down = image.height() / 8;
        const QByteArray sprites = spriteOrder(tiles, across, down);
        if (sprites.size() != qsizetype(across) * (down / 2 * 2) * 16)
            std::abort();
        checkDistinct(sprites, 2);
    }

    // The same bytes as CHR, the way back: the picture drawn from them must
    // convert into them again, followed by the blank tiles of its last row.
    const int columns = size > 0 ? data[0] % 32 + 1 : 16;
    const bool sprites = size > 0 && (data[0] & 0x80);
    if (size > 0 && size % 16 == 0 && fitsPicture(qint64(size / 16), columns, sprites)) {
        const QImage drawn = tilesToPicture(bytes, columns, sprites, greyPalette());
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (drawn.isNull() || !writePng(drawn, out))
            std::abort();
        QImage back;
        QByteArray again;
        if (!back.loadFromData(png, "PNG") || !convertPicture(back, again))
            std::abort();
        if (sprites)
            again = spriteOrder(again, back.width() / 8, back.height() / 8);
        if (!again.startsWith(bytes)
            || again.mid(bytes.size()) != QByteArray(again.size() - bytes.size(), 0))
            std::abort();
    }

    // --rle: the same bytes packed, then unpacked by a decoder written here
    // from the format (tag first; the tag and N repeat the last byte N
    // times, the tag and 0 end), give the bytes back; packing is refused
    // only when all 256 values occur.
    {
        const QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
        QByteArray packed;
        if (!rlePack(plain, &packed)) {
            bool seen[256] = {};
            for (size_t i = 0; i < size; ++i)
                seen[data[i]] = true;
            for (bool value : seen)
                if (!value)
                    std::abort();
        } else {
            if (packed.size() < 3 || packed.size() > plain.size() + 3)
                std::abort();
            const char tag = packed[0];
            QByteArray back;
            qsizetype i = 1;
            for (; i + 1 < packed.size() && !(packed[i] == tag && packed[i + 1] == 0); ++i) {
                if (packed[i] != tag) {
                    back += packed[i];
                } else if (back.isEmpty()) {
                    std::abort(); // a run before any byte
                } else {
                    back += QByteArray(uchar(packed[++i]), back.back());
                }
            }
            if (i + 2 != packed.size() || back != plain)
                std::abort();
        }
    }

    // The true-colour path with fixed sub-palettes (--colors): every pixel of
    // the whole tiles becomes 4 x sub-palette + a listed colour's place, one
    // sub-palette per unit. Small pictures only: each distinct colour is
    // matched against all 64 NES colours.
    if (!image.isNull() && qint64(image.width()) * image.height() <= 256 * 256) {
        const SubPalettes listed = {{0x0F, 0x16, 0x27, 0x30}, {0x0F, 0x1A, 0x2A}, {0x0F, 0x10}};
        ColorMatcher matcher(defaultNesTable());
        const int unit = size % 2 ? 16 : 8; // 16x16 areas, or tiles
        const QImage indexed = indexByColors(image, listed, matcher, unit == 16, false);
        if (!indexed.isNull()) {
            if (indexed.format() != QImage::Format_Indexed8 || indexed.size() != image.size()
                || indexed.colorCount() != 12)
                std::abort();
            for (int y = 0; y < indexed.height() / 8 * 8; ++y) {
                for (int x = 0; x < indexed.width() / 8 * 8; ++x) {
                    const int index = indexed.pixelIndex(x, y);
                    const int top = indexed.pixelIndex(x / unit * unit, y / unit * unit);
                    if (index / 4 >= 3 || index % 4 >= int(listed[size_t(index / 4)].size())
                        || index / 4 != top / 4)
                        std::abort();
                }
            }
            QByteArray again;
            if (indexed.width() >= 8 && indexed.height() >= 8 && !convertPicture(indexed, again))
                std::abort();
        }
    }
    return 0;
}
