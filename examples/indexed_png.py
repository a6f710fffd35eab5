"""PNG files written by hand, so that the example scripts need only the
standard library: 8-bit indexed with a palette, 8-bit RGB of the same
pixels (rows of palette indices), or 8-bit RGB of any colours."""
import struct
import zlib


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(px, palette):
    """8-bit indexed, `palette` (RGB triples) as its colours."""
    raw = b"".join(b"\0" + bytes(row) for row in px)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(px[0]), len(px), 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in palette))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def png_rgb(px, palette):
    """The same pixels as 8-bit RGB: no palette, no indices."""
    raw = b"".join(b"\0" + b"".join(bytes(palette[i]) for i in row) for row in px)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(px[0]), len(px), 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def png_truecolor(rows):
    """8-bit RGB from rows of (r, g, b) triples: any number of colours."""
    raw = b"".join(b"\0" + b"".join(bytes(c) for c in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))
