#ifndef LUMARC_TILESET_H
#define LUMARC_TILESET_H

#include <QByteArray>

#include <cstddef>
#include <vector>

class QImage;

// What a picture's tiles become beyond the plain pattern table: the 8x16
// sprite order, the set of distinct tiles with the nametable that points
// into it, and the attribute table. Only the steps of a run (at the end)
// print or fail.

// 8x16 sprite order. `tiles` holds tilesAcross x tilesDown tiles in row-major
// order. The tile rows are taken in pairs (rows 0 and 1, then 2 and 3, ...);
// within a pair, column by column from the left: the top tile, then the tile
// below it. A last odd row of tiles is dropped. (A 16x16 picture of tiles
// A B / C D gives A C B D.)
QByteArray spriteOrder(QByteArray tiles, int tilesAcross, int tilesDown);

// Finds units (a whole number of tiles each) among those kept one after
// another in a byte array, by open addressing over a hash of their bytes;
// only the first of equal units is indexed. Linear in the units kept.
class UnitIndex
{
public:
    explicit UnitIndex(size_t unitBytes);
    // Starts over with the first `keptUnits` units of `kept`.
    void seed(const char *kept, size_t keptUnits);
    // The number of the first indexed unit equal to `unit`; -1 when none is.
    int find(const char *kept, const char *unit) const;
    // Indexes the last of the `keptUnits` units of `kept`, one that find()
    // did not find.
    void add(const char *kept, size_t keptUnits);

private:
    size_t slot(const char *kept, const char *unit) const; // its own, or the empty one
    void enter(const char *kept, size_t keptUnits);
    size_t unitBytes;
    size_t distinct = 0;
    std::vector<int> buckets; // 1 + a unit's number; 0: empty; at most half full
};

struct TileSet {
    QByteArray tiles;     // the seed's units, then the distinct new units, in order of first
                          // appearance
    std::vector<int> map; // for every unit of the input, in order: the tile
                          // number (index of 16-byte tile in `tiles`) of its first tile
};

// Keeps each distinct unit of `unitTiles` consecutive tiles once, in order of
// first appearance: 1 for single tiles, 2 for 8x16 sprite pairs, which are
// kept or merged as one 32-byte unit so that every sprite keeps its top tile
// at an even number. Units are equal when all their bytes are; flipped copies
// are not merged. Bytes after the last whole unit are ignored. Linear in the
// number of tiles.
//
// `seed` (a tile bank grown before) comes first, every unit of it kept in
// its place, repeats included; a unit of `tiles` equal to one of the seed's
// takes the number of its first occurrence there, and only units found in
// neither are added.
TileSet uniqueTiles(const QByteArray &tiles, int unitTiles, const QByteArray &seed = QByteArray());

// The nametable: one byte per entry of `map`, map[i] + firstTile. The caller
// has checked that every value fits a byte.
QByteArray nametable(const std::vector<int> &map, int firstTile);

struct AreaConflict {
    int x = 0, y = 0;          // the area's top-left pixel
    int first = 0, second = 0; // two different sub-palettes found in it: that of the area's
                               // first pixel in row-major order, that of the first pixel
                               // that differs
};

// The NES attribute table of an 8-bit indexed picture (Format_Indexed8, at
// least 8x8). Only whole 8x8 tiles count. A pixel's sub-palette is bits 2-3
// of its palette index. The tiles are cut into 16x16-pixel areas from the top
// left; one at the right or bottom edge may be 8 pixels wide or high. Every
// pixel of an area must have the same sub-palette; otherwise the answer is
// false, *conflict (when given) describes the first such area in row-major
// order and *table is left alone. Each byte covers a 32x32-pixel block,
// blocks row by row, with its top-left area in bits 0-1, top-right 2-3,
// bottom-left 4-5 and bottom-right 6-7; an area outside the picture counts 0.
// A 256x240 picture gives 64 bytes.
bool attributeTable(const QImage &image, QByteArray *table, AreaConflict *conflict);

// The highest palette index of any pixel in the picture's whole tiles (0..255;
// 0 when there is no whole tile). The picture must be Format_Indexed8.
int highestIndex(const QImage &image);

// The steps of a run, each doing nothing where its options are not given:
// 8x16 order of run.tiles (not for a sheet, whose sprites are in order
// already); the attribute table; the distinct tiles with the map of the
// places that show them (within the 256 numbers of a nametable byte); the
// nametable and the screen.
struct Run;
int orderSprites(Run &run);
int makeAttributes(Run &run);
int keepUnique(Run &run);
int makeNametable(Run &run);
// The line that tells how many distinct tiles are kept (and how many are
// new beside a --tiles-from bank); `before`: how many there were before a
// budget cut them, when it did.
void tellKept(const Run &run, int before = 0);

#endif
