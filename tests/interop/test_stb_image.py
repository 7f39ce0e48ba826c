"""stb_image as a peer: every kind of TGA file zevconv writes (true-colour at
24 and 32 bits, grey for 8, each raw and with --rle) reads back in stb_image
as the picture it came from.

Usage: test_stb_image.py ZEVCONV STB_DECODE
"""
import os
import subprocess
import sys

import interop_common as common
from interop_common import PICTURE, InteropCase, opaque

STB_DECODE = None


def stb_decoding(path):
    run = subprocess.run([STB_DECODE, path], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("stb_image refused %s: %s" % (path, run.stderr.decode()))
    data = run.stdout
    width = int.from_bytes(data[0:4], "little")
    height = int.from_bytes(data[4:8], "little")
    return common.picture_from_rgba(data[8:], width, height)


class ZevconvWritesStbReads(InteropCase):
    def test_every_kind_written(self):
        source = self.write("in.zev", common.zev_bytes(PICTURE, 32))
        grey_source = self.write("grey.zev", common.zev_bytes(PICTURE, 8))
        cases = [
            # source, --depth, TGA type written, picture
            (grey_source, None, 3, common.grey_of(PICTURE)),
            (source, 8, 3, common.grey_of(PICTURE)),
            (source, 24, 2, opaque(PICTURE)),
            (source, 32, 2, PICTURE),
        ]
        for (path, depth, image_type, expected), rle in [(c, r) for c in cases for r in (False, True)]:
            with self.subTest(depth=depth, rle=rle, type=image_type):
                target = self.path("out.tga")
                data = self.zevconv(path, target, depth, rle)
                self.assertEqual(data[2], image_type + (8 if rle else 0))
                if rle:
                    # Packets end at each row's end.
                    ends, total = set(), 0
                    for _, count in common.rle_packets(data):
                        total += count
                        ends.add(total)
                    rows = {common.WIDTH * (y + 1) for y in range(common.HEIGHT)}
                    self.assertTrue(rows <= ends, "a packet runs across a row's end")
                self.assertPictureEqual(stb_decoding(target), expected, "stb_image")


if __name__ == "__main__":
    if len(sys.argv) != 3 or not os.access(sys.argv[2], os.X_OK):
        sys.exit("usage: test_stb_image.py ZEVCONV STB_DECODE")
    STB_DECODE = sys.argv.pop()
    common.main()
