#ifndef LUMARC_H
#define LUMARC_H

class QByteArray;
class QDataStream;
class QImage;

// The size of one tile: two bit planes of eight row bytes.
const int bytesPerTile = 16;

// Turns an 8-bit indexed picture into NES pattern-table tiles: 8x8 pixels,
// two bit planes, 16 bytes per tile, tiles in row-major order.
class Lumarc
{
public:
    // What a pixel's palette index means: its two low bits are the colour in
    // the tile; with SubPalettes, bits 2 and 3 also pick one of four
    // sub-palettes, and a palette of 16 colours is what the picture wants.
    // Listed: the indices were made from the user's sub-palettes, so the
    // palette's size says nothing and no warning is given.
    enum class Palette { FourColors, SubPalettes, Listed };

    // Neither pointer is owned; both must outlive the converter.
    Lumarc(const QImage *image, QDataStream *tileStream, Palette palette = Palette::FourColors);

    // Checks that the picture can be converted; explains a refusal on stderr.
    bool readImage() const;

    // Prints the tile-count line and appends every whole tile to the stream.
    // Call only after readImage() returned true.
    bool convertImage();

private:
    const QImage *image;
    QDataStream *tileStream;
    Palette palette;
};

// Checks the picture and, when it is accepted, appends its tiles to `tiles`;
// false when it is refused. Messages go to stdout and stderr.
bool convertPicture(const QImage &image, QByteArray &tiles);

// The step of a run: the picture check, then the picture's tiles into
// run.tiles (in rows; 8x16 sprites need 16 pixels down at least).
struct Run;
int cutTiles(Run &run);

#endif
