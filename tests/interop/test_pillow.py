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
