#ifndef LUMARC_H
#define LUMARC_H

class QByteArray;
class QDataStream;
class QImage;

// Turns an 8-bit indexed picture into NES pattern-table tiles: 8x8 pixels,
// two bit planes, 16 bytes per tile, tiles in row-major order.
class Lumarc
{
public:
    // Neither pointer is owned; both must outlive the converter.
    Lumarc(const QImage *image, QDataStream *tileStream);

    // Checks that the picture can be converted; explains a refusal on stderr.
    bool readImage() const;

    // Prints the tile-count line and appends every whole tile to the stream.
    // Call only after readImage() returned true.
    bool convertImage();

private:
    const QImage *image;
    QDataStream *tileStream;
};

// Checks the picture and, when it is accepted, appends its tiles to `tiles`;
// false when it is refused. Messages go to stdout and stderr.
bool convertPicture(const QImage &image, QByteArray &tiles);

#endif
