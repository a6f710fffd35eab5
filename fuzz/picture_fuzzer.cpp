// libFuzzer target: arbitrary bytes as a picture file, through the tool's own
// path from memory: decoding, the picture check, the tile encoding, all three
// encodings and the background steps (distinct tiles, nametable, attributes,
// 8x16 order); and the same bytes as CHR drawn back into a picture.
#include "chrpicture.h"
#include "encodings.h"
#include "lumarc.h"
#include "picture.h"
#include "tileset.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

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
    if (convertPicture(image, tiles)) {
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
    return 0;
}
