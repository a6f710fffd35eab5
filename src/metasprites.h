#ifndef LUMARC_METASPRITES_H
#define LUMARC_METASPRITES_H

#include <QByteArray>

#include <vector>

class QImage;

// A sheet of animation frames as metasprites: each frame a list of OAM
// entries (x offset, y offset, tile, attributes) ending in the byte 128, as
// neslib's oam_meta_spr reads it, over the distinct sprite tiles, mirrored
// ones shared by the PPU's flip bits.

const int oamSprites = 64;    // the OAM holds this many
const char metaspriteEnd = char(0x80);
const int flipLeftRight = 0x40; // attribute bits
const int flipTopBottom = 0x80;

struct SheetLayout {
    int frameWidth = 8, frameHeight = 8; // pixels: multiples of 8, the height of 16 with pairs
    int originX = 0, originY = 0;        // pixels from each frame's top-left corner
    bool pairs = false;                  // 8x16 sprites
    int firstTile = 0;                   // added to every tile byte; even with pairs
};

struct Metasprites {
    QByteArray tiles;               // the seed's tiles, then each new distinct sprite (8x16: pair)
    QByteArray tilePalettes;        // per tile of `tiles`: the sub-palette where it was first
                                    // drawn (0 for the seed's)
    std::vector<QByteArray> frames; // each frame's entries and the end byte
    std::vector<int> entryUnits;    // per entry of all frames, in order: the unit of `tiles` it
                                    // draws (its tile byte may have passed 255)
    int sprites = 0;                // entries in all frames
};

enum class SheetFault {
    None,
    NoFrame,        // the picture holds no whole frame
    NoSprite,       // no frame draws anything, and there is no seed: no tiles at all
    MixedPalettes,  // a sprite's visible pixels use two sub-palettes
    TooFar,         // a sprite's offset does not fit its byte
    TooManySprites, // a frame needs more than the OAM holds
    TooManyTiles,   // a tile byte would pass 255
};
struct SheetProblem {
    SheetFault fault = SheetFault::None;
    int frame = 0;
    int x = 0, y = 0;          // MixedPalettes: the sprite's top-left pixel; TooFar: its offsets
    int pixelX = 0, pixelY = 0; // MixedPalettes: the first pixel of the second sub-palette
    int first = 0, second = 0; // MixedPalettes: the sub-palettes; TooManySprites and
                               // TooManyTiles: the count needed in `first`
};

// The metasprites of an 8-bit indexed picture (Format_Indexed8) whose whole
// tiles, row by row, are `tiles` (16 bytes each). Frames of layout's size are
// taken row by row from the top left; those that do not fit whole are left
// out. In a frame, every tile (8x16 pair) with a pixel of colour 1-3 (index
// bits 0-1) is a sprite, row by row; its offsets are its top-left pixel less
// the origin, x from -127 to 127 (128 ends a list) and y from -128 to 127; its
// sub-palette is bits 2-3 of the index of its pixels of colour 1-3.
//
// The tiles begin with `seed` (whole units, kept as they are, repeats
// included); a sprite equal to a kept unit as it is, mirrored left-right,
// top-bottom or both, draws that unit with the flip bits: the earliest unit
// wins, and for it no flip, then left-right, then top-bottom, then both. A
// pair flipped top-bottom also swaps its tiles, as the PPU does. Any other
// sprite is kept at the end. Linear in the number of tiles.
//
// False, with *problem told, at the first fault in frame order.
bool makeMetasprites(const QImage &indexed, const QByteArray &tiles, const SheetLayout &layout,
                     const QByteArray &seed, Metasprites *sheet, SheetProblem *problem);

// A unit of `unitTiles` tiles (16 bytes each) as the PPU draws it with the
// flip bits `flip`; top-bottom takes a pair's tiles in the other order as well.
void flipUnit(const char *unit, int unitTiles, int flip, char *out);

// The step of a run: with --metasprites, the frames of the sheet into
// run.sheet, whose distinct sprite tiles then take the place of run.tiles.
struct Run;
int drawSheet(Run &run);

#endif
