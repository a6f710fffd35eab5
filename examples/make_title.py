#!/usr/bin/env python3
"""Draws examples/title.png: a 256x240 true-colour title screen drawn as a
paint program would, with no thought for the NES, for lumarc --colors fit
--max-tiles 256. Needs only the standard library.

It breaks every limit on purpose: a sky graded over dozens of shades with a
glow round the sun, a logo filled with a gradient and outlined, so that its
16x16 areas hold far more than three colours, hills and ground textured
with pseudo-random specks, so that hundreds of 8x8 tiles differ. Before
writing, the script checks that the picture does break them and stops with
a message if not:
  - more than MIN_TILES distinct 8x8 tiles (compared by their RGB);
  - some 16x16 area with more than MIN_AREA_COLOURS colours.
Integers only, and a fixed pseudo-random sequence: the same bytes on every
machine.
"""
import sys

from indexed_png import png_truecolor
from make_background import FONT  # 5x7 letters, one string per row, '#' is ink

W, H = 256, 240
MIN_TILES = 256
MIN_AREA_COLOURS = 8
HORIZON = 168          # where the sky meets the far hills, at most
GROUND = 208           # the first row of ground


class Random:
    """A 32-bit linear congruential sequence: the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % n


def mix(a, b, t, scale):
    """a to b, t of scale of the way."""
    return tuple(x + (y - x) * t // scale for x, y in zip(a, b))


def sky(px):
    """Night blue at the top through violet to orange at the horizon, a
    glow round the sun, and stars in the dark part."""
    stops = [(0, (40, 24, 136)), (60, (96, 56, 168)), (120, (208, 88, 136)),
             (HORIZON, (252, 176, 72))]
    sun_x, sun_y, glow = 196, 132, 56
    for y in range(HORIZON):
        for (y0, c0), (y1, c1) in zip(stops, stops[1:]):
            if y0 <= y < y1:
                row = mix(c0, c1, y - y0, y1 - y0)
        for x in range(W):
            d2 = (x - sun_x) ** 2 + (y - sun_y) ** 2
            if d2 <= 18 * 18:
                px[y][x] = mix((255, 252, 200), (255, 220, 96), d2, 18 * 18)
            elif d2 < glow * glow:
                px[y][x] = mix((255, 200, 120), row, d2, glow * glow)
            else:
                px[y][x] = row
    stars = Random(28)
    for _ in range(90):
        x, y = stars.below(W), stars.below(80)
        level = 160 + stars.below(96)
        px[y][x] = (level, level, min(255, level + 24))


def letters(text, left, top, scale, pitch):
    """The pixels a line of the 5x7 font covers."""
    ink = set()
    for n, ch in enumerate(text):
        for r, row in enumerate(FONT[ch]):
            for c, bit in enumerate(row):
                if bit == '#':
                    for dy in range(scale):
                        for dx in range(scale):
                            ink.add((left + n * pitch + c * scale + dx, top + r * scale + dy))
    return ink


def logo(px, text, left, top, scale, pitch):
    """Big letters: a white top edge, a fill from pale yellow through orange
    to red, a near-black outline and a black drop shadow."""
    ink = letters(text, left, top, scale, pitch)
    height = 7 * scale
    outline = {(x + dx, y + dy) for x, y in ink
               for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2)} - ink
    for x, y in outline:
        px[y + 3][x + 3] = (0, 0, 0)
    for x, y in outline:
        px[y][x] = (24, 8, 24)
    for x, y in ink:
        t = y - top
        if (x, y - 1) not in ink:
            px[y][x] = (255, 255, 255)
        elif t < height // 2:
            px[y][x] = mix((255, 244, 150), (252, 150, 40), t, height // 2)
        else:
            px[y][x] = mix((252, 150, 40), (208, 32, 24), t - height // 2, height - height // 2)


def caption(px, words, left, top):
    """Small cream letters with a one-pixel near-black shadow."""
    ink = letters(words, left, top, 1, 8)
    for x, y in ink:
        px[y + 1][x + 1] = (24, 8, 24)
    for x, y in ink:
        px[y][x] = (255, 236, 200)


def hills(px):
    """Far hills in hazy blue, near hills in green with lighter and darker
    specks: the height of each a sum of integer bumps."""
    def height(x, bumps, base):
        top = base
        for centre, width, rise in bumps:
            d = x - centre
            if abs(d) < width:
                top = min(top, base - rise * (width * width - d * d) // (width * width))
        return top

    far = [(20, 60, 30), (110, 70, 40), (210, 64, 34), (290, 60, 28)]
    near = [(-10, 70, 26), (80, 56, 30), (160, 64, 20), (250, 58, 32)]
    specks = Random(7)
    for x in range(W):
        top = height(x, far, HORIZON)
        for y in range(top, GROUND):
            px[y][x] = mix((96, 104, 168), (56, 72, 120), y - top, GROUND - top + 1)
        top = height(x, near, GROUND - 6)
        for y in range(top, GROUND):
            shade = mix((96, 200, 64), (24, 112, 48), y - top, GROUND - top + 1)
            roll = specks.below(8)
            if y == top:
                shade = (160, 232, 96)
            elif roll == 0:
                shade = (184, 248, 120)
            elif roll == 1:
                shade = (0, 64, 16)
            px[y][x] = shade


def ground(px):
    """Earth in bands of brown with pebbles and grass along the top."""
    pebbles = Random(2026)
    for y in range(GROUND, H):
        band = mix((150, 96, 48), (88, 48, 24), y - GROUND, H - GROUND)
        for x in range(W):
            px[y][x] = band
    for _ in range(400):
        x, y = pebbles.below(W - 2), GROUND + 3 + pebbles.below(H - GROUND - 4)
        grey = 120 + pebbles.below(100)
        for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
            px[y + dy][x + dx] = (grey, grey - 8, grey - 24)
    for x in range(W):
        for y in range(GROUND, GROUND + 1 + pebbles.below(4)):
            px[y][x] = (72, 160, 40)


def draw():
    px = [[(0, 0, 0)] * W for _ in range(H)]
    sky(px)
    hills(px)
    ground(px)
    logo(px, "LUMARC", 36, 48, 5, 32)
    caption(px, "PRESS START", 84, 112)
    return px


def check(px):
    """That the picture breaks the limits it is meant to break."""
    tiles = {tuple(px[y][x] for y in range(ty, ty + 8) for x in range(tx, tx + 8))
             for ty in range(0, H, 8) for tx in range(0, W, 8)}
    if len(tiles) <= MIN_TILES:
        sys.exit(f"make_title.py: {len(tiles)} distinct tiles, not more than {MIN_TILES}")
    most = max(len({px[y][x] for y in range(ay, ay + 16) for x in range(ax, ax + 16)})
               for ay in range(0, H, 16) for ax in range(0, W, 16))
    if most <= MIN_AREA_COLOURS:
        sys.exit(f"make_title.py: at most {most} colours in a 16x16 area")
    return len(tiles), len({c for row in px for c in row})


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "title.png"
    pixels = draw()
    tiles, colours = check(pixels)
    with open(out, "wb") as f:
        f.write(png_truecolor(pixels))
    print(f"{out}: {W}x{H}, {colours} colours, {tiles} distinct tiles")
