#!/usr/bin/env python3
"""Draws the program's icon (the same drawing as icon.svg: a dark rounded
square with a gold V) into a Windows .ico with two 32-bit images, 256 x 256
and 32 x 32, or into a PNG of one size (the Linux package's icon theme),
anti-aliased by supersampling. Run by the build and the packaging; nothing
binary is kept in the repository.

Usage: make_icon.py <out.ico>
       make_icon.py --png SIZE <out.png>
"""
import math
import struct
import sys
import zlib

BACK = (0x14, 0x18, 0x21)
STROKE = (0xF2, 0xB3, 0x3D)
# In the drawing's 256-unit square.
RECT = (8.0, 8.0, 248.0, 248.0, 56.0)
V = ((60.0, 64.0), (128.0, 200.0), (196.0, 64.0))
HALF_WIDTH = 15.0


def in_rounded_rect(x, y):
    x0, y0, x1, y1, r = RECT
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= HALF_WIDTH


def render(size, samples):
    """Rows top-down of (b, g, r, a) bytes."""
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            back = stroke = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    if not in_rounded_rect(x, y):
                        continue
                    if near_segment(x, y, V[0], V[1]) or near_segment(x, y, V[1], V[2]):
                        stroke += 1
                    else:
                        back += 1
            n = samples * samples
            covered = back + stroke
            if covered == 0:
                row += b"\0\0\0\0"
                continue
            # Colour of the covered part, alpha of the coverage (straight alpha).
            c = [(BACK[i] * back + STROKE[i] * stroke) // covered for i in range(3)]
            row += bytes((c[2], c[1], c[0], covered * 255 // n))
        rows.append(bytes(row))
    return rows


def dib(size, rows):
    """A 32-bit icon image: header (height doubled for the mask), BGRA
    bottom-up, then an all-clear AND mask in 32-bit padded rows."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def png(size, rows):
    """An 8-bit RGBA PNG of the rows (b, g, r, a), unfiltered."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b""
    for row in rows:
        raw += b"\0" + bytes(v for i in range(0, len(row), 4)
                             for v in (row[i + 2], row[i + 1], row[i], row[i + 3]))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--png":
        size = int(sys.argv[2])
        with open(sys.argv[3], "wb") as f:
            f.write(png(size, render(size, 3 if size > 64 else 4)))
        return
    images = [(256, dib(256, render(256, 3))), (32, dib(32, render(32, 4)))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
