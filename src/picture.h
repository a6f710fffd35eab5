#ifndef LUMARC_PICTURE_H
#define LUMARC_PICTURE_H

#include <QtGlobal>

class QByteArray;
class QImage;
class QSize;
class QString;

// File names are the bytes the kernel is given.

// Reads a picture file, recognising its format from its contents, as
// QImage(fileName) does; a file that cannot be read or decoded gives a null
// picture. The file is opened once: a pipe or /dev/stdin is read into memory
// and every decoding pass works on that copy. When the file itself could not
// be read (missing, a folder, no permission), `whyUnreadable` says why.
// A picture of one bit per pixel is turned into an 8-bit one with the same
// indices and colour table.
QImage loadPicture(const QByteArray &fileName, QString *whyUnreadable = nullptr);

// An 8-bit indexed picture of that size, every index 0, no colour table; its
// memory in 2 MiB pages where the kernel grants them. Null past 512 MiB of
// pixels or when there is no memory.
QImage blankIndexed(QSize size);

// Reads a whole file, opened once, into `data`; false, with the reason, when
// it cannot be read or holds more than `limit` bytes.
bool readWholeFile(const QByteArray &fileName, qint64 limit, QByteArray *data, QString *why);

#endif
