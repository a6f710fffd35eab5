#!/usr/bin/env python3
"""Draws examples/world.png, a level four screens wide (1024x240, 16-entry
palette, four sub-palettes of four colours) for lumarc --metatiles --map,
and examples/world-collision.png, its collision layer: one palette index per
16x16 area, 0 air, 1 solid, 2 ladder, 3 water. The scrolling example
(examples/nes/level.s) shows both. Needs only the standard library.

The level is drawn on the 16x16 grid, as one draws for metatiles: every
piece starts on a multiple of 16, so that repeated pieces repeat their
blocks. Before writing, the script checks what the NES and the example ask
and stops with a message if the level breaks it:
  - every 16x16 area uses a single sub-palette (one attribute per area);
  - at most MAX_TILES distinct 8x8 tiles (one pattern table with room for
    more) and at most MAX_BLOCKS distinct 16x16 blocks, a block being its
    four tiles, its sub-palette and its collision value, as lumarc tells
    metatiles apart;
  - the collision layer holds one value per 16x16 area, by construction.
"""
import math
import sys

import make_background as bg
from indexed_png import png

W, H = 1024, 240
COLUMNS, ROWS = W // 16, H // 16
MAX_TILES = 120
MAX_BLOCKS = 60

# NES Screen Tool's RGB for the NES colours used, so that lumarc --palette
# gives these numbers.
NES_RGB = {
    0x01: (0, 0, 252), 0x07: (136, 20, 0), 0x0A: (0, 104, 0), 0x11: (0, 120, 248),
    0x17: (228, 92, 16), 0x1A: (0, 168, 0), 0x21: (60, 188, 252), 0x22: (104, 136, 252),
    0x2A: (88, 216, 84), 0x30: (252, 252, 252), 0x31: (164, 228, 252),
}
SUBPALETTES = [
    [0x22, 0x30, 0x31, 0x21],  # 0 sky: white, pale blue, light blue clouds
    [0x22, 0x2A, 0x1A, 0x0A],  # 1 leaves: light, middle and dark green
    [0x22, 0x2A, 0x17, 0x07],  # 2 earth and wood: grass green, brown, dark brown
    [0x22, 0x31, 0x11, 0x01],  # 3 water: foam, blue, dark blue
]
SKY, LEAVES, EARTH, WATER = range(4)
PALETTE = [NES_RGB[c] for sub in SUBPALETTES for c in sub]

AIR, SOLID, LADDER, SWIM = range(4)
# The collision layer's colours: pale sky, brown, yellow, blue.
COLLISION_PALETTE = [(224, 240, 255), (96, 64, 32), (240, 192, 0), (32, 96, 240)]

GROUND_ROW = 12          # the grass; rows 13 and 14 are earth


class Level:
    """What is drawn where (None is the backdrop, else (sub-palette,
    colour 1-3)) and the collision value of every 16x16 place."""

    def __init__(self):
        self.px = [[None] * W for _ in range(H)]
        self.collision = [[AIR] * COLUMNS for _ in range(ROWS)]

    def put(self, x, y, sub, colour):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = (sub, colour)

    def block(self, column, row, sub, pattern, collision=AIR):
        """Draws a 16x16 block at a grid place: `pattern(x, y)` gives the
        colour (0 for the backdrop) of each pixel."""
        for y in range(16):
            for x in range(16):
                colour = pattern(x, y)
                if colour:
                    self.put(16 * column + x, 16 * row + y, sub, colour)
        self.collision[row][column] = collision


# The blocks, each a pattern of colours 0-3 over 16x16 pixels.

def grass(x, y):
    """Grass over earth: blades on top, brown below with dark pebbles."""
    if y < 3 or (y == 3 and x % 4 != 1) or (y == 4 and x % 8 == 5):
        return 1
    return earth(x, y)


def earth(x, y):
    return 3 if (x, y) in {(3, 6), (4, 6), (11, 11), (12, 11), (12, 12), (6, 14), (1, 10)} else 2


def stone(x, y):
    """A stone wall: two rows of stones, dark mortar, moss on top."""
    if y < 2:
        return 1 if x % 3 else 2
    if y in (8, 15) or x == (0 if y < 8 else 8) or x == 15:
        return 3
    return 2


def crate(x, y):
    """A wooden crate: dark frame and brace."""
    if x in (0, 15) or y in (0, 15) or x == y or x == 15 - y:
        return 3
    return 2 if (x in (1, 14) or y in (1, 14)) else (2 if y % 4 else 3)


def ladder(x, y):
    """Two rails and a rung every 4 pixels."""
    if x in (2, 13):
        return 3
    if x in (3, 12):
        return 2
    if 3 < x < 12 and y % 4 == 1:
        return 2
    if 3 < x < 12 and y % 4 == 2:
        return 3
    return 0


def plank(end):
    """A plank 8 pixels thick with moss on top; `end` -1 rounds the left
    end, 1 the right, 0 is the middle."""
    def pattern(x, y):
        if y >= 8:
            return 0
        edge = x if end < 0 else 15 - x if end > 0 else 8
        if edge == 0 and y in (0, 7):
            return 0
        if y == 0:
            return 1
        if y == 7 or edge == 0 or x % 8 == 7:
            return 3
        return 2
    return pattern


def water_top(x, y):
    """The surface: a wave of foam every 16 pixels over blue water."""
    crest = round(4 + 2 * math.sin(2 * math.pi * x / 16))
    if y < crest:
        return 0
    if y == crest:
        return 1
    return water(x, y)


def water(x, y):
    """Blue with dark ripples in a staggered pattern."""
    shift = 8 if (y // 4) % 2 else 0
    return 3 if y % 4 == 2 and (x + shift) % 16 in (3, 4, 5) else 2


def trunk(x, y):
    if 5 <= x <= 10:
        return 3 if x in (5, 10) or (x == 7 and y % 8 < 5) else 2
    return 0


def pole(x, y):
    return 3 if x in (7, 8) else 0


def pole_top(x, y):
    """The pole's ball, then the pole."""
    if math.hypot(x - 7.5, y - 4.5) <= 3.5:
        return 1 if (x, y) in {(6, 3), (6, 4), (7, 3)} else 2
    return 3 if x in (7, 8) and y > 8 else 0


def flag(x, y):
    """A pennant blowing to the left of the pole."""
    if y < 2 or y > 13:
        return 0
    reach = 15 - round(abs(y - 7.5) * 2)
    if 15 - x <= reach:
        return 3 if y in (2, 13) or 15 - x == reach else (1 if y < 8 else 2)
    return 0


# Pieces bigger than a block.

def hill(lv, column):
    """A green hill 64x32 standing on the grass: dark rim, dots of middle
    green."""
    base = 16 * GROUND_ROW
    for x in range(64):
        top = base - round(30 * math.sqrt(max(0.0, 1 - ((x - 31.5) / 32) ** 2)))
        for y in range(top, base):
            if y <= top + 1:
                colour = 3
            elif x % 16 in (5, 6, 7) and y % 16 in (4, 5, 6) and y > top + 4:
                colour = 2
            else:
                colour = 1
            lv.put(16 * column + x, y, LEAVES, colour)


def bush(lv, column):
    """A bush of three round puffs, 48x16, on the grass."""
    base = 16 * GROUND_ROW
    puffs = [(8, base - 7, 7), (24, base - 9, 9), (40, base - 7, 7)]
    for y in range(base - 16, base):
        for x in range(48):
            inside = [math.hypot(x + 0.5 - cx, y + 0.5 - cy) for cx, cy, _ in puffs]
            if any(d <= r for d, (_, _, r) in zip(inside, puffs)):
                rim = all(d > r - 1.5 for d, (_, _, r) in zip(inside, puffs))
                colour = 3 if rim else 2 if y > base - 4 else 1
                lv.put(16 * column + x, y, LEAVES, colour)


def tree(lv, column, top_row):
    """Leaves 48x32 over a trunk down to the grass; one can walk through."""
    top = 16 * top_row
    blobs = [(14, top + 14, 12), (34, top + 14, 12), (24, top + 10, 11), (24, top + 20, 11)]
    for y in range(top, top + 32):
        for x in range(48):
            ds = [math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r for cx, cy, r in blobs]
            if min(ds) <= 0:
                shade = y > top + 22 or (3 * x + 5 * y) % 17 < 2
                colour = 3 if min(ds) > -1.5 else 2 if shade else 1
                lv.put(16 * column + x, y, LEAVES, colour)
    for row in range(top_row + 2, GROUND_ROW):
        lv.block(column + 1, row, EARTH, trunk)


def pool(lv, first, last):
    """Water from `first` to `last` between two stone walls, its surface a
    row above the grass."""
    lv.block(first - 1, GROUND_ROW - 1, EARTH, stone, SOLID)
    lv.block(last + 1, GROUND_ROW - 1, EARTH, stone, SOLID)
    for column in range(first, last + 1):
        lv.block(column, GROUND_ROW - 1, WATER, water_top, SWIM)
        for row in range(GROUND_ROW, ROWS):
            lv.block(column, row, WATER, water, SWIM)


def platform(lv, first, last, row):
    lv.block(first, row, EARTH, plank(-1), SOLID)
    for column in range(first + 1, last):
        lv.block(column, row, EARTH, plank(0), SOLID)
    lv.block(last, row, EARTH, plank(1), SOLID)


def climb(lv, column, top, bottom):
    for row in range(top, bottom + 1):
        lv.block(column, row, EARTH, ladder, LADDER)


def draw():
    lv = Level()
    for column in range(COLUMNS):
        lv.block(column, GROUND_ROW, EARTH, grass, SOLID)
        for row in range(GROUND_ROW + 1, ROWS):
            lv.block(column, row, EARTH, earth, SOLID)
    for column, row in [(1, 1), (10, 3), (18, 2), (27, 1), (36, 1), (46, 3), (57, 2)]:
        bg.cloud(lv, 16 * column, 16 * row)
    # Screen 1: a hill, a ladder up to a platform, a bush, a crate.
    hill(lv, 1)
    climb(lv, 5, 8, 11)
    platform(lv, 6, 9, 8)
    bush(lv, 9)
    lv.block(13, GROUND_ROW - 1, EARTH, crate, SOLID)
    # Screen 2: a pool, a tree, crates stacked, and before them a fake
    # crate that lets the player through: a look-alike that is a metatile
    # of its own.
    pool(lv, 18, 21)
    tree(lv, 24, 7)
    lv.block(29, GROUND_ROW - 1, EARTH, crate, AIR)
    lv.block(30, GROUND_ROW - 1, EARTH, crate, SOLID)
    lv.block(30, GROUND_ROW - 2, EARTH, crate, SOLID)
    # Screen 3: two ladders up to a high platform, a hill.
    climb(lv, 33, 8, 11)
    platform(lv, 34, 39, 8)
    climb(lv, 39, 4, 7)
    platform(lv, 40, 43, 4)
    hill(lv, 44)
    # Screen 4: a second pool, a bush, a crate and the goal's flag.
    pool(lv, 50, 53)
    bush(lv, 56)
    lv.block(59, GROUND_ROW - 1, EARTH, crate, SOLID)
    lv.block(62, 5, EARTH, pole_top)
    lv.block(61, 5, LEAVES, flag)
    for row in range(6, GROUND_ROW - 1):
        lv.block(62, row, EARTH, pole)
    lv.block(62, GROUND_ROW - 1, EARTH, stone, SOLID)
    return lv


def indices(lv):
    """Palette indices: each 16x16 area takes the one sub-palette of what is
    drawn in it; its backdrop pixels get that sub-palette's entry 0."""
    px = [[0] * W for _ in range(H)]
    for ay in range(0, H, 16):
        for ax in range(0, W, 16):
            subs = {lv.px[y][x][0] for y in range(ay, ay + 16) for x in range(ax, ax + 16)
                    if lv.px[y][x] is not None}
            if len(subs) > 1:
                sys.exit(f"make_world.py: the 16x16 area at {ax},{ay} mixes "
                         f"sub-palettes {sorted(subs)}")
            sub = subs.pop() if subs else SKY
            for y in range(ay, ay + 16):
                for x in range(ax, ax + 16):
                    p = lv.px[y][x]
                    px[y][x] = 4 * sub + (p[1] if p else 0)
    return px


def collision_indices(lv):
    return [[lv.collision[y // 16][x // 16] for x in range(W)] for y in range(H)]


def check(px, collision):
    """What the NES and lumarc --metatiles ask, on the indices as written."""
    blocks = set()
    for ay in range(0, H, 16):
        for ax in range(0, W, 16):
            area = [(x, y) for y in range(ay, ay + 16) for x in range(ax, ax + 16)]
            subs = {px[y][x] >> 2 for x, y in area}
            values = {collision[y][x] for x, y in area}
            if len(subs) != 1:
                sys.exit(f"make_world.py: the 16x16 area at {ax},{ay} uses "
                         f"sub-palettes {sorted(subs)}")
            if len(values) != 1:
                sys.exit(f"make_world.py: the 16x16 collision area at {ax},{ay} holds "
                         f"{sorted(values)}")
            blocks.add((tuple(px[y][x] & 3 for x, y in area), subs.pop(), values.pop()))
    tiles = {tuple(px[y][x] & 3 for y in range(ty, ty + 8) for x in range(tx, tx + 8))
             for ty in range(0, H, 8) for tx in range(0, W, 8)}
    if len(tiles) > MAX_TILES:
        sys.exit(f"make_world.py: {len(tiles)} distinct tiles, more than {MAX_TILES}")
    if len(blocks) > MAX_BLOCKS:
        sys.exit(f"make_world.py: {len(blocks)} distinct blocks, more than {MAX_BLOCKS}")
    return len(tiles), len(blocks)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "world.png"
    out_collision = sys.argv[2] if len(sys.argv) > 2 else "world-collision.png"
    level = draw()
    pixels = indices(level)
    collision = collision_indices(level)
    tiles, blocks = check(pixels, collision)
    with open(out, "wb") as f:
        f.write(png(pixels, PALETTE))
    with open(out_collision, "wb") as f:
        f.write(png(collision, COLLISION_PALETTE))
    print(f"{out}, {out_collision}: {W}x{H}, {tiles} distinct tiles, {blocks} distinct blocks")
