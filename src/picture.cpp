#include "picture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt refuses to decode a picture bigger than this, before allocating it: a
// header that claims 65535x65535 pixels must not exhaust memory. An indexed
// picture of 16384x16384 pixels needs 256 MiB.
const int allocationLimitMiB = 512;

// A picture read from a pipe is held in memory whole; one larger than the
// largest picture decoded, plus room for its headers, is refused.
const qint64 streamLimit = (qint64(allocationLimitMiB) + 1) << 20; // bytes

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

QImage blankIndexed(QSize size)
{
    if (!size.isValid() || qint64(size.width()) * size.height() > qint64(allocationLimitMiB) << 20)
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

// One decoding pass over the whole of `device`.
QImage readPicture(QIODevice &device, QImageReader::ImageReaderError *error)
{
    device.seek(0);
    QImageReader reader(&device);
    // Some decoders (BMP) accept a file cut short and leave the rows they
    // never read as they found them. Handed a picture of the size and format
    // they are about to make, they fill that one instead, so those rows hold
    // index 0 rather than leftover memory. Only indexed pictures are
    // converted, so only they need it. A top-down BMP announces a negative
    // height; the picture it makes is that high.
    QImage image;
    if (reader.imageFormat() == QImage::Format_Indexed8) {
        QSize size = reader.size();
        size.setHeight(qAbs(size.height()));
        image = blankIndexed(size);
    }
    const bool prepared = !image.isNull();
    if (!reader.read(&image)) {
        *error = reader.error();
        return QImage();
    }
    // A header the reader could not size in advance: read it once more, now
    // into a cleared picture of the size it turned out to be.
    if (!prepared && image.format() == QImage::Format_Indexed8) {
        QImage again = blankIndexed(image.size());
        device.seek(0);
        QImageReader second(&device, reader.format());
        if (again.isNull() || !second.read(&again))
            return QImage();
        return again;
    }
    return image;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Everything a pipe or device holds, up to the limit.
bool readStream(int fd, QByteArray *data, QString *why)
{
    qsizetype size = 0;
    for (;;) {
        if (data->size() - size < 65536)
            data->resize(qMax<qsizetype>(2 * data->size(), 1 << 20));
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
        if (size > streamLimit) {
            *why = systemError(EFBIG);
            return false;
        }
    }
    data->truncate(size);
    return true;
}

} // namespace

QImage loadPicture(const QString &fileName, QString *whyUnreadable)
{
    QString ignored;
    QString &why = whyUnreadable ? *whyUnreadable : ignored;
    why.clear();
    QImageReader::setAllocationLimit(allocationLimitMiB);

    // Opened once, whatever it is: a second open of /dev/stdin or a pipe
    // would find it drained.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = systemError(errno);
        if (fd >= 0)
            ::close(fd);
        return QImage();
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = systemError(EISDIR);
        return QImage();
    }
    // A regular file is decoded from the file, so a big one is never held
    // twice; anything else is read into memory first.
    QFile file;
    QByteArray data;
    QBuffer buffer(&data);
    QIODevice *device = &file;
    if (S_ISREG(st.st_mode)) {
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    } else {
        const bool read = readStream(fd, &data, &why);
        ::close(fd);
        if (!read)
            return QImage();
        buffer.open(QIODevice::ReadOnly);
        device = &buffer;
    }

    // Scanning the plugin folders costs more than reading a small picture, so
    // the handlers built into QtGui (PNG, BMP, PPM, XPM, ...) try first. Only
    // a file that none of them recognises is tried again with the plugins; a
    // damaged PNG is not, so its decoder's complaint appears once. Setting the
    // paths rescans them at once, so they are put back only when needed.
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    QImage image = readPicture(*device, &error);
    if (image.isNull() && error == QImageReader::UnsupportedFormatError) {
        QCoreApplication::setLibraryPaths(pluginPaths);
        image = readPicture(*device, &error);
    }
    return image;
}
