"""Pillow as a peer: TGA files that Pillow writes in every variant convert
with exactly the pixels Pillow put in, and the TGA files zevconv writes read
back in Pillow as the picture they came from.

Pillow opens a file with a 10-byte image ID as TGA only when told
formats=["TGA"]: the ID length 10 in byte 0 is also the first byte of a PCX
file, and Pillow tries PCX first ("unknown PCX mode"). So every open here
names the format.
"""
import itertools

try:
    import PIL.Image
except ImportError:  # common.main reports the skip
    PIL = None

import interop_common as common
from interop_common import PICTURE, InteropCase, opaque, rgba_bytes

IMAGE_ID = b"Pillow-ID!"  # ten bytes, to be skipped by the reader


def pillow_image(picture, depth):
    image = PIL.Image.frombytes("RGBA", (len(picture[0]), len(picture)), rgba_bytes(picture))
    return image if depth == 32 else image.convert("RGB")


def pillow_read(path):
    with PIL.Image.open(path, formats=["TGA"]) as image:
        return common.picture_from_rgba(image.convert("RGBA").tobytes(), *image.size)


class PillowWritesZevconvReads(InteropCase):
    def test_every_variant(self):
        for depth, rle, top_first in itertools.product((24, 32), (False, True), (False, True)):
            with self.subTest(depth=depth, rle=rle, top_first=top_first):
                path = self.path("pillow.tga")
                pillow_image(PICTURE, depth).save(path, format="TGA", rle=rle,
                                                  orientation=1 if top_first else -1,
                                                  id_section=IMAGE_ID)
                self.assertPeerVariantDecodes(path, "Pillow", IMAGE_ID, depth, rle, top_first)


def pillow_decoding(path):
    """Pillow's own picture of the file, and its mode."""
    with PIL.Image.open(path, formats=["TGA"]) as image:
        return (common.picture_from_rgba(image.convert("RGBA").tobytes(), *image.size),
                image.mode)


class PillowWritesKindsZevconvReads(InteropCase):
    """Grey, grey + alpha and colour-mapped files as Pillow writes them
    (colour maps of 24-bit entries, with the TGA 2.0 footer), raw and
    run-length, in both row orders: zevconv reads what Pillow reads."""

    def test_every_kind(self):
        palette_image = pillow_image(PICTURE, 24).quantize(colors=16)
        kinds = [
            # mode, Pillow image, type, pixel depth, depth loaded
            ("L", pillow_image(PICTURE, 24).convert("L"), 3, 8, 8),
            ("LA", pillow_image(PICTURE, 32).convert("LA"), 3, 16, 32),
            ("P", palette_image, 1, 8, 24),
        ]
        for (mode, image, image_type, depth, loaded), rle, top_first in itertools.product(
                kinds, (False, True), (False, True)):
            with self.subTest(mode=mode, rle=rle, top_first=top_first):
                path = self.path("pillow.tga")
                image.save(path, format="TGA", rle=rle, orientation=1 if top_first else -1)
                header = common.read_header(self.read(path))
                self.assertEqual((header["type"], header["depth"], header["top_first"]),
                                 (image_type + (8 if rle else 0), depth, top_first),
                                 "Pillow did not write the kind asked for")
                if rle:
                    self.assertIn(True, [run for run, _ in common.rle_packets(self.read(path))])
                expected, _ = pillow_decoding(path)
                self.assertPictureEqual(self.decode(path), expected, "zevconv")
                self.assertEqual(self.loaded_depth(path), loaded)


class PillowReadsHandMadeKinds(InteropCase):
    """Kinds Pillow reads but does not write, made here: zevconv and Pillow
    read the same picture. Pillow spreads 5-bit channels as v * 255 / 31,
    rounded down, where this system repeats the bits (a byte apart at most),
    and reads 16-bit true-colour without alpha."""

    def test_16_bit_colour_and_maps(self):
        width, height = common.WIDTH, common.HEIGHT
        colours, indices = common.palette_of(PICTURE, alpha=False)
        words = b"".join(common.word16(p, alpha_bit=False) for row in PICTURE for p in row)
        top = 0x20
        cases = [
            ("colour16", common.kind_header(width, height, 2, 16, top) + words, 1, 3),
            ("colour16 alpha bits", common.kind_header(width, height, 2, 16, top | 1) + words, 1, 3),
            ("map of 16-bit entries, first 7",
             common.kind_header(width, height, 1, 8, top, 7, len(colours), 16)
             + b"".join(common.word16(c, alpha_bit=True) for c in colours)
             + bytes(i + 7 for i in indices), 1, 3),
            ("map of 24-bit entries, first 200",
             common.kind_header(width, height, 1, 8, top, 200, len(colours), 24)
             + b"".join(bytes((b, g, r)) for r, g, b, _ in colours)
             + bytes(i + 200 for i in indices), 0, 4),
        ]
        self.assertLessEqual(len(colours), 56)
        for name, data, tolerance, channels in cases:
            with self.subTest(name):
                path = self.write("hand.tga", data)
                expected, _ = pillow_decoding(path)
                self.assertPictureClose(self.decode(path), expected, name, tolerance, channels)


class ZevconvWritesKindsPillowReads(InteropCase):
    """Grey TGA for an 8-bit image, and --rle at every depth: Pillow reads
    the picture, of the mode the file's kind has."""

    def test_grey_and_run_length_output(self):
        source = self.write("in.zev", common.zev_bytes(PICTURE, 32))
        grey_source = self.write("grey.zev", common.zev_bytes(PICTURE, 8))
        cases = [
            # source, --depth, --rle, Pillow's mode, picture
            (grey_source, None, False, "L", common.grey_of(PICTURE)),
            (grey_source, None, True, "L", common.grey_of(PICTURE)),
            (source, 8, True, "L", common.grey_of(PICTURE)),
            (source, 24, True, "RGB", opaque(PICTURE)),
            (source, 32, True, "RGBA", PICTURE),
        ]
        for path, depth, rle, mode, expected in cases:
            with self.subTest(depth=depth, rle=rle, mode=mode):
                target = self.path("out.tga")
                self.zevconv(path, target, depth, rle)
                got, got_mode = pillow_decoding(target)
                self.assertEqual(got_mode, mode)
                self.assertPictureEqual(got, expected, "Pillow")


class ZevconvWritesPillowReads(InteropCase):
    def test_tga_output(self):
        sources = [("in.zev", common.zev_bytes(PICTURE, 32)),
                   ("in.tga", common.tga_bytes(PICTURE, 32))]
        for (name, data), depth in itertools.product(sources, (24, 32)):
            with self.subTest(source=name, depth=depth):
                target = self.path("out.tga")
                self.zevconv(self.write(name, data), target, depth)
                with PIL.Image.open(target, formats=["TGA"]) as image:
                    self.assertEqual(image.mode, "RGBA" if depth == 32 else "RGB")
                expected = PICTURE if depth == 32 else opaque(PICTURE)
                self.assertPictureEqual(pillow_read(target), expected, "Pillow")


if __name__ == "__main__":
    common.main(needs_pillow=True)
