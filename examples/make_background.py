#!/usr/bin/env python3
"""Draws examples/background.png: a 256x240 title screen (one full NES
screen) with a 16-entry palette, four sub-palettes of four colours, for
lumarc --unique --nametable --attributes --palette; and the same screen as
a true-colour (RGB) PNG, examples/background-rgb.png, for lumarc --colors.
Needs only the standard library.

The palette index of a pixel is 4 * sub-palette + colour. Entries 0, 4, 8
and 12 are all the backdrop (the NES shows one colour 0 for every
sub-palette). Before writing, the script checks what the NES asks of a
screen and stops with a message if the picture breaks it:
  - every 16x16 area uses a single sub-palette (one attribute per area);
  - at most MAX_TILES distinct 8x8 tiles, compared by their colour numbers
    (index & 3), as lumarc --unique compares their 16 bytes.
"""
import math
import sys

from indexed_png import png, png_rgb

W, H = 256, 240
MAX_TILES = 200

# The NES colours used, with their RGB in NES Screen Tool's table, which
# lumarc matches to NES colour numbers exactly.
NES_RGB = {
    0x07: (136, 20, 0), 0x0A: (0, 104, 0), 0x16: (248, 56, 0), 0x17: (228, 92, 16),
    0x1B: (0, 168, 68), 0x21: (60, 188, 252), 0x22: (104, 136, 252), 0x27: (252, 160, 68),
    0x28: (248, 184, 0), 0x2A: (88, 216, 84), 0x30: (252, 252, 252), 0x31: (164, 228, 252),
    0x38: (248, 216, 120),
}
# The four background sub-palettes as NES colour numbers: what lumarc
# --palette writes for the picture, and the --colors list for the RGB one.
SUBPALETTES = [
    [0x22, 0x30, 0x31, 0x21],  # 0 sky: backdrop, white, pale blue, light blue
    [0x22, 0x38, 0x28, 0x16],  # 1 sun and logo: pale yellow, yellow, red
    [0x22, 0x1B, 0x2A, 0x0A],  # 2 hills: sea green, green, dark green
    [0x22, 0x27, 0x17, 0x07],  # 3 ground: orange, brown, dark brown
]
SKY, SUN, HILLS, GROUND = range(4)

# 5x7 letters, one string per row, '#' is ink.
FONT = {
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    ' ': ["....."] * 7,
}


class Canvas:
    """What is drawn where: None is the backdrop, else (sub-palette, colour 1-3)."""

    def __init__(self):
        self.px = [[None] * W for _ in range(H)]

    def put(self, x, y, sub, colour):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = (sub, colour)

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < W and 0 <= y < H else None


def cloud(cv, left, top):
    """A cloud 48x24: white puffs, pale blue below, light blue underneath."""
    puffs = [(12, 14, 9), (24, 10, 10), (35, 13, 8), (24, 16, 9)]

    def inside(x, y):
        return (any((x - cx) ** 2 + (y - cy) ** 2 <= r * r for cx, cy, r in puffs)
                and y <= 21) or (4 <= x <= 43 and 14 <= y <= 21)

    for y in range(24):
        for x in range(48):
            if inside(x, y):
                colour = 3 if not inside(x, y + 1) else 2 if y >= 17 else 1
                cv.put(left + x, top + y, SKY, colour)


def sun(cv, cx, cy, r):
    """A sun: pale yellow middle, yellow, a dithered red rim."""
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            d = math.hypot(x - cx + 0.5, y - cy + 0.5)
            if d <= r:
                if d > r - 2:
                    colour = 3 if (x + y) % 2 else 2
                elif math.hypot(x - cx + 5, y - cy + 5) < r / 2:
                    colour = 1
                else:
                    colour = 2
                cv.put(x, y, SUN, colour)


def logo(cv, text, left, top, scale, pitch):
    """Big letters: yellow, a pale top edge, a red shadow below right."""
    ink = set()
    for n, ch in enumerate(text):
        for r, row in enumerate(FONT[ch]):
            for c, bit in enumerate(row):
                if bit == '#':
                    for dy in range(scale):
                        for dx in range(scale):
                            ink.add((left + n * pitch + c * scale + dx, top + r * scale + dy))
    for x, y in ink:
        for dx, dy in ((1, 1), (2, 2), (2, 1), (1, 2)):
            if (x + dx, y + dy) not in ink:
                cv.put(x + dx, y + dy, SUN, 3)
    for x, y in ink:
        cv.put(x, y, SUN, 1 if (x, y - 1) not in ink else 2)


def text(cv, words, left, top):
    """Small white letters, 8 pixels apart."""
    for n, ch in enumerate(words):
        for r, row in enumerate(FONT[ch]):
            for c, bit in enumerate(row):
                if bit == '#':
                    cv.put(left + 8 * n + 1 + c, top + 1 + r, SKY, 1)


def hills(cv):
    """Sea-green hills far off, green hills in front with dark green tufts."""
    for x in range(W):
        far = round(158 + 9 * math.sin(2 * math.pi * (x + 40) / 128))
        near = round(181 + 7 * math.sin(2 * math.pi * x / 64))
        for y in range(far, 208):
            cv.put(x, y, HILLS, 1)
        for y in range(near, 208):
            if y == near or (y - near > 3 and x % 8 == 3 and y % 8 in (4, 5)
                              and (y // 8) % 2 == 0) or (y - near > 3 and x % 8 == 7
                                                          and y % 8 in (0, 1) and (y // 8) % 2):
                cv.put(x, y, HILLS, 3)
            else:
                cv.put(x, y, HILLS, 2)


def ground(cv):
    """Bricks 16x8, each row shifted by half a brick."""
    for y in range(208, H):
        for x in range(W):
            bx = (x + (8 if (y // 8) % 2 else 0)) % 16
            by = y % 8
            if by == 7 or bx == 15:
                colour = 3
            elif by == 0 or bx == 0:
                colour = 1
            else:
                colour = 2
            cv.put(x, y, GROUND, colour)


def draw():
    cv = Canvas()
    cloud(cv, 16, 24)
    cloud(cv, 112, 40)
    cloud(cv, 200, 120)
    sun(cv, 216, 40, 19)
    logo(cv, "LUMARC", 36, 72, 5, 32)
    text(cv, "PRESS START", 84, 128)
    hills(cv)
    ground(cv)
    return cv


def indices(cv):
    """Palette indices: each 16x16 area takes the one sub-palette of what is
    drawn in it; its backdrop pixels get that sub-palette's entry 0."""
    px = [[0] * W for _ in range(H)]
    for ay in range(0, H, 16):
        for ax in range(0, W, 16):
            subs = {cv.px[y][x][0] for y in range(ay, ay + 16) for x in range(ax, ax + 16)
                    if cv.px[y][x] is not None}
            if len(subs) > 1:
                sys.exit(f"make_background.py: the 16x16 area at {ax},{ay} mixes "
                         f"sub-palettes {sorted(subs)}")
            sub = subs.pop() if subs else SKY
            for y in range(ay, ay + 16):
                for x in range(ax, ax + 16):
                    p = cv.px[y][x]
                    px[y][x] = 4 * sub + (p[1] if p else 0)
    return px


def check(px):
    """What the NES asks, checked on the palette indices as written."""
    for ay in range(0, H, 16):
        for ax in range(0, W, 16):
            subs = {px[y][x] >> 2 for y in range(ay, ay + 16) for x in range(ax, ax + 16)}
            if len(subs) != 1:
                sys.exit(f"make_background.py: the 16x16 area at {ax},{ay} uses "
                         f"sub-palettes {sorted(subs)}")
    tiles = {tuple(px[y][x] & 3 for y in range(ty, ty + 8) for x in range(tx, tx + 8))
             for ty in range(0, H, 8) for tx in range(0, W, 8)}
    if len(tiles) > MAX_TILES:
        sys.exit(f"make_background.py: {len(tiles)} distinct tiles, more than {MAX_TILES}")
    return len(tiles)


PALETTE = [NES_RGB[c] for sub in SUBPALETTES for c in sub]


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "background.png"
    out_rgb = sys.argv[2] if len(sys.argv) > 2 else "background-rgb.png"
    pixels = indices(draw())
    count = check(pixels)
    with open(out, "wb") as f:
        f.write(png(pixels, PALETTE))
    with open(out_rgb, "wb") as f:
        f.write(png_rgb(pixels, PALETTE))
    print(f"{out}, {out_rgb}: {W}x{H}, {count} distinct tiles")
