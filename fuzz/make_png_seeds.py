"""Writes the PNG seeds the project's writer never makes: every colour type at
every bit depth, interlaced and not, with and without tRNS, and every
refusal of the PNG table (tests/interop/test_png.py builds them all).

Usage: make_png_seeds.py FOLDER
"""
import itertools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "interop"))
import test_png as png  # noqa: E402


def kinds():
    """(name, bytes) of a 7 x 5 picture of each kind."""
    for colour_type, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)),
                                (6, (8, 16))):
        for depth, interlace in itertools.product(depths, (0, 1)):
            top = (1 << depth) - 1
            channels = png.CHANNELS[colour_type]
            rows = [[tuple((x * 5 + y * 3 + k * 7) % (top + 1) for k in range(channels)) for x in range(7)]
                    for y in range(5)]
            extra = b""
            if colour_type == 3:
                extra = png.chunk(b"PLTE", bytes(i % 256 for i in range(3 * min(1 << depth, 200))))
            name = "kind%d_%d_%d" % (colour_type, depth, interlace)
            data = png.png_file(rows, depth, colour_type, interlace, extra, idat_pieces=3)
            yield name + ".png", data
            trns = png.transparency_for(data)
            if trns:
                yield name + "_trns.png", png.insert_before_data(data, trns)


def main():
    folder = sys.argv[1]
    seeds = list(kinds()) + [("refused_%02d.png" % i, data) for i, (_, data, _) in enumerate(png.refusal_cases())]
    for name, data in seeds:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
