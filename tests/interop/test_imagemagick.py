"""ImageMagick as a peer: TGA files that convert writes in every variant
convert with exactly the pixels ImageMagick put in, and the TGA files zevconv
writes read back in ImageMagick as the picture they came from.

ImageMagick 6 writes the rows top first but labels the file bottom-left unless
told -orient TopLeft. A true bottom-left file comes from -flip: the rows are
then written bottom first under the same bottom-left label. Reading, it hands
back a bottom-left file's rows in file order (upside down) unless told
-auto-orient. The image ID is the image's comment.
"""
import itertools
import subprocess

import interop_common as common
from interop_common import PICTURE, InteropCase, opaque

IMAGE_ID = b"Magick-ID!"  # ten bytes, to be skipped by the reader


def magick(*args):
    run = subprocess.run([common.CONVERT] + list(args), capture_output=True)
    if run.returncode != 0:
        raise AssertionError("convert %s failed: %s" % (" ".join(args), run.stderr.decode()))
    return run.stdout


class MagickWritesZevconvReads(InteropCase):
    def test_every_variant(self):
        for depth, rle, top_first in itertools.product((24, 32), (False, True), (False, True)):
            with self.subTest(depth=depth, rle=rle, top_first=top_first):
                if depth == 32:
                    source = "rgba:" + self.write("in.rgba", common.rgba_bytes(PICTURE))
                    kind = "TrueColorAlpha"
                else:
                    source = "rgb:" + self.write("in.rgb", common.rgb_bytes(PICTURE))
                    kind = "TrueColor"
                path = self.path("magick.tga")
                magick("-size", "%dx%d" % (common.WIDTH, common.HEIGHT), "-depth", "8", source,
                       *(["-orient", "TopLeft"] if top_first else ["-flip"]),
                       "-type", kind, "-compress", "RLE" if rle else "None",
                       "-set", "comment", IMAGE_ID.decode(), "tga:" + path)
                self.assertPeerVariantDecodes(path, "ImageMagick", IMAGE_ID, depth, rle, top_first)


def magick_decoding(path):
    """ImageMagick's own picture of a TGA file, upright."""
    return common.picture_from_rgba(magick("tga:" + path, "-auto-orient", "-depth", "8", "rgba:-"))


class MagickWritesKindsZevconvReads(InteropCase):
    """Grey and colour-mapped files (a map of 24-bit entries) as ImageMagick
    writes them, raw and run-length, in both row orders: zevconv reads what
    ImageMagick reads."""

    def test_every_kind(self):
        source = "rgb:" + self.write("in.rgb", common.rgb_bytes(PICTURE))
        kinds = [("Grayscale", 3, 8, 8), ("Palette", 1, 8, 24)]
        for (kind, image_type, depth, loaded), rle, top_first in itertools.product(
                kinds, (False, True), (False, True)):
            with self.subTest(kind=kind, rle=rle, top_first=top_first):
                path = self.path("magick.tga")
                magick("-size", "%dx%d" % (common.WIDTH, common.HEIGHT), "-depth", "8", source,
                       *(["-orient", "TopLeft"] if top_first else ["-flip"]),
                       "-type", kind, "-compress", "RLE" if rle else "None", "tga:" + path)
                header = common.read_header(self.read(path))
                self.assertEqual((header["type"], header["depth"], header["top_first"]),
                                 (image_type + (8 if rle else 0), depth, top_first),
                                 "ImageMagick did not write the kind asked for")
                self.assertPictureEqual(self.decode(path), magick_decoding(path), "zevconv")
                self.assertEqual(self.loaded_depth(path), loaded)


class MagickReadsHandMadeKinds(InteropCase):
    """Kinds ImageMagick reads but does not write, made here: 15- and 16-bit
    colour and maps of 15-, 16- and 32-bit entries with a first index. It
    spreads 5-bit channels as v * 255 / 31 rounded down, where this system
    repeats the bits (a byte apart at most); it takes the attribute bit of
    16-bit pixels for alpha where the descriptor's alpha bits say so, as this
    system does, but not that of 16-bit map entries, whose alpha is left out
    of the comparison (as files of 15 bits with alpha bits are, which it
    reads with alpha)."""

    def test_16_bit_colour_and_maps(self):
        width, height = common.WIDTH, common.HEIGHT
        colours, indices = common.palette_of(PICTURE)
        pixels = [p for row in PICTURE for p in row]
        words = b"".join(common.word16(p) for p in pixels)
        top = 0x20
        cases = [
            ("colour16", common.kind_header(width, height, 2, 16, top) + words, 1, 4),
            ("colour16 alpha", common.kind_header(width, height, 2, 16, top | 1) + words, 1, 4),
            ("colour15", common.kind_header(width, height, 2, 15, top) + words, 1, 4),
            ("map of 15-bit entries",
             common.kind_header(width, height, 1, 8, top, 3, len(colours), 15)
             + b"".join(common.word16(c) for c in colours) + bytes(i + 3 for i in indices), 1, 4),
            ("map of 16-bit entries, alpha",
             common.kind_header(width, height, 9, 8, top | 1, 3, len(colours), 16)
             + b"".join(common.word16(c) for c in colours)
             + b"".join(bytes((0, i + 3)) for i in indices), 1, 3),
            ("map of 32-bit entries",
             common.kind_header(width, height, 1, 8, top | 8, 1, len(colours), 32)
             + b"".join(bytes((b, g, r, a)) for r, g, b, a in colours)
             + bytes(i + 1 for i in indices), 0, 4),
        ]
        for name, data, tolerance, channels in cases:
            with self.subTest(name):
                path = self.write("hand.tga", data)
                self.assertPictureClose(self.decode(path), magick_decoding(path), name, tolerance,
                                        channels)


class ZevconvWritesKindsMagickReads(InteropCase):
    """Grey TGA for an 8-bit image, and --rle at every depth."""

    def test_grey_and_run_length_output(self):
        source = self.write("in.zev", common.zev_bytes(PICTURE, 32))
        grey_source = self.write("grey.zev", common.zev_bytes(PICTURE, 8))
        cases = [
            (grey_source, None, False, common.grey_of(PICTURE)),
            (grey_source, None, True, common.grey_of(PICTURE)),
            (source, 8, True, common.grey_of(PICTURE)),
            (source, 24, True, opaque(PICTURE)),
            (source, 32, True, PICTURE),
        ]
        for path, depth, rle, expected in cases:
            with self.subTest(depth=depth, rle=rle):
                target = self.path("out.tga")
                self.zevconv(path, target, depth, rle)
                self.assertPictureEqual(magick_decoding(target), expected, "ImageMagick")


class ZevconvWritesMagickReads(InteropCase):
    def test_tga_output(self):
        sources = [("in.zev", common.zev_bytes(PICTURE, 32)),
                   ("in.tga", common.tga_bytes(PICTURE, 32))]
        for (name, data), depth in itertools.product(sources, (24, 32)):
            with self.subTest(source=name, depth=depth):
                target = self.path("out.tga")
                self.zevconv(self.write(name, data), target, depth)
                pixels = magick(target, "-auto-orient", "-depth", "8", "rgba:-")
                expected = PICTURE if depth == 32 else opaque(PICTURE)
                self.assertPictureEqual(common.picture_from_rgba(pixels), expected,
                                        "ImageMagick")


if __name__ == "__main__":
    common.main(needs_convert=True)
