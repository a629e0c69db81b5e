#!/usr/bin/env python3
"""Draws the program's icon (the same drawing as icon.svg: a dark rounded
square with a gold V) into a Windows .ico with a 32-bit image for every size
Windows asks for (the shell's small and large icons at 100 % to 250 %, the
taskbar, Explorer's views; 256 x 256 kept as PNG, as Windows reads it), or
into a PNG of one size (the Linux package's icon theme), anti-aliased by
supersampling. Run by the build and the packaging; nothing binary is kept in
the repository.

The installer's pictures are drawn here too, with the same mark: the side
picture of its first and last pages and the banner of the others (24-bit
bitmaps, the form the installer's pages take).

Usage: make_icon.py <out.ico>
       make_icon.py --png SIZE <out.png>
       make_icon.py --side <out.bmp>      164 x 314
       make_icon.py --banner <out.bmp>    150 x 57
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


def bmp(width, height, background, marks):
    """A 24-bit bottom-up bitmap of the background colour with the mark drawn
    at each (x, y, size) of `marks`, blended by its coverage."""
    canvas = [[background for _ in range(width)] for _ in range(height)]
    for left, top, size in marks:
        for y, row in enumerate(render(size, samples_for(size))):
            for x in range(size):
                b, g, r, a = row[4 * x:4 * x + 4]
                under = canvas[top + y][left + x]
                canvas[top + y][left + x] = tuple(
                    (c * a + u * (255 - a)) // 255 for c, u in zip((r, g, b), under))
    stride = (width * 3 + 3) // 4 * 4
    pixels = b"".join(
        bytes(v for rgb in row for v in (rgb[2], rgb[1], rgb[0])).ljust(stride, b"\0")
        for row in reversed(canvas))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


# The installer's pictures: the side picture on a lighter shade of the icon's
# dark, the mark in its upper part; the banner white, as the pages' header is,
# the mark at its right.
PICTURES = {
    "--side": (164, 314, (0x22, 0x29, 0x38), [(34, 40, 96)]),
    "--banner": (150, 57, (0xFF, 0xFF, 0xFF), [(98, 6, 44)]),
}

# Every size of the .ico, largest first.
ICO_SIZES = (256, 64, 48, 40, 32, 24, 20, 16)


def samples_for(size):
    return 3 if size > 64 else 4


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--png":
        size = int(sys.argv[2])
        with open(sys.argv[3], "wb") as f:
            f.write(png(size, render(size, samples_for(size))))
        return
    if len(sys.argv) == 3 and sys.argv[1] in PICTURES:
        with open(sys.argv[2], "wb") as f:
            f.write(bmp(*PICTURES[sys.argv[1]]))
        return
    # The large image as PNG (a tenth of the bytes of a bitmap), the others as
    # bitmaps, which every part of Windows reads.
    images = [(size, (png if size == 256 else dib)(size, render(size, samples_for(size))))
              for size in ICO_SIZES]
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
