// A sheet of frames into metasprites: neslib's OAM lists over the distinct
// sprite tiles, mirrored tiles found and drawn flipped.
#include "metasprites.h"

#include "console.h"
#include "messages.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"
#include "lumarc.h"
#include "tileset.h"

#include <QImage>
#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>

namespace {

const int tileSize = 8;      // pixels per side
const int tileNumbers = 256; // a tile byte's values
// x stops at -127 because an x byte of -128 is 0x80, the same byte as metaspriteEnd; y keeps the
// whole signed-byte range.
const int lowestX = -127, highestX = 127; // x 128 would end the list
const int lowestY = -128, highestY = 127;

// Multiplying a byte by this repeats it in all eight bytes, e.g. 0x0F * everyByte =
// 0x0F0F0F0F0F0F0F0F, so one mask or compare handles eight rows or pixels at once.
const quint64 everyByte = 0x0101010101010101ull;

// A tile plane's 8 rows (row 0 in the low byte), each mirrored: the bits of
// every byte in the opposite order.
quint64 mirrorRows(quint64 rows)
{
    // Swaps nibbles, then bit pairs, then single bits within each byte; the per-byte masks stop
    // bits crossing into a neighbouring row. Trace 0x80: 0x08, then 0x02, then 0x01.
    rows = (rows >> 4 & 0x0F * everyByte) | (rows & 0x0F * everyByte) << 4;
    rows = (rows >> 2 & 0x33 * everyByte) | (rows & 0x33 * everyByte) << 2;
    return (rows >> 1 & 0x55 * everyByte) | (rows & 0x55 * everyByte) << 1;
}

} // namespace

void flipUnit(const char *unit, int unitTiles, int flip, char *out)
{
    // A tile is two 8-byte planes, so plane / 2 is the tile and plane % 2 which of its two planes.
    const int planes = 2 * unitTiles;
    for (int plane = 0; plane < planes; ++plane) {
        // Little-endian, so row 0 lands in the low byte as mirrorRows expects.
        quint64 rows = qFromLittleEndian<quint64>(unit + plane * tileSize);
        if (flip & flipLeftRight)
            rows = mirrorRows(rows);
        int to = plane;
        if (flip & flipTopBottom) {
            // Reversing the bytes reverses the row order within the plane.
            rows = qbswap(rows);
            // With a pair, plane 0 (top tile) goes to plane 2 and plane 3 to plane 1; with one
            // tile, to equals plane. Since a plane may be written before its partner is read, out
            // must be a buffer apart from unit.
            to = (unitTiles - 1 - plane / 2) * 2 + plane % 2; // the other tile of a pair
        }
        qToLittleEndian(rows, out + to * tileSize);
    }
}

namespace {

// The sub-palette of the pixels of colour 1-3 in the 8 x `height` pixels from
// x, y; false, with *problem told, when they use two.
bool spritePalette(const QImage &indexed, int x, int y, int height, int *palette,
                   SheetProblem *problem)
{
    *palette = -1;
    // Reads 8 bytes from x, so byte k of pixels is the pixel at x + k.
    for (int row = y; row < y + height; ++row) {
        // A byte per pixel: its colour in bits 0-1, its sub-palette in 2-3.
        const quint64 pixels = qFromLittleEndian<quint64>(indexed.constScanLine(row) + x);
        // Bit 0 of each byte is set when the pixel's colour is 1-3, e.g. index 0x06 (sub-palette
        // 1, colour 2) gives 1 and index 0x04 gives 0.
        const quint64 seen = (pixels | pixels >> 1) & everyByte; // 1 where colour 1-3
        // Rows of colour 0 alone neither fix nor test the sub-palette.
        if (seen == 0)
            continue;
        // Each byte's sub-palette moved down to bits 0-1.
        const quint64 palettes = pixels >> 2 & 3 * everyByte;
        if (*palette < 0)
            *palette = int(palettes >> (qCountTrailingZeroBits(seen) / 8 * 8) & 3);
        // seen * 0xFF turns each visible pixel's 1 into a full 0xFF byte mask, so colour-0 pixels
        // may carry any sub-palette.
        const quint64 differs = (palettes ^ quint64(*palette) * everyByte) & seen * 0xFF;
        if (differs != 0) {
            // The leftmost visible pixel in this row whose sub-palette differs.
            const int column = qCountTrailingZeroBits(differs) / 8;
            problem->fault = SheetFault::MixedPalettes;
            problem->x = x;
            problem->y = y;
            problem->pixelX = x + column;
            problem->pixelY = row;
            problem->first = *palette;
            problem->second = int(palettes >> (column * 8) & 3);
            return false;
        }
    }
    return true;
}

} // namespace

bool makeMetasprites(const QImage &indexed, const QByteArray &tiles, const SheetLayout &layout,
                     const QByteArray &seed, Metasprites *sheet, SheetProblem *problem)
{
    // A unit is what one OAM entry draws: one tile, or a tile and the one below it with 8x16
    // sprites.
    const int unitTiles = layout.pairs ? 2 : 1;
    const size_t unitBytes = size_t(unitTiles) * bytesPerTile;
    const int unitHeight = unitTiles * tileSize;
    const int tilesAcross = indexed.width() / tileSize;
    // Partial frames at the right and bottom are dropped, e.g. a 100-pixel-wide picture with
    // 32-pixel frames has 3 frames across.
    const int framesAcross = indexed.width() / layout.frameWidth;
    const int framesDown = indexed.height() / layout.frameHeight;
    const int spritesAcross = layout.frameWidth / tileSize;
    const int spritesDown = layout.frameHeight / unitHeight;
    *problem = SheetProblem();
    if (framesAcross == 0 || framesDown == 0) {
        problem->fault = SheetFault::NoFrame;
        return false;
    }

    // Only whole units of the seed are kept, e.g. a 40-byte seed of 32-byte pairs keeps one unit.
    const size_t seedUnits = size_t(seed.size()) / unitBytes;
    sheet->tiles = seed.left(qsizetype(seedUnits * unitBytes));
    // Seed tiles get sub-palette 0, one byte per tile rather than per unit.
    sheet->tilePalettes = QByteArray(qsizetype(seedUnits) * unitTiles, 0);
    sheet->frames.clear();
    sheet->entryUnits.clear();
    sheet->frames.reserve(size_t(framesAcross) * size_t(framesDown));
    sheet->sprites = 0;
    UnitIndex index(unitBytes);
    index.seed(sheet->tiles.constData(), seedUnits);

    // Sized for a pair; single tiles use the first half.
    char unit[2 * bytesPerTile], flipped[2 * bytesPerTile];
    static const char noPixels[2 * bytesPerTile] = {};
    for (int fy = 0; fy < framesDown; ++fy) {
        for (int fx = 0; fx < framesAcross; ++fx) {
            // Set before any check, so whichever fault follows names this frame; e.g. with 4
            // frames across, fy 1 and fx 2 is frame 6.
            problem->frame = fy * framesAcross + fx;
            QByteArray entries;
            int count = 0;
            for (int sy = 0; sy < spritesDown; ++sy) {
                for (int sx = 0; sx < spritesAcross; ++sx) {
                    const int x = fx * layout.frameWidth + sx * tileSize;
                    const int y = fy * layout.frameHeight + sy * unitHeight;
                    // The tiles are stored row by row, so a pair's second tile comes from the tile
                    // row below (y / 8 + 1) in the same column.
                    for (int t = 0; t < unitTiles; ++t)
                        std::memcpy(unit + t * bytesPerTile,
                                    tiles.constData()
                                        + (qsizetype(y / tileSize + t) * tilesAcross + x / tileSize)
                                              * bytesPerTile,
                                    bytesPerTile);
                    // A unit whose bytes are all zero is colour 0 throughout: it makes no entry
                    // and does not count toward the OAM.
                    if (std::memcmp(unit, noPixels, unitBytes) == 0)
                        continue; // nothing to draw
                    int palette = 0;
                    if (!spritePalette(indexed, x, y, unitHeight, &palette, problem))
                        return false;
                    // Relative to the origin, e.g. origin (8, 16) and the 8x8 sprite at sx 0, sy 1
                    // give offsets (-8, -8).
                    const int offsetX = sx * tileSize - layout.originX;
                    const int offsetY = sy * unitHeight - layout.originY;
                    if (offsetX < lowestX || offsetX > highestX || offsetY < lowestY
                        || offsetY > highestY) {
                        problem->fault = SheetFault::TooFar;
                        problem->x = offsetX;
                        problem->y = offsetY;
                        return false;
                    }
                    ++count;

                    // The earliest kept unit that draws this one, in the
                    // first flip that does.
                    int kept = -1, flip = 0;
                    for (int f : {0, flipLeftRight, flipTopBottom, flipLeftRight | flipTopBottom}) {
                        flipUnit(unit, unitTiles, f, flipped);
                        // Each flip is its own inverse, so a kept unit drawn with flip f equals
                        // this sprite exactly when the sprite flipped by f equals that unit.
                        const int found = index.find(sheet->tiles.constData(), flipped);
                        // The strict < keeps the earlier flip when several flips find the same
                        // unit.
                        if (found >= 0 && (kept < 0 || found < kept)) {
                            kept = found;
                            flip = f;
                        }
                    }
                    // A new unit is kept as drawn, unflipped, and every tile of it takes this
                    // sprite's sub-palette.
                    if (kept < 0) {
                        sheet->tiles.append(unit, qsizetype(unitBytes));
                        sheet->tilePalettes.append(unitTiles, char(palette));
                        kept = int(sheet->tiles.size() / qsizetype(unitBytes)) - 1;
                        // The data pointer is read again after append, which may have moved the
                        // buffer; the index is told the new unit count.
                        index.add(sheet->tiles.constData(), size_t(kept) + 1);
                    }
                    // E.g. pairs, unit 3, firstTile 0 give tile byte 6; the attribute byte holds
                    // the sub-palette in bits 0-1 and the flip in bits 6-7. A tile byte past 255
                    // wraps here, caught below.
                    const char entry[] = {char(offsetX), char(offsetY),
                                          char(kept * unitTiles + layout.firstTile),
                                          char(palette | flip)};
                    entries.append(entry, sizeof entry);
                    // Keeps the true unit number, which the wrapped tile byte may have lost.
                    sheet->entryUnits.push_back(kept);
                }
            }
            // Checked once the frame is done, so first holds the full number the frame needs.
            if (count > oamSprites) {
                problem->fault = SheetFault::TooManySprites;
                problem->first = count;
                return false;
            }
            // A frame with nothing drawn is the end byte alone.
            entries.append(metaspriteEnd);
            sheet->frames.push_back(entries);
            sheet->sprites += count;
        }
    }
    // Counts tiles, not units: each pair counts two.
    const int tileCount = int(sheet->tiles.size() / bytesPerTile);
    if (tileCount == 0) {
        // An empty tile output would be an array C refuses.
        problem->fault = SheetFault::NoSprite;
        return false;
    }
    // E.g. firstTile 200 with 60 tiles reaches 260. This is checked only after every frame is
    // built, so the sheet is complete even when this fault is returned.
    if (tileCount + layout.firstTile > tileNumbers) {
        problem->fault = SheetFault::TooManyTiles;
        problem->first = tileCount;
        return false;
    }
    return true;
}

int drawSheet(Run &run)
{
    const Settings &settings = run.settings;
    // Without metasprites the step does nothing and succeeds.
    if (!settings.metasprites)
        return statusDone;
    SheetProblem problem;
    const SheetLayout &layout = settings.layout;
    const QImage &image = run.image;
    // Too many tiles are left to a budget, which cuts them.
    if (!makeMetasprites(image, run.tiles, layout, run.bank, &run.sheet, &problem)
        && !(problem.fault == SheetFault::TooManyTiles && settings.maxTiles)) {
        switch (problem.fault) {
        case SheetFault::None: break;
        case SheetFault::NoFrame:
            printLine(stderr, msgNoFrame, image.width(), image.height(), layout.frameWidth,
                      layout.frameHeight);
            break;
        // Passed as an argument, not as the format.
        case SheetFault::NoSprite: printLine(stderr, "%s", msgNoSprite); break;
        case SheetFault::MixedPalettes:
            // 8 and 8 or 16 are the sprite's width and height in pixels.
            printLine(stderr, msgSpriteMixed, 8, layout.pairs ? 16 : 8, problem.x, problem.y,
                      problem.frame, problem.first, problem.second, problem.pixelX, problem.pixelY);
            break;
        case SheetFault::TooFar:
            printLine(stderr, msgSpriteTooFar, problem.frame, problem.x, problem.y);
            break;
        case SheetFault::TooManySprites:
            printLine(stderr, msgTooManySprites, problem.frame, problem.first);
            break;
        case SheetFault::TooManyTiles:
            printLine(stderr, msgTooManySpriteTiles, problem.first, layout.firstTile);
            break;
        }
        return statusFailed;
    }
    // From here the sheet's tiles, seed first, are the run's tiles for the later steps.
    run.tiles = run.sheet.tiles;
    if (settings.maxTiles)
        return statusDone; // the budget's step tells both lines
    // Reached only without a tile budget.
    tellKept(run);
    printStatus(msgSheet, int(run.sheet.frames.size()), run.sheet.sprites);
    return statusDone;
}
