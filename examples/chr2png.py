#!/usr/bin/env python3
"""Draws CHR tiles as a PNG, to see what lumarc made:

    chr2png.py tiles.chr tiles.png [TILES_ACROSS]

Each 16-byte tile is decoded (plane 0 gives bit 0 of a pixel's colour, plane
1 bit 1, the leftmost pixel in bit 7), drawn twice its size and set on a grid,
16 tiles to a row unless told otherwise. Needs only the standard library."""
import struct
import sys
import zlib

PALETTE = [(15, 15, 40), (90, 120, 220), (250, 190, 60), (245, 245, 245)]
GRID = (120, 60, 110)
SCALE = 2


def decode(tile):
    """The 8x8 colour numbers of one 16-byte tile, row by row."""
    return [[((tile[r] >> (7 - c)) & 1) | (((tile[8 + r] >> (7 - c)) & 1) << 1)
             for c in range(8)] for r in range(8)]


def draw(chr_bytes, across):
    tiles = [decode(chr_bytes[i:i + 16]) for i in range(0, len(chr_bytes) - 15, 16)]
    down = (len(tiles) + across - 1) // across
    cell = 8 * SCALE + 1
    width, height = across * cell + 1, down * cell + 1
    grid_index = len(PALETTE)
    pixels = [[grid_index] * width for _ in range(height)]
    for n, tile in enumerate(tiles):
        left, top = (n % across) * cell + 1, (n // across) * cell + 1
        for y in range(8 * SCALE):
            row = tile[y // SCALE]
            for x in range(8 * SCALE):
                pixels[top + y][left + x] = row[x // SCALE]
    return width, height, pixels


def png(width, height, pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    palette = b"".join(bytes(c) for c in PALETTE + [GRID])
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) < 16:
        sys.exit("no whole tile in " + sys.argv[1])
    across = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    with open(sys.argv[2], "wb") as f:
        f.write(png(*draw(data, across)))


if __name__ == "__main__":
    main()
