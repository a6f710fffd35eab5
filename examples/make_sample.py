#!/usr/bin/env python3
"""Draws examples/sample.png: a 128x128 picture with a 4-entry palette, one
full NES pattern table (16x16 tiles). Needs only the standard library."""
import math
import sys

from indexed_png import png

W = H = 128
PALETTE = [(15, 15, 40), (90, 120, 220), (250, 190, 60), (245, 245, 245)]

# 5x7 letters, one string per row, '#' is ink.
FONT = {
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
}


def draw():
    px = [[0] * W for _ in range(H)]
    # Night sky with a few stars.
    for i in range(40):
        x, y = (i * 53 + 7) % W, (i * 29 + 3) % 56
        px[y][x] = 3
    # A moon.
    for y in range(H):
        for x in range(W):
            if (x - 96) ** 2 + (y - 24) ** 2 <= 144 and (x - 101) ** 2 + (y - 20) ** 2 > 100:
                px[y][x] = 2
    # The name, twice the size, in the middle.
    text = "LUMARC"
    left = (W - len(text) * 12) // 2
    for n, ch in enumerate(text):
        for r, row in enumerate(FONT[ch]):
            for c, ink in enumerate(row):
                if ink == '#':
                    for dy in range(2):
                        for dx in range(2):
                            px[58 + 2 * r + dy][left + n * 12 + 2 * c + dx] = 3
    # Rolling hills, dithered where they meet the sky.
    for x in range(W):
        top = int(92 + 8 * math.sin(x / 11.0) + 4 * math.sin(x / 5.0))
        for y in range(top, H):
            px[y][x] = 1 if y > top + 2 or (x + y) % 2 else px[y][x]
    # A row of bricks along the bottom.
    for y in range(112, H):
        for x in range(W):
            mortar = y % 8 == 0 or (x + (4 if (y // 8) % 2 else 0)) % 8 == 0
            px[y][x] = 3 if mortar else 2
    return px


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.png"
    with open(out, "wb") as f:
        f.write(png(draw(), PALETTE))
