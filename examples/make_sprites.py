#!/usr/bin/env python3
"""Draws examples/sprites.png: a sprite sheet of four 24x32 frames of a
walking kid side by side (96x32, 4-entry palette), for lumarc
--metasprites --frame 24x32: two steps facing right, then the same two
facing left. Needs only the standard library.

Before writing, the script checks what the NES example relies on and stops
with a message if the sheet breaks it:
  - frames 2 and 3 are frames 0 and 1 mirrored left-right, pixel for pixel,
    so they need no tiles of their own, only the flip bit;
  - frames 0 and 1 differ only in their bottom row of tiles (the legs);
  - the top-left 8x8 tile of frames 0 and 1 is empty, so it is no sprite.
"""
import sys

from indexed_png import png

FRAME_W, FRAME_H = 24, 32

# Index 0 is the transparent sprite colour, which the example program also
# shows as the backdrop; the RGB values are NES Screen Tool's for the NES
# colours $21, $0F, $37 and $16, so lumarc --palette gives those numbers.
PALETTE = [(0x3C, 0xBC, 0xFC), (0x00, 0x00, 0x00), (0xFC, 0xE0, 0xA8), (0xF8, 0x38, 0x00)]

# Facing right: '.' transparent, 1 outline, 2 skin, 3 cap and shirt.
BODY = [
    "........................",
    "..........111111........",
    ".........13333331.......",
    "........1333333331......",
    "........13333333331.....",
    "........1111111111111111",
    "........1222212222221...",
    "........1222212221221...",
    ".......12222222221222221",
    ".......12222222222222221",
    "........122222222221111.",
    ".........1222221111.....",
    "..........12222221......",
    ".........1111111111.....",
    "........133333333331....",
    ".......13333333333331...",
    "......1333133333313331..",
    "......1331133333311331..",
    "......1221133333311221..",
    "......1221133333311221..",
    ".......11.1333333331.11.",
    "..........1111111111....",
    "..........1333113331....",
    "..........1333113331....",
]
LEGS = {
    "stand": [
        "..........1331..1331....",
        "..........1331..1331....",
        "..........1111..1111....",
        "..........1221..1221....",
        "..........1221..1221....",
        "..........1111..11111...",
        ".........111111.1111111.",
        ".........111111.1111111.",
    ],
    "step": [
        ".........1331....1331...",
        "........1331......1331..",
        ".......1111........1111.",
        ".......1221........1221.",
        "......1221..........1221",
        "......11111.........1111",
        "....1111111........11111",
        "....111111.........11111",
    ],
}


def frame(legs):
    return [[0 if c == "." else int(c) for c in line] for line in BODY + LEGS[legs]]


def mirror(rows):
    return [row[::-1] for row in rows]


def check(frames):
    problems = []
    for f in frames:
        if len(f) != FRAME_H or any(len(row) != FRAME_W for row in f):
            problems.append("a frame is not %dx%d pixels" % (FRAME_W, FRAME_H))
    if frames[2] != mirror(frames[0]) or frames[3] != mirror(frames[1]):
        problems.append("frames 2 and 3 are not frames 0 and 1 mirrored")
    if frames[0][:FRAME_H - 8] != frames[1][:FRAME_H - 8]:
        problems.append("frames 0 and 1 differ above their last row of tiles")
    if frames[0][-8:] == frames[1][-8:]:
        problems.append("frames 0 and 1 have the same legs")
    for f in frames[:2]:
        if any(any(row[:8]) for row in f[:8]):
            problems.append("the top-left tile of a frame facing right is not empty")
    if mirror(frames[0]) == frames[0]:
        problems.append("frame 0 is its own mirror image")
    if problems:
        sys.exit("make_sprites.py: " + "; ".join(problems))


def draw():
    frames = [frame("stand"), frame("step")]
    frames += [mirror(frames[0]), mirror(frames[1])]
    check(frames)
    return [sum((f[y] for f in frames), []) for y in range(FRAME_H)]


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "sprites.png"
    with open(out, "wb") as f:
        f.write(png(draw(), PALETTE))
