"""zevconv for asset pipelines: info (the facts of a file), compare (two
pictures' pixels), --shard, --manifest and --skip-unchanged, each checked
against what the test computes itself from the bytes it wrote: its own PNG
writer, its own XXH64, its own differences.

Usage: test_zevconv_records.py ZEVCONV ZEVCONV_HELD [WRAPPER...]
  ZEVCONV_HELD: zevconv whose save can be held mid-way (held_save.cpp).
  WRAPPER: a program that runs them (wine, for zevconv.exe).
"""
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

ZEVCONV = None
ZEVCONV_HELD = None
WRAPPER = []
WINDOWS = False

# The environment of the job systems --shard auto reads, taken out of every
# run unless a test sets it.
JOB_VARIABLES = ("SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "JOB_COMPLETION_INDEX",
                 "AWS_BATCH_JOB_ARRAY_INDEX")

# ---- XXH64, from its published description, for the manifest's hashes ----

P1, P2, P3, P4, P5 = (0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                      0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5)
M64 = (1 << 64) - 1


def rotl(v, r):
    return ((v << r) | (v >> (64 - r))) & M64


def xxh64_round(acc, lane):
    return (rotl((acc + lane * P2) & M64, 31) * P1) & M64


def xxh64(data):
    n = len(data)
    i = 0
    if n >= 32:
        v = [(P1 + P2) & M64, P2, 0, (-P1) & M64]
        while i + 32 <= n:
            for k in range(4):
                v[k] = xxh64_round(v[k], struct.unpack_from("<Q", data, i + 8 * k)[0])
            i += 32
        acc = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) & M64
        for k in range(4):
            acc = ((acc ^ xxh64_round(0, v[k])) * P1 + P4) & M64
    else:
        acc = P5
    acc = (acc + n) & M64
    while i + 8 <= n:
        acc ^= xxh64_round(0, struct.unpack_from("<Q", data, i)[0])
        acc = (rotl(acc, 27) * P1 + P4) & M64
        i += 8
    if i + 4 <= n:
        acc ^= (struct.unpack_from("<I", data, i)[0] * P1) & M64
        acc = (rotl(acc, 23) * P2 + P3) & M64
        i += 4
    while i < n:
        acc ^= (data[i] * P5) & M64
        acc = (rotl(acc, 11) * P1) & M64
        i += 1
    acc ^= acc >> 33
    acc = (acc * P2) & M64
    acc ^= acc >> 29
    acc = (acc * P3) & M64
    acc ^= acc >> 32
    return "%016x" % acc


# ---- pictures and files, built here ----

def picture(width, height, seed):
    """Rows top first of (r, g, b, a) tuples."""
    return [[((x * 37 + y * 11 + seed) & 255, (x * 5 + seed * 3) & 255, (y * 29 + seed) & 255,
              (x * 70 + y * 13 + seed) & 255) for x in range(width)] for y in range(height)]


def tga32(rows):
    height, width = len(rows), len(rows[0])
    out = bytearray(tga_header(width, height, 32, descriptor=8))
    for row in reversed(rows):
        for r, g, b, a in row:
            out += bytes((b, g, r, a))
    return bytes(out)


def zev32(rows):
    out = bytearray(zev_header(len(rows[0]), len(rows), 32))
    for row in rows:
        for pixel in row:
            out += bytes(pixel)
    return bytes(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_rgba(rows, interlaced=False, extra=b""):
    """An RGBA 8-bit PNG of rows (Adam7 when interlaced), extra chunks
    before IDAT."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            raw.append(0)
            for x in range(x0, width, dx):
                raw += bytes(rows[y][x])
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b""))


def text_field(text, size):
    return text.encode("latin-1").ljust(size, b"\0")


def tga2_every_field():
    """A 2 x 2 raw TGA 32 with an image ID, a postage stamp of 2 x 1 and a
    TGA 2.0 extension area in which every field is set."""
    rows = picture(2, 2, 4)
    body = bytearray(tga_header(2, 2, 32, descriptor=0x28, image_id=b"tile-07"))
    for row in rows:  # top first: descriptor bit 5
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    stamp_offset = len(body)
    body += bytes((2, 1)) + bytes(8)
    area = bytearray(495)
    struct.pack_into("<H", area, 0, 495)
    area[2:43] = text_field("Ada Author", 41)
    for i, line in enumerate(("first comment", "second", "", "fourth")):
        area[43 + 81 * i:43 + 81 * (i + 1)] = text_field(line, 81)
    struct.pack_into("<6H", area, 367, 7, 14, 2026, 9, 5, 30)
    area[379:420] = text_field("job 42", 41)
    struct.pack_into("<3H", area, 420, 3, 4, 5)
    area[426:467] = text_field("Painter", 41)
    struct.pack_into("<HB", area, 467, 412, ord("c"))
    struct.pack_into("<I", area, 470, 0x80FF4020)
    struct.pack_into("<HHHH", area, 474, 10, 11, 22, 10)
    struct.pack_into("<III", area, 482, 0, stamp_offset, 0)
    area[494] = 3
    extension_offset = len(body)
    return bytes(body) + bytes(area) + struct.pack("<II", extension_offset, 0) + b"TRUEVISION-XFILE.\0"


def mapped_rle_tga():
    """Type 9: 8-bit indices into a map of 4 entries of 24 bits, an ID, one
    run packet of 4 pixels of index 2 (a 2 x 2 picture)."""
    header = bytes([3, 1, 9, 0, 0, 4, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0])
    colour_map = bytes(range(12))
    return header + b"map" + colour_map + bytes([0x83, 2])


def parse_blocks(text):
    """The key: value blocks of info's default output."""
    blocks = []
    for block in text.strip("\n").split("\n\n"):
        blocks.append(dict(line.split(": ", 1) for line in block.split("\n")))
    return blocks


class Records(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zevconv-records-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)) or self.folder, exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_zevconv(self, *args, env=None, timeout=120):
        environment = {k: v for k, v in os.environ.items() if k not in JOB_VARIABLES}
        environment.update(env or {})
        done = subprocess.run([*WRAPPER, ZEVCONV, *args], cwd=self.folder, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    # ---- info ----

    def test_info_tells_each_kind_from_its_headers_and_reports_the_rest(self):
        rows = picture(9, 7, 1)
        text_chunks = (png_chunk(b"gAMA", struct.pack(">I", 45455)) + png_chunk(b"sRGB", b"\0") +
                       png_chunk(b"iCCP", b"sketch\0\0" + zlib.compress(b"profile")) +
                       png_chunk(b"tEXt", b"Title\0a tile") +
                       png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"long")) +
                       png_chunk(b"iTXt", b"Author\0\0\0\0\0Ada"))
        files = {
            "every.tga": tga2_every_field(),
            "mapped.tga": mapped_rle_tga(),
            "grey.tga": tga_header(3, 1, 8, image_type=3, descriptor=0x10) + bytes(3),
            "cut.zev": zev_header(7, 5, 32) + bytes(100),
            "whole.zev": zev32(rows),
            "laced.png": png_rgba(rows, interlaced=True, extra=text_chunks),
            "huffman.tga": tga_header(1, 1, 8, image_type=32) + bytes(1),
        }
        for name, data in files.items():
            self.write(name, data)
        names = list(files) + ["missing.tga", "notes.txt"]
        status, out, err = self.run_zevconv("info", "--json", *names)
        self.assertEqual(1, status, err)
        facts = {line["file"]: line for line in map(json.loads, out.splitlines())}
        self.assertEqual(list(files), list(facts), "one line a file, in order; none for unread ones")
        self.assertEqual(["zevconv: huffman.tga: Huffman coded TGA not supported (Couldnt load TGA)",
                          "zevconv: missing.tga: No such file or directory",
                          "zevconv: notes.txt: not a .zev, .tga or .png file"], err.splitlines())
        expected = {
            "every.tga": dict(format="TGA", kind="TGA true-colour, raw", width=2, height=2, depth=32,
                              image_depth=32, tga_type=2, tga_run_length=False, tga_origin="top-left",
                              tga_attribute_bits=8, tga_id="tile-07", tga_footer=True,
                              tga_extension=True, tga_author="Ada Author",
                              tga_comments="first comment\nsecond\n\nfourth",
                              tga_date="2026-07-14 09:05:30", tga_job="job 42", tga_job_time="3:04:05",
                              tga_software="Painter", tga_software_version="4.12c",
                              tga_key_colour="#80FF4020", tga_pixel_aspect="10/11", tga_gamma="22/10",
                              tga_attributes_type=3, tga_stamp_width=2, tga_stamp_height=1,
                              bytes=len(files["every.tga"]), refusal=None),
            "mapped.tga": dict(kind="TGA colour-mapped, run-length", tga_type=9, tga_run_length=True,
                               tga_type_name="colour-mapped", tga_map_type=1, tga_map_length=4,
                               tga_map_entry_bits=24, tga_pixel_depth=8, tga_id="map",
                               tga_origin="bottom-left", tga_footer=False, tga_author=None,
                               image_depth=24),
            "grey.tga": dict(kind="TGA grey, raw", tga_origin="bottom-right", image_depth=8, tga_id=None),
            "cut.zev": dict(kind="ZEV 32", width=7, height=5, depth=32, zev_expected_bytes=145,
                            zev_length_agrees=False,
                            zev_length="5 + 7 \u00d7 5 \u00d7 4 = 145 bytes expected, 105 found"),
            "whole.zev": dict(zev_length_agrees=True, zev_expected_bytes=5 + 9 * 7 * 4, bytes=5 + 9 * 7 * 4),
            "laced.png": dict(kind="PNG RGBA 8-bit, interlaced", width=9, height=7, depth=32, image_depth=32,
                              png_colour_type=6, png_bit_depth=8, png_interlaced=True, png_palette_length=0,
                              png_trns=False, png_gama=True, png_gamma=45455, png_srgb=True, png_iccp=True,
                              png_iccp_name="sketch", png_text_chunks=3,
                              png_text_keywords="Title, Comment, Author", png_chunks=9,
                              png_idat_chunks=1, png_complete=True),
            "huffman.tga": dict(refusal="Huffman coded TGA not supported", image_depth=None,
                                tga_type_name="Huffman coded"),
        }
        for name, fields in expected.items():
            for key, value in fields.items():
                self.assertEqual(value, facts[name].get(key, "absent"), "%s: %s" % (name, key))
        # One field list per format: the same keys in the same order.
        tga_keys = [list(facts[name]) for name in ("every.tga", "mapped.tga", "grey.tga", "huffman.tga")]
        self.assertTrue(all(keys == tga_keys[0] for keys in tga_keys), tga_keys)
        self.assertEqual(list(facts["cut.zev"]), list(facts["whole.zev"]))

        # The key: value blocks say the same, absent facts left out.
        status, out, _ = self.run_zevconv("info", "every.tga", "laced.png", "cut.zev")
        self.assertEqual(0, status)
        blocks = parse_blocks(out)
        self.assertEqual(3, len(blocks))
        for block in blocks:
            line = facts[block["file"]]
            for key, value in line.items():
                if value is None:
                    self.assertNotIn(key, block)
                elif isinstance(value, bool):
                    self.assertEqual("yes" if value else "no", block[key], key)
                else:
                    self.assertEqual(str(value).replace("\n", "\\n"), block[key], key)

    def test_info_pixels_gives_the_alpha_range_of_the_decoded_picture(self):
        rows = picture(9, 7, 3)
        alphas = [p[3] for row in rows for p in row]
        opaque = [[(r, g, b, 255) for r, g, b, _ in row] for row in rows]
        cases = [("a.png", png_rgba(rows, interlaced=True), min(alphas), max(alphas), False),
                 ("a.tga", tga32(rows), min(alphas), max(alphas), False),
                 ("o.zev", zev32(opaque), 255, 255, False),
                 ("cut.zev", zev32(rows)[:-9], 0, 255, True)]  # cut pixels are white and opaque
        for name, data, least, greatest, early in cases:
            self.write(name, data)
        status, out, err = self.run_zevconv("info", "--json", "--pixels", *[c[0] for c in cases])
        self.assertEqual(0, status, err)
        lines = [json.loads(line) for line in out.splitlines()]
        for (name, _, least, greatest, early), line in zip(cases, lines):
            cut_least = min(alphas[:-2]) if early else least
            self.assertEqual((name, cut_least, 255 if early else greatest, early,
                              cut_least == 255 and greatest == 255),
                             (line["file"], line["alpha_least"], line["alpha_greatest"], line["ended_early"],
                              line["alpha_opaque"]))

    # ---- compare ----

    def compare_numbers(self, a, b, tolerance=0):
        """What compare must print for two pictures of one size."""
        names = ("red", "green", "blue", "alpha")
        count = len(a) * len(a[0])
        pairs = [(p, q) for row_a, row_b in zip(a, b) for p, q in zip(row_a, row_b)]
        numbers = {"result": None, "differing_pixels": str(sum(
            1 for p, q in pairs if any(abs(x - y) > tolerance for x, y in zip(p, q))))}
        numbers["result"] = "same" if numbers["differing_pixels"] == "0" else "different"
        total = 0
        for c, name in enumerate(names):
            diffs = [abs(p[c] - q[c]) for p, q in pairs]
            squares = sum(d * d for d in diffs)
            total += squares
            numbers[name + "_largest"] = str(max(diffs))
            numbers[name + "_mean"] = "%.6f" % (sum(diffs) / count)
            numbers[name + "_psnr"] = ("%.2f" % (10 * math.log10(255 * 255 / (squares / count)))
                                       if squares else "inf")
        numbers["psnr"] = "%.2f" % (10 * math.log10(255 * 255 / (total / (4 * count)))) if total else "inf"
        return numbers

    def test_compare_as_cmp_with_numbers_computed_here(self):
        a = picture(11, 6, 2)
        b = [list(row) for row in a]
        b[3][4] = (b[3][4][0] ^ 0x5A, b[3][4][1], b[3][4][2], b[3][4][3] ^ 3)
        b[0][0] = (b[0][0][0], b[0][0][1] ^ 1, b[0][0][2], b[0][0][3])
        self.write("a.tga", tga32(a))
        self.write("a.zev", zev32(a))
        self.write("b.png", png_rgba(b))
        self.write("small.zev", zev32(picture(5, 6, 2)))
        self.write("bad.tga", tga_header(1, 1, 8, image_type=32) + bytes(1))
        cases = [("equal, two formats", ["a.tga", "a.zev"], 0, a, a, 0),
                 ("two pixels", ["a.zev", "b.png"], 1, a, b, 0),
                 ("one past the tolerance", ["--tolerance", "2", "a.tga", "b.png"], 1, a, b, 2),
                 ("none past the tolerance", ["--tolerance=90", "b.png", "a.zev"], 0, b, a, 90)]
        for what, args, expected_status, first, second, tolerance in cases:
            with self.subTest(what):
                status, out, err = self.run_zevconv("compare", *args)
                self.assertEqual((expected_status, ""), (status, err))
                printed = dict(line.split(": ", 1) for line in out.splitlines())
                for key, value in self.compare_numbers(first, second, tolerance).items():
                    self.assertEqual(value, printed[key], key)
                self.assertEqual(("11", "6", str(tolerance)),
                                 (printed["width"], printed["height"], printed["tolerance"]))
        status, out, err = self.run_zevconv("compare", "a.tga", "small.zev")
        self.assertEqual((1, "result: different sizes\nsizes: 11x6 5x6\n", ""), (status, out, err))
        for args, message in ((["a.tga", "bad.tga"], "zevconv: bad.tga: Huffman coded TGA not supported "
                                                     "(Couldnt load TGA)"),
                              (["gone.zev", "a.tga"], "zevconv: gone.zev: No such file or directory "
                                                      "(Couldnt load ZEV)"),
                              (["a.tga"], "zevconv: compare needs two files"),
                              (["--tolerance", "256", "a.tga", "a.zev"],
                               "zevconv: --tolerance must be a number from 0 to 255")):
            with self.subTest(args=args):
                status, out, err = self.run_zevconv("compare", *args)
                self.assertEqual((2, ""), (status, out))
                self.assertEqual(message, err.splitlines()[0])

        # The difference picture: 16 times each colour's difference, or the
        # alpha's where that is larger, at most 255; opaque.
        status, _, err = self.run_zevconv("compare", "--diff", "d.zev", "a.tga", "b.png")
        self.assertEqual(1, status, err)
        diff = self.read("d.zev")
        self.assertEqual(zev_header(11, 6, 24), diff[:5])
        expected = bytearray()
        for row_a, row_b in zip(a, b):
            for p, q in zip(row_a, row_b):
                alpha = abs(p[3] - q[3])
                expected += bytes(min(255, 16 * max(abs(p[c] - q[c]), alpha)) for c in range(3))
        self.assertEqual(bytes(expected), diff[5:])

    # ---- shards ----

    def batch_outputs(self, folder):
        return sorted(os.listdir(self.path(folder))) if os.path.isdir(self.path(folder)) else []

    def test_shards_cover_the_list_exactly_once(self):
        names = ["in/f%02d.tga" % i for i in range(20)]
        for i, name in enumerate(names):
            self.write(name, tga32(picture(2, 2, i)))
        # Repeats, on the command line and in the list, in another order.
        listed = names[5:] + names[:3] + names[10:12]
        self.write("list.txt", "\n".join(listed).encode() + b"\n")
        on_line = names[:8] + names[2:4]
        everything = sorted(set(n[3:-4] + ".zev" for n in names))
        for count in (1, 3, 7):
            shares = []
            for k in range(count):
                out = "out%d-%d" % (count, k)
                status, _, err = self.run_zevconv("--to", "zev", "-d", out, "--shard", "%d/%d" % (k, count),
                                                  "--files-from", "list.txt", *on_line)
                self.assertEqual(0, status, err)
                shares.append(self.batch_outputs(out))
                # Share k holds inputs k, k + N, ... of the sorted list.
                self.assertEqual(everything[k::count], shares[-1])
            self.assertEqual(everything, sorted(sum(shares, [])))
        # auto/N: the job system's index, Slurm's less its first.
        for env, k in (({"SLURM_ARRAY_TASK_ID": "6", "SLURM_ARRAY_TASK_MIN": "5"}, 1),
                       ({"SLURM_ARRAY_TASK_ID": "2"}, 2),
                       ({"JOB_COMPLETION_INDEX": "0", "AWS_BATCH_JOB_ARRAY_INDEX": "2"}, 0),
                       ({"AWS_BATCH_JOB_ARRAY_INDEX": "2"}, 2)):
            with self.subTest(env=env):
                out = "auto-%d-%s" % (k, "-".join(env))
                status, _, err = self.run_zevconv("-q", "--to", "zev", "-d", out, "--shard", "auto/3", *names,
                                                  env=env)
                self.assertEqual(0, status, err)
                self.assertEqual(everything[k::3], self.batch_outputs(out))

    def test_bad_shards_are_usage_errors_and_convert_nothing(self):
        self.write("a.tga", tga32(picture(2, 2, 0)))
        cases = [(["3/3"], {}, "zevconv: --shard 3/3: K must be a number from 0 to N - 1"),
                 (["0/0"], {}, "zevconv: --shard must be K/N or auto/N, N from 1 to 1000000, not '0/0'"),
                 (["x/2"], {}, "zevconv: --shard x/2: K must be a number from 0 to N - 1"),
                 (["auto/4"], {}, "zevconv: --shard auto needs SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX "
                                  "or AWS_BATCH_JOB_ARRAY_INDEX set"),
                 (["auto/4"], {"SLURM_ARRAY_TASK_ID": "4"},
                  "zevconv: --shard auto/4: the job's index 4 is not below 4 (K counts from 0)"),
                 (["auto/4"], {"JOB_COMPLETION_INDEX": "one"},
                  "zevconv: --shard auto: JOB_COMPLETION_INDEX is 'one', not a number")]
        for args, env, message in cases:
            with self.subTest(args=args, env=env):
                status, _, err = self.run_zevconv("--to", "zev", "-d", "out", "--shard", *args, "a.tga", env=env)
                self.assertEqual((2, [message, "Try 'zevconv --help'"]), (status, err.splitlines()))
                self.assertFalse(os.path.exists(self.path("out")))
        status, _, err = self.run_zevconv("--shard", "0/2", "a.tga", "b.zev")
        self.assertEqual((2, "zevconv: --shard is for the batch form (-d DIR)"), (status, err.splitlines()[0]))
        status, _, err = self.run_zevconv("--skip-unchanged", "--to", "zev", "-d", "out", "a.tga")
        self.assertEqual((2, "zevconv: --skip-unchanged needs --manifest FILE"), (status, err.splitlines()[0]))

    # ---- the manifest and skipping ----

    def manifest(self, name="m.jsonl"):
        with open(self.path(name), "rb") as f:
            text = f.read().decode("utf-8")
        self.assertTrue(text == "" or text.endswith("\n"), "whole lines only")
        return [json.loads(line) for line in text.splitlines()]

    def test_manifest_lines_record_each_file_with_its_hashes(self):
        good = tga32(picture(5, 3, 1))
        self.write("in/good.tga", good)
        self.write("in/refused.tga", tga_header(1, 1, 8, image_type=32) + bytes(1))
        self.write("in/kept.zev", zev32(picture(2, 2, 5)))
        self.write("out/kept.png", b"there before")
        status, _, err = self.run_zevconv("-n", "-q", "--to", "png", "-d", "out", "--manifest", "m.jsonl",
                                          "in/good.tga", "in/refused.tga", "in/kept.zev")
        self.assertEqual(1, status, err)
        lines = {line["input"]: line for line in self.manifest()}
        self.assertEqual({"in/good.tga", "in/refused.tga", "in/kept.zev"}, set(lines))
        keys = ["input", "input_bytes", "input_hash", "width", "height", "depth", "output", "output_bytes",
                "output_hash", "status", "message", "ms", "action"]
        for line in lines.values():
            self.assertEqual(keys, list(line))
            self.assertEqual(xxh64(self.read(line["input"])), line["input_hash"])
            self.assertEqual(len(self.read(line["input"])), line["input_bytes"])
        converted = lines["in/good.tga"]
        output = self.read("out/good.png")
        # zevconv composes the output path with the system's separator.
        self.assertEqual(("converted", "", 5, 3, 32, "out/good.png", len(output), xxh64(output)),
                         (converted["status"], converted["message"], converted["width"], converted["height"],
                          converted["depth"], converted["output"].replace("\\", "/"), converted["output_bytes"],
                          converted["output_hash"]))
        self.assertRegex(converted["action"], r"^zevconv \S+; to PNG; depth 0; png-level 6; from extension$")
        refused = lines["in/refused.tga"]
        self.assertEqual(("failed", None, None), (refused["status"], refused["output_hash"], refused["width"]))
        self.assertIn("Huffman coded TGA not supported", refused["message"])
        kept = lines["in/kept.zev"]
        self.assertEqual(("skipped", "output exists", xxh64(b"there before")),
                         (kept["status"], kept["message"], kept["output_hash"]))
        if shutil.which("xxhsum"):
            done = subprocess.run(["xxhsum", "-H1", self.path("in/good.tga")], capture_output=True, text=True)
            self.assertEqual(converted["input_hash"], done.stdout.split()[0])

    def test_manifest_hashes_cover_every_byte_of_both_files_however_they_were_read(self):
        """The hashes come from the bytes the load read and the save wrote as
        they went by: the bytes a load skipped, read where they lie or never
        asked for count as much as the rest."""
        footer = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
        inputs = {
            # Past the reader's buffer and a save's chunk; its PNG is deflated on two threads.
            "big.tga": tga32(picture(600, 500, 3)),
            "trailing.tga": tga32(picture(40, 30, 1)) + bytes(range(256)) * 300,
            "footer16.tga": tga_header(3, 2, 16) + bytes(range(12)) + bytes(100) + footer,  # the footer read by a seek
            "extension.tga": tga2_every_field(),
            "short.zev": zev32(picture(300, 200, 2))[:-5000],
            "after-iend.png": png_rgba(picture(20, 20, 6)) + b"after IEND " * 8000,
            "refused.tga": tga_header(1, 1, 8, image_type=32) + bytes(200000),  # refused at its header
        }
        for name, data in inputs.items():
            self.write("in/" + name, data)
        names = ["in/" + name for name in inputs]
        for options in (["--to", "png"], ["--to", "tga", "--rle"], ["--to", "zev", "--depth", "32"]):
            with self.subTest(options=options):
                out, manifest = "out-" + options[1], "m-%s.jsonl" % options[1]
                status, _, err = self.run_zevconv("-q", "-j", "2", "--allow-short", *options, "-d", out,
                                                  "--manifest", manifest, *names)
                self.assertEqual(1, status, err)
                lines = {line["input"]: line for line in self.manifest(manifest)}
                self.assertEqual(set(names), set(lines))
                for name, line in lines.items():
                    data = self.read(name)
                    self.assertEqual((len(data), xxh64(data)), (line["input_bytes"], line["input_hash"]), name)
                    if name == "in/refused.tga":
                        self.assertEqual(("failed", None), (line["status"], line["output_hash"]))
                        continue
                    self.assertEqual("converted", line["status"], name)
                    output = self.read(line["output"].replace("\\", "/"))  # zevconv.exe joins with "\\"
                    self.assertEqual((len(output), xxh64(output)), (line["output_bytes"], line["output_hash"]),
                                     line["output"])

    def test_skip_unchanged_converts_only_what_changed(self):
        names = ["in/a.tga", "in/b.tga", "in/c.tga", "in/d.tga"]
        for i, name in enumerate(names):
            self.write(name, tga32(picture(3, 3, i)))

        def run(*options):
            status, _, err = self.run_zevconv("-q", "--to", "zev", "-d", "out", "--manifest", "m.jsonl",
                                              "--skip-unchanged", *options, *names)
            self.assertEqual(0, status, err)
            summary = err.splitlines()[-1]
            lines = self.manifest()[-len(names):]
            return summary, {line["input"][3]: line["status"] for line in lines}

        every = dict.fromkeys("abcd", "converted")
        self.assertEqual(("4 converted, 0 failed, 0 skipped", every), run())
        self.assertEqual(("0 converted, 0 failed, 4 skipped", dict.fromkeys("abcd", "skipped")), run())
        self.write("in/b.tga", tga32(picture(3, 3, 9)))       # a changed input
        self.write("out/c.zev", self.read("out/c.zev")[:-1] + b"x")  # an output touched by hand
        os.remove(self.path("out/d.zev"))                     # an output removed
        self.assertEqual(("3 converted, 0 failed, 1 skipped",
                          dict(a="skipped", b="converted", c="converted", d="converted")), run())
        self.assertEqual(zev32(picture(3, 3, 9)), self.read("out/b.zev"))
        self.assertEqual(zev32(picture(3, 3, 2)), self.read("out/c.zev"))
        # An option that changes the bytes written: everything again.
        self.assertEqual(("4 converted, 0 failed, 0 skipped", every), run("--depth", "24"))
        self.assertEqual(("0 converted, 0 failed, 4 skipped", dict.fromkeys("abcd", "skipped")),
                         run("--depth", "24"))

    def test_a_manifest_that_is_not_json_lines_stops_the_batch_before_it_starts(self):
        self.write("a.tga", tga32(picture(2, 2, 0)))
        good = '{"input": "x.tga", "status": "converted"}\n'
        for text, line in ((good + "not json\n" + good, 2), ("[1, 2]\n", 1), (good + '{"input": "y"} x\n', 2)):
            with self.subTest(text=text):
                self.write("m.jsonl", text.encode())
                status, _, err = self.run_zevconv("--to", "zev", "-d", "out", "--manifest", "m.jsonl",
                                                  "--skip-unchanged", "a.tga")
                self.assertEqual((1, ["zevconv: m.jsonl: line %d is not a JSON object: not a manifest "
                                      "(JSON Lines); nothing converted" % line]), (status, err.splitlines()))
                self.assertFalse(os.path.exists(self.path("out")))
                self.assertEqual(text.encode(), self.read("m.jsonl"))
        # A last line cut short (a disk that filled) is passed over, and the
        # next line starts a line of its own.
        self.write("m.jsonl", (good + '{"input": "cut').encode())
        status, _, err = self.run_zevconv("-q", "--to", "zev", "-d", "out", "--manifest", "m.jsonl",
                                          "--skip-unchanged", "a.tga")
        self.assertEqual(0, status, err)
        self.assertEqual("zevconv: m.jsonl: warning: line 2 is cut short and is ignored", err.splitlines()[0])
        lines = self.read("m.jsonl").decode().splitlines()
        self.assertEqual(['{"input": "cut', "a.tga"], [lines[1], json.loads(lines[2])["input"]])

    def test_a_manifest_on_a_full_disk_is_said_and_loses_no_output(self):
        if WINDOWS or not os.path.exists("/dev/full"):
            self.skipTest("no full device here (/dev/full)")
        self.write("a.tga", tga32(picture(2, 2, 0)))
        self.write("b.tga", tga32(picture(2, 2, 1)))
        status, _, err = self.run_zevconv("-q", "--to", "zev", "-d", "out", "--manifest", "/dev/full",
                                          "a.tga", "b.tga")
        self.assertEqual(1, status, err)
        self.assertEqual(sorted(["zevconv: /dev/full: No space left on device (the line of a.tga is not written)",
                                 "zevconv: /dev/full: No space left on device (the line of b.tga is not written)"]),
                         sorted(err.splitlines()[:-1]))
        self.assertEqual("2 converted, 0 failed, 0 skipped", err.splitlines()[-1])
        self.assertEqual(zev32(picture(2, 2, 1)), self.read("out/b.zev"))

    def test_a_stopped_or_killed_batch_leaves_a_whole_manifest_of_what_it_finished(self):
        side = 512
        names = ["b%02d.tga" % i for i in range(24)]
        for i, name in enumerate(names):
            row = bytes((i + x) & 255 for x in range(side * 3))
            self.write(name, tga_header(side, side, 24) + row * side)
        env = {k: v for k, v in os.environ.items() if k not in JOB_VARIABLES}
        env["ZEVCONV_HOLD_SAVE"] = "held"
        # SIGKILL leaves no time for anything: the lines written by then are
        # whole all the same. (Under Wine only SIGINT reaches the program.)
        for sig in [signal.SIGINT] if WINDOWS else [signal.SIGINT, signal.SIGKILL]:
            with self.subTest(signal.Signals(sig).name):
                for leftover in ("held", "m.jsonl"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                shutil.rmtree(self.path("out"), ignore_errors=True)
                proc = subprocess.Popen([*WRAPPER, ZEVCONV_HELD, "-j", "2", "--to", "zev", "-d", "out",
                                         "--manifest", "m.jsonl", *names], cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
                holder = None
                try:
                    deadline = time.monotonic() + 60
                    while (not os.path.exists(self.path("held")) and proc.poll() is None and
                           time.monotonic() < deadline):
                        time.sleep(0.005)
                    self.assertTrue(os.path.exists(self.path("held")), "a save held")
                    with open(self.path("held")) as f:
                        holder = int(f.read())
                    os.kill(proc.pid, sig)
                    if sig == signal.SIGKILL:
                        # The held worker waits to be stopped, and nobody is
                        # left to stop it; it holds the batch's standard error.
                        proc.wait(timeout=60)
                        os.kill(holder, signal.SIGKILL)
                    _, stderr = proc.communicate(timeout=120)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                    if holder and sig == signal.SIGKILL:
                        try:
                            os.kill(holder, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                records = self.manifest()
                self.assertLess(len(records), len(names))
                for record in records:
                    self.assertEqual("converted", record["status"])
                    self.assertEqual(xxh64(self.read(record["output"])), record["output_hash"])
                if sig == signal.SIGKILL:
                    self.assertEqual(-signal.SIGKILL, proc.returncode)
                    continue
                lines = stderr.decode("utf-8").splitlines()
                # The shell's "interrupted": the signal itself (128 + it under Wine).
                self.assertIn(proc.returncode,
                              (-signal.SIGINT, 128 + signal.SIGINT) if WINDOWS else (-signal.SIGINT,))
                converted = int(re.match(r"^(\d+) converted, 0 failed, 0 skipped$", lines[-1]).group(1))
                self.assertEqual(converted, len(records), lines)


if __name__ == "__main__":
    ZEVCONV = sys.argv.pop(1)
    ZEVCONV_HELD = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        WRAPPER.append(sys.argv.pop(1))
    WINDOWS = bool(WRAPPER)
    unittest.main()
