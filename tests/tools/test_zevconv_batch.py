"""zevconv's batch form (-d DIR INPUT...) and the one-file form's streams:
the files written, every message line, the summary and the exit status, a
worker that dies, interrupts, the progress line on a terminal only, and '-'.

Usage: test_zevconv_batch.py ZEVCONV ZEVCONV_HELD [WRAPPER...]
  ZEVCONV_HELD: zevconv whose save can be held mid-way (held_save.cpp).
  WRAPPER: a program that runs them (wine, for zevconv.exe).

A test that acts while a save is under way holds the save there
(ZEVCONV_HOLD_SAVE) and waits for the file the held process names: the state
it waits for cannot pass before it is seen.
"""
import fcntl
import functools
import glob
import os
import pty
import re
import select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

ZEVCONV = None
ZEVCONV_HELD = None
WRAPPER = []
WINDOWS = False


def tga24(width, height, seed=0):
    pixels = bytes((seed + i * 7) & 255 for i in range(width * height * 3))
    return tga_header(width, height, 24) + pixels


def zev_of_tga24(data, width, height):
    """The ZEV 24 file zevconv makes of a raw bottom-up TGA 24 file."""
    pixels = data[18:]
    out = bytearray()
    for row in range(height - 1, -1, -1):
        line = pixels[row * width * 3:(row + 1) * width * 3]
        for x in range(width):
            b, g, r = line[3 * x:3 * x + 3]
            out += bytes((r, g, b))
    return zev_header(width, height, 24) + bytes(out)


def big_tga24(side, seed):
    """A raw TGA 24 file of side x side whose rows are all alike (quick to build)."""
    row = bytes((seed + i) & 255 for i in range(side * 3))
    return tga_header(side, side, 24) + row * side


def read_terminal(leader):
    """What the program shows on the pseudo-terminal whose leader end is
    given, until it closes (or shows nothing for a minute); closes it."""
    shown = b""
    while select.select([leader], [], [], 60)[0]:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    return shown


def terminal_text(shown):
    """The text a terminal shows of the bytes shown: Wine's console draws
    through escape sequences (a space as erase and step right)."""
    text = shown.decode("utf-8").replace("\x1b[K\x1b[1C", " ")
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


def make_cgroup(controller, version2, version1):
    """A new cgroup below this process's own in the hierarchy of controller
    ("memory", "cpu"), its limits written into it: version2's files where
    that hierarchy is version 2's, else version1's (dicts of file: value).
    Its folder, or None and why there is none."""
    mounts = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields, tail = line.split(" - ")
            kind, _, options = tail.split()
            root, point = fields.split()[3:5]
            if kind == "cgroup2":
                mounts["2"] = (root, point)
            elif kind == "cgroup" and controller in options.split(","):
                mounts["1"] = (root, point)
    ours = {}
    with open("/proc/self/cgroup") as f:
        for line in f:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if controllers == "":
                ours["2"] = path
            elif controller in controllers.split(","):
                ours["1"] = path
    why = "no %s cgroup mounted" % controller
    for version, limits in (("2", version2), ("1", version1)):
        if limits is None or version not in mounts or version not in ours:
            continue
        root, point = mounts[version]
        path = ours[version]
        if root != "/" and path.startswith(root):
            path = path[len(root):]
        try:
            folder = tempfile.mkdtemp(prefix="zevconv-", dir=point + path)
        except OSError as e:
            why = "no cgroup may be made here (%s)" % e.strerror
            continue
        if all(os.path.exists(os.path.join(folder, name)) for name in limits):
            for name, value in limits.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(value)
            return folder, None
        os.rmdir(folder)
        why = "the cgroups made here have no %s controller" % controller
    return None, why

def children_of(pid):
    """The process ids of pid's children (as strings)."""
    children = "/proc/%d/task/%d/children" % (pid, pid)
    try:
        with open(children) as f:
            return f.read().split()
    except OSError:
        pass
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(entry)
        except (OSError, ValueError, IndexError):
            continue
    return found


@functools.lru_cache(maxsize=None)
def is_32_bit(program):
    with open(program, "rb") as f:
        return f.read(5)[4:] == b"\x01"  # ELFCLASS32


class Batch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zevconv-batch-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def command(self, *args):
        return [*WRAPPER, ZEVCONV, *args]

    def run_zevconv(self, *args, stdin=None, timeout=120):
        done = subprocess.run(self.command(*args), cwd=self.folder, input=stdin,
                              stdin=None if stdin is not None else subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr.decode("utf-8")

    def leftovers(self):
        """Temporary files of a save anywhere in the test's folder."""
        return glob.glob(os.path.join(self.folder, "**", "~*"), recursive=True)

    def test_table_of_batches(self):
        good = tga24(3, 2, 1)
        files = {
            "good.tga": good,
            "sub/second.tga": tga24(2, 2, 9),
            "refused.tga": tga_header(1, 1, 8) + bytes(2),
            "short.tga": good[:-5],
            "grey.zev": zev_header(2, 1, 8) + bytes([10, 20]),
            "folder.tga/inside": b"",
            "-dfoo.tga": tga24(1, 2, 5),
            "sub/Good.tga": tga24(2, 1, 6),
        }
        for name, data in files.items():
            self.write(name, data)
        short_out = zev_of_tga24(good[:-5] + b"\xff" * 5, 3, 2)
        Z = "zevconv: "
        S = "\\" if WINDOWS else "/"  # the separator of the paths zevconv composes
        cases = [
            # name, arguments, status, message lines (any order), summary, outputs
            ("mixed good, refused, missing, truncated and a folder",
             ["--to", "zev", "-d", "out", "good.tga", "refused.tga", "gone.tga", "short.tga",
              "folder.tga", "sub/second.tga"], 1,
             [Z + "refused.tga: Not 15, 16, 24 or 32 channels (Couldnt load TGA)",
              Z + "gone.tga: No such file or directory (Couldnt load TGA)",
              Z + "short.tga: the file ends 5 bytes early",
              Z + "folder.tga: Is a directory (Couldnt load TGA)"],
             "2 converted, 4 failed, 0 skipped",
             {"out/good.zev": zev_of_tga24(good, 3, 2),
              "out/second.zev": zev_of_tga24(files["sub/second.tga"], 2, 2)}),
            ("a file that ends early converted as asked (--allow-short reaches the workers)",
             ["--allow-short", "-j", "2", "--to", "zev", "-d", "short", "good.tga", "short.tga"], 0,
             [Z + "short.tga: warning: the file ends 5 bytes early; the missing pixels are white"],
             "2 converted, 0 failed, 0 skipped",
             {"short/good.zev": zev_of_tga24(good, 3, 2), "short/short.zev": short_out}),
            ("depth and long options, folders made on the way",
             ["--depth=24", "--to=tga", "--out-dir=new/deeper/", "-j1", "grey.zev"], 0, [],
             "1 converted, 0 failed, 0 skipped",
             {"new/deeper/grey.tga": tga_header(2, 1, 24) + bytes([10] * 3 + [20] * 3)}),
            ("depth for every output",
             ["--depth", "24", "-t", "tga", "-d", "o24", "grey.zev", "good.tga"], 0, [],
             "2 converted, 0 failed, 0 skipped",
             {"o24/grey.tga": tga_header(2, 1, 24) + bytes([10] * 3 + [20] * 3),
              "o24/good.tga": good}),
            ("not an image file",
             ["-t", "zev", "-d", "o", "good.tga", "sub"], 1,
             [Z + "sub: not a .zev, .tga or .png file"], "1 converted, 1 failed, 0 skipped",
             {"o/good.zev": zev_of_tga24(good, 3, 2)}),
            ("two inputs, one output", ["-t", "zev", "-d", "same", "good.tga", "sub/good.tga"], 2,
             [Z + "good.tga and sub/good.tga would both write same%sgood.zev" % S], None, {}),
            ("an output that is its input", ["-t", "tga", "-d", ".", "good.tga"], 2,
             [Z + ".%sgood.tga would replace its input good.tga" % S], None, {}),
            ("an output that is its input through a folder's other name",
             ["-t", "tga", "-d", "sub/..", "good.tga"], 2,
             [Z + "sub/..%sgood.tga would replace its input good.tga" % S], None, {}),
            ("no format", ["-d", "o", "good.tga"], 2, [Z + "--to zev|tga|png is needed with -d"], None, {}),
            ("no input", ["-t", "zev", "-d", "o"], 2, [Z + "-d needs at least one INPUT"], None, {}),
            ("bad job count", ["-t", "zev", "-d", "o", "-j", "0", "good.tga"], 2,
             [Z + "-j must be a number from 1 to 256"], None, {}),
            ("bad format", ["--to", "bmp", "-d", "o", "good.tga"], 2,
             [Z + "--to must be zev, tga or png, not 'bmp'"], None, {}),
            ("standard input in a batch", ["-t", "zev", "-d", "o", "-"], 2,
             [Z + "'-' is for the one-file form only"], None, {}),
            ("options twice with different values", ["-t", "zev", "-d", "o", "-d", "p", "good.tga"], 2,
             [Z + "-d given twice, as 'o' and 'p'"], None, {}),
            ("formats twice", ["--to", "zev", "-d", "o", "-t", "tga", "good.tga"], 2,
             [Z + "-t given twice, as 'zev' and 'tga'"], None, {}),
            ("input formats twice", ["--from=tga", "--from", "zev", "-t", "zev", "-d", "o", "good.tga"], 2,
             [Z + "--from given twice, as 'tga' and 'zev'"], None, {}),
            ("depths twice", ["--depth", "24", "--depth=32", "-t", "zev", "-d", "o", "good.tga"], 2,
             [Z + "--depth given twice, as '24' and '32'"], None, {}),
            ("job counts twice", ["-j", "2", "-j3", "-t", "zev", "-d", "o", "good.tga"], 2,
             [Z + "-j given twice, as '2' and '3'"], None, {}),
            ("PNG levels twice", ["--png-level", "1", "--png-level=9", "-t", "png", "-d", "o", "good.tga"], 2,
             [Z + "--png-level given twice, as '1' and '9'"], None, {}),
            ("options twice with one meaning",
             ["-t", "zev", "--to=ZEV", "-d", "same2", "--out-dir", "same2", "-j", "1", "-j1", "good.tga"], 0,
             [], "1 converted, 0 failed, 0 skipped", {"same2/good.zev": zev_of_tga24(good, 3, 2)}),
            ("an option among the inputs, as a glob may bring it",
             ["-t", "zev", "-d", "o", "good.tga", "-dfoo.tga", "grey.zev"], 2,
             [Z + "option '-dfoo.tga' after the first INPUT: options go before the inputs"
              " (a path that starts with '-' goes after '--')"], None, {}),
            ("options after the inputs", ["good.tga", "grey.zev", "-t", "zev", "-d", "o"], 2,
             [Z + "option '-t' after the first INPUT: options go before the inputs"
              " (a path that starts with '-' goes after '--')"], None, {}),
            ("a name like an option after --",
             ["-t", "zev", "-d", "dash", "--", "good.tga", "-dfoo.tga"], 0, [],
             "2 converted, 0 failed, 0 skipped",
             {"dash/good.zev": zev_of_tga24(good, 3, 2),
              "dash/-dfoo.zev": zev_of_tga24(files["-dfoo.tga"], 1, 2)}),
            ("the most workers", ["-t", "zev", "-d", "j256", "-j", "256", "good.tga", "sub/second.tga"], 0,
             [], "2 converted, 0 failed, 0 skipped",
             {"j256/good.zev": zev_of_tga24(good, 3, 2),
              "j256/second.zev": zev_of_tga24(files["sub/second.tga"], 2, 2)}),
            ("every input missing: no block to size the workers by",
             ["-t", "zev", "-d", "none", "gone1.tga", "gone2.zev"], 1,
             [Z + "gone1.tga: No such file or directory (Couldnt load TGA)",
              Z + "gone2.zev: No such file or directory (Couldnt load ZEV)"],
             "0 converted, 2 failed, 0 skipped", {}),
            ("the folder a file", ["-t", "zev", "-d", "good.tga", "grey.zev", "sub/second.tga"], 1,
             [Z + "good.tga: Not a directory",
              Z + "no output folder: 2 files not converted"],
             "0 converted, 0 failed, 0 skipped", {}),
            ("a folder under a file", ["-t", "zev", "-d", "good.tga/deeper", "grey.zev"], 1,
             [Z + "good.tga/deeper: Not a directory",
              Z + "no output folder: 1 files not converted"],
             "0 converted, 0 failed, 0 skipped", {}),
            ("names that differ only in case",
             ["-t", "zev", "-d", "case", "good.tga", "sub/Good.tga"],
             # One name to Windows, two to POSIX.
             *((2, [Z + "good.tga and sub/Good.tga would both write case\\Good.zev"], None, {})
               if WINDOWS else
               (0, [], "2 converted, 0 failed, 0 skipped",
                {"case/good.zev": zev_of_tga24(good, 3, 2),
                 "case/Good.zev": zev_of_tga24(files["sub/Good.tga"], 2, 1)}))),
            ("stop on error: nothing new after the failure",
             ["-t", "zev", "-d", "stop", "-j", "1", "--stop-on-error", "refused.tga", "good.tga",
              "short.tga"], 1,
             [Z + "refused.tga: Not 15, 16, 24 or 32 channels (Couldnt load TGA)",
              Z + "stopped after a failure: 2 files not converted"],
             "0 converted, 1 failed, 0 skipped", {}),
        ]
        for name, args, status, lines, summary, outputs in cases:
            with self.subTest(name):
                before = set(self.listing())
                got_status, stdout, stderr = self.run_zevconv(*args)
                self.assertEqual((status, b""), (got_status, stdout), stderr)
                got = stderr.splitlines()
                if status == 2:
                    self.assertEqual(lines + ["Try 'zevconv --help'"], got)
                    self.assertEqual(before, set(self.listing()))
                    continue
                self.assertEqual(summary, got[-1])
                self.assertEqual(sorted(lines), sorted(got[:-1]))
                for out, data in outputs.items():
                    self.assertEqual(data, self.read(out), out)
                made = set(self.listing()) - before
                self.assertEqual(set(outputs), {p for p in made if not p.endswith("/")}, made)
                self.assertEqual([], self.leftovers())

    def run_command_line(self, line):
        """Runs a command line as a user types it, ZEVCONV standing for the
        program: natively in sh, which expands the wildcards; under Wine in
        cmd, which passes them on as typed (from a batch file, so that no
        quoting of ours comes between)."""
        if not WINDOWS:
            done = subprocess.run(["sh", "-c", line.replace("ZEVCONV", shlex.quote(ZEVCONV))],
                                  cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=300)
        else:
            program = "Z:" + os.path.abspath(ZEVCONV).replace("/", "\\")
            with open(self.path("line.cmd"), "w", newline="\r\n") as f:
                f.write("@echo off\n" + line.replace("ZEVCONV", program) + "\n")
            done = subprocess.run([*WRAPPER, "cmd", "/c", "line.cmd"], cwd=self.folder,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            os.remove(self.path("line.cmd"))
        return done.returncode, done.stderr.decode("utf-8").splitlines()

    def test_table_of_command_lines(self):
        good = tga24(2, 1, 3)
        refused = tga_header(1, 1, 8) + bytes(2)
        for name, data in (("shots/c.tga", refused), ("shots/a.tga", good), ("shots/b.tga", refused),
                           ("shots/d.zev", zev_header(1, 1, 8) + bytes(1)), ("one.tga", good)):
            self.write(name, data)
        # 5,000 names, far past a command line's limit, in lists with blank lines.
        many = ["many/picture of the day %04d.tga" % i for i in range(5000)]
        for i, name in enumerate(many):
            self.write(name, tga24(1, 1, i))
        for name, separator, blank in (("list.lf", "\n", "\n"), ("list.crlf", "\r\n", "\r\n"),
                                       ("list.nul", "\0", "\0"), ("short.nul", "\0", "")):
            names = many if name != "short.nul" else ["one.tga"]
            text = blank + separator.join(names[:2500]) + separator + blank + blank + \
                separator.join(names[2500:]) + (separator if name != "list.lf" else "")
            self.write(name, text.encode("utf-8"))
        Z = "zevconv: "
        refusal = ": Not 15, 16, 24 or 32 channels (Couldnt load TGA)"
        help_line = "Try 'zevconv --help'"
        all_many = {"picture of the day %04d.zev" % i for i in range(5000)}
        cases = [
            # name, command line, then natively and under Wine: status and
            # standard error's lines; the outputs made in out/
            ("a pattern matching several, in order", "ZEVCONV -j 1 -t zev -d out shots/*.tga",
             (1, [Z + "shots/b.tga" + refusal, Z + "shots/c.tga" + refusal,
                  "1 converted, 2 failed, 0 skipped"]), None, {"a.zev"}),
            ("a pattern matching one", "ZEVCONV -t zev -d out o?e.tga",
             (0, ["1 converted, 0 failed, 0 skipped"]), None, {"one.zev"}),
            ("a pattern matching nothing", "ZEVCONV -t zev -d out none*.tga",
             (1, [Z + "none*.tga: No such file or directory (Couldnt load TGA)",
                  "0 converted, 1 failed, 0 skipped"]),
             (2, [Z + "none*.tga: no file matches", help_line]), set()),
            ("a quoted pattern, taken as it is", 'ZEVCONV -t zev -d out "o?e.tga"',
             (1, [Z + "o?e.tga: No such file or directory (Couldnt load TGA)",
                  "0 converted, 1 failed, 0 skipped"]),
             (1, [Z + "o?e.tga: Invalid argument (Couldnt load TGA)",
                  "0 converted, 1 failed, 0 skipped"]), set()),
            ("a list of lines", "ZEVCONV -t zev -d out --files-from list.lf",
             (0, ["5000 converted, 0 failed, 0 skipped"]), None, all_many),
            ("a list of CRLF lines", "ZEVCONV -t zev -d out --files-from=list.crlf",
             (0, ["5000 converted, 0 failed, 0 skipped"]), None, all_many),
            ("a NUL-separated list from standard input, and an input",
             "ZEVCONV -t zev -d out --null --files-from - one.tga < list.nul",
             (0, ["5001 converted, 0 failed, 0 skipped"]), None, all_many | {"one.zev"}),
            ("a NUL-separated list without --null", "ZEVCONV -t zev -d out --files-from short.nul",
             (2, [Z + "short.nul holds NUL bytes: a list of NUL-ended paths needs --null", help_line]),
             None, set()),
            ("a list that is not there", "ZEVCONV -t zev -d out --files-from gone.txt",
             (1, [Z + "gone.txt: No such file or directory"]), None, set()),
            ("a list in the one-file form", "ZEVCONV --files-from list.lf one.tga one.zev",
             (2, [Z + "--files-from is for the batch form (-d)", help_line]), None, set()),
            ("--null without a list", "ZEVCONV -0 -t zev -d out one.tga",
             (2, [Z + "--null is for --files-from", help_line]), None, set()),
        ]
        if WINDOWS:
            cases.append(("a command line ending inside quotes", 'ZEVCONV -t zev -d out "one.tga',
                          None, (2, [Z + "the command line ends inside quotes: was it cut at the "
                                     "system's limit? (--files-from takes a list of any length)",
                                     help_line]), set()))
            # The wildcards as the system compares names: any case, sorted
            # without regard to it, "." and ".." never taken; within quotes
            # "" is one quote, as the C library splits a command line.
            for name in ("mix/a.tga", "mix/B.tga", "mix/c.tga"):
                self.write(name, refused)
            cases += [
                ("an upper-case pattern", "ZEVCONV -j 1 -t zev -d out SHOTS\\*.TGA", None,
                 (1, [Z + "SHOTS\\b.tga" + refusal, Z + "SHOTS\\c.tga" + refusal,
                      "1 converted, 2 failed, 0 skipped"]), {"a.zev"}),
                ("names sorted without regard to case", "ZEVCONV -j 1 -t zev -d out mix\\*", None,
                 (1, [Z + "mix\\a.tga" + refusal, Z + "mix\\B.tga" + refusal, Z + "mix\\c.tga" + refusal,
                      "0 converted, 3 failed, 0 skipped"]), set()),
                ("no . or .. for a star", "ZEVCONV -t zev -d out shots\\.*", None,
                 (2, [Z + "shots\\.*: no file matches", help_line]), set()),
                ("a doubled quote within quotes", 'ZEVCONV -t zev -d out "say ""hi"".tga"', None,
                 (1, [Z + 'say "hi".tga: Invalid argument (Couldnt load TGA)',
                      "0 converted, 1 failed, 0 skipped"]), set()),
            ]
        for name, line, native, windows, outputs in cases:
            with self.subTest(name):
                expected = windows if WINDOWS and windows else native
                self.assertEqual(expected, self.run_command_line(line))
                made = set(os.listdir(self.path("out"))) if os.path.isdir(self.path("out")) else set()
                self.assertEqual(outputs, made)
                if "picture of the day 4999.zev" in made:
                    self.assertEqual(zev_of_tga24(tga24(1, 1, 4999), 1, 1),
                                     self.read("out/picture of the day 4999.zev"))
                subprocess.run(["rm", "-rf", self.path("out")])
                self.assertEqual([], self.leftovers())

    def test_lists_as_windows_writes_them(self):
        names = ["Ærø grå.tga", "one.tga"]
        for i, name in enumerate(names):
            self.write(name, tga24(1, 1, i))
        lines = "\n".join(names) + "\n"
        converted = (0, "2 converted, 0 failed, 0 skipped\n")
        Z = "zevconv: "
        cases = [
            # name, the list's bytes, status and standard error
            ("UTF-8 with its mark: the first name kept", b"\xef\xbb\xbf" + lines.encode(), converted),
            ("UTF-16 LE with its mark, CRLF (PowerShell 5's '>')",
             b"\xff\xfe" + lines.replace("\n", "\r\n").encode("utf-16-le"), converted),
            ("UTF-16 BE with its mark", b"\xfe\xff" + lines.encode("utf-16-be"), converted),
            ("the ANSI code page (dir /b > list.txt)", "\n".join(reversed(names)).encode("cp1252"),
             converted if WINDOWS else
             (2, Z + "list.txt: line 2 is not UTF-8 text (lists are read as UTF-8, or UTF-16 with its mark)\n"
              "Try 'zevconv --help'\n")),
            ("empty: nothing to do", b"", (0, "0 converted, 0 failed, 0 skipped\n")),
            ("no names, only line ends", b"\r\n\n", (0, "0 converted, 0 failed, 0 skipped\n")),
        ]
        for name, data, (status, errors) in cases:
            with self.subTest(name):
                self.write("list.txt", data)
                got, _, stderr = self.run_zevconv("-t", "zev", "-d", "out", "--files-from", "list.txt")
                self.assertEqual((status, errors), (got, stderr))
                made = sorted(os.listdir(self.path("out"))) if os.path.isdir(self.path("out")) else []
                self.assertEqual(["one.zev", "Ærø grå.zev"] if status == 0 and data.strip() else [], made)
                subprocess.run(["rm", "-rf", self.path("out")])
        # An empty list from standard input, as find | xargs -r would run nothing.
        self.assertEqual((0, b"", "0 converted, 0 failed, 0 skipped\n"),
                         self.run_zevconv("-t", "zev", "-d", "out", "--files-from", "-", stdin=b""))

    def listing(self):
        found = []
        for root, dirs, names in os.walk(self.folder):
            rel = os.path.relpath(root, self.folder)
            for n in names:
                found.append(os.path.normpath(os.path.join(rel, n)).replace(os.sep, "/"))
            for d in dirs:
                found.append(os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/") + "/")
        return found

    def test_no_clobber_skips_outputs_that_exist(self):
        self.write("a.tga", tga24(1, 1))
        self.write("b.tga", tga24(1, 1, 5))
        self.write("out/a.zev", b"kept")
        status, _, stderr = self.run_zevconv("-n", "-t", "zev", "-d", "out", "a.tga", "b.tga")
        self.assertEqual((0, "1 converted, 0 failed, 1 skipped\n"), (status, stderr))
        self.assertEqual(b"kept", self.read("out/a.zev"))
        self.assertEqual(zev_of_tga24(tga24(1, 1, 5), 1, 1), self.read("out/b.zev"))

    def test_no_clobber_in_the_one_file_form(self):
        self.write("a.tga", tga24(1, 1))
        self.write("kept.zev", b"kept")
        status, stdout, stderr = self.run_zevconv("-n", "a.tga", "kept.zev")
        self.assertEqual((0, b"", "zevconv: kept.zev: exists, kept (-n)\n"), (status, stdout, stderr))
        self.assertEqual(b"kept", self.read("kept.zev"))
        # A new output is written as without -n.
        self.assertEqual((0, b"", ""), self.run_zevconv("a.tga", "new.zev", "-n"))
        self.assertEqual(zev_of_tga24(tga24(1, 1), 1, 1), self.read("new.zev"))

    def test_run_length_reaches_the_workers(self):
        # Rows with runs, so that a run-length file differs from a raw one.
        images = {"runs%d.tga" % i: tga_header(6, 3, 24) + bytes([i, 2, 3] * 12 + list(range(18)))
                  for i in range(3)}
        images["grey.zev"] = zev_header(5, 2, 8) + bytes([7] * 8 + [1, 2])
        for name, data in images.items():
            self.write(name, data)
        for depth in ([], ["--depth", "32"]):
            with self.subTest(depth=depth):
                status, _, stderr = self.run_zevconv(*depth, "--rle", "-t", "tga", "-d", "rle", *images)
                self.assertEqual((0, "%d converted, 0 failed, 0 skipped\n" % len(images)), (status, stderr))
                for name in images:
                    one = "one-" + name[:-4] + ".tga"
                    self.assertEqual((0, b"", ""), self.run_zevconv(*depth, "--rle", name, one))
                    made = self.read("rle/" + name[:-4] + ".tga")
                    self.assertEqual(self.read(one), made, name)
                    self.assertIn(made[2], (10, 11), name)  # a run-length kind

    def test_png_level_reaches_the_workers(self):
        # Rows of noise and runs, so that every level gives other bytes.
        images = {"level%d.tga" % i: tga_header(40, 6, 24) + bytes((x * x * (i + 3) + x // 7) % 251
                                                                   for x in range(40 * 6 * 3))
                  for i in range(3)}
        for name, data in images.items():
            self.write(name, data)
        made = {}
        for level in ("0", "1", "9", "fast"):
            with self.subTest(level=level):
                status, _, stderr = self.run_zevconv("--png-level", level, "-t", "png", "-d", "l" + level, *images)
                self.assertEqual((0, "%d converted, 0 failed, 0 skipped\n" % len(images)), (status, stderr))
                for name in images:
                    one = "one-%s-%s.png" % (level, name[:-4])
                    self.assertEqual((0, b"", ""), self.run_zevconv("--png-level", level, name, one))
                    made[level, name] = self.read("l%s/%s.png" % (level, name[:-4]))
                    self.assertEqual(self.read(one), made[level, name], name)
        for name in images:
            self.assertEqual(len({made[level, name] for level in ("0", "1", "9", "fast")}), 4, name)

    def test_standard_output_goes_through_a_scratch_file_in_tmpdir(self):
        if WINDOWS:
            self.skipTest("Wine takes the temporary folder from its own settings, not TMPDIR")
        data = tga24(3, 2, 4)
        self.write("in.tga", data)
        os.mkdir(self.path("scratch"))
        cases = [
            ("to standard output", ["--to", "tga", "in.tga", "-"], None),
            ("from standard input", ["--from", "tga", "-", "out.zev"], data),
        ]
        for name, args, stdin in cases:
            with self.subTest(name):
                env = dict(os.environ, TMPDIR=self.path("scratch"))
                done = subprocess.run(self.command(*args), cwd=self.folder, env=env, input=stdin,
                                      stdin=None if stdin is not None else subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual((0, b""), (done.returncode, done.stderr))
                self.assertEqual([], os.listdir(self.path("scratch")))
                # A TMPDIR that cannot hold it fails the conversion: it is where
                # the scratch file goes.
                env["TMPDIR"] = self.path("no such folder")
                done = subprocess.run(self.command(*args), cwd=self.folder, env=env, input=stdin,
                                      stdin=None if stdin is not None else subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(1, done.returncode, done.stderr)
                self.assertRegex(done.stderr.decode(), r"^zevconv: standard (input|output): "
                                 r"(no scratch file: )?No such file or directory\n$")

    def test_one_file_streams(self):
        if WINDOWS:
            self.skipTest("POSIX signals, and Wine takes the temporary folder from its own settings")
        data = big_tga24(512, 3)
        self.write("big.tga", data)
        os.mkdir(self.path("scratch"))
        env = dict(os.environ, TMPDIR=self.path("scratch"))
        # -n keeps an existing output; standard output is none, even beside
        # a file named "-".
        self.write("-", b"kept")
        done = subprocess.run(self.command("-n", "--to", "zev", "big.tga", "-"), cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual((0, b""), (done.returncode, done.stderr))
        self.assertEqual(zev_of_tga24(data, 512, 512), done.stdout)
        self.assertEqual(b"kept", self.read("-"))
        # The copies of standard input and output stop on an interrupt, and
        # leave no scratch file: one waits for input that does not come, the
        # other for a reader that does not read.
        for name, args in (("standard input", ["--from", "tga", "-", "out.zev"]),
                           ("standard output", ["--to", "zev", "big.tga", "-"])):
            with self.subTest(name):
                proc = subprocess.Popen(self.command(*args), cwd=self.folder, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    if name == "standard input":
                        proc.stdin.write(data[:100000])
                        proc.stdin.flush()
                        self.wait_for(lambda: os.listdir(self.path("scratch")), "the scratch file")
                    else:
                        def pipe_full():
                            waiting = struct.unpack("i", fcntl.ioctl(proc.stdout.fileno(), termios.FIONREAD,
                                                                     b"\0\0\0\0"))[0]
                            return waiting >= 65536
                        self.wait_for(pipe_full, "a full pipe")
                    proc.send_signal(signal.SIGINT)
                    proc.wait(timeout=30)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stdin.close()
                    proc.stdout.close()
                    errors = proc.stderr.read()
                    proc.stderr.close()
                self.assertEqual((-signal.SIGINT, b""), (proc.returncode, errors))
                self.assertEqual([], os.listdir(self.path("scratch")))
                self.assertFalse(os.path.exists(self.path("out.zev")))

    def test_names_no_ansi_code_page_holds_open_without_the_utf8_code_page(self):
        # Before Windows 10 1903 the manifest's UTF-8 code page is not
        # honoured: a copy of the program whose manifest lacks it runs as
        # there, and every path must still reach the system by its UTF-16
        # name. No ANSI code page holds Cyrillic, Greek and Han at once.
        if not WINDOWS:
            self.skipTest("Windows' code pages")
        with open(ZEVCONV, "rb") as f:
            program = f.read()
        for element in (b"<activeCodePage ", b"</activeCodePage>"):
            self.assertIn(element, program)
            program = program.replace(element, element.replace(b"activeCodePage", b"inactiveCodePg"))
        with open(self.path("zevconv-old.exe"), "wb") as f:
            f.write(program)
        names = ["жёлтый λ 黄.tga", "ĉapelo ω 帽.tga"]
        for i, name in enumerate(names):
            self.write(name, tga24(2, 1, i))
        run = functools.partial(subprocess.run, cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=300)
        old = [*WRAPPER, self.path("zevconv-old.exe")]
        done = run([*old, names[0], "один 一.zev"])
        self.assertEqual((0, b""), (done.returncode, done.stderr))
        self.assertEqual(zev_of_tga24(tga24(2, 1, 0), 2, 1), self.read("один 一.zev"))
        # The batch: its workers, a list, a wildcard (cmd passes it on as typed).
        with open(self.path("list.txt"), "w", encoding="utf-8") as f:
            f.write(names[1] + "\n")
        done = run([*old, "-q", "-t", "zev", "-d", "вывод 出", "--files-from", "list.txt", names[0]])
        self.assertEqual((0, b"2 converted, 0 failed, 0 skipped\n"), (done.returncode, done.stderr))
        program = "Z:" + os.path.abspath(self.path("zevconv-old.exe")).replace("/", "\\")
        with open(self.path("line.cmd"), "w", encoding="utf-8", newline="\r\n") as f:
            # ASCII only: cmd reads a batch file in its own code page.
            f.write("@echo off\n\"%s\" -q -t tga -d wild *.tga\n" % program)
        done = run([*WRAPPER, "cmd", "/c", "line.cmd"])
        self.assertEqual((0, b"2 converted, 0 failed, 0 skipped\n"), (done.returncode, done.stderr))
        for i, name in enumerate(names):
            self.assertEqual(zev_of_tga24(tga24(2, 1, i), 2, 1), self.read("вывод 出/" + name[:-4] + ".zev"))
            self.assertEqual(tga24(2, 1, i), self.read("wild/" + name))

    def test_non_ascii_names(self):
        names = ["图片.tga", "Ærø grå.tga", "ünïcödé.tga"]
        for i, name in enumerate(names):
            self.write(name, tga24(2, 1, i))
        self.write("kaputt ß.tga", tga_header(1, 1, 8) + bytes(2))
        status, _, stderr = self.run_zevconv("-t", "zev", "-d", "输出", *names, "kaputt ß.tga")
        self.assertEqual(1, status, stderr)
        self.assertEqual(["zevconv: kaputt ß.tga: Not 15, 16, 24 or 32 channels (Couldnt load TGA)",
                          "3 converted, 1 failed, 0 skipped"], stderr.splitlines())
        for i, name in enumerate(names):
            self.assertEqual(zev_of_tga24(tga24(2, 1, i), 2, 1),
                             self.read("输出/" + name[:-4] + ".zev"))
        # On a terminal (under Wine: its console, whose output code page
        # zevconv sets to UTF-8) the names show as they are.
        shown = self.run_in_terminal("-q", "-t", "zev", "-d", "输出2", names[0], "kaputt ß.tga",
                                     status=1)
        self.assertIn("zevconv: kaputt ß.tga: Not 15, 16, 24 or 32 channels (Couldnt load TGA)", shown)

    def worker_pids(self, parent_pid):
        """Processes running as workers of the batch: natively its children
        that run as workers; under Wine, where a worker's parent is not the
        batch, the worker processes working in this test's folder (other runs
        of the suite have workers too)."""
        if WINDOWS:
            candidates = [entry for entry in os.listdir("/proc") if entry.isdigit()]
        else:
            candidates = children_of(parent_pid)
        pids = []
        for entry in candidates:
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if b"--batch-worker" not in cmdline:
                continue
            if WINDOWS:
                try:
                    if os.readlink("/proc/%s/cwd" % entry) != os.path.realpath(self.folder):
                        continue
                except OSError:
                    continue
            if not WINDOWS and ppid != parent_pid:
                continue
            pids.append(int(entry))
        return pids

    def workers_started(self, wrapper, out, refused=(), summary=None):
        """How many workers a batch into out starts, run through wrapper (a
        command that runs the rest of its line in the same process). Its
        inputs: the named pipes q00.tga... (made by the caller), on which the
        workers wait, then w.tga, the largest block. The first file goes out
        only once every worker is started: when a worker opens it, the
        batch's children are all its workers. Then the batch is let finish."""
        names = sorted(n for n in os.listdir(self.folder) if n.startswith("q")) + ["w.tga", *refused]
        proc = subprocess.Popen([*wrapper, *self.command("-q", "-t", "zev", "-d", out, *names)],
                                cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

        def open_first():
            try:  # succeeds once the pipe has a reader
                return os.open(self.path(names[0]), os.O_WRONLY | os.O_NONBLOCK) + 1
            except OSError:
                return 0 if proc.poll() is None else -1
        held = self.wait_for(open_first, "a worker at the first file")
        self.assertGreater(held, 0, "the batch ended")
        count = len(children_of(proc.pid))
        # Each pipe in turn gets a picture as its worker comes to it.
        with os.fdopen(held - 1, "wb") as f:
            f.write(tga24(1, 1))
        for name in names[1:-1 - len(refused)]:
            with open(self.path(name), "wb") as f:
                f.write(tga24(1, 1))
        _, stderr = proc.communicate(timeout=60)
        if summary is None:
            summary = [b"%d converted, 0 failed, 0 skipped" % len(names)]
        got = stderr.splitlines()
        self.assertEqual((1 if refused else 0, sorted(summary[:-1]), summary[-1:]),
                         (proc.returncode, sorted(got[:-1]), got[-1:]))
        return count

    def test_default_workers_fit_the_processors_and_memory_allowed(self):
        if WINDOWS:
            self.skipTest("processor sets and cgroups of a Linux process")
        for i in range(40):
            os.mkfifo(self.path("q%02d.tga" % i))
        # A block of 4 MiB: a worker is counted at 12 MiB with its overhead.
        self.write("w.tga", big_tga24(1024, 1))
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 3:
            self.skipTest("fewer than 3 processors to choose 2 of")
        two = "%d,%d" % (allowed[0], allowed[1])
        self.assertEqual(2, self.workers_started(["taskset", "-c", two], "t"))
        # A header the reader refuses for its size counts no block: the
        # batch keeps its workers, and the file fails alone with its reason.
        self.write("huge.tga", tga_header(65535, 65535, 32))
        ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
        self.write("wide.png", b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr
                   + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr)))
        Z = b"zevconv: "
        self.assertEqual(2, self.workers_started(
            ["taskset", "-c", two], "r", refused=["huge.tga", "wide.png"],
            summary=[Z + b"wide.png: Not 1 to 65535 pixels wide or high (Couldnt load PNG)",
                     Z + b"huge.tga: Cant create bitmap: 65535 x 65535 x 32 needs 16.0 GiB; at most 2 GiB"
                     b" (Couldnt load TGA)",
                     b"41 converted, 2 failed, 0 skipped"]))
        if os.geteuid() != 0:
            self.skipTest("a cgroup of its own needs root")
        # 48 MiB less what the cgroup holds as the batch starts (under 1 MiB
        # of its own): room for 3 workers. Processor time of 1.5 processors:
        # a worker for the half too, 2. Each limit holds also when it is set
        # on the cgroup above the process's own. A memory.max of "max" is no
        # limit: a worker for each of the 2 processors.
        cgroups = [
            ("memory", {"memory.max": str(48 << 20)}, {"memory.limit_in_bytes": str(48 << 20)}, 3),
            ("cpu", {"cpu.max": "150000 100000"}, {"cpu.cfs_quota_us": "150000"}, 2),
            ("memory without a limit", {"memory.max": "max"}, {"memory.limit_in_bytes": "-1"}, 2),
        ]
        for controller, version2, version1, workers in cgroups:
            for below in (False, True):
                with self.subTest(controller, below_the_limit=below):
                    cgroup, why = make_cgroup(controller.split()[0], version2, version1)
                    if not cgroup:
                        self.skipTest(why)
                    self.addCleanup(os.rmdir, cgroup)
                    if below:
                        cgroup = os.path.join(cgroup, "child")
                        os.mkdir(cgroup)
                        self.addCleanup(os.rmdir, cgroup)
                    door = ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', cgroup]
                    if "without" in controller:
                        door = ["taskset", "-c", two, *door]
                    self.assertEqual(workers, self.workers_started(door, controller.replace(" ", "-")
                                                                   + ("-below" if below else "")))

    def test_workers_show_as_zevconv(self):
        # Natively each worker waits on a named pipe until the test has
        # looked; under Wine (no such pipes) large files keep them busy.
        # Each worker takes two files at once: four make both start.
        names = ["s%d.tga" % i for i in range(4)]
        for i, name in enumerate(names):
            if WINDOWS:
                self.write(name, big_tga24(4096, i))
            else:
                os.mkfifo(self.path(name))
        proc = subprocess.Popen(self.command("-j", "2", "-t", "zev", "-d", "out", *names),
                                cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        pids = self.wait_for(lambda: len(self.worker_pids(proc.pid)) == 2 and
                             self.worker_pids(proc.pid), "both workers")
        if not WINDOWS:
            # A worker names itself once it runs; asleep opening its named
            # pipe, it has long done so.
            for pid in pids:
                self.wait_for(lambda: self.asleep_in(pid, "open"), "a worker to open its file")
        listed = subprocess.run(["ps", "-o", "comm=,args=", "-p", ",".join(map(str, pids))],
                                capture_output=True, text=True).stdout.splitlines()
        name = "zevconv.exe" if WINDOWS else "zevconv"
        found = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout.split()
        for name_ in names if not WINDOWS else []:
            with open(self.path(name_), "wb") as f:
                f.write(tga24(1, 1))
        proc.communicate(timeout=120)
        self.assertEqual(0, proc.returncode)
        self.assertEqual(2, len(listed), listed)
        for line in listed:
            comm, args = line.split(None, 1)
            self.assertEqual(name, comm, line)
            if not WINDOWS:
                self.assertTrue(args.startswith("zevconv --batch-worker"), line)
        self.assertLessEqual(set(map(str, pids)), set(found))

    def wait_for(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.005)
        self.fail("waited in vain for " + what)

    def start_held(self, *args):
        """Starts the held zevconv with args; its first save to reach its second
        write holds there (see held_save.cpp)."""
        env = dict(os.environ, ZEVCONV_HOLD_SAVE="held")
        proc = subprocess.Popen([*WRAPPER, ZEVCONV_HELD, *args], cwd=self.folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(self.end_leftover, proc)
        return proc

    def end_leftover(self, proc):
        """Kills what a failed test left running: the batch and its workers."""
        if proc.poll() is None:
            for pid in self.worker_pids(proc.pid):
                os.kill(pid, signal.SIGKILL)
            proc.kill()
        proc.communicate()

    def wait_for_hold(self, proc):
        """Waits until a save of proc's holds mid-way: the file it names exists
        (and stays) once the save has made its temporary file and written into
        it. Returns the holding process's id (a Windows one under Wine)."""
        def held():
            if proc.poll() is not None:
                self.fail("zevconv ended before any save held: %r" % (proc.communicate(),))
            return os.path.exists(self.path("held"))
        self.wait_for(held, "a save to hold")
        with open(self.path("held")) as f:
            return int(f.read())

    def test_a_killed_worker_fails_only_its_file_and_leaves_no_temporary_file(self):
        big = big_tga24(1024, 3)
        for i in range(6):
            self.write("f%d.tga" % i, big if i == 0 else tga24(4, 4, i))
        # The big file comes first to the one worker: kill it while its save
        # is held mid-way.
        proc = self.start_held("-j", "1", "-t", "zev", "-d", "out",
                               *["f%d.tga" % i for i in range(6)])
        pid = self.wait_for_hold(proc)
        self.assertEqual(1, len(self.leftovers()), "the held save's temporary file")
        if WINDOWS:
            pids = self.worker_pids(proc.pid)
            self.assertEqual(1, len(pids), pids)
            pid = pids[0]
        os.kill(pid, signal.SIGKILL)
        stdout, stderr = proc.communicate(timeout=120)
        lines = stderr.decode("utf-8").splitlines()
        self.assertEqual(1, proc.returncode, lines)
        self.assertEqual("5 converted, 1 failed, 0 skipped", lines[-1])
        self.assertEqual(1, len(lines) - 1, lines)
        if WINDOWS:
            # Wine gives a killed process's exit code as 0 at times.
            self.assertRegex(lines[0], r"^zevconv: f0\.tga: worker ended "
                             r"(with code \d+|before the file was done)$")
        else:
            self.assertEqual("zevconv: f0.tga: worker killed by signal 9 (Killed)", lines[0])
        # The batch removed the dead worker's temporary file.
        self.assertEqual([], self.leftovers())
        self.assertFalse(os.path.exists(self.path("out", "f0.zev")))
        for i in range(1, 6):
            self.assertEqual(zev_of_tga24(tga24(4, 4, i), 4, 4), self.read("out/f%d.zev" % i))

    def test_interrupts_leave_no_temporary_file_and_no_touched_target(self):
        side = 1024
        count = 40
        names = ["b%02d.tga" % i for i in range(count)]
        for i, name in enumerate(names):
            self.write(name, big_tga24(side, i))
            self.write("out/" + name[:-4] + ".zev", b"old")
        # Under Wine only SIGINT reaches the program, as Ctrl+C; SIGTERM and
        # SIGHUP end the Wine process outright.
        signals = [signal.SIGINT] if WINDOWS else [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        for sig in signals:
            with self.subTest(signal.Signals(sig).name):
                # One worker's save holds mid-way until the batch stops it:
                # the signal surely finds a save under way.
                proc = self.start_held("-j", "2", "-t", "zev", "-d", "out", *names)
                self.wait_for_hold(proc)
                os.kill(proc.pid, sig)
                _, stderr = proc.communicate(timeout=120)
                os.remove(self.path("held"))
                lines = stderr.decode("utf-8").splitlines()
                if WINDOWS:
                    self.assertIn(proc.returncode, (128 + sig, -sig), lines)
                else:
                    self.assertEqual(-sig, proc.returncode, lines)
                summary = re.match(r"^(\d+) converted, (\d+) failed, (\d+) skipped$", lines[-1])
                self.assertTrue(summary, lines)
                converted, failed, skipped = (int(n) for n in summary.groups())
                stopped = re.match(r"^zevconv: interrupted \((.+)\): (\d+) files not converted$", lines[-2])
                self.assertTrue(stopped, lines)
                # The counts add up to the inputs; the files under way (one a
                # worker, the held one among them) are named, and are not
                # failures; those handed out but not started are not named.
                self.assertEqual((0, 0), (failed, skipped), lines)
                self.assertEqual(count, converted + int(stopped.group(2)), lines)
                unfinished = [re.match(r"^zevconv: (.+): not finished$", line) for line in lines[:-2]]
                self.assertTrue(all(unfinished), lines)
                unfinished = [m.group(1) for m in unfinished]
                self.assertTrue(1 <= len(unfinished) <= 2, lines)
                self.assertEqual([], self.leftovers())
                replaced = 0
                for i, name in enumerate(names):
                    data = self.read("out/" + name[:-4] + ".zev")
                    if data != b"old":
                        replaced += 1
                        self.assertNotIn(name, unfinished)
                        self.assertEqual(zev_header(side, side, 24), data[:5])
                        self.assertEqual(5 + side * side * 3, len(data))
                self.assertEqual(converted, replaced)
                for name in names:
                    self.write("out/" + name[:-4] + ".zev", b"old")

    def test_an_interrupt_to_every_process_fails_no_file(self):
        # Ctrl+C on a terminal (or a console) reaches the batch and each of
        # its workers on its own, in any order: a worker may end at a file's
        # end before the batch has seen the interrupt. Its files are
        # interrupted or not started, never failed, in every run.
        count = 24
        names = ["i%02d.tga" % i for i in range(count)]
        for i, name in enumerate(names):
            self.write(name, big_tga24(192, i))
        for run in range(10):
            with self.subTest(run=run):
                out = "out%d" % run
                proc = subprocess.Popen(self.command("-q", "-j", "3", "-t", "zev", "-d", out, *names),
                                        cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
                try:
                    # The interrupt at a later file each run: once run + 1
                    # outputs are there (or the batch has ended).
                    self.wait_for(lambda: proc.poll() is not None or (
                        os.path.isdir(self.path(out)) and
                        len([n for n in os.listdir(self.path(out)) if not n.startswith("~")]) > run),
                        "outputs of the batch")
                    if proc.poll() is None:
                        os.killpg(proc.pid, signal.SIGINT)
                    _, stderr = proc.communicate(timeout=120)
                finally:
                    if proc.poll() is None:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()
                lines = stderr.decode("utf-8").splitlines()
                summary = re.match(r"^(\d+) converted, (\d+) failed, (\d+) skipped$", lines[-1])
                self.assertTrue(summary, lines)
                converted, failed, skipped = (int(n) for n in summary.groups())
                self.assertEqual((0, 0), (failed, skipped), lines)
                # The batch may have ended before the interrupt came.
                stopped = len(lines) > 1 and re.match(r"^zevconv: interrupted \((.+)\): (\d+) files not converted$",
                                                      lines[-2])
                self.assertEqual(count, converted + (int(stopped.group(2)) if stopped else 0), lines)
                others = lines[:-2] if stopped else lines[:-1]
                self.assertTrue(all(re.match(r"^zevconv: i\d\d\.tga: not finished$", line) for line in others),
                                lines)
                made = [n for n in os.listdir(self.path(out))]
                self.assertEqual(converted, len(made), lines)
                self.assertEqual([], self.leftovers())

    def test_workers_interrupted_before_the_batch_fail_no_file(self):
        # The order the loop above may meet by chance, made sure: every
        # worker gets the interrupt and ends (each holding a file it has not
        # started) before the batch gets its own. The inputs are named pipes,
        # on which the workers wait.
        if WINDOWS:
            self.skipTest("named pipes, and workers that are the batch's children")
        names = ["k%02d.tga" % i for i in range(8)]
        for name in names:
            os.mkfifo(self.path(name))
        proc = subprocess.Popen(self.command("-q", "-j", "3", "-t", "zev", "-d", "out", *names), cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        held = []  # the first pipe's writing end, kept open: its worker waits for bytes

        def waiting():  # a worker has opened the first pipe: all are started
            try:
                held.append(os.open(self.path(names[0]), os.O_WRONLY | os.O_NONBLOCK))
                return True
            except OSError:
                return proc.poll() is not None
        try:
            self.wait_for(waiting, "a worker at the first file")
            first = children_of(proc.pid)
            self.assertEqual(3, len(first))
            for pid in first:
                os.kill(int(pid), signal.SIGINT)

            def feed():
                # A worker that came to a pipe after its stop was asked waits
                # there: a picture lets it go on to see the stop (or, not
                # stopped yet, convert it).
                for name in names[1:]:
                    try:
                        held.append(os.open(self.path(name), os.O_WRONLY | os.O_NONBLOCK))
                    except OSError:
                        pass
                while held:
                    fd = held.pop()
                    try:
                        os.write(fd, tga24(1, 1))
                    except OSError:  # its reader has gone
                        pass
                    os.close(fd)
                return proc.poll() is not None
            # The batch has seen them end once none of them is its child.
            self.wait_for(lambda: feed() or not set(first) & set(children_of(proc.pid)), "the workers' ends")
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
            self.wait_for(feed, "the batch's end", timeout=120)
            stderr = proc.stderr.read()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            for fd in held:
                os.close(fd)
        lines = stderr.decode("utf-8").splitlines()
        summary = re.match(r"^(\d+) converted, (\d+) failed, (\d+) skipped$", lines[-1])
        self.assertTrue(summary, lines)
        converted, failed, skipped = (int(n) for n in summary.groups())
        self.assertEqual((0, 0), (failed, skipped), "\n".join(lines))
        stopped = re.match(r"^zevconv: interrupted \((.+)\): (\d+) files not converted$", lines[-2])
        self.assertTrue(stopped, lines)
        self.assertEqual(len(names), converted + int(stopped.group(2)), lines)
        self.assertTrue(all(re.search(r": not finished$", line) for line in lines[:-2]), lines)
        self.assertEqual(converted, len(os.listdir(self.path("out"))) if os.path.isdir(self.path("out")) else 0)
        self.assertEqual([], self.leftovers())

    def run_in_terminal(self, *args, status=0, columns=None):
        """Runs zevconv with standard error on a pseudo-terminal (of columns
        columns, if given); returns what it showed."""
        leader, follower = pty.openpty()
        if columns:
            fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        proc = subprocess.Popen(self.command(*args), cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        shown = read_terminal(leader)
        self.assertEqual(status, proc.wait(timeout=60))
        return terminal_text(shown)

    def test_console_code_page_put_back_at_exit(self):
        if not WINDOWS:
            self.skipTest("a Windows console's code page")
        self.write("a.tga", tga24(2, 2))
        def windows_path(path):
            return "Z:" + os.path.abspath(path).replace("/", "\\")
        program = windows_path(ZEVCONV)
        probe = windows_path(os.path.join(os.path.dirname(ZEVCONV_HELD), "console_code_page.exe"))
        cases = [("a batch", "-t zev -d out a.tga"), ("one file", "a.tga a.zev"),
                 ("a usage error", "--bogus"), ("the version", "--version")]
        for name, args in cases:
            with self.subTest(name):
                leader, follower = pty.openpty()
                # cmd runs zevconv.exe in its console, then the probe says the
                # console's code page.
                proc = subprocess.Popen([*WRAPPER, "cmd", "/c", "chcp 850 >nul & %s %s & %s"
                                         % (program, args, probe)], cwd=self.folder,
                                        stdin=follower, stdout=follower, stderr=follower)
                os.close(follower)
                shown = terminal_text(read_terminal(leader))
                proc.wait(timeout=60)
                self.assertEqual(["850"], re.findall(r"console code page (\d+)", shown), shown)

    def test_progress_on_a_terminal_only(self):
        names = []
        for i in range(30):
            names.append(self.write("p%02d.tga" % i, big_tga24(512, i)))
        shown = self.run_in_terminal("-j", "1", "-t", "zev", "-d", "t", *names)
        self.assertRegex(shown, r"(^|\r)zevconv: \d+/30 files, [\d.]+ MB/s, \d+:\d\d left")
        self.assertTrue(shown.rstrip("\r\n").endswith("30 converted, 0 failed, 0 skipped"), shown)
        # On a narrow terminal the line is cut short of its last column: a
        # line as wide as the terminal would wrap, and each draw leave a copy.
        narrow = self.run_in_terminal("-j", "1", "-t", "zev", "-d", "n", *names, columns=24)
        drawn = [part for line in narrow.split("\n") for part in line.split("\r")
                 if part.startswith("zevconv: ")]
        self.assertTrue(drawn, narrow)
        for part in drawn:
            self.assertRegex(part, r"^zevconv: \d+/30 files, [\d.]+", drawn)
            self.assertEqual(23, len(part), drawn)
        quiet = self.run_in_terminal("-q", "-j", "1", "-t", "zev", "-d", "q", *names)
        self.assertEqual("30 converted, 0 failed, 0 skipped", quiet.strip())
        status, _, piped = self.run_zevconv("-j", "1", "-t", "zev", "-d", "r", *names)
        self.assertEqual((0, "30 converted, 0 failed, 0 skipped\n"), (status, piped))

    def test_standard_input_and_output(self):
        data = tga24(3, 2, 4)
        self.write("in.tga", data)
        cases = [
            ("both ways", ["--from", "tga", "--to", "zev", "-", "-"], data,
             zev_of_tga24(data, 3, 2)),
            ("file to standard output", ["--to", "tga", "in.tga", "-"], None, data),
            ("standard input to a file", ["--from", "tga", "-", "made.zev"], data, b""),
        ]
        for name, args, stdin, expected in cases:
            with self.subTest(name):
                status, stdout, stderr = self.run_zevconv(*args, stdin=stdin)
                self.assertEqual((0, expected, ""), (status, stdout, stderr))
        self.assertEqual(zev_of_tga24(data, 3, 2), self.read("made.zev"))
        refused = [
            (["--to", "zev", "-", "x.zev"], b"", 2, "zevconv: --from is needed for INPUT '-'\n"
             "Try 'zevconv --help'\n"),
            (["in.tga", "-"], b"", 2, "zevconv: --to is needed for OUTPUT '-'\nTry 'zevconv --help'\n"),
            (["--from", "tga", "-", "-", "--to", "zev"], tga_header(1, 1, 8), 1,
             "zevconv: standard input: Not 15, 16, 24 or 32 channels (Couldnt load TGA)\n"),
        ]
        for args, stdin, status, message in refused:
            with self.subTest(args):
                self.assertEqual((status, b"", message), self.run_zevconv(*args, stdin=stdin))

    def feed_slowly(self, fifo, data, seconds):
        """Writes data into the named pipe fifo in pieces over about seconds."""
        pieces = 32
        step = (len(data) + pieces - 1) // pieces
        with open(fifo, "wb") as f:
            for at in range(0, len(data), step):
                f.write(data[at:at + step])
                f.flush()
                time.sleep(seconds / pieces)

    def test_one_slow_file_shows_its_own_progress(self):
        if WINDOWS:
            self.skipTest("a named pipe as a Windows program's input")
        fifo = self.path("slow.tga")
        os.mkfifo(fifo)
        data = big_tga24(512, 2)
        leader, follower = pty.openpty()
        proc = subprocess.Popen(self.command("slow.tga", "slow.zev"), cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=follower)
        os.close(follower)
        self.feed_slowly(fifo, data, 1.6)
        shown = read_terminal(leader)
        self.assertEqual(0, proc.wait(timeout=60))
        self.assertRegex(shown.decode(), r"\rzevconv: slow\.tga: [\d.]+ MB, [\d.]+ MB/s")
        self.assertEqual(zev_of_tga24(data, 512, 512), self.read("slow.zev"))
        # Piped: no progress, however long it takes.
        proc = subprocess.Popen(self.command("slow.tga", "again.zev"), cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.feed_slowly(fifo, data, 1.2)
        self.assertEqual((b"", b""), proc.communicate(timeout=60))

    def process_state(self, pid):
        """The state letter of process pid ("T" stopped), None once it is gone."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def pending_signals(self, pid):
        """The signals sent to process pid and not yet delivered (a bit mask)."""
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("ShdPnd:"):
                    return int(line.split()[1], 16)
        return 0

    def freeze_mid_save(self, pid, whole):
        """Stops process pid (SIGSTOP) once it has written a temporary file,
        and returns True, the process still stopped, when that file is then
        shorter than the whole output of whole bytes: its save is certainly
        under way, and cannot go on before the process is let go. Returns
        False, the process let go again, when it was found before or after
        its save."""
        while True:
            state = self.process_state(pid)
            if state is None or state == "Z":
                return False
            if any(os.path.exists(t) and os.path.getsize(t) > 0 for t in self.leftovers()):
                break
            time.sleep(0.001)
        os.kill(pid, signal.SIGSTOP)
        self.wait_for(lambda: self.process_state(pid) in ("T", "t", "Z", None), "the process to stop")
        sizes = []
        for temporary in self.leftovers():
            try:
                sizes.append(os.path.getsize(temporary))
            except OSError:
                pass
        if len(sizes) == 1 and 0 < sizes[0] < whole:
            return True
        os.kill(pid, signal.SIGCONT)
        return False

    def test_a_signal_that_finds_the_save_under_way_keeps_the_old_target(self):
        if WINDOWS:
            self.skipTest("under Wine the interrupt comes to the program on a thread of its "
                          "own, which a stopped process cannot hold back")
        side = 4096
        self.write("big.tga", big_tga24(side, 1))
        whole = {}
        for encoding, args, name in (("raw", [], "whole.zev"), ("rle", ["--rle"], "whole.tga")):
            self.assertEqual(0, self.run_zevconv(*args, "big.tga", name)[0])
            whole[encoding] = os.path.getsize(self.path(name))
            os.remove(self.path(name))
        cases = []
        for form in ("one file", "batch"):
            for encoding in ("raw", "rle"):
                for stream in ("piped", "terminal"):
                    cases.append((form, encoding, stream, signal.SIGINT, True))
        cases += [("one file", "raw", "piped", signal.SIGTERM, True),
                  ("one file", "rle", "piped", signal.SIGHUP, True),
                  ("one file", "raw", "piped", signal.SIGINT, False),
                  ("batch", "rle", "piped", signal.SIGTERM, True)]
        for form, encoding, stream, sig, old in cases:
            label = "%s, %s, stderr %s, %s, %s" % (form, encoding, stream, signal.Signals(sig).name,
                                                   "old target" if old else "no target")
            with self.subTest(label):
                extension = ".tga" if encoding == "rle" else ".zev"
                target = ("out/big" if form == "batch" else "made") + extension
                args = ["--rle"] if encoding == "rle" else []
                if form == "batch":
                    args += ["-j", "1", "-t", extension[1:], "-d", "out", "big.tga"]
                else:
                    args += ["big.tga", target]
                for attempt in range(10):
                    if os.path.exists(self.path(target)):
                        os.remove(self.path(target))
                    if old:
                        self.write(target, b"old")
                    leader = None
                    if stream == "terminal":
                        leader, follower = pty.openpty()
                    proc = subprocess.Popen(self.command(*args), cwd=self.folder,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=follower if leader else subprocess.PIPE)
                    if leader:
                        os.close(follower)
                    saver = proc.pid
                    if form == "batch":
                        workers = self.wait_for(lambda: self.worker_pids(proc.pid) or proc.poll() is not None,
                                                "the worker")
                        saver = workers[0] if workers is not True else None
                    frozen = saver is not None and self.freeze_mid_save(saver, whole[encoding])
                    if frozen:
                        os.kill(proc.pid, sig)
                        if form == "batch":
                            # The batch passes the stop on to its worker (SIGTERM):
                            # the worker holds it, pending, while it is stopped.
                            self.wait_for(lambda: self.pending_signals(saver) & (1 << (signal.SIGTERM - 1)),
                                          "the batch to stop its worker")
                        os.kill(saver, signal.SIGCONT)
                    if leader:
                        shown = read_terminal(leader).decode("utf-8", "replace")
                        proc.wait(timeout=120)
                    else:
                        shown = proc.communicate(timeout=120)[1].decode("utf-8", "replace")
                    if frozen:
                        break
                    self.assertEqual(0, proc.returncode, shown)
                else:
                    self.fail("the save was never found under way in 10 runs")
                self.assertEqual(-sig, proc.returncode, shown)
                self.assertEqual([], self.leftovers(), shown)
                if old:
                    self.assertEqual(b"old", self.read(target), shown)
                else:
                    self.assertFalse(os.path.exists(self.path(target)), shown)
                if form == "batch":
                    self.assertRegex(shown, r"(^|\n)0 converted, \d+ failed, 0 skipped")

    def test_one_file_interrupted_leaves_its_target(self):
        side = 1024
        self.write("big.tga", big_tga24(side, 1))
        signals = [signal.SIGINT] if WINDOWS else [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        for sig in signals:
            with self.subTest(signal.Signals(sig).name):
                self.write("big.zev", b"old")
                proc = self.start_held("big.tga", "big.zev")
                self.wait_for_hold(proc)
                os.kill(proc.pid, sig)
                _, stderr = proc.communicate(timeout=60)
                os.remove(self.path("held"))
                self.assertIn(proc.returncode, (-sig, 128 + sig) if WINDOWS else (-sig,), stderr)
                self.assertEqual([], self.leftovers())
                data = self.read("big.zev")
                # The signal may come after the save here (under Wine it comes
                # on a thread of its own); the case above holds the save back.
                if data != b"old":
                    self.assertEqual(5 + side * side * 3, len(data))
        if WINDOWS:
            return
        # Stopped while it still reads: nothing is written at all.
        fifo = self.path("pipe.tga")
        os.mkfifo(fifo)
        self.write("pipe.zev", b"old")
        proc = subprocess.Popen(self.command("pipe.tga", "pipe.zev"), cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        # zevconv waits in read() for the rest of the pipe, which never comes
        # before the pipe is closed: it stays there until the signal.
        with open(fifo, "wb") as f:
            f.write(big_tga24(256, 1)[:50000])
            f.flush()
            self.wait_for(lambda: self.asleep_in(proc.pid, "read"), "zevconv to wait in read()")
            os.kill(proc.pid, signal.SIGTERM)
            proc.communicate(timeout=60)
        self.assertEqual(-signal.SIGTERM, proc.returncode)
        self.assertEqual(b"old", self.read("pipe.zev"))
        self.assertEqual([], self.leftovers())

    # The numbers of the system calls a test waits in, for a 64-bit and a
    # 32-bit x86 program.
    SYSTEM_CALLS = {"read": ({"0"}, {"3"}), "open": ({"2", "257"}, {"5", "295"})}

    def asleep_in(self, pid, call):
        """Nonzero when process pid is asleep in the named system call
        (/proc/PID/syscall starts with the call's number)."""
        numbers = self.SYSTEM_CALLS[call][1 if is_32_bit(ZEVCONV) else 0]
        try:
            with open("/proc/%d/syscall" % pid) as f:
                now = f.read().split()
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        return state == "S" and now[:1] != [] and now[0] in numbers

    def test_help_the_windows_way(self):
        status, stdout, stderr = self.run_zevconv("/?")
        if WINDOWS:
            self.assertEqual((0, ""), (status, stderr))
            self.assertTrue(stdout.startswith(b"usage: zevconv INPUT OUTPUT"), stdout)
        else:  # a path
            self.assertEqual((2, "zevconv: INPUT and OUTPUT are needed\nTry 'zevconv --help'\n"), (status, stderr))

    def test_help_and_version_report_a_write_error(self):
        # Standard output closed, and (where it is the device) a full disk.
        outputs = [("closed", None)]
        if os.path.exists("/dev/full") and not os.path.isfile("/dev/full"):
            outputs.append(("full", "/dev/full"))
        for option in ("--help", "--version"):
            for kind, target in outputs:
                with self.subTest(option=option, output=kind):
                    redirect = ">&-" if target is None else ">" + target
                    done = subprocess.run(["sh", "-c", '"$@" ' + redirect, "sh",
                                           *self.command(option)],
                                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                          timeout=60)
                    self.assertEqual((1, b"zevconv: write error\n"),
                                     (done.returncode, done.stderr))


if __name__ == "__main__":
    ZEVCONV = sys.argv.pop(1)
    ZEVCONV_HELD = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        WRAPPER.append(sys.argv.pop(1))
    if WRAPPER:
        WINDOWS = True
        WRAPPER, ZEVCONV = [*WRAPPER], ZEVCONV
    unittest.main()
