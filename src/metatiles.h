#ifndef LUMARC_METATILES_H
#define LUMARC_METATILES_H

#include "encodings.h"

#include <QByteArray>

#include <vector>

class QImage;

// A level as metatiles: the picture cut into 16x16 blocks of 2x2 tiles, each
// distinct block (its four tile numbers, its sub-palette and its collision
// byte) kept once, and the map of one metatile number per block. A set may
// begin with an earlier run's metatiles. Records, their layouts and the map
// order know nothing of 16x16 blocks, so that 32x32 blocks of 2x2 metatiles
// can be made of them later. Only the steps of a run (at the end) print.

const int metatileSize = 16;   // pixels per side: one attribute area
const int metatileLimit = 256; // a map byte's values

// The order of a map's places: row by row, or column by column (each column
// top to bottom), the order a horizontal scroller reads them in.
enum class MapOrder { Rows, Columns };

// How records of several fields are written: each record whole, one after
// another; or one array per field, each as long as there are records.
enum class RecordLayout { Records, Arrays };

// The fields of a metatile's record, in order; the collision byte only with
// a collision picture.
enum MetatileField { TopLeft, TopRight, BottomLeft, BottomRight, SubPalette, Collision };
const int metatileFields = 5;              // without the collision byte
const int collisionFields = 6;             // with it

struct MetatileOptions {
    MapOrder order = MapOrder::Rows;
    RecordLayout layout = RecordLayout::Records;
    int firstTile = 0;      // added to every tile number
    bool collision = false; // records carry a collision byte
};

struct Metatiles {
    int fields = metatileFields; // bytes per record
    QByteArray records;          // the seed's records, then each new metatile's
    int seeded = 0;              // records that came from the seed
    QByteArray map;              // every place's metatile number, in map order
    int across = 0, down = 0;    // places
    int count() const { return int(records.size() / fields); }
};

enum class LevelFault {
    None,
    Size,             // the picture is no whole number of blocks: x, y its size
    CollisionSize,    // the collision picture's size (x, y) differs
    CollisionMixed,   // the area at x, y holds two values: first, second
    TooManyMetatiles, // the block at x, y would be metatile 257
};
struct LevelProblem {
    LevelFault fault = LevelFault::None;
    int x = 0, y = 0;
    int first = 0, second = 0;
};

// The metatiles of an 8-bit indexed picture (Format_Indexed8) whose every
// 16x16 area uses one sub-palette (bits 2-3 of its pixels' indices; the
// caller has checked that). `tileMap` holds the tile number of every 8x8
// tile, row by row (uniqueTiles' map); each plus options.firstTile fits a
// byte. `collision`, when given, is an 8-bit indexed picture whose every 16x16
// area holds one index, the area's collision byte. Blocks are taken in the
// map's order and numbered in order of first appearance after the `seed`
// records, which are kept as they are (repeats included); a block equal in
// every field to a kept record takes the first one's number. False, with
// *problem told, for the first fault: the sizes, then the first mixed
// collision area row by row, then the 257th metatile in map order.
bool makeMetatiles(const QImage &indexed, const std::vector<int> &tileMap,
                   const QImage *collision, const QByteArray &seed,
                   const MetatileOptions &options, Metatiles *set, LevelProblem *problem);

// Records of `fields` bytes each, laid out: as they are, or one array per
// field; and back.
QByteArray layOut(const QByteArray &records, int fields, RecordLayout layout);
QByteArray recordsOf(const QByteArray &laidOut, int fields, RecordLayout layout);

// What is wrong with a --metatiles-from file.
enum class SeedFault {
    None,
    Empty,
    NotWhole,    // its size (`value`) is no whole number of records
    TooMany,     // `value` metatiles, more than a map byte numbers
    TileOutside, // metatile `metatile` names tile `value`, outside the bank
    PastPalette, // metatile `metatile` has sub-palette `value`, past 3
};
struct SeedProblem {
    SeedFault fault = SeedFault::None;
    int metatile = 0;
    long long value = 0;
};

// The records of an earlier run's raw metatile output, `bytes`, written with
// options' layout and collision setting; each tile number, as written, must
// name one of the `bankTiles` tiles of the bank from options.firstTile on.
// False, with *problem told, when they cannot be used.
bool readMetatiles(const QByteArray &bytes, const MetatileOptions &options, int bankTiles,
                   QByteArray *records, SeedProblem *problem);

// The metatile output in options' layout: one array named `symbol` of the
// records, or an array per field named `symbol` and the field's suffix.
std::vector<NamedBytes> metatileArrays(const Metatiles &set, RecordLayout layout,
                                       const QByteArray &symbol);

// The longest suffix metatileArrays adds to a symbol, in characters.
int metatileSuffixLength(const MetatileOptions &options);

// The steps of a run, each doing nothing without --metatiles. readLevel
// reads what the level's metatiles begin with (--metatiles-from) and the
// collision picture, in full and before anything is converted, so that their
// refusals come before the picture's: --metatiles-from may be the raw
// metatile output itself but no other output and not the picture,
// --collision none of them. makeLevel makes the metatiles and the map of the
// picture's 16x16 blocks from run.map, the distinct tiles' numbers.
struct Run;
int readLevel(Run &run);
int makeLevel(Run &run);

#endif
