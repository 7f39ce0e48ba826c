#!/usr/bin/env python3
"""Writes the sample images of the viewer into this folder (or the folder
given as the first argument): the same picture as ZEV at 8, 24 and 32 bits and
as TGA at 24 and 32 bits, 96 x 64 pixels, made here with no library.

ZEV: width, height (16-bit little-endian), depth byte, then rows top first,
pixels red green blue (alpha), or one grey byte at 8 bits.
TGA: 18-byte header (type 2, uncompressed true colour), then rows bottom
first, pixels blue green red (alpha).
"""
import os
import struct
import sys

WIDTH, HEIGHT = 96, 64


def pixel(x, y):
    """Red, green, blue, alpha of the picture at column x, row y (0 = top)."""
    if x < 2 or y < 2 or x >= WIDTH - 2 or y >= HEIGHT - 2:
        return 255, 255, 255, 255            # white frame
    red = x * 255 // (WIDTH - 1)
    green = y * 255 // (HEIGHT - 1)
    blue = 255 - red
    alpha = 128 + (x * 127) // (WIDTH - 1)   # half to fully opaque, left to right
    return red, green, blue, alpha


def rows_top_first():
    return [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]


def zev_bytes(depth):
    out = bytearray(struct.pack("<HHB", WIDTH, HEIGHT, depth))
    for row in rows_top_first():
        for r, g, b, a in row:
            if depth == 8:
                out.append((r * 30 + g * 59 + b * 11) // 100)  # a grey picture
            elif depth == 24:
                out += bytes((r, g, b))
            else:
                out += bytes((r, g, b, a))
    return bytes(out)


def tga_bytes(depth):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0,
                         WIDTH, HEIGHT, depth, 0)
    out = bytearray(header)
    for row in reversed(rows_top_first()):
        for r, g, b, a in row:
            out += bytes((b, g, r)) if depth == 24 else bytes((b, g, r, a))
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "sample-8.zev": zev_bytes(8),
        "sample-24.zev": zev_bytes(24),
        "sample-32.zev": zev_bytes(32),
        "sample-24.tga": tga_bytes(24),
        "sample-32.tga": tga_bytes(32),
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
