#!/usr/bin/env python3
"""Draws examples/hero.png: two walking frames of a 16x32 hero, side by side
(32x32, 4-entry palette), for the 8x16 sprite recipes. Both frames share the
head, so --unique --order 8x16 keeps 6 of the 8 sprites. Needs only the
standard library."""
import struct
import sys
import zlib

# Palette index 0 is the transparent sprite colour.
PALETTE = [(0, 0, 0), (40, 24, 16), (240, 180, 130), (200, 40, 40)]

HEAD = [
    "................",
    ".....111111.....",
    "....11111111....",
    "...1111111111...",
    "...1122222211...",
    "...1222222221...",
    "...1221221221...",
    "...1222222221...",
    "...1222222221...",
    "...1222112221...",
    "....12222221....",
    ".....111111.....",
    "....13333331....",
    "...1333333331...",
    "..133333333331..",
    "..131333333131..",
]
LEGS = {
    "stand": [
        "..121333333121..",
        "..121333333121..",
        "...1133333311...",
        "....13333331....",
        "....11111111....",
        "....11111111....",
        "....111..111....",
        "....111..111....",
        "....111..111....",
        "....111..111....",
        "....111..111....",
        "....111..111....",
        "....111..111....",
        "...1111..1111...",
        "...1111..1111...",
        "................",
    ],
    "step": [
        "..121333333121..",
        "..121333333121..",
        "...1133333311...",
        "....13333331....",
        "....11111111....",
        "....11111111....",
        "...111....111...",
        "...111....111...",
        "..111......111..",
        "..111......111..",
        ".111........111.",
        ".111........111.",
        ".111........111.",
        "1111........1111",
        "1111........1111",
        "................",
    ],
}


def draw():
    rows = []
    for y in range(32):
        row = []
        for frame in ("stand", "step"):
            line = HEAD[y] if y < 16 else LEGS[frame][y - 16]
            row += [0 if c == "." else int(c) for c in line]
        rows.append(row)
    return rows


def png(px):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in px)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(px[0]), len(px), 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "hero.png"
    with open(out, "wb") as f:
        f.write(png(draw()))
