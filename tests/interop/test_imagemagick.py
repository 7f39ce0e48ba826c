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
