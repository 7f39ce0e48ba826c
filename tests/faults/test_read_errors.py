"""A read that fails in the middle of a load is a failure with its cause, in
every reader; only a real end of file is a file that ends early.

The failing reads are real: the files lie on a small FUSE file system of the
test's own (served by this script, through fusepy) whose reads from a given
byte on fail with EIO, as a disk's bad sector or a network file that has gone
do. Needs root, /dev/fuse and fusepy (python3-fusepy); without them the test
is skipped (exit 77).

Usage: test_read_errors.py ZEVCONV [WRAPPER...]   (WRAPPER: wine, for zevconv.exe)
       test_read_errors.py --serve FOLDER FILES_FOLDER   (the file system itself)
"""
import errno
import os
import stat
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
WRAPPER = []
# Reads of these files fail from this byte on: past the readers' first
# buffer (64 KiB), inside the pixels.
GOOD_BYTES = 100000


def serve(mount_point, source):
    """Serves the files of folder source, read-only, at mount_point; reads
    that reach GOOD_BYTES fail with EIO. Returns when it is unmounted."""
    import fusepy as fuse

    class FailingReads(fuse.Operations):
        def getattr(self, path, fh=None):
            if path == "/":
                return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
            try:
                size = os.path.getsize(os.path.join(source, path[1:]))
            except OSError:
                raise fuse.FuseOSError(errno.ENOENT)
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": size}

        def readdir(self, path, fh):
            return [".", ".."] + os.listdir(source)

        def read(self, path, size, offset, fh):
            with open(os.path.join(source, path[1:]), "rb") as f:
                data = f.read()
            if offset >= len(data):
                return b""
            if offset >= GOOD_BYTES:
                raise fuse.FuseOSError(errno.EIO)
            return data[offset:min(offset + size, GOOD_BYTES)]

    # direct_io: every read reaches read() above, none is served from the
    # page cache.
    fuse.FUSE(FailingReads(), mount_point, foreground=True, direct_io=True, ro=True)


def png_rgb(width, height, seed):
    """An RGB PNG of noise, stored (zlib level 0): its length is the pixels'."""
    rows = b"".join(b"\0" + bytes((seed + x * 13 + y * 7 + (x * y >> 3)) & 255 for x in range(width * 3))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 0))
            + chunk(b"IEND", b""))


def noise(count, seed):
    return bytes((seed + i * 31 + (i >> 7)) & 255 for i in range(count))


def literal_rows(width, height, seed):
    """Run-length TGA 24 data: literal packets of 128 pixels."""
    out = bytearray()
    for y in range(height):
        for x in range(0, width, 128):
            count = min(128, width - x)
            out += bytes([count - 1]) + noise(count * 3, seed + y + x)
    return bytes(out)


SIDE = 256  # 256 x 256 pixels: about 192 KiB at 24 bits
FILES = {
    "a.zev": (zev_header(SIDE, SIDE, 24) + noise(SIDE * SIDE * 3, 1), "ZEV"),
    "b.tga": (tga_header(SIDE, SIDE, 24) + noise(SIDE * SIDE * 3, 2), "TGA"),
    "c.tga": (tga_header(SIDE, SIDE, 24, 10) + literal_rows(SIDE, SIDE, 3), "TGA"),
    "d.png": (png_rgb(SIDE, SIDE, 4), "PNG"),
}


def can_mount():
    if os.geteuid() != 0:
        return "a FUSE mount of its own needs root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    try:
        import fusepy  # noqa: F401
    except ImportError:
        return "no fusepy (python3-fusepy)"
    return None


class ReadErrors(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zev-read-errors-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        source = os.path.join(self.folder, "source")
        self.mount = os.path.join(self.folder, "failing")
        self.out = os.path.join(self.folder, "out")
        for folder in (source, self.mount, self.out):
            os.mkdir(folder)
        for name, (data, _) in FILES.items():
            self.assertGreater(len(data), GOOD_BYTES + 65536, name)
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        server = subprocess.Popen([sys.executable, "-B", os.path.abspath(__file__), "--serve", self.mount, source],
                                  stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop_server, server)
        deadline = time.monotonic() + 60
        while not os.path.ismount(self.mount):
            if server.poll() is not None:
                self.skipTest("no FUSE mount can be made here (its server ended with %d)" % server.returncode)
            self.assertLess(time.monotonic(), deadline, "the FUSE mount did not come")
            time.sleep(0.01)  # a poll for the mount, not a wait for a fixed time

    def stop_server(self, server):
        subprocess.run(["umount", self.mount], stderr=subprocess.DEVNULL)
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        subprocess.run(["umount", "-l", self.mount], stderr=subprocess.DEVNULL)

    def run_zevconv(self, *args):
        done = subprocess.run([*WRAPPER, ZEVCONV, *args], cwd=self.folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
        return done.returncode, done.stderr.decode("utf-8").replace("\r\n", "\n")

    def test_a_read_error_fails_the_load_with_its_cause_in_every_reader(self):
        for name, (data, format_name) in FILES.items():
            with self.subTest(name):
                path = os.path.join(self.mount, name)
                with open(path, "rb") as f:  # the mount fails as it should
                    self.assertEqual(data[:GOOD_BYTES], f.read(GOOD_BYTES))
                    self.assertRaises(OSError, f.read, 1)
                target = os.path.join(self.out, name + ".zev")
                expected = (1, "zevconv: %s: Input/output error (Couldnt load %s)\n" % (path, format_name))
                self.assertEqual(expected, self.run_zevconv(path, target))
                self.assertFalse(os.path.exists(target))
                # --allow-short is for files that end early, not for failed reads;
                # an output that was there is kept.
                with open(target, "wb") as f:
                    f.write(b"old")
                self.assertEqual(expected, self.run_zevconv("--allow-short", path, target))
                with open(target, "rb") as f:
                    self.assertEqual(b"old", f.read())
                os.remove(target)
                # The same bytes on a sound disk, cut where the reads failed:
                # a file that ends early.
                cut = os.path.join(self.folder, "cut-" + name)
                with open(cut, "wb") as f:
                    f.write(data[:GOOD_BYTES])
                status, errors = self.run_zevconv(cut, target)
                self.assertEqual(1, status)
                self.assertRegex(errors, r"^zevconv: %s: the file ends (\d+ bytes )?early\n$" % cut)

    def test_a_batch_counts_the_file_failed(self):
        names = [os.path.join(self.mount, name) for name in FILES]
        status, errors = self.run_zevconv("-q", "-j", "2", "-t", "zev", "-d", self.out, *names)
        lines = errors.splitlines()
        self.assertEqual(1, status)
        self.assertEqual("0 converted, 4 failed, 0 skipped", lines[-1])
        self.assertEqual(sorted("zevconv: %s: Input/output error (Couldnt load %s)" % (path, format_name)
                                for path, (_, format_name) in zip(names, FILES.values())), sorted(lines[:-1]))
        self.assertEqual([], os.listdir(self.out))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--serve":
        serve(sys.argv[2], sys.argv[3])
        sys.exit(0)
    ZEVCONV = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        WRAPPER.append(sys.argv.pop(1))
    why = can_mount()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    unittest.main()
