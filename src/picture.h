#ifndef LUMARC_PICTURE_H
#define LUMARC_PICTURE_H

class QImage;
class QString;

// Reads a picture file, recognising its format from its contents, as
// QImage(fileName) does; a file that cannot be read or decoded gives a null
// picture. The file is opened once: a pipe or /dev/stdin is read into memory
// and every decoding pass works on that copy. When the file itself could not
// be read (missing, a folder, no permission), `whyUnreadable` says why.
QImage loadPicture(const QString &fileName, QString *whyUnreadable = nullptr);

#endif
