"""Shared pieces of the interoperability tests: the test picture, the two file
formats built byte by byte, zevconv, and the start-up that finds the peers.

A picture is a list of rows, top row first, each a list of (r, g, b, a).
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

# Exit status that ctest reports as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77

WIDTH, HEIGHT = 7, 5


def _make_picture():
    # Odd width, not square. Red, green and blue differ in every pixel and
    # every row and column differs from its mirror image, so a red/blue swap
    # or a flip in either direction changes the result. Row 1 holds a run of
    # four equal pixels and row 3 ends in a run of three, so run-length
    # writers emit run packets. Alpha varies and never reaches 255.
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.append((16 + 32 * x + 3 * y, 20 + 45 * y + x, 230 - 25 * x - 11 * y,
                        5 + 35 * x + 9 * y))
        rows.append(row)
    rows[1][1:5] = [rows[1][1]] * 4
    rows[3][4:7] = [rows[3][4]] * 3
    for row in rows:
        for r, g, b, a in row:
            assert r != b and r != g and g != b and a < 255
    return rows


PICTURE = _make_picture()


def opaque(picture):
    """The picture as a 24-bit file holds it: alpha 255."""
    return [[(r, g, b, 255) for r, g, b, _ in row] for row in picture]


def grey(picture):
    """The picture an 8-bit ZEV file of its red bytes loads as."""
    return [[(r, r, r, 255) for r, _, _, _ in row] for row in picture]


def rgba_bytes(picture):
    return bytes(c for row in picture for pixel in row for c in pixel)


def rgb_bytes(picture):
    return bytes(c for row in picture for pixel in row for c in pixel[:3])


def picture_from_rgba(data, width=WIDTH, height=HEIGHT):
    assert len(data) == width * height * 4, "%d bytes for %dx%d" % (len(data), width, height)
    return [[tuple(data[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
            for y in range(height)]


def tga_pixel(pixel, depth):
    r, g, b, a = pixel
    return bytes((b, g, r, a) if depth == 32 else (r,) if depth == 8 else (b, g, r))


def tga_bytes(picture, depth):
    """An uncompressed TGA as this system writes it: type 2 (type 3, grey, of
    the red bytes at 8 bits), no image ID, descriptor 0, bottom row first,
    blue green red (alpha)."""
    height, width = len(picture), len(picture[0]) if picture else 0
    return tga_header(width, height, depth, 3 if depth == 8 else 2) + b"".join(
        tga_pixel(p, depth) for row in reversed(picture) for p in row)


def word16(pixel, alpha_bit=None):
    """The 16-bit TGA word of an (r, g, b, a) pixel, each channel cut to its
    top five bits; the attribute bit set where a is 128 or more, unless
    alpha_bit says."""
    r, g, b, a = pixel
    bit = (a >= 128) if alpha_bit is None else alpha_bit
    value = (b >> 3) | (g >> 3) << 5 | (r >> 3) << 10 | int(bit) << 15
    return bytes((value & 255, value >> 8))


def widen5(v):
    """The byte a 5-bit channel becomes in this system: its bits repeated."""
    return (v << 3) | (v >> 2)


def kind_header(width, height, image_type, depth, descriptor=0, map_first=0, map_entries=0,
                map_bits=0):
    """A TGA header with every field the kinds need."""
    return bytes([0, 1 if map_entries else 0, image_type, map_first & 255, map_first >> 8,
                  map_entries & 255, map_entries >> 8, map_bits, 0, 0, 0, 0,
                  width & 255, width >> 8, height & 255, height >> 8, depth, descriptor])


def grey_of(picture, alpha=False):
    """The picture of the red bytes as grey (alpha kept or opaque)."""
    return [[(r, r, r, a if alpha else 255) for r, _, _, a in row] for row in picture]


def palette_of(picture, alpha=True):
    """The distinct colours of the picture in order of first use, and the
    index of each pixel, top row first."""
    colours, indices = [], []
    for row in picture:
        for pixel in row:
            pixel = pixel if alpha else pixel[:3] + (255,)
            if pixel not in colours:
                colours.append(pixel)
            indices.append(colours.index(pixel))
    return colours, indices


def zev_bytes(picture, depth):
    """A ZEV file: width, height (16-bit little-endian), depth, then the rows
    top first, red green blue (alpha), or the red byte alone at 8 bits."""
    height, width = len(picture), len(picture[0]) if picture else 0
    channels = {8: 1, 24: 3, 32: 4}[depth]
    return zev_header(width, height, depth) + bytes(
        c for row in picture for p in row for c in p[:channels])


def read_header(data):
    """The TGA header fields that tell one variant from another."""
    return {"id_length": data[0], "colour_map_type": data[1], "type": data[2],
            "width": data[12] | data[13] << 8, "height": data[14] | data[15] << 8,
            "depth": data[16], "alpha_bits": data[17] & 0x0F,
            "right_to_left": bool(data[17] & 0x10), "top_first": bool(data[17] & 0x20)}


def rle_packets(data):
    """The packets of a type 9, 10 or 11 TGA as (is_run, pixel_count), in file
    order."""
    header = read_header(data)
    bytes_per_pixel = (header["depth"] + 7) // 8
    if header["colour_map_type"] == 1:
        entries = data[5] | data[6] << 8
        header["id_length"] += entries * ((data[7] + 7) // 8)
    pos = 18 + header["id_length"]
    left = header["width"] * header["height"]
    packets = []
    while left > 0:
        count = data[pos]
        pos += 1
        is_run, pixels = count >= 128, (count & 127) + 1
        pos += bytes_per_pixel * (1 if is_run else pixels)
        packets.append((is_run, pixels))
        left -= pixels
    assert left == 0 and pos <= len(data), "packets do not end at the last pixel"
    return packets


ZEVCONV = None
CONVERT = None


class InteropCase(unittest.TestCase):
    """A test case with a scratch folder and zevconv at hand."""

    def setUp(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="zev-interop-")
        self.addCleanup(self._scratch.cleanup)
        self.folder = self._scratch.name

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def zevconv(self, source, target, depth=None, rle=False):
        """Runs zevconv, which must succeed, and returns the bytes written."""
        command = ([ZEVCONV, source, target] + (["--depth", str(depth)] if depth else [])
                   + (["--rle"] if rle else []))
        run = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, "%s\n%s" % (" ".join(command), run.stderr))
        return self.read(target)

    def decode(self, tga_path):
        """The picture zevconv reads from a TGA file, through a 32-bit ZEV file."""
        data = self.zevconv(tga_path, self.path("decoded.zev"), 32)
        width, height = data[0] | data[1] << 8, data[2] | data[3] << 8
        self.assertEqual((width, height, data[4]), (WIDTH, HEIGHT, 32), "ZEV header")
        return picture_from_rgba(data[5:], width, height)

    def loaded_depth(self, tga_path):
        """The depth zevconv loads a TGA file at: a ZEV written without
        --depth keeps it."""
        return self.zevconv(tga_path, self.path("depth.zev"))[4]

    def assertPeerVariantDecodes(self, path, peer, image_id, depth, rle, top_first):
        """The TGA file a peer wrote at path is the variant asked for (type,
        depth, origin, alpha bits, image ID, a run packet when run-length
        encoded), and zevconv reads the test picture back from it."""
        data = self.read(path)
        header = read_header(data)
        self.assertEqual(
            (header["type"], header["depth"], header["top_first"],
             header["right_to_left"], header["alpha_bits"], data[18:18 + header["id_length"]]),
            (10 if rle else 2, depth, top_first, False, 8 if depth == 32 else 0, image_id),
            "%s did not write the variant asked for" % peer)
        if rle:
            self.assertIn(True, [run for run, _ in rle_packets(data)], "no run packet to decode")
        expected = PICTURE if depth == 32 else opaque(PICTURE)
        self.assertPictureEqual(self.decode(path), expected, "zevconv")

    def assertPictureClose(self, got, expected, what="", tolerance=0, channels=4):
        """Pixel by pixel within tolerance in each of the first channels
        channels (3: alpha not compared)."""
        self.assertEqual((len(got[0]), len(got)), (len(expected[0]), len(expected)), what)
        for y, (got_row, want_row) in enumerate(zip(got, expected)):
            for x, (g, w) in enumerate(zip(got_row, want_row)):
                if any(abs(a - b) > tolerance for a, b in zip(g[:channels], w[:channels])):
                    self.fail("%s: pixel x=%d y=%d (from the top) is RGBA %s, expected %s (within %d)"
                              % (what, x, y, g, w, tolerance))

    def assertPictureEqual(self, got, expected, what=""):
        self.assertEqual((len(got[0]), len(got)), (len(expected[0]), len(expected)), what)
        for y, (got_row, want_row) in enumerate(zip(got, expected)):
            for x, (g, w) in enumerate(zip(got_row, want_row)):
                if g != w:
                    hint = ""
                    if got == expected[::-1]:
                        hint = " (upside down)"
                    elif got == [row[::-1] for row in expected]:
                        hint = " (mirrored)"
                    self.fail("%s: pixel x=%d y=%d (from the top) is RGBA %s, expected %s%s"
                              % (what, x, y, g, w, hint))


def main(needs_convert=False, needs_pillow=False):
    """Runs the tests of the calling module. Arguments: ZEVCONV [CONVERT].
    A missing peer skips the whole module with exit status SKIPPED, unless
    ZEV_REQUIRE_PEERS is set in the environment, which makes it a failure."""
    global ZEVCONV, CONVERT
    args = sys.argv[1:]
    if not args or not os.access(args[0], os.X_OK):
        sys.exit("usage: %s ZEVCONV [CONVERT]" % sys.argv[0])
    ZEVCONV = args[0]
    CONVERT = args[1] if len(args) > 1 else ""
    missing = None
    if needs_pillow:
        try:
            import PIL.Image  # noqa: F401
        except ImportError:
            missing = "Pillow is not importable by %s (Debian: python3-pil)" % sys.executable
    if needs_convert:
        version = ""
        if CONVERT and os.access(CONVERT, os.X_OK):
            version = subprocess.run([CONVERT, "-version"], capture_output=True,
                                     text=True).stdout
        if "ImageMagick" not in version:
            missing = "ImageMagick's convert not found (looked for %r; Debian: imagemagick)" % CONVERT
    if missing:
        required = bool(os.environ.get("ZEV_REQUIRE_PEERS"))
        print(("FAILED (ZEV_REQUIRE_PEERS is set): " if required else "SKIPPED: ") + missing)
        sys.exit(1 if required else SKIPPED)
    module = sys.modules["__main__"]
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
