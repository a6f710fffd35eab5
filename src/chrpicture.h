#ifndef LUMARC_CHRPICTURE_H
#define LUMARC_CHRPICTURE_H

#include <QImage>
#include <QSize>
#include <QVector>

class QByteArray;
class QIODevice;

// The way back: CHR tiles (16 bytes each, plane 0 then plane 1, leftmost
// pixel in bit 7) drawn as an 8-bit indexed picture that the converter turns
// into the same tiles again.

// Four greys, black (index 0) to white (index 3): the palette of a picture made from CHR bytes.
QVector<QRgb> greyPalette();

// The picture size in pixels that tilesToPicture makes for `tileCount` tiles; see below. An
// invalid QSize when tileCount or columns is below 1, or when a side would not fit in an int.
QSize pictureSize(qint64 tileCount, int columns, bool sprites8x16);

// Whether that picture stays within the bound the tool reads back: at most 65535 pixels on each
// side and at most 512 MiB of pixels (one byte each). False also for tileCount < 1.
bool fitsPicture(qint64 tileCount, int columns, bool sprites8x16);

// Lays CHR tiles (tiles.size() is a multiple of 16, at least one tile; the caller checks) out as
// an 8-bit indexed picture (QImage::Format_Indexed8) with `palette` as its colour table (4
// entries). Rows order: `columns` tiles to a row (1..256), fewer when there are fewer tiles
// (width = min(columns, tileCount) * 8), tiles left to right, rows top to bottom. With
// sprites8x16, tiles are taken in pairs (tile 2k and 2k+1) and each pair stands upright: the even
// tile on top, the odd tile below, `columns` pairs to a row of 16 pixels (fewer when there are
// fewer pairs). Missing tiles at the end of the last row (and the missing bottom of a last half
// pair) are index 0. Each pixel's index is its colour number 0..3, plus 4 x tilePalettes[t] for
// tile t when tilePalettes is given (a sub-palette 0..3 per tile; `palette` then holds four
// colours for each). A null picture when there is no whole tile or the picture would not fit
// (fitsPicture).
QImage tilesToPicture(const QByteArray &tiles, int columns, bool sprites8x16,
                      const QVector<QRgb> &palette, const QByteArray *tilePalettes = nullptr);

// Writes `image` as PNG (8-bit indexed, keeping the colour table) to `out`; false when the device
// takes less than it is given (short write; `out.errorString()` then tells why), or when the image
// cannot be encoded (a null image). A colour table that is the grey ramp (entry i is
// qRgb(i, i, i)) gets one more, unused entry, so that the PNG stays indexed.
bool writePng(const QImage &image, QIODevice &out);

// The steps of a run: --preview, the tiles as written into run.preview, in
// the input's first four colours, or with --colors each tile in the NES
// colours of its sub-palette; and the way back: the CHR input checked, then
// drawn into run.preview.
struct Run;
int makePreview(Run &run);
int readChr(Run &run);
int drawTiles(Run &run);

#endif
