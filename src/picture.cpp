#include "picture.h"

#include "console.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QtEndian>

#include <array>
#include <optional>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A picture read from a pipe is held in memory whole; one larger than the
// largest picture decoded, plus room for its headers, is refused.
const qint64 streamLimit = pictureLimit + (1 << 20); // bytes

const std::size_t hugePage = 2 << 20; // bytes

// Memory for a big picture, in 2 MiB pages where the kernel grants them:
// touching 16 MiB in 4 KiB pages takes longer than decoding a PNG into it
// on some virtual machines. Freed by std::free.
void *allocatePixels(std::size_t bytes)
{
    if (bytes < hugePage)
        return std::malloc(bytes);
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void *pixels = std::aligned_alloc(hugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (pixels)
        madvise(pixels, rounded, MADV_HUGEPAGE); // only a hint: failure is harmless
#endif
    return pixels;
}

// Whether an 8-bit picture of that size stays within the limit.
bool fitsIndexed(QSize size, qint64 limit)
{
    return size.isValid() && qint64(size.width()) * size.height() <= limit;
}

} // namespace

QImage blankIndexed(QSize size, qint64 limit)
{
    if (!fitsIndexed(size, limit))
        return QImage();
    const qsizetype bytesPerLine = (qsizetype(size.width()) + 3) & ~qsizetype(3);
    uchar *pixels = static_cast<uchar *>(allocatePixels(std::size_t(bytesPerLine) * size.height()));
    if (!pixels)
        return QImage();
    QImage image(pixels, size.width(), size.height(), bytesPerLine, QImage::Format_Indexed8,
                 std::free, pixels);
    image.fill(0);
    return image;
}

namespace {

// The colour a 1-bit file gives index 0, as far as it says: a BMP's first
// palette entry (blue, green, red after its headers), black in a greyscale
// PNG. Null when the file's header says nothing of it.
std::optional<QRgb> firstColor(QIODevice &device, const QByteArray &format)
{
    if (format == "bmp") {
        QByteArray size, first;
        if (!device.seek(14) || (size = device.read(4)).size() != 4)
            return std::nullopt;
        const quint32 headerSize = qFromLittleEndian<quint32>(size.constData());
        if (headerSize > 1024 || !device.seek(14 + qint64(headerSize))
            || (first = device.read(3)).size() != 3)
            return std::nullopt;
        return qRgb(uchar(first[2]), uchar(first[1]), uchar(first[0]));
    }
    // After the signature and IHDR's length and type: width, height, bit
    // depth, then the colour type; 0 is greyscale, its sample 0 black.
    QByteArray header;
    if (format == "png" && device.seek(8 + 8 + 9) && (header = device.read(1)).size() == 1
        && header[0] == 0)
        return qRgb(0, 0, 0);
    return std::nullopt;
}

// Qt's BMP and PNG readers give the lighter colour of a 1-bit picture index
// 0, swapping the file's indices and colours where they were the other way
// round. The indices are what the tiles are made of, so the file's own are
// put back.
void keepFileIndices(QIODevice &device, const QByteArray &format, QImage *image)
{
    if (image->depth() != 1 || image->colorCount() != 2)
        return;
    const std::optional<QRgb> first = firstColor(device, format);
    const auto rgb = [image](int i) { return image->color(i) | 0xff000000u; };
    if (!first || rgb(0) == (*first | 0xff000000u) || rgb(1) != (*first | 0xff000000u))
        return;
    for (int y = 0; y < image->height(); ++y) {
        uchar *line = image->scanLine(y);
        for (qsizetype i = 0; i < image->bytesPerLine(); ++i)
            line[i] = uchar(~line[i]);
    }
    image->setColorTable({image->color(1), image->color(0)});
}

// Whether the file is a PNG of 8-bit grey samples: after the signature and
// IHDR's length and type come width, height, bit depth and colour type (0).
bool isEightBitGreyPng(QIODevice &device)
{
    if (!device.seek(0))
        return false;
    const QByteArray head = device.read(26);
    return head.size() == 26 && head.startsWith("\x89PNG\r\n\x1a\n")
        && head.mid(12, 4) == "IHDR" && head[24] == 8 && head[25] == 0;
}

// The CRC-32 of each byte value, as PNG chunks are summed.
constexpr std::array<quint32, 256> crcTable = [] {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
        table[n] = crc;
    }
    return table;
}();

// The CRC-32 of a PNG chunk's type and data.
quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char byte : bytes)
        crc = crcTable[(crc ^ uchar(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG of palette indices as its decoder sees it with a palette (PLTE) of
// every entry its bit depth can index, the added ones black. Qt's PNG reader
// turns an index past the palette into 0 where the BMP reader keeps it; with
// the longer palette no index is past it, and decodePicture cuts the colour
// table back to the file's. The file up to its palette and the longer
// palette are held here; the rest is read from the file as it is asked for.
class WholePalette : public QIODevice
{
public:
    // Open only for a PNG of 2, 4 or 8 bits an index whose palette, intact,
    // is shorter than that: Qt keeps both indices of a 1-bit picture, and a
    // damaged palette is the decoder's to name.
    explicit WholePalette(QIODevice &file);
    qint64 size() const override { return head.size() + file.size() - rest; }
    int entries = 0; // in the file's palette

protected:
    qint64 readData(char *data, qint64 most) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &file;
    QByteArray head; // the file's chunks before its palette, then the longer palette
    qint64 rest = 0; // where the file goes on after its palette
};

WholePalette::WholePalette(QIODevice &file) : file(file)
{
    // The signature, then IHDR: its length (13) and type, width, height,
    // bit depth and colour type (3, palette indices).
    QByteArray bytes;
    if (!file.seek(0) || (bytes = file.read(33)).size() != 33
        || !bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0d" "IHDR", 16)) || bytes[25] != 3)
        return;
    const int depth = bytes[24];
    if (depth != 2 && depth != 4 && depth != 8)
        return;
    // Chunks before the palette (gAMA, sRGB, ...) stay as they are.
    qint64 at = 33;
    QByteArray header;
    while (file.seek(at) && (header = file.read(8)).size() == 8 && header.mid(4) != "PLTE") {
        if (header.mid(4) == "IDAT")
            return;
        at += 12 + qint64(qFromBigEndian<quint32>(header.constData()));
    }
    const quint32 length = header.size() == 8 ? qFromBigEndian<quint32>(header.constData()) : 0;
    if (length == 0 || length % 3 != 0 || length >= 3u << depth)
        return;
    const QByteArray palette = file.read(length + 4); // its colours, then its CRC
    if (palette.size() != qsizetype(length) + 4
        || pngCrc("PLTE" + palette.left(length))
            != qFromBigEndian<quint32>(palette.constData() + length))
        return;
    const QByteArray whole =
        "PLTE" + palette.left(length) + QByteArray(qsizetype(3 << depth) - qsizetype(length), 0);
    if (!file.seek(0) || (head = file.read(at)).size() != at)
        return;
    head += bigEndian(quint32(whole.size() - 4)) + whole + bigEndian(pngCrc(whole));
    rest = at + 12 + length;
    entries = int(length / 3);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 WholePalette::readData(char *data, qint64 most)
{
    const qint64 at = pos();
    qint64 done = 0;
    if (at < head.size()) {
        done = qMin(most, head.size() - at);
        std::memcpy(data, head.constData() + at, std::size_t(done));
    }
    if (done < most) {
        const qint64 from = rest + at + done - head.size();
        if (file.pos() != from && !file.seek(from))
            return done > 0 ? done : -1;
        const qint64 got = file.read(data + done, most - done);
        if (got < 0)
            return done > 0 ? done : -1;
        done += got;
    }
    return done;
}

// One decoding pass over the whole of `device`, in the format its contents
// show (`tried` gets it), or in `format` only, where given.
QImage readPicture(QIODevice &device, qint64 limit, QImageReader::ImageReaderError *error,
                   QByteArray *tried, const QByteArray &format = QByteArray())
{
    device.seek(0);
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    // Some decoders (BMP) accept a file cut short and leave the rows they
    // never read as they found them. Handed a picture of the size and format
    // they are about to make, they fill that one instead, so those rows hold
    // index 0 (or black) rather than leftover memory: indexed pictures, and
    // true-colour BMPs, which --colors converts. A top-down BMP announces a
    // negative height; the picture it makes is that high.
    QImage image;
    QSize size = reader.size();
    size.setHeight(qAbs(size.height()));
    if (reader.imageFormat() == QImage::Format_Indexed8) {
        image = blankIndexed(size, limit);
    } else if ((reader.imageFormat() == QImage::Format_Mono
                || reader.imageFormat() == QImage::Format_MonoLSB)
               && fitsIndexed(size, limit)) {
        image = QImage(size, reader.imageFormat());
        image.fill(0);
    } else if (reader.format() == "bmp" && reader.imageFormat() != QImage::Format_Invalid
               && fitsIndexed(size, limit / 4)) { // 4 bytes a pixel at most
        image = QImage(size, reader.imageFormat());
        if (!image.isNull())
            image.fill(0);
    }
    // Asked now: once the file is read, the reader no longer tells.
    const QByteArray found = reader.format();
    *tried = found;
    const bool prepared = !image.isNull() || reader.imageFormat() == QImage::Format_Mono
        || reader.imageFormat() == QImage::Format_MonoLSB;
    if (!reader.read(&image)) {
        *error = reader.error();
        return QImage();
    }
    keepFileIndices(device, found, &image);
    // A header the reader could not size in advance: read it once more, now
    // into a cleared picture of the size it turned out to be.
    if (!prepared && image.format() == QImage::Format_Indexed8) {
        QImage again = blankIndexed(image.size(), limit);
        device.seek(0);
        QImageReader second(&device, found);
        if (again.isNull() || !second.read(&again))
            return QImage();
        return again;
    }
    return image;
}

// The lower-case suffix of a file name, the bytes after its last dot;
// empty when the last part of the name has no dot.
QByteArray suffixOf(const QByteArray &fileName)
{
    const QByteArray base = fileName.mid(fileName.lastIndexOf('/') + 1);
    const qsizetype dot = base.lastIndexOf('.');
    return dot < 0 ? QByteArray() : base.mid(dot + 1).toLower();
}

// Qt reads every TGA into a picture with an alpha channel; the header says
// whether it has one: the low four bits of byte 17 count its alpha bits.
bool tgaHasAlpha(QIODevice &device)
{
    device.seek(17);
    char descriptor = 0;
    return device.getChar(&descriptor) && (descriptor & 0x0f) != 0;
}

// The format a picture's first bytes show, asked before any decoder reads
// it: one that fails half-way (a PNG with a broken chunk) no longer tells.
QByteArray shownFormat(QIODevice &device)
{
    device.seek(0);
    return QImageReader::imageFormat(&device);
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Room left for one more read before the buffer grows.
const qsizetype readAhead = 65536; // bytes

// Everything a pipe or device holds, up to `limit` bytes. The buffer never
// grows past limit + 1 bytes, the one byte that tells a stream too long: a
// device such as /dev/zero fills all the room a read gives it, where a pipe
// gives at most 64 KiB.
bool readStream(int fd, qint64 limit, QByteArray *data, QString *why)
{
    const qsizetype most = qsizetype(limit) + 1;
    qsizetype size = 0;
    for (;;) {
        if (data->size() - size < readAhead && data->size() < most)
            data->resize(qMin(most, qMax<qsizetype>(2 * data->size(), 1 << 20)));
        const ssize_t got = ::read(fd, data->data() + size, std::size_t(data->size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = systemError(errno);
            return false;
        }
        if (got == 0)
            break;
        size += got;
        if (size > limit) {
            *why = systemError(EFBIG);
            return false;
        }
    }
    data->truncate(size);
    return true;
}

// Opens a file to read, once: a second open of /dev/stdin or a pipe would
// find it drained. -1, with the reason, for a missing file or a folder.
int openOnce(const QByteArray &fileName, struct stat *st, QString *why)
{
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || fstat(fd, st) != 0) {
        *why = systemError(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (S_ISDIR(st->st_mode)) {
        ::close(fd);
        *why = systemError(EISDIR);
        return -1;
    }
    return fd;
}

} // namespace

bool readWholeFile(const QByteArray &fileName, qint64 limit, QByteArray *data, QString *why)
{
    struct stat st;
    const int fd = openOnce(fileName, &st, why);
    if (fd < 0)
        return false;
    data->clear();
    if (S_ISREG(st.st_mode) && st.st_size > limit) {
        *why = systemError(EFBIG);
        ::close(fd);
        return false;
    }
    // A file's size is known: room for it and the read that finds its end,
    // rather than the 1 MiB a pipe starts with (mapped and unmapped).
    if (S_ISREG(st.st_mode))
        data->resize(qsizetype(st.st_size) + readAhead);
    const bool read = readStream(fd, limit, data, why);
    ::close(fd);
    return read;
}

QImage loadPicture(const QByteArray &fileName, QString *whyUnreadable)
{
    QString ignored;
    QString &why = whyUnreadable ? *whyUnreadable : ignored;
    why.clear();

    struct stat st;
    const int fd = openOnce(fileName, &st, &why);
    if (fd < 0)
        return QImage();
    // A regular file is decoded from the file, so a big one is never held
    // twice; anything else is read into memory first.
    if (!S_ISREG(st.st_mode)) {
        QByteArray data;
        const bool read = readStream(fd, streamLimit, &data, &why);
        ::close(fd);
        const LibraryLines decoders;
        return read ? decodePicture(data, pictureLimit, suffixOf(fileName)) : QImage();
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const LibraryLines decoders;
    return decodePicture(file, pictureLimit, suffixOf(fileName));
}

QImage decodePicture(const QByteArray &data, qint64 limit, const QByteArray &suffix)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return decodePicture(buffer, limit, suffix);
}

QImage decodePicture(QIODevice &file, qint64 limit, const QByteArray &suffix)
{
    // An index past a PNG's palette is kept, as a BMP's is.
    WholePalette whole(file);
    QIODevice &device = whole.isOpen() ? static_cast<QIODevice &>(whole) : file;
    // Qt counts in whole MiB.
    QImageReader::setAllocationLimit(int((limit + (1 << 20) - 1) >> 20));
    // Scanning the plugin folders costs more than reading a small picture, so
    // the handlers built into QtGui (PNG, BMP, PPM, XPM, ...) try first. Only
    // a file that none of them recognises is tried again with the plugins; a
    // damaged PNG is not, so its decoder's complaint appears once. Setting the
    // paths rescans them at once, so they are put back only when needed.
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    QByteArray tried;
    QImage image = readPicture(device, limit, &error, &tried);
    if (image.isNull() && error == QImageReader::UnsupportedFormatError) {
        QCoreApplication::setLibraryPaths(pluginPaths);
        image = readPicture(device, limit, &error, &tried);
    }
    // Some formats have no signature that tells them (TGA, which Qt takes
    // for a CUR by its first bytes): the name's suffix is tried last, so
    // that the contents still decide where the name lies.
    if (image.isNull() && !suffix.isEmpty() && suffix != tried && suffix != shownFormat(device)) {
        QCoreApplication::setLibraryPaths(pluginPaths);
        device.seek(0);
        QImageReader probe(&device, suffix);
        probe.setAutoDetectImageFormat(false);
        // A wrong guess is no news: the reader's complaint is left out.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        const bool readable = probe.canRead();
        qInstallMessageHandler(previous);
        if (readable)
            image = readPicture(device, limit, &error, &tried, suffix);
        if (!image.isNull() && tried == "tga" && !tgaHasAlpha(device))
            image = image.convertToFormat(QImage::Format_RGB32);
    }
    // Its samples are grey levels, not palette indices, whether Qt reads it
    // as greys or, with a tRNS chunk, as indexed: a picture of greys either
    // way, and refused as such. Fewer bits per sample keep their indices.
    if (image.format() == QImage::Format_Indexed8 && isEightBitGreyPng(device))
        image = image.convertToFormat(QImage::Format_Grayscale8);
    // Editors save a picture of two colours at one bit per pixel: its
    // indices are 0 and 1 and its colour table holds the two colours, as in
    // an 8-bit picture with a palette of two.
    // Past the limit, its eight times bigger 8-bit form is refused.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        image = fitsIndexed(image.size(), limit) ? image.convertToFormat(QImage::Format_Indexed8)
                                                 : QImage();
    if (whole.isOpen() && image.format() == QImage::Format_Indexed8)
        image.setColorCount(whole.entries);
    return image;
}
