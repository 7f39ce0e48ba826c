#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files beside this script:

  zevview.ico    the program: a tile of texture pixels in a frame, its lower
                 right corner fading to the checkerboard of transparency
  zevdoc.ico     a .zev document: a page with a folded corner and the tile

each at 16, 24, 32, 48, 64, 128 and 256 pixels, drawn at four times the size
and reduced, so every size is anti-aliased. The .ico files are committed;
run this again (python3 resources/make_icons.py, with Pillow) after a change.
"""
import os
from PIL import Image, ImageDraw

SIZES = [16, 24, 32, 48, 64, 128, 256]
SCALE = 4
HERE = os.path.dirname(os.path.abspath(__file__))

# The tile's 4 x 4 texture pixels, top row first.
TILE = [
    [(230, 84, 60), (244, 160, 52), (250, 214, 90), (120, 190, 90)],
    [(200, 60, 90), (230, 84, 60), (244, 160, 52), (250, 214, 90)],
    [(120, 80, 170), (200, 60, 90), (230, 84, 60), (244, 160, 52)],
    [(60, 120, 200), (120, 80, 170), (200, 60, 90), (230, 84, 60)],
]


def draw_tile(draw, left, top, side):
    """The 4 x 4 tile in the square at left, top; alpha falls towards the
    lower right corner, where the checkerboard shows through."""
    cell = side / 4
    for row in range(4):
        for col in range(4):
            x0, y0 = left + col * cell, top + row * cell
            fade = max(0, row + col - 3) / 3  # 0 up to the diagonal, 1 at the corner
            if fade > 0:
                for i in range(2):
                    for j in range(2):
                        grey = 235 if (i + j) % 2 == 0 else 150
                        draw.rectangle([x0 + i * cell / 2, y0 + j * cell / 2,
                                        x0 + (i + 1) * cell / 2 - 1, y0 + (j + 1) * cell / 2 - 1],
                                       fill=(grey, grey, grey, 255))
            r, g, b = TILE[row][col]
            draw.rectangle([x0, y0, x0 + cell - 1, y0 + cell - 1], fill=(r, g, b, int(255 * (1 - 0.75 * fade))))


def program_icon(size):
    big = size * SCALE
    layer = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    margin = big * 0.06
    draw.rounded_rectangle([margin, margin, big - margin, big - margin], radius=big * 0.16,
                           fill=(28, 40, 72, 255))
    inset = big * 0.2
    tile = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw_tile(ImageDraw.Draw(tile), inset, inset, big - 2 * inset)
    layer = Image.alpha_composite(layer, tile)
    draw = ImageDraw.Draw(layer)
    draw.rectangle([inset, inset, big - inset, big - inset], outline=(255, 255, 255, 255), width=max(SCALE, big // 40))
    return layer.resize((size, size), Image.LANCZOS)


def document_icon(size):
    big = size * SCALE
    layer = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    left, right, top, bottom = big * 0.16, big * 0.84, big * 0.06, big * 0.94
    fold = big * 0.22
    page = [(left, top), (right - fold, top), (right, top + fold), (right, bottom), (left, bottom)]
    draw.polygon(page, fill=(250, 250, 250, 255), outline=(90, 100, 120, 255), width=max(SCALE, big // 48))
    draw.polygon([(right - fold, top), (right - fold, top + fold), (right, top + fold)], fill=(200, 205, 215, 255),
                 outline=(90, 100, 120, 255))
    tile = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    side = (right - left) * 0.72
    draw_tile(ImageDraw.Draw(tile), left + (right - left - side) / 2, bottom - side - big * 0.08, side)
    layer = Image.alpha_composite(layer, tile)
    return layer.resize((size, size), Image.LANCZOS)


def save_icon(name, make):
    images = [make(size) for size in SIZES]
    images[-1].save(os.path.join(HERE, name), format="ICO", sizes=[(s, s) for s in SIZES],
                    append_images=images[:-1])


if __name__ == "__main__":
    save_icon("zevview.ico", program_icon)
    save_icon("zevdoc.ico", document_icon)
