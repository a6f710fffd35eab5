// libFuzzer target: arbitrary bytes as a picture file, through the tool's own
// path: loading, the picture check, the tile encoding, all three encodings
// and the background steps (distinct tiles, nametable, attributes), into
// memory.
#include "encodings.h"
#include "lumarc.h"
#include "picture.h"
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
    const QImage image = loadPicture(picturePath);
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
    }
    return 0;
}
