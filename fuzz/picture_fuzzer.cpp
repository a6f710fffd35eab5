// libFuzzer target: arbitrary bytes as a picture file, through the tool's own
// path: loading, the picture check, the tile encoding, all three encodings
// and the background steps (distinct tiles, nametable, attributes, 8x16
// order), into memory; and the same bytes as CHR drawn back into a picture.
#include "chrpicture.h"
#include "colors.h"
#include "encodings.h"
#include "lumarc.h"
#include "picture.h"
#include "rle.h"
#include "tileset.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtGlobal>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {
QString picturePath;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt's warnings would drown the fuzzer's own lines; the tool's own
    // messages are silenced by running with -close_fd_mask=3.
    qInstallMessageHandler(quiet);
    picturePath = QDir::temp().filePath(QStringLiteral("lumarc-fuzz-%1.pic").arg(getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(picturePath);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const QImage image = loadPicture(QFile::encodeName(picturePath));
    QByteArray tiles;
    if (convertPicture(image, tiles)) {
        if (tiles.isEmpty() || tiles.size() % 16 != 0)
            std::abort();
        // A short header can claim millions of tiles; their text (about 7 and
        // 11 bytes a tile byte) would cost seconds per input under the
        // sanitizers, so big pictures are encoded as raw bytes only.
        const bool small = tiles.size() <= 256 * 1024;
        for (auto writer : {writeRaw, writeCSource, writeAsmSource}) {
            if (!small && writer != writeRaw)
                continue;
            QByteArray text;
            QBuffer out(&text);
            out.open(QIODevice::WriteOnly);
            if (!writer(tiles, out, QByteArray()))
                std::abort();
        }

        // The background steps: every tile position numbered, each number a
        // kept tile, and an attribute byte for every 32x32 block.
        const TileSet set = uniqueTiles(tiles, 1);
        if (set.map.size() != size_t(tiles.size() / 16) || set.tiles.size() % 16 != 0)
            std::abort();
        for (int number : set.map)
            if (number < 0 || number >= set.tiles.size() / 16)
                std::abort();
        if (set.tiles.size() / 16 <= 256 && nametable(set.map, 0).size() != qsizetype(set.map.size()))
            std::abort();
        QByteArray attributes;
        AreaConflict conflict;
        if (attributeTable(image, &attributes, &conflict)
            && attributes.size()
                != qsizetype((image.width() / 8 + 3) / 4) * ((image.height() / 8 + 3) / 4))
            std::abort();
        const int across = image.width() / 8, down = image.height() / 8;
        if (spriteOrder(tiles, across, down).size() != qsizetype(across) * (down / 2 * 2) * 16)
            std::abort();
    }

    // The same bytes as CHR, the way back: the picture drawn from them must
    // convert into them again, followed by the blank tiles of its last row.
    const QByteArray chr(reinterpret_cast<const char *>(data), qsizetype(size));
    const int columns = size > 0 ? data[0] % 32 + 1 : 16;
    const bool sprites = size > 0 && (data[0] & 0x80);
    if (size > 0 && size % 16 == 0 && fitsPicture(qint64(size / 16), columns, sprites)) {
        const QImage drawn = tilesToPicture(chr, columns, sprites, greyPalette());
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
        if (!again.startsWith(chr) || again.mid(chr.size()) != QByteArray(again.size() - chr.size(), 0))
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
