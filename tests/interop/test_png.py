"""PNG against its peers: files that Pillow and ImageMagick write in every
colour type, bit depth and interlace, with and without tRNS, convert with the
pixels those peers decode from them; damaged files are refused with their
message; a file cut anywhere keeps what arrived; every PNG zevconv writes
reads back exactly in Pillow, ImageMagick and stb_image and passes pngcheck.

Usage: test_png.py ZEVCONV CONVERT [STB_DECODE|-] [RUNNER...]
CONVERT is ImageMagick's convert, STB_DECODE the stb_image peer ("-": none),
RUNNER what runs ZEVCONV (wine, for zevconv.exe).

What neither peer writes is built here byte by byte (png_file below): the
palette kinds of 1, 2 and 4 bits interlaced, tRNS chunks at the depths the
peers write without them, and the damaged files.
"""
import itertools
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

try:
    import PIL.Image
except ImportError:
    PIL = None

import interop_common as common
from interop_common import picture_from_rgba, rgba_bytes

ZEVCONV = []
CONVERT = None
STB_DECODE = None
SKIPPED = 77

WIDTH, HEIGHT = 13, 9  # odd, not square: every Adam7 pass has pixels, some short rows

# ---- PNG files by hand ----

PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


def ihdr(width, height, depth, colour_type, interlace=0, compression=0, filter_method=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, compression,
                                      filter_method, interlace))


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pack_row(samples, depth):
    """Samples (full width) of one row as the file packs them."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, used = bytearray(), 0, 0
    for s in samples:
        bits = bits << depth | s
        used += depth
        if used == 8:
            out.append(bits)
            bits = used = 0
    if used:
        out.append(bits << (8 - used))
    return bytes(out)


def scanlines(rows, depth, channels, interlace):
    """The filtered (filter 0) scanlines of rows of pixels, each pixel a tuple
    of samples."""
    height, width = len(rows), len(rows[0])
    passes = PASSES if interlace else [(0, 0, 1, 1)]
    out = bytearray()
    for x0, y0, dx, dy in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            samples = [s for x in range(x0, width, dx) for s in rows[y][x]]
            out += b"\0" + pack_row(samples, depth)
    return bytes(out)


def png_file(rows, depth, colour_type, interlace=0, before_data=b"", idat_pieces=1, data=None):
    """A PNG file of rows (pixels as sample tuples), with the chunks
    before_data between IHDR and IDAT, the zlib data (or data) split into
    idat_pieces IDAT chunks."""
    if data is None:
        data = zlib.compress(scanlines(rows, depth, CHANNELS[colour_type], interlace))
    step = max(1, -(-len(data) // idat_pieces))
    idats = b"".join(chunk(b"IDAT", data[i:i + step]) for i in range(0, len(data), step))
    return (SIGNATURE + ihdr(len(rows[0]), len(rows), depth, colour_type, interlace) + before_data + idats
            + chunk(b"IEND", b""))


def chunks_of(data):
    """(offset, kind, payload) of every chunk of a PNG file's bytes."""
    found, at = [], 8
    while at + 8 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        found.append((at, data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return found


def insert_before_data(data, extra):
    """The PNG file data with the chunks extra before its first IDAT."""
    at = next(offset for offset, kind, _ in chunks_of(data) if kind == b"IDAT")
    return data[:at] + extra + data[at:]


def header_of(data):
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, colour_type, interlace


# ---- the source pictures ----

def source_rgba():
    """RGBA pixels, rows top first: every channel differs from the others
    and changes along both directions; alpha never 255. The pixels right of
    the first share its red, then its red and green, then its red and blue;
    one further on has its red, green and blue: a colour key (tRNS, keyed on the first pixel) must
    match all three samples."""
    rows = [[((37 * x + 5 * y) % 256, (29 * y + 3 * x) % 256, (7 * x * y + 11) % 256, (20 * x + 9 * y) % 255)
             for x in range(WIDTH)] for y in range(HEIGHT)]
    r, g, b, _ = rows[0][0]
    rows[0][1] = (r, g + 1, b + 1, 30)
    rows[0][2] = (r, g, b + 1, 40)
    rows[0][3] = (r, g + 1, b, 45)
    rows[5][6] = (r, g, b, 50)
    return rows




# ---- the peers' decoding ----

def pillow_decoding(path):
    with PIL.Image.open(path, formats=["PNG"]) as image:
        return picture_from_rgba(image.convert("RGBA").tobytes(), *image.size)


def imagemagick_decoding(path, bits=8):
    """ImageMagick's picture of the file. With bits 16 its 16-bit samples,
    narrowed here as zevconv narrows them: rounded, (v * 255 + 32767) /
    65535 (ImageMagick's own -depth 8 truncates, v / 257, and Pillow keeps
    the high byte)."""
    run = subprocess.run([CONVERT, path, "-depth", str(bits), "-endian", "MSB", "rgba:-"], capture_output=True,
                         check=True)
    data = run.stdout
    if bits == 16:
        data = bytes(((data[i] << 8 | data[i + 1]) * 255 + 32767) // 65535 for i in range(0, len(data), 2))
    return picture_from_rgba(data, WIDTH, HEIGHT)


def stb_decoding(path):
    run = subprocess.run([STB_DECODE, path], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("stb_image refused %s: %s" % (path, run.stderr.decode()))
    width = int.from_bytes(run.stdout[0:4], "little")
    height = int.from_bytes(run.stdout[4:8], "little")
    return picture_from_rgba(run.stdout[8:], width, height)


class PngCase(common.InteropCase):
    """The shared scratch folder and picture checks, with zevconv run
    through RUNNER."""

    def run_zevconv(self, *args):
        run = subprocess.run(ZEVCONV + list(args), capture_output=True, timeout=120)
        return run.returncode, run.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def zevconv(self, *args):
        status, errors = self.run_zevconv(*args)
        self.assertEqual(status, 0, "zevconv %s\n%s" % (" ".join(args), errors))
        return errors

    def decode(self, path):
        """What zevconv loads from path: the depth, and the picture through a
        32-bit ZEV file."""
        self.zevconv(path, self.path("own.zev"))
        depth = self.read(self.path("own.zev"))[4]
        self.zevconv(path, self.path("decoded.zev"), "--depth", "32")
        data = self.read(self.path("decoded.zev"))
        width, height = data[0] | data[1] << 8, data[2] | data[3] << 8
        return depth, picture_from_rgba(data[5:], width, height)



# ---- the table of kinds ----

def pillow_kinds(folder):
    """(name, path) of every kind Pillow writes: not interlaced, 8 bits and
    below, grey, palette, RGB and their tRNS forms."""
    rgba = PIL.Image.frombytes("RGBA", (WIDTH, HEIGHT), rgba_bytes(source_rgba()))
    rgb = rgba.convert("RGB")
    grey = rgb.convert("L")
    kinds = [
        ("1", rgb.convert("1"), {}),
        ("L", grey, {}),
        ("L tRNS", grey, {"transparency": grey.getpixel((0, 0))}),
        ("RGB", rgb, {}),
        ("RGB tRNS", rgb, {"transparency": rgb.getpixel((0, 0))}),
        ("LA", rgba.convert("LA"), {}),
        ("RGBA", rgba, {}),
    ]
    for bits in (1, 2, 4, 8):
        palette = rgb.quantize(colors=2 ** bits)
        kinds.append(("P%d" % bits, palette, {"bits": bits}))
        kinds.append(("P%d tRNS" % bits, palette,
                      {"bits": bits, "transparency": bytes(40 * i % 256 for i in range(2 ** bits - 1))}))
    made = []
    for name, image, options in kinds:
        path = os.path.join(folder, "pillow %s.png" % name)
        image.save(path, format="PNG", **options)
        made.append(("Pillow " + name, path))
    return made


def imagemagick_kinds(folder, source):
    """(name, path) of every kind ImageMagick writes from source: grey at
    every depth, RGB, grey + alpha and RGBA at 8 and 16 bits, palettes (at
    the depth it chooses), each interlaced and not."""
    kinds = [("grey", 0, depth, ["-colorspace", "Gray", "-alpha", "off"]) for depth in (1, 2, 4, 8, 16)]
    kinds += [("RGB", 2, depth, ["-alpha", "off"]) for depth in (8, 16)]
    kinds += [("grey alpha", 4, depth, ["-colorspace", "Gray"]) for depth in (8, 16)]
    kinds += [("RGBA", 6, depth, []) for depth in (8, 16)]
    # 16-bit samples that are not 257 times an 8-bit one, so that rounding
    # and a colour key on the low byte show.
    deep = os.path.join(folder, "source16.png")
    subprocess.run([CONVERT, source, "-depth", "16", "-evaluate", "multiply", "0.9937", deep], check=True)
    kinds += [("palette", 3, 8, ["-alpha", "off", "-colors", str(colours)]) for colours in (3, 7, 100)]
    made = []
    for number, ((name, colour_type, depth, options), interlace) in enumerate(itertools.product(kinds, (0, 1))):
        path = os.path.join(folder, "magick %d.png" % number)
        defines = ["-define", "png:color-type=%d" % colour_type]
        if colour_type != 3:
            defines += ["-define", "png:bit-depth=%d" % depth]
        subprocess.run([CONVERT, deep if depth == 16 else source] + options + defines + (["-interlace", "PNG"] if interlace else [])
                       + [path], check=True, capture_output=True)
        made.append(("ImageMagick %s %d%s" % (name, depth, " Adam7" if interlace else ""), path))
    return made


def hand_kinds(folder):
    """The palette kinds below 8 bits interlaced, which neither peer writes."""
    made = []
    for bits, interlace in itertools.product((1, 2, 4), (0, 1)):
        count = 2 ** bits
        palette = bytes(c for i in range(count) for c in (40 * i % 256, (255 - 30 * i) % 256, (90 + 17 * i) % 256))
        rows = [[((x * 3 + y) % count,) for x in range(WIDTH)] for y in range(HEIGHT)]
        data = png_file(rows, bits, 3, interlace, chunk(b"PLTE", palette))
        path = os.path.join(folder, "hand P%d %d.png" % (bits, interlace))
        with open(path, "wb") as f:
            f.write(data)
        made.append(("hand-made P%d%s" % (bits, " Adam7" if interlace else ""), path))
    return made


def transparency_for(data):
    """A tRNS chunk for the PNG file data: the key of its first pixel's
    samples for grey and RGB (read from the file: the key is the full
    sample, which a decoding narrowed to 8 bits would not tell), alpha for
    the first palette entries."""
    _, _, depth, colour_type, _ = header_of(data)
    if colour_type == 3:  # no longer than the palette: a longer one is ignored
        entries = len(next(payload for _, kind, payload in chunks_of(data) if kind == b"PLTE")) // 3
        return chunk(b"tRNS", bytes([0, 128, 200])[:entries])
    if colour_type not in (0, 2):
        return None
    raw = zlib.decompress(b"".join(payload for _, kind, payload in chunks_of(data) if kind == b"IDAT"))
    # The first pixel of the first row: its filter can only be none, sub
    # (which leaves the first pixel), up or Paeth (both the byte above: 0),
    # or average (half of 0): the raw bytes are the samples.
    sample_bytes = max(1, depth // 8) * CHANNELS[colour_type]
    first = raw[1:1 + sample_bytes]
    if depth < 8:
        key = struct.pack(">H", first[0] >> (8 - depth))
    elif depth == 8:
        key = b"".join(struct.pack(">H", b) for b in first)
    else:
        key = first
    return chunk(b"tRNS", key)


class PeersWriteZevconvReads(PngCase):
    def test_every_kind(self):
        source = self.path("source.png")
        PIL.Image.frombytes("RGBA", (WIDTH, HEIGHT), rgba_bytes(source_rgba())).save(source)
        kinds = pillow_kinds(self.folder) + imagemagick_kinds(self.folder, source) + hand_kinds(self.folder)
        # The same files with a tRNS chunk where the peer wrote none.
        for name, path in list(kinds):
            data = self.read(path)
            extra = transparency_for(data)
            if extra and b"tRNS" not in data:
                kinds.append((name + " + tRNS", self.write(os.path.basename(path) + " tRNS.png",
                                                           insert_before_data(data, extra))))
        covered = set()
        for name, path in kinds:
            with self.subTest(kind=name):
                data = self.read(path)
                _, _, depth, colour_type, interlace = header_of(data)
                has_key = b"tRNS" in data
                covered.add((colour_type, depth, interlace, has_key))
                loaded, picture = self.decode(path)
                expected_depth = (32 if colour_type in (4, 6) or has_key else 8 if colour_type == 0 else 24)
                self.assertEqual(loaded, expected_depth, "depth loaded")
                if depth < 16:
                    self.assertPictureEqual(picture, pillow_decoding(path), name + " against Pillow")
                self.assertPictureEqual(picture, imagemagick_decoding(path, 16 if depth == 16 else 8),
                                        name + " against ImageMagick")
        every = {(t, d, i, k) for t, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)),
                                                 (4, (8, 16)), (6, (8, 16)))
                 for d in depths for i in (0, 1) for k in ((False, True) if t in (0, 2, 3) else (False,))}
        self.assertEqual(sorted(every - covered), [], "kinds the table lacks")


# ---- hand-made files: what the peers never write ----

def grey_rows(width=WIDTH, height=HEIGHT):
    return [[((x * 19 + y * 7) % 256,) for x in range(width)] for y in range(height)]


def rgb_rows():
    return [[pixel[:3] for pixel in row] for row in source_rgba()]


def damaged_stream():
    data = bytearray(zlib.compress(scanlines(rgb_rows(), 8, 3, 0)))
    data[2] ^= 0xFF  # the first block's header
    return bytes(data)


def wrong_checksum():
    data = bytearray(zlib.compress(scanlines(rgb_rows(), 8, 3, 0)))
    data[-1] ^= 1  # Adler-32
    return bytes(data)


def with_crc_broken(data, kind):
    """data with the CRC of its first chunk of kind off by one bit."""
    at, _, payload = next(c for c in chunks_of(data) if c[1] == kind)
    end = at + 8 + len(payload)
    return data[:end] + bytes([data[end] ^ 1]) + data[end + 1:]


def refusal_cases():
    grey = png_file(grey_rows(), 8, 0)
    rgb = png_file(rgb_rows(), 8, 2)
    palette = png_file(grey_rows(), 8, 3, 0, chunk(b"PLTE", bytes(range(256)) * 3))
    text = chunk(b"tEXt", b"Comment\0made by hand")
    scan = scanlines(grey_rows(), 8, 1, 0)
    return [
        # name, bytes, message
        ("no signature", b"GIF89a" + grey[6:], "Not a PNG file"),
        ("empty file", b"", "Not a PNG file"),
        ("first chunk not IHDR", SIGNATURE + text + grey[8:], "No IHDR chunk"),
        ("Apple's CgBI first", SIGNATURE + chunk(b"CgBI", b"\x50\x00\x20\x06") + grey[8:], "Unknown critical chunk"),
        ("cut inside IHDR", grey[:20], "No IHDR chunk"),
        ("IHDR of 12 bytes", SIGNATURE + chunk(b"IHDR", grey[16:28]) + grey[33:], "Bad IHDR chunk"),
        ("IHDR of 14 bytes", SIGNATURE + chunk(b"IHDR", grey[16:29] + b"\0") + grey[33:], "Bad IHDR chunk"),
        ("width 0", SIGNATURE + ihdr(0, 9, 8, 0) + grey[33:], "Not 1 to 65535 pixels wide or high"),
        ("height 65536", SIGNATURE + ihdr(13, 65536, 8, 0) + grey[33:], "Not 1 to 65535 pixels wide or high"),
        ("width 2^31", SIGNATURE + ihdr(1 << 31, 9, 8, 0) + grey[33:], "Not 1 to 65535 pixels wide or high"),
        ("colour type 5", SIGNATURE + ihdr(13, 9, 8, 5) + grey[33:], "Unknown PNG colour type"),
        ("colour type 7", SIGNATURE + ihdr(13, 9, 8, 7) + grey[33:], "Unknown PNG colour type"),
        ("grey of 3 bits", SIGNATURE + ihdr(13, 9, 3, 0) + grey[33:], "Bad bit depth for colour type"),
        ("grey of 32 bits", SIGNATURE + ihdr(13, 9, 32, 0) + grey[33:], "Bad bit depth for colour type"),
        ("RGB of 4 bits", SIGNATURE + ihdr(13, 9, 4, 2) + grey[33:], "Bad bit depth for colour type"),
        ("palette of 16 bits", SIGNATURE + ihdr(13, 9, 16, 3) + grey[33:], "Bad bit depth for colour type"),
        ("grey alpha of 2 bits", SIGNATURE + ihdr(13, 9, 2, 4) + grey[33:], "Bad bit depth for colour type"),
        ("compression 1", SIGNATURE + ihdr(13, 9, 8, 0, compression=1) + grey[33:], "Unknown compression method"),
        ("filter method 1", SIGNATURE + ihdr(13, 9, 8, 0, filter_method=1) + grey[33:], "Unknown filter method"),
        ("interlace 2", SIGNATURE + ihdr(13, 9, 8, 0, interlace=2) + grey[33:], "Unknown interlace method"),
        ("chunk length 2^31", grey[:33] + struct.pack(">I", 1 << 31) + b"tEXt" + grey[41:], "Bad chunk length"),
        ("IHDR CRC", with_crc_broken(grey, b"IHDR"), "Bad chunk CRC"),
        ("PLTE CRC", with_crc_broken(palette, b"PLTE"), "Bad chunk CRC"),
        ("IDAT CRC", with_crc_broken(rgb, b"IDAT"), "Bad chunk CRC"),
        ("IEND CRC", with_crc_broken(rgb, b"IEND"), "Bad chunk CRC"),
        ("ancillary chunk CRC", with_crc_broken(insert_before_data(grey, text), b"tEXt"), "Bad chunk CRC"),
        ("1-byte IDAT CRC", with_crc_broken(png_file(grey_rows(), 8, 0, idat_pieces=10 ** 6), b"IDAT"),
         "Bad chunk CRC"),
        ("palette without PLTE", png_file(grey_rows(), 8, 3), "No PLTE chunk"),
        ("PLTE of 0 entries", insert_before_data(png_file(grey_rows(), 8, 3), chunk(b"PLTE", b"")), "Bad PLTE chunk"),
        ("PLTE of 257 entries", insert_before_data(png_file(grey_rows(), 8, 3), chunk(b"PLTE", bytes(771))),
         "Bad PLTE chunk"),
        ("PLTE of 4 bytes", insert_before_data(png_file(grey_rows(), 8, 3), chunk(b"PLTE", bytes(4))), "Bad PLTE chunk"),
        ("IEND before IDAT", grey[:33] + chunk(b"IEND", b""), "No image data"),
        ("unknown critical chunk", insert_before_data(grey, chunk(b"ABCD", b"x")), "Unknown critical chunk"),
        ("unknown critical chunk after IDAT", grey[:-12] + chunk(b"ABCD", b"x") + grey[-12:], "Unknown critical chunk"),
        ("damaged zlib stream", png_file(rgb_rows(), 8, 2, data=damaged_stream()), "Damaged image data"),
        ("wrong Adler-32", png_file(rgb_rows(), 8, 2, data=wrong_checksum()), "Damaged image data"),
        ("stream short of a row", png_file(grey_rows(), 8, 0, data=zlib.compress(scan[:-1])), "Damaged image data"),
        # The stream ends after half the rows; what follows it in the same
        # IDAT is no more data (the load must not wait for it forever).
        ("stream ended, bytes after it in its IDAT",
         png_file(grey_rows(), 8, 0, data=zlib.compress(scan[:len(scan) // 2]) + bytes(range(200))),
         "Damaged image data"),
        ("filter type 5", png_file(grey_rows(), 8, 0, data=zlib.compress(b"\5" + scan[1:])), "Damaged image data"),
    ]


class DamagedFilesRefused(PngCase):
    def test_every_refusal(self):
        for name, data, message in refusal_cases():
            with self.subTest(case=name):
                path = self.write("bad.png", data)
                target = self.path("out.zev")
                status, errors = self.run_zevconv(path, target)
                self.assertEqual((status, errors), (1, "zevconv: %s: %s (Couldnt load PNG)\n" % (path, message)))
                self.assertFalse(os.path.exists(target), "a refused load wrote its output")


class HandMadeFilesRead(PngCase):
    def assertLoads(self, data, expected, depth, what):
        loaded, picture = self.decode(self.write("in.png", data))
        self.assertEqual(loaded, depth, what + ": depth")
        self.assertPictureEqual(picture, expected, what)

    def test_one_byte_idat_chunks(self):
        rows = rgb_rows()
        expected = [[(r, g, b, 255) for r, g, b in row] for row in rows]
        for interlace in (0, 1):
            with self.subTest(interlace=interlace):
                self.assertLoads(png_file(rows, 8, 2, interlace, idat_pieces=10 ** 6), expected, 24, "1-byte IDATs")

    def test_adam7_at_sizes_with_empty_passes(self):
        # Below 8 x 8 some passes have no pixels, and so no rows at all.
        for width, height in itertools.product((1, 2, 3, 5, 8, 9), (1, 2, 5, 9)):
            rows = [[((x * 41 + y * 13) % 256, (x * 7) % 256, (y * 50) % 256) for x in range(width)]
                    for y in range(height)]
            expected = [[pixel + (255,) for pixel in row] for row in rows]
            with self.subTest(width=width, height=height):
                self.assertLoads(png_file(rows, 8, 2, 1), expected, 24, "Adam7 %d x %d" % (width, height))

    def test_indices_past_a_one_entry_palette_are_opaque_black(self):
        # Indices 0 to 255 against a palette of one entry (with tRNS of that
        # entry): the entry, then opaque black; nothing read past the palette.
        rows = [[((x + WIDTH * y) % 256,) for x in range(WIDTH)] for y in range(HEIGHT)]
        for transparency, depth in ((b"", 24), (chunk(b"tRNS", b"\x40"), 32)):
            data = png_file(rows, 8, 3, 0, chunk(b"PLTE", b"\x10\x20\x30") + transparency)
            entry = (0x10, 0x20, 0x30, 0x40 if transparency else 255)
            expected = [[entry if index == 0 else (0, 0, 0, 255) for (index,) in row] for row in rows]
            with self.subTest(tRNS=bool(transparency)):
                self.assertLoads(data, expected, depth, "one-entry palette")

    def test_ignored_chunks(self):
        # Ancillary chunks are skipped, applied or not; a tRNS the colour
        # type has no use for, or of the wrong length, is ignored.
        rows = grey_rows()
        expected = [[(g, g, g, 255) for (g,) in row] for row in rows]
        extras = [chunk(b"gAMA", struct.pack(">I", 100000)), chunk(b"tEXt", b"Title\0x"),
                  chunk(b"zzZz", b"private"), chunk(b"tRNS", b"\0\1\2")]
        for extra in extras:
            with self.subTest(chunk=extra[4:8]):
                self.assertLoads(png_file(rows, 8, 0, 0, extra), expected, 8, "with %r" % extra[4:8])

    def test_transparency_longer_than_the_palette_is_ignored(self):
        # A tRNS of more entries than PLTE has, or than any palette has
        # (257), is ignored: every entry opaque, the picture at 24 bits.
        rows = [[((x + y) % 4,) for x in range(WIDTH)] for y in range(HEIGHT)]
        palette = bytes(range(12))
        expected = [[tuple(palette[3 * i:3 * i + 3]) + (255,) for (i,) in row] for row in rows]
        for entries in (5, 257):
            with self.subTest(entries=entries):
                data = png_file(rows, 8, 3, 0, chunk(b"PLTE", palette) + chunk(b"tRNS", bytes(entries)))
                self.assertLoads(data, expected, 24, "tRNS of %d entries" % entries)
        full = bytes(i % 256 for i in range(768))
        rows = [[((x * 29 + y) % 256,) for x in range(WIDTH)] for y in range(HEIGHT)]
        expected = [[tuple(full[3 * i:3 * i + 3]) + (255,) for (i,) in row] for row in rows]
        data = png_file(rows, 8, 3, 0, chunk(b"PLTE", full) + chunk(b"tRNS", bytes(257)))
        self.assertLoads(data, expected, 24, "tRNS of 257 entries, PLTE of 256")

    def test_sixteen_bit_keys_and_alpha_on_full_samples(self):
        # A grey key of 0x1234 makes only that sample transparent, not 0x0034
        # nor 0x1200 (same low or high byte); alpha between 0 and 65535 is
        # rounded as every 16-bit sample is.
        values = [0x1234, 0x0034, 0x1200, 0x12FF, 0x3412, 0, 65535, 1, 128, 32767, 32768, 65534, 257]
        narrow = lambda v: (v * 255 + 32767) // 65535
        rows = [[(values[(x + y) % len(values)],) for x in range(WIDTH)] for y in range(HEIGHT)]
        expected = [[(narrow(g),) * 3 + (0 if g == 0x1234 else 255,) for (g,) in row] for row in rows]
        data = png_file(rows, 16, 0, 0, chunk(b"tRNS", b"\x12\x34"))
        self.assertLoads(data, expected, 32, "16-bit grey key")
        alpha = [[(values[x % len(values)], values[(x + y) % len(values)]) for x in range(WIDTH)]
                 for y in range(HEIGHT)]
        expected = [[(narrow(g),) * 3 + (narrow(a),) for g, a in row] for row in alpha]
        self.assertLoads(png_file(alpha, 16, 4), expected, 32, "16-bit grey alpha")
        rgba = [[(values[x % len(values)], values[y % len(values)], 4000, values[(x + 2 * y) % len(values)])
                 for x in range(WIDTH)] for y in range(HEIGHT)]
        expected = [[tuple(narrow(v) for v in pixel) for pixel in row] for row in rgba]
        for interlace in (0, 1):
            with self.subTest(interlace=interlace):
                data = png_file(rgba, 16, 6, interlace)
                self.assertLoads(data, expected, 32, "16-bit RGBA")
                path = self.write("deep.png", data)
                self.assertPictureEqual(imagemagick_decoding(path, 16), expected, "ImageMagick's 16-bit RGBA")

    def test_file_cut_at_every_chunk_boundary(self):
        # A grey picture of 5-byte IDATs: a cut inside the signature or
        # IHDR is refused, every later one loads the rows whose data arrived
        # and white for the rest, with a warning.
        rows = grey_rows()
        data = png_file(rows, 8, 0, 0, chunk(b"tEXt", b"Comment\0cut"), idat_pieces=12)
        cuts = sorted({offset for offset, _, _ in chunks_of(data)} | {8, 20, len(data) - 3})
        for cut in cuts:
            with self.subTest(cut=cut):
                path = self.write("cut.png", data[:cut])
                target = self.path("out.zev")
                status, errors = self.run_zevconv(path, target, "--depth", "32", "--allow-short")
                if cut < 33:
                    self.assertEqual(status, 1, errors)
                    self.assertIn("(Couldnt load PNG)", errors)
                    continue
                self.assertEqual(status, 0, errors)
                self.assertEqual(errors, "zevconv: %s: warning: the file ends early; the missing pixels are white\n"
                                 % path)
                # Without --allow-short the damaged file fails and its
                # output stays as it was.
                kept = self.read(target)
                self.assertEqual((1, "zevconv: %s: the file ends early\n" % path),
                                 self.run_zevconv(path, target, "--depth", "32"))
                self.assertEqual(kept, self.read(target))
                arrived = b"".join(payload[:max(0, cut - offset - 8)] for offset, kind, payload in chunks_of(data)
                                   if kind == b"IDAT" and offset < cut)
                rows_arrived = len(zlib.decompressobj().decompress(arrived)) // (WIDTH + 1)
                expected = [[(g, g, g, 255) for (g,) in row] if y < rows_arrived else [(255,) * 4] * WIDTH
                            for y, row in enumerate(rows)]
                saved = self.read(target)
                self.assertPictureEqual(picture_from_rgba(saved[5:], WIDTH, HEIGHT), expected, "cut at %d" % cut)


# ---- what zevconv writes ----

def written_picture():
    """A 300 x 200 picture of smooth gradients and noise, so that levels
    differ, rows take different filters and the data fills several IDATs."""
    rows, seed = [], 12345
    for y in range(200):
        row = []
        for x in range(300):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = seed >> 27
            row.append(((x + noise) % 256, (2 * y + x // 3) % 256, (x * y // 50 + noise) % 256, (255 - y + x) % 256))
        rows.append(row)
    return rows


class ZevconvWritesPeersRead(PngCase):
    def assertPeersRead(self, target, expected, width, height):
        """pngcheck passes target, and Pillow, ImageMagick and stb_image read
        it as expected, a picture of width x height."""
        global WIDTH, HEIGHT
        check = subprocess.run(["pngcheck", target], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        WIDTH, HEIGHT = width, height
        try:
            self.assertPictureEqual(pillow_decoding(target), expected, "Pillow")
            self.assertPictureEqual(imagemagick_decoding(target), expected, "ImageMagick")
            if STB_DECODE:
                self.assertPictureEqual(stb_decoding(target), expected, "stb_image")
        finally:
            WIDTH, HEIGHT = 13, 9

    def test_every_depth_and_level(self):
        rows = written_picture()
        width, height = len(rows[0]), len(rows)
        zev = bytes([width & 255, width >> 8, height & 255, height >> 8, 32]) + rgba_bytes(rows)
        source = self.write("source.zev", zev)
        expected = {8: [[(p[0], p[0], p[0], 255) for p in row] for row in rows],
                    24: [[p[:3] + (255,) for p in row] for row in rows], 32: rows}
        for depth, level in itertools.product((8, 24, 32), (0, 1, 6, 9, "fast")):
            with self.subTest(depth=depth, level=level):
                target = self.path("out %d %s.png" % (depth, level))
                self.zevconv(source, target, "--depth", str(depth), "--png-level", str(level))
                data = self.read(target)
                self.assertEqual(header_of(data), (width, height, 8, {8: 0, 24: 2, 32: 6}[depth], 0))
                found = chunks_of(data)
                self.assertEqual([kind for _, kind, _ in found if kind != b"IDAT"], [b"IHDR", b"IEND"])
                idats = [payload for _, kind, payload in found if kind == b"IDAT"]
                self.assertTrue(all(len(p) == 65536 for p in idats[:-1]), [len(p) for p in idats])
                raw = zlib.decompress(b"".join(idats))
                row_bytes = width * depth // 8 + 1
                filters = {raw[i] for i in range(0, len(raw), row_bytes)}
                if level == 0:
                    self.assertEqual(filters, {0})
                elif level == "fast":  # one filter for every row, chosen by a sample
                    self.assertIn(filters, ({2}, {4}))
                else:
                    self.assertGreater(len(filters), 1, "one filter for every row")
                self.assertPeersRead(target, expected[depth], width, height)
                # And back: PNG to ZEV gives the pixels written.
                self.zevconv(target, self.path("back.zev"), "--depth", "32")
                back = self.read(self.path("back.zev"))
                self.assertEqual(back[5:], rgba_bytes(expected[depth]))

    def test_several_chunks_on_threads(self):
        # 1000 x 700 RGBA: 2.8 MB of filtered rows, three chunks of 1 MiB
        # deflated on four threads, joined into one stream the peers read.
        width, height = 1000, 700
        seed, pixels = 777, bytearray()
        for y in range(height):
            for x in range(width):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                pixels += bytes(((x + (seed >> 28)) % 256, (y + x // 9) % 256, (x * y // 300) % 256,
                                 (seed >> 20) % 256 if x % 200 < 100 else 255))
        zev = bytes([width & 255, width >> 8, height & 255, height >> 8, 32]) + bytes(pixels)
        source = self.write("big.zev", zev)
        expected = [[tuple(pixels[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
                    for y in range(height)]
        for level in ("1", "6", "fast"):
            with self.subTest(level=level):
                target = self.path("big %s.png" % level)
                self.zevconv(source, target, "--png-level", level, "-j", "4")
                self.zevconv(source, self.path("one.png"), "--png-level", level, "-j", "1")
                self.assertEqual(self.read(target), self.read(self.path("one.png")), "bytes on 1 and 4 threads")
                self.assertPeersRead(target, expected, width, height)

    def test_fast_level_on_repeated_rows(self):
        # What the fast level sends as rows of zeros without packing them:
        # rows that repeat the row above, from the first row on, in a run
        # that begins at the first 1 MiB chunk boundary of 1000 RGBA pixels
        # (row 262) and one across that of RGB (row 349), and the rows after
        # them (whose row above was never packed); rows that repeat but for
        # a few pixels at the left, as a screenshot's text beside a flat
        # panel, or but for alpha; a column and a row. The same bytes on 1
        # and 4 threads, one filter for every row, and the peers read the
        # pixels back.
        def screenshot(width, height):
            rows, seed = [], 99
            for y in range(height):
                if y in (0, 150, 299, 399) or 40 <= y < 60 or 255 <= y < 262:
                    row = []  # new pixels
                    for x in range(width):
                        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                        row.append((seed >> 23 & 255, (x + y) % 256, y % 7 * 30, 255 - x % 2))
                elif y % 50 == 7:  # the rows above but for text at the left
                    row = [((x * y) % 256, x % 5 * 50, 9, 255) for x in range(20)] + rows[-1][20:]
                elif y == 100:  # but for alpha
                    row = rows[-1][:500] + [rows[-1][500][:3] + (rows[-1][500][3] ^ 1,)] + rows[-1][501:]
                else:
                    row = list(rows[-1]) if rows else [(10, 20, 30, 255)] * width
                rows.append(row)
            return rows
        column = [[(y // 40 * 50 % 256, 7, 200, 255)] for y in range(300)]
        pictures = [("screenshot", screenshot(1000, 400)), ("column", column),
                    ("row", [[(x % 3 * 80, x // 4 % 256, 1, 255) for x in range(300)]])]
        for (name, rows), depth in itertools.product(pictures, (8, 24, 32)):
            with self.subTest(picture=name, depth=depth):
                width, height = len(rows[0]), len(rows)
                zev = struct.pack("<HHB", width, height, 32) + rgba_bytes(rows)
                source = self.write("%s.zev" % name, zev)
                target = self.path("%s %d.png" % (name, depth))
                self.zevconv(source, target, "--depth", str(depth), "--png-level", "fast", "-j", "4")
                self.zevconv(source, self.path("one.png"), "--depth", str(depth), "--png-level", "fast", "-j", "1")
                data = self.read(target)
                self.assertEqual(data, self.read(self.path("one.png")), "bytes on 1 and 4 threads")
                raw = zlib.decompress(b"".join(p for _, kind, p in chunks_of(data) if kind == b"IDAT"))
                row_bytes = width * depth // 8 + 1
                self.assertEqual(len(raw), row_bytes * height)
                self.assertIn({raw[i] for i in range(0, len(raw), row_bytes)}, ({2}, {4}))
                expected = {8: [[(p[0], p[0], p[0], 255) for p in row] for row in rows],
                            24: [[p[:3] + (255,) for p in row] for row in rows], 32: rows}[depth]
                self.assertPeersRead(target, expected, width, height)

    def test_batch_and_streams(self):
        rows = source_rgba()
        zev = bytes([WIDTH, 0, HEIGHT, 0, 32]) + rgba_bytes(rows)
        source = self.write("a.zev", zev)
        self.zevconv("--to", "png", "--png-level", "9", "-q", "-d", self.path("out"), source)
        self.assertEqual(pillow_decoding(self.path(os.path.join("out", "a.png"))), rows)
        self.zevconv("-t", "zev", "-q", "-d", self.path("back"), self.path(os.path.join("out", "a.png")))
        self.assertEqual(self.read(self.path(os.path.join("back", "a.zev"))), zev)
        # Standard input and output by --from and --to.
        with open(self.path(os.path.join("out", "a.png")), "rb") as png:
            run = subprocess.run(ZEVCONV + ["--from", "png", "--to", "zev", "-", "-"], stdin=png,
                                 capture_output=True, timeout=60)
        self.assertEqual((run.returncode, run.stdout), (0, zev), run.stderr)

    def test_level_out_of_range_is_a_usage_error(self):
        for value in ("10", "-1", "x", "", "Fast", "fast1"):
            with self.subTest(value=value):
                status, errors = self.run_zevconv(self.path("a.zev"), self.path("b.png"), "--png-level", value)
                self.assertEqual((status, errors), (2, "zevconv: --png-level must be a number from 0 to 9, or fast\n"
                                                    "Try 'zevconv --help'\n"))


def main():
    global ZEVCONV, CONVERT, STB_DECODE
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    program, CONVERT, rest = args[0], args[1], args[2:]
    STB_DECODE = rest[0] if rest and rest[0] != "-" else None
    ZEVCONV = rest[1:] + [program]
    missing = [what for what, there in (("Pillow", PIL is not None),
                                        ("ImageMagick's convert", CONVERT and shutil.which(CONVERT)),
                                        ("pngcheck", shutil.which("pngcheck"))) if not there]
    if missing:
        print("missing peers: %s" % ", ".join(missing))
        sys.exit(1 if os.environ.get("ZEV_REQUIRE_PEERS") else SKIPPED)
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
