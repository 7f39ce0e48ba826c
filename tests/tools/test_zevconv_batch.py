"""zevconv's batch form (-d DIR INPUT...) and the one-file form's streams:
the files written, every message line, the summary and the exit status, a
worker that dies, interrupts, the progress line on a terminal only, and '-'.

Usage: test_zevconv_batch.py ZEVCONV [WRAPPER...]
  WRAPPER: a program that runs ZEVCONV (wine, for zevconv.exe).
"""
import glob
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

ZEVCONV = None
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
        }
        for name, data in files.items():
            self.write(name, data)
        short_out = zev_of_tga24(good[:-5] + b"\xff" * 5, 3, 2)
        Z = "zevconv: "
        cases = [
            # name, arguments, status, message lines (any order), summary, outputs
            ("mixed good, refused, missing, truncated and a folder",
             ["--to", "zev", "-d", "out", "good.tga", "refused.tga", "gone.tga", "short.tga",
              "folder.tga", "sub/second.tga"], 1,
             [Z + "refused.tga: Not 15, 16, 24 or 32 channels (Couldnt load TGA)",
              Z + "gone.tga: No such file or directory (Couldnt load TGA)",
              Z + "short.tga: warning: the file ends 5 bytes early; the missing pixels are white",
              Z + "folder.tga: Is a directory (Couldnt load TGA)"],
             "3 converted, 3 failed, 0 skipped",
             {"out/good.zev": zev_of_tga24(good, 3, 2), "out/short.zev": short_out,
              "out/second.zev": zev_of_tga24(files["sub/second.tga"], 2, 2)}),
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
             [Z + "good.tga and sub/good.tga would both write same/good.zev"], None, {}),
            ("an output that is its input", ["-t", "tga", "-d", ".", "good.tga"], 2,
             [Z + "./good.tga would replace its input good.tga"], None, {}),
            ("an output that is its input through a folder's other name",
             ["-t", "tga", "-d", "sub/..", "good.tga"], 2,
             [Z + "sub/../good.tga would replace its input good.tga"], None, {}),
            ("no format", ["-d", "o", "good.tga"], 2, [Z + "--to zev|tga|png is needed with -d"], None, {}),
            ("no input", ["-t", "zev", "-d", "o"], 2, [Z + "-d needs at least one INPUT"], None, {}),
            ("bad job count", ["-t", "zev", "-d", "o", "-j", "0", "good.tga"], 2,
             [Z + "-j must be a number from 1 to 256"], None, {}),
            ("bad format", ["--to", "bmp", "-d", "o", "good.tga"], 2,
             [Z + "--to must be zev, tga or png, not 'bmp'"], None, {}),
            ("standard input in a batch", ["-t", "zev", "-d", "o", "-"], 2,
             [Z + "'-' is for the one-file form only"], None, {}),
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
        """Processes running as workers of the batch (under Wine: every process
        whose command line has the worker's flag and is ours)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if b"--batch-worker" not in cmdline:
                continue
            if WINDOWS and b"zevconv" not in cmdline.lower():
                continue
            if not WINDOWS and ppid != parent_pid:
                continue
            pids.append(int(entry))
        return pids

    def wait_for(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.005)
        self.fail("waited in vain for " + what)

    def test_a_killed_worker_fails_only_its_file(self):
        side = 4096
        big = big_tga24(side, 3)
        for i in range(6):
            self.write("f%d.tga" % i, big if i == 0 else tga24(4, 4, i))
        # The big file comes first to the one worker: kill it while it saves.
        proc = subprocess.Popen(self.command("-j", "1", "-t", "zev", "-d", "out",
                                             *["f%d.tga" % i for i in range(6)]),
                                cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        pids = self.wait_for(lambda: self.worker_pids(proc.pid), "the worker")
        self.wait_for(self.leftovers, "the worker's save")
        os.kill(pids[0], signal.SIGKILL)
        stdout, stderr = proc.communicate(timeout=120)
        lines = stderr.decode("utf-8").splitlines()
        self.assertEqual(1, proc.returncode, lines)
        self.assertEqual("5 converted, 1 failed, 0 skipped", lines[-1])
        self.assertEqual(1, len(lines) - 1, lines)
        self.assertRegex(lines[0], r"^zevconv: f0\.tga: worker (killed by signal 9|ended)")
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
                proc = subprocess.Popen(self.command("-j", "2", "-t", "zev", "-d", "out", *names),
                                        cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.wait_for(self.leftovers, "a save under way")
                os.kill(proc.pid, sig)
                _, stderr = proc.communicate(timeout=120)
                lines = stderr.decode("utf-8").splitlines()
                if WINDOWS:
                    self.assertIn(proc.returncode, (128 + sig, -sig), lines)
                else:
                    self.assertEqual(-sig, proc.returncode, lines)
                summary = re.match(r"^(\d+) converted, (\d+) failed, 0 skipped$", lines[-1])
                self.assertTrue(summary, lines)
                converted, failed = int(summary.group(1)), int(summary.group(2))
                self.assertEqual("zevconv: interrupted (%s): %d files not converted"
                                 % (lines[-2].split("(")[1].split(")")[0], count - converted),
                                 lines[-2])
                # Only the files under way (one a worker) were stopped: those
                # handed out but not started are not failures.
                self.assertLessEqual(failed, 2, lines)
                self.assertEqual([], self.leftovers())
                replaced = 0
                for i, name in enumerate(names):
                    data = self.read("out/" + name[:-4] + ".zev")
                    if data != b"old":
                        replaced += 1
                        self.assertEqual(zev_header(side, side, 24), data[:5])
                        self.assertEqual(5 + side * side * 3, len(data))
                self.assertEqual(converted, replaced)
                for name in names:
                    self.write("out/" + name[:-4] + ".zev", b"old")

    def run_in_terminal(self, *args, status=0):
        """Runs zevconv with standard error on a pseudo-terminal; returns what it showed."""
        leader, follower = pty.openpty()
        proc = subprocess.Popen(self.command(*args), cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        shown = read_terminal(leader)
        self.assertEqual(status, proc.wait(timeout=60))
        # Wine's console draws through escape sequences: the text they draw.
        text = shown.decode("utf-8").replace("\x1b[K\x1b[1C", " ")
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)

    def test_progress_on_a_terminal_only(self):
        names = []
        for i in range(30):
            names.append(self.write("p%02d.tga" % i, big_tga24(512, i)))
        shown = self.run_in_terminal("-j", "1", "-t", "zev", "-d", "t", *names)
        self.assertRegex(shown, r"(^|\r)zevconv: \d+/30 files, [\d.]+ MB/s, \d+:\d\d left")
        self.assertTrue(shown.rstrip("\r\n").endswith("30 converted, 0 failed, 0 skipped"), shown)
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
        side = 4096
        self.write("big.tga", big_tga24(side, 1))
        signals = [signal.SIGINT] if WINDOWS else [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        for sig in signals:
            with self.subTest(signal.Signals(sig).name):
                self.write("big.zev", b"old")
                proc = subprocess.Popen(self.command("big.tga", "big.zev"), cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.wait_for(self.leftovers, "the save under way")
                os.kill(proc.pid, sig)
                _, stderr = proc.communicate(timeout=60)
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
        with open(fifo, "wb") as f:
            f.write(big_tga24(256, 1)[:50000])
            f.flush()
            time.sleep(0.2)
            os.kill(proc.pid, signal.SIGTERM)
            proc.communicate(timeout=60)
        self.assertEqual(-signal.SIGTERM, proc.returncode)
        self.assertEqual(b"old", self.read("pipe.zev"))
        self.assertEqual([], self.leftovers())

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
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        WRAPPER.append(sys.argv.pop(1))
    if WRAPPER:
        WINDOWS = True
        WRAPPER, ZEVCONV = [*WRAPPER], ZEVCONV
    unittest.main()
