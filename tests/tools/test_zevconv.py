"""zevconv as a script uses it: arguments, exit status, defaults, messages.

Usage: test_zevconv.py ZEVCONV PROJECT_VERSION
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

ZEVCONV = None
PROJECT_VERSION = None


def searchable_by_everyone(folder):
    """Whether every user may reach files under folder: each folder on the way
    searchable by others."""
    path = os.path.abspath(folder)
    while True:
        try:
            if not os.stat(path).st_mode & 0o001:
                return False
        except OSError:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def zev(width, height, depth, pixels):
    return zev_header(width, height, depth) + bytes(pixels)


def tga(width, height, depth, pixels, descriptor=0):
    return tga_header(width, height, depth, descriptor=descriptor) + bytes(pixels)


class Zevconv(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="zevconv-test-")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_zevconv(self, *args):
        done = subprocess.run([ZEVCONV, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_usage_errors_exit_2_with_one_line_and_touch_nothing(self):
        source = self.write("in.zev", zev(1, 1, 8, [7]))
        self.write("in.bmp", b"x")
        out = self.path("out.tga")
        cases = [
            ("no arguments", [], "INPUT and OUTPUT are needed"),
            ("one path", [source], "INPUT and OUTPUT are needed"),
            ("three paths", [source, out, self.path("third.tga")], "too many arguments"),
            ("three paths after --", ["--", source, out, self.path("third.tga")],
             "too many arguments"),
            ("unknown option", [source, out, "--fast"], "unrecognized option '--fast'"),
            ("unknown option like a path", ["-scan.zev", out],
             "unrecognized option '-scan.zev' (a path that starts with '-' goes after '--')"),
            ("depth without value", [source, out, "--depth"], "--depth needs a value"),
            ("depth 16", [source, out, "--depth", "16"], "--depth must be 8, 24 or 32"),
            ("run-length ZEV", [source, self.path("out.zev"), "--rle"],
             "--rle is for TGA output only"),
            ("unknown input extension", [self.path("in.bmp"), out],
             "INPUT must end in .zev, .tga or .png"),
            ("unknown output extension", [source, self.path("out.bmp")],
             "OUTPUT must end in .zev, .tga or .png"),
            ("no extension", [source, self.path("out")], "OUTPUT must end in .zev, .tga or .png"),
            ("option after --", ["--", source, "--depth", "24"], "too many arguments"),
        ]
        for name, args, problem in cases:
            with self.subTest(name):
                status, stdout, stderr = self.run_zevconv(*args)
                self.assertEqual(2, status)
                self.assertEqual("zevconv: %s\nTry 'zevconv --help'\n" % problem, stderr)
                self.assertEqual("", stdout)
                self.assertEqual(["in.bmp", "in.zev"], sorted(os.listdir(self.folder.name)))

    def test_paths_after_end_of_options_may_start_with_a_dash(self):
        # Run inside the folder so the names themselves start with '-'.
        for name in ("-name.zev", "plain.zev"):
            self.write(name, zev(2, 1, 24, [1, 2, 3, 4, 5, 6]))
        cases = [
            ("both paths", ["--", "-name.zev", "out.tga"], "out.tga"),
            ("output too", ["--", "-name.zev", "-out.tga"], "-out.tga"),
            ("depth before --", ["--depth", "32", "--", "-name.zev", "-d.tga"], "-d.tga"),
            ("path before --", ["plain.zev", "--", "-p.tga"], "-p.tga"),
        ]
        for name, args, out in cases:
            with self.subTest(name):
                done = subprocess.run([ZEVCONV, *args], cwd=self.folder.name,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual((0, "", ""), (done.returncode, done.stdout, done.stderr))
                depth = 32 if "--depth" in args else 24
                pixels = [3, 2, 1, 255, 6, 5, 4, 255] if depth == 32 else [3, 2, 1, 6, 5, 4]
                self.assertEqual(tga(2, 1, depth, pixels), self.read(out))
        # Without the end of options the name is an option.
        done = subprocess.run([ZEVCONV, "-name.zev", "x.tga"], cwd=self.folder.name,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual((2, "zevconv: unrecognized option '-name.zev' (a path that starts with '-'"
                          " goes after '--')\nTry 'zevconv --help'\n"),
                         (done.returncode, done.stderr))

    def test_help_and_version_exit_0_on_stdout(self):
        status, stdout, stderr = self.run_zevconv("--help")
        self.assertEqual((0, ""), (status, stderr))
        self.assertIn("usage: zevconv INPUT OUTPUT [--depth 8|24|32]", stdout)
        status, stdout, stderr = self.run_zevconv("--version")
        self.assertEqual((0, ""), (status, stderr))
        self.assertEqual("zevconv %s\n" % PROJECT_VERSION, stdout)

    def test_default_depth_is_the_images_own_where_the_format_has_it(self):
        grey = self.write("grey.zev", zev(2, 1, 8, [10, 20]))
        rgba = self.write("rgba.TGA", tga(1, 1, 32, [1, 2, 3, 4]))
        cases = [
            # source, output name, expected output
            (grey, "grey.zev", zev(2, 1, 8, [10, 20])),
            (grey, "grey.tga", tga_header(2, 1, 8, 3) + bytes([10, 20])),  # a grey TGA
            (rgba, "rgba.ZeV", zev(1, 1, 32, [3, 2, 1, 4])),
            (rgba, "rgba.tga", tga(1, 1, 32, [1, 2, 3, 4])),
        ]
        for source, name, expected in cases:
            with self.subTest(name):
                status, _, stderr = self.run_zevconv(source, self.path(name))
                self.assertEqual((0, ""), (status, stderr))
                self.assertEqual(expected, self.read(name))

    def test_rle_writes_run_length_tga_with_packets_ending_at_each_row(self):
        # 3 x 2, top row first: a run over the whole top row, then three
        # different pixels; at 8 bits grey (type 11) of the red bytes.
        source = self.write("in.zev", zev(3, 2, 24, [9, 8, 7] * 3 + [1, 2, 3, 4, 5, 6, 7, 8, 9]))
        cases = [
            (["--rle"], tga_header(3, 2, 24, 10) + bytes([2, 3, 2, 1, 6, 5, 4, 9, 8, 7, 130, 7, 8, 9])),
            (["--depth", "32", "--rle"],
             tga_header(3, 2, 32, 10) + bytes([2, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 130, 7, 8, 9, 255])),
            (["--rle", "--depth=8"], tga_header(3, 2, 8, 11) + bytes([2, 1, 4, 7, 130, 9])),
        ]
        for args, expected in cases:
            with self.subTest(args):
                status, _, stderr = self.run_zevconv(source, self.path("out.tga"), *args)
                self.assertEqual((0, ""), (status, stderr))
                self.assertEqual(expected.hex(" "), self.read("out.tga").hex(" "))

    def test_depth_option_in_any_place(self):
        source = self.write("in.tga", tga(1, 1, 32, [1, 2, 3, 4]))
        for args in (["--depth", "24", source, self.path("a.zev")],
                     [source, "--depth=24", self.path("a.zev")],
                     [source, self.path("a.zev"), "--depth", "24"]):
            with self.subTest(args):
                status, _, stderr = self.run_zevconv(*args)
                self.assertEqual((0, ""), (status, stderr))
                self.assertEqual(zev(1, 1, 24, [3, 2, 1]), self.read("a.zev"))

    def test_failed_loads_show_the_readers_message_then_the_summary(self):
        # A file that cannot be opened: the core names the path, then the
        # summary, then the cause. A file refused for its contents: no cause.
        gone_zev, gone_tga = self.path("gone.zev"), self.path("gone.tga")
        cases = [
            ("missing zev", gone_zev, "zevconv: " + gone_zev
             + ": No such file or directory (Couldnt load ZEV)\n"),
            ("missing tga", gone_tga, "zevconv: " + gone_tga
             + ": No such file or directory (Couldnt load TGA)\n"),
            ("missing folder", self.path("no/such.tga"), "zevconv: " + self.path("no/such.tga")
             + ": No such file or directory (Couldnt load TGA)\n"),
            ("zev depth 16", self.write("d16.zev", zev(1, 1, 16, [0, 0])),
             "zevconv: " + self.path("d16.zev") + ": Not 8, 24 or 32 channels (Couldnt load ZEV)\n"),
            ("tga depth 8", self.write("d8.tga", tga(1, 1, 8, [0])),
             "zevconv: " + self.path("d8.tga") + ": Not 15, 16, 24 or 32 channels (Couldnt load TGA)\n"),
            ("tga type 0", self.write("t0.tga", tga_header(1, 1, 24, 0)),
             "zevconv: " + self.path("t0.tga") + ": No image data (Couldnt load TGA)\n"),
            ("huge zev", self.write("huge.zev", zev(65535, 65535, 32, [1])),
             "zevconv: " + self.path("huge.zev") + ": Cant create bitmap: 65535 x 65535 x 32 needs 16.0 GiB;"
             " at most 2 GiB (Couldnt load ZEV)\n"),
            ("past the block limit", self.write("big.zev", zev(30000, 30000, 8, [1])),
             "zevconv: " + self.path("big.zev") + ": Cant create bitmap: 30000 x 30000 x 32 needs 3.4 GiB;"
             " at most 2 GiB (Couldnt load ZEV)\n"),
        ]
        if os.geteuid() != 0:
            # Root opens any file whatever its mode.
            locked = self.write("locked.zev", zev(1, 1, 8, [7]))
            os.chmod(locked, 0)
            cases.append(("unreadable zev", locked, "zevconv: " + locked
                          + ": Permission denied (Couldnt load ZEV)\n"))
        for name, source, messages in cases:
            with self.subTest(name):
                out = self.path("out.zev")
                status, stdout, stderr = self.run_zevconv(source, out)
                self.assertEqual((1, "", messages), (status, stdout, stderr))
                self.assertFalse(os.path.exists(out))

    def test_files_cut_short_fail_or_with_allow_short_warn_counting_the_missing_bytes(self):
        def mapped(image_type, index_bits, entries, entry_bits):
            header = bytearray(tga_header(4, 4, index_bits, image_type))
            header[1] = 1
            header[5:8] = bytes([entries & 255, entries >> 8, entry_bits])
            return bytes(header) + bytes(range(entries * ((entry_bits + 7) // 8)))

        def literal_rows(bytes_per_pixel):
            # One literal packet of four pixels per row.
            row = bytes([3]) + bytes(range(4 * bytes_per_pixel))
            return row * 4

        # name, whole file, bytes cut off its end, the count the warning
        # gives (None: run-length, whose length the header cannot tell)
        cases = [
            ("zev 24", zev(4, 4, 24, range(48)), 7, 7),
            ("tga 24", tga(4, 4, 24, range(48)), 7, 7),
            ("tga 15", tga(4, 4, 15, range(32)), 20, 20),
            ("tga 16", tga(4, 4, 16, range(32)), 20, 20),
            ("tga grey 8", tga_header(4, 4, 8, 3) + bytes(16), 5, 5),
            ("tga grey 16", tga_header(4, 4, 16, 3) + bytes(32), 7, 7),
            ("tga colour-mapped, 8-bit indices", mapped(1, 8, 4, 24) + bytes(16), 5, 5),
            ("tga colour-mapped, 16-bit indices", mapped(1, 16, 3, 16) + bytes(32), 3, 3),
            ("tga colour-mapped, the map cut", mapped(1, 8, 4, 24) + bytes(16), 20, 20),
            ("tga 24 with an ID", tga_header(4, 4, 24, 2, image_id=b"id") + bytes(48), 9, 9),
            ("run-length 24", tga_header(4, 4, 24, 10) + literal_rows(3), 4, None),
            ("run-length 15", tga_header(4, 4, 15, 10) + literal_rows(2), 4, None),
            ("run-length 16", tga_header(4, 4, 16, 10) + literal_rows(2), 1, None),
            ("run-length grey 8", tga_header(4, 4, 8, 11) + literal_rows(1), 5, None),
            ("run-length grey 16", tga_header(4, 4, 16, 11) + literal_rows(2), 3, None),
            ("run-length colour-mapped", mapped(9, 8, 4, 24) + literal_rows(1), 6, None),
            ("run-length, a row's packet missing", tga_header(4, 4, 24, 10) + literal_rows(3), 13, None),
        ]
        for name, whole, cut, missing in cases:
            with self.subTest(name):
                source = self.write("in" + (".zev" if name.startswith("zev") else ".tga"), whole)
                out = self.path("out.zev")
                self.assertEqual((0, "", ""), self.run_zevconv(source, out), "the whole file")
                self.write("short" + source[-4:], whole[:-cut])
                short = self.path("short" + source[-4:])
                counted = "%d bytes early" % missing if missing else "early"
                # A damaged file is no converted one: it fails, and the
                # output that was there stays as it was.
                kept = self.read("out.zev")
                self.assertEqual((1, "", "zevconv: %s: the file ends %s\n" % (short, counted)),
                                 self.run_zevconv(short, out))
                self.assertEqual(kept, self.read("out.zev"))
                os.remove(out)
                self.assertEqual((1, "", "zevconv: %s: the file ends %s\n" % (short, counted)),
                                 self.run_zevconv(short, out))
                self.assertFalse(os.path.exists(out))
                self.assertEqual((0, "", "zevconv: %s: warning: the file ends %s; the missing pixels "
                                  "are white\n" % (short, counted)), self.run_zevconv("--allow-short", short, out))
                self.assertTrue(os.path.exists(out))

    def test_failed_save_exits_1_and_leaves_the_folder_as_it_was(self):
        source = self.write("in.zev", zev(1, 1, 24, [1, 2, 3]))
        os.mkdir(self.path("folder"))
        cases = [
            ("missing folder", self.path("no/such.tga"), "(Couldnt save TGA)\n"),
            ("onto a folder", self.path("folder.zev"), "(Couldnt save ZEV)\n"),
        ]
        os.rename(self.path("folder"), self.path("folder.zev"))
        for name, out, summary in cases:
            with self.subTest(name):
                status, _, stderr = self.run_zevconv(source, out)
                self.assertEqual(1, status)
                self.assertTrue(stderr.startswith("zevconv: " + out + ": "), stderr)
                self.assertTrue(stderr.endswith(summary), stderr)
                self.assertEqual(1, stderr.count("\n"), stderr)
                self.assertEqual(["folder.zev", "in.zev"], sorted(os.listdir(self.folder.name)))

    def test_the_cause_of_a_failed_save_names_what_refused(self):
        # A folder the user may not write, though the file in it may be, is
        # named itself; a name past the system's limit has its own words.
        # The unprivileged user works in a folder of the test's that every
        # user may search, with a copy of zevconv there: the test's own
        # folder and the build's may lie in private ones.
        base = os.environ.get("TMPDIR", "/tmp")
        if not searchable_by_everyone(base):
            base = "/tmp"
        shared = tempfile.mkdtemp(prefix="zevconv-user-", dir=base)
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o755)
        zevconv = os.path.join(shared, "zevconv")
        shutil.copy(ZEVCONV, zevconv)
        os.chmod(zevconv, 0o755)
        held = os.path.join(shared, "held")
        os.mkdir(held)
        source = os.path.join(held, "in.zev")
        out = os.path.join(held, "out.tga")
        for name, data in ((source, zev(1, 1, 24, [1, 2, 3])), (out, b"old")):
            with open(name, "wb") as f:
                f.write(data)
        as_user = None
        if os.geteuid() == 0:
            # Root writes any folder: the save runs as the unprivileged user.
            for name in (held, source, out):
                os.chown(name, 65534, 65534)

            def as_user():
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        os.chmod(held, 0o555)
        self.addCleanup(os.chmod, held, 0o755)
        done = subprocess.run([zevconv, source, out], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60, preexec_fn=as_user)
        self.assertEqual(1, done.returncode, done.stderr)
        self.assertEqual("zevconv: %s: Permission denied (Couldnt save TGA)\n" % held, done.stderr)
        with open(out, "rb") as f:
            self.assertEqual(b"old", f.read())
        # Through a link from a folder that may be written: the folder named
        # is the one that refused, where the file is.
        link = os.path.join(shared, "link.tga")
        os.symlink(out, link)
        done = subprocess.run([zevconv, source, link], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60, preexec_fn=as_user)
        self.assertEqual("zevconv: %s: Permission denied (Couldnt save TGA)\n" % held, done.stderr)
        with open(out, "rb") as f:
            self.assertEqual(b"old", f.read())

        too_long = self.path("n" * 300 + ".zev")
        status, _, stderr = self.run_zevconv(source, too_long)
        self.assertEqual(1, status)
        self.assertEqual("zevconv: %s: File name too long (Couldnt save ZEV)\n" % too_long, stderr)

    def test_converts_onto_its_own_input(self):
        source = self.write("same.zev", zev(1, 1, 32, [1, 2, 3, 4]))
        status, _, stderr = self.run_zevconv(source, source, "--depth", "8")
        self.assertEqual((0, ""), (status, stderr))
        self.assertEqual(zev(1, 1, 8, [1]), self.read("same.zev"))


if __name__ == "__main__":
    ZEVCONV = sys.argv.pop(1)
    PROJECT_VERSION = sys.argv.pop(1)
    unittest.main()
