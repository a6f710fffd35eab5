#ifndef LUMARC_PICTURE_H
#define LUMARC_PICTURE_H

#include <QByteArray>
#include <QtGlobal>

class QImage;
class QIODevice;
class QSize;
class QString;

// Qt refuses to decode a picture bigger than this, before allocating it: a
// header that claims 65535x65535 pixels must not exhaust memory. An indexed
// picture of 16384x16384 pixels needs 256 MiB.
const qint64 pictureLimit = qint64(512) << 20; // bytes

// File names are the bytes the kernel is given.

// Reads a picture file, recognising its format from its contents, as
// QImage(fileName) does; a file that cannot be read or decoded gives a null
// picture. The file is opened once: a pipe or /dev/stdin is read into memory
// and every decoding pass works on that copy. When the file itself could not
// be read (missing, a folder, no permission), `whyUnreadable` says why.
// A picture whose contents name no format that decodes it is tried in the
// format of its name's suffix.
// A picture of one bit per pixel is turned into an 8-bit one with the same
// indices and colour table.
QImage loadPicture(const QByteArray &fileName, QString *whyUnreadable = nullptr);

// An 8-bit indexed picture of that size, every index 0, no colour table; its
// memory in 2 MiB pages where the kernel grants them. Null past `limit`
// pixels or when there is no memory.
QImage blankIndexed(QSize size, qint64 limit = pictureLimit);

// What loadPicture does once the file is open: decodes the picture `data`
// (or a seekable `device`) holds. An indexed picture of more than `limit`
// pixels is refused before it is allocated, as is any picture Qt would
// allocate more than `limit` bytes for, rounded up to whole MiB. `suffix`,
// the file name's (lower case, "tga"), names the format to try when the
// contents name none that decodes them.
QImage decodePicture(const QByteArray &data, qint64 limit = pictureLimit,
                     const QByteArray &suffix = QByteArray());
QImage decodePicture(QIODevice &device, qint64 limit = pictureLimit,
                     const QByteArray &suffix = QByteArray());

// Reads a whole file, opened once, into `data`; false, with the reason, when
// it cannot be read or holds more than `limit` bytes.
bool readWholeFile(const QByteArray &fileName, qint64 limit, QByteArray *data, QString *why);

#endif
