#!/usr/bin/env python3
"""Draws examples/level.png: a 256x240 level screen for the two-screen
example (examples/nes/screens.s). It is drawn with the pieces, palette and
checks of make_background.py, at the same places modulo 8 pixels, so that
most of its tiles are the title's (examples/background.png) and both fit
one pattern table. Needs only the standard library."""
import sys

import make_background as bg
from indexed_png import png

bg.FONT.update({
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
})


def draw():
    cv = bg.Canvas()
    bg.cloud(cv, 48, 32)
    bg.cloud(cv, 160, 16)
    bg.cloud(cv, 96, 104)
    bg.text(cv, "LEVEL 1", 100, 64)
    bg.hills(cv)
    bg.ground(cv)
    return cv


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "level.png"
    pixels = bg.indices(draw())
    count = bg.check(pixels)
    with open(out, "wb") as f:
        f.write(png(pixels, bg.PALETTE))
    print(f"{out}: {bg.W}x{bg.H}, {count} distinct tiles")
