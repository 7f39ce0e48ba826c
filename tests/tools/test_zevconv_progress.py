"""zevconv's progress line read off a real pseudo-terminal, numbers and all:
the batch's files done, rate and time left against the inputs' sizes and
the output's depth (each file's bytes counted once, the bytes of the file
under way dropped when it ends), a shorter line drawn over a longer one, and
the one-file form's line that waits a second before it shows.

The inputs that must be slow are named pipes the test writes into: a worker
waits on one for as long as the test holds it, so the state a check needs
lasts until the test has seen it, however busy the machine. A number the
line rounds is checked within the bounds its rounding allows.

Usage: test_zevconv_progress.py ZEVCONV
"""
import codecs
import errno
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header  # noqa: E402

ZEVCONV = None
COLUMNS = 100
BATCH_LINE = re.compile(r"^zevconv: (\d+)/(\d+) files, (\d+\.\d) MB/s, (\d+):(\d\d) left$")


def big_tga24(side, seed):
    """A raw TGA 24 file of side x side whose rows are all alike (quick to build)."""
    row = bytes((seed + i) & 255 for i in range(side * 3))
    return tga_header(side, side, 24) + row * side


class Draw:
    """One drawing of the line: its text (padding taken off), the columns it
    wrote, what it left of an earlier line past its end, and when its first
    byte was read (never before it was drawn)."""

    def __init__(self, text, seen):
        self.text, self.seen = text, seen
        self.width = 0
        self.leftover = ""


class Terminal:
    """A pseudo-terminal of COLUMNS columns as a terminal shows it: a
    carriage return goes back to the line's start and what follows is written
    over what was there; output processing is off, so the bytes read are the
    bytes written."""

    def __init__(self):
        self.leader, self.follower = pty.openpty()
        fcntl.ioctl(self.follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
        attributes = termios.tcgetattr(self.follower)
        attributes[1] &= ~termios.OPOST
        termios.tcsetattr(self.follower, termios.TCSANOW, attributes)
        self.decoder = codecs.getincrementaldecoder("utf-8")()
        self.screen = []     # the characters of the line the cursor is on
        self.cursor = 0
        self.segment = None  # what was written since the last carriage return, or None
        self.started = 0.0   # when the segment's first byte was read
        self.draws = []      # every finished drawing of the progress line
        self.lines = []      # the lines ended by a line feed, as shown
        self.ended = False

    def drawing(self):
        """Whether the progress line has been drawn (or is being drawn)."""
        return bool(self.draws) or (self.segment or "").startswith("zevconv: ")

    def take(self, text, now):
        for c in text:
            if c in "\r\n":
                if c == "\r" and self.segment is not None and self.segment.startswith("zevconv: "):
                    # A drawing is one whole segment between carriage returns.
                    draw = Draw(self.segment.rstrip(" "), self.started)
                    draw.width = len(self.segment)
                    draw.leftover = "".join(self.screen[len(self.segment):]).strip(" ")
                    self.draws.append(draw)
                if c == "\n":
                    self.lines.append("".join(self.screen).rstrip(" "))
                    self.screen = []
                self.cursor = 0
                self.segment = "" if c == "\r" else None
                self.started = now
                continue
            if self.segment is None:
                self.segment = ""
                self.started = now
            self.segment += c
            if self.cursor < len(self.screen):
                self.screen[self.cursor] = c
            else:
                self.screen.append(c)
            self.cursor += 1

    def read(self, timeout):
        """Takes what the program shows within timeout seconds. False once
        the terminal has closed."""
        if self.ended:
            return False
        if select.select([self.leader], [], [], timeout)[0]:
            try:
                chunk = os.read(self.leader, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.ended = True
                self.take(self.decoder.decode(b"", final=True), time.monotonic())
                return False
            self.take(self.decoder.decode(chunk), time.monotonic())
        return True

    def shown(self):
        """Every line the terminal shows, the one under the cursor last."""
        return self.lines + ["".join(self.screen).rstrip(" ")]

    def close(self):
        os.close(self.leader)


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


class Progress(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zevconv-progress-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def start(self, *args):
        """zevconv with standard error on a new terminal; the clock read
        before it starts."""
        terminal = Terminal()
        self.addCleanup(terminal.close)
        began = time.monotonic()
        proc = subprocess.Popen([ZEVCONV, *args], cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=terminal.follower)
        os.close(terminal.follower)
        self.addCleanup(self.end, proc)
        return proc, terminal, began

    def end(self, proc):
        """Kills what a failed test left running: zevconv and its workers
        (which may wait on a named pipe nobody will write)."""
        if proc.poll() is None:
            for child in children_of(proc.pid):
                try:
                    os.kill(child, signal.SIGKILL)
                except OSError:
                    pass
            proc.kill()
        proc.wait()

    def wait(self, terminal, proc, condition, what, timeout=60):
        """Reads the terminal until condition() holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            self.assertLess(time.monotonic(), deadline, "waited in vain for " + what)
            if not terminal.read(0.05) and not condition():
                self.fail("zevconv ended (%r) before %s: %r" % (proc.wait(), what, terminal.shown()))

    def open_pipe(self, name, terminal, proc):
        """The named pipe's writing end, once zevconv has opened it to read."""
        result = []

        def opened():
            try:
                result.append(os.open(self.path(name), os.O_WRONLY | os.O_NONBLOCK))
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
            return bool(result)
        self.wait(terminal, proc, opened, "a reader of " + name)
        fcntl.fcntl(result[0], fcntl.F_SETFL, fcntl.fcntl(result[0], fcntl.F_GETFL) & ~os.O_NONBLOCK)
        return result[0]

    def finish(self, terminal, proc):
        while terminal.read(60):
            pass
        return proc.wait(timeout=60)

    def test_the_batch_line_counts_each_file_once_at_the_outputs_depth(self):
        # -j 1 takes the files in order. p0 and p1 are named pipes (no size,
        # no estimate) that hold the worker as long as the test likes: p0
        # before anything is done, p1 once a.tga is done, its bytes counted
        # as its estimate and nothing more.
        side = 2048
        names = ["p0.tga", "a.tga", "p1.tga", "c1.tga", "c2.tga", "c3.tga"]
        for name in names:
            if name.startswith("p"):
                os.mkfifo(self.path(name))
            else:
                self.write(name, big_tga24(side, len(name)))

        def work(depth):  # bytes read and written for a regular input
            return os.path.getsize(self.path("a.tga")) + side * side * depth // 8
        proc, terminal, _ = self.start("-j", "1", "--depth", "8", "-t", "zev", "-d", "out", *names)
        self.wait(terminal, proc, terminal.drawing, "the first line")
        # The line does not wait for a file to end.
        self.wait(terminal, proc, lambda: terminal.draws, "the first line drawn")
        self.assertRegex(terminal.draws[0].text, r"^zevconv: 0/6 files, 0\.0 MB/s, 0:00 left$")
        with os.fdopen(self.open_pipe("p0.tga", terminal, proc), "wb") as f:
            f.write(tga_header(1, 1, 24) + b"\1\2\3")
        held = self.open_pipe("p1.tga", terminal, proc)

        def slow_line():
            # The rate falls as the worker waits: held until it is below
            # 5 MB/s, it has been at 10 or more (and its line a column wider).
            for draw in terminal.draws:
                found = BATCH_LINE.match(draw.text)
                if found and found.group(1) == "2" and float(found.group(3)) < 5:
                    return True
            return False
        self.wait(terminal, proc, slow_line, "the line of 2 files done at under 5 MB/s")
        with os.fdopen(held, "wb") as f:
            f.write(tga_header(1, 1, 24) + b"\4\5\6")
        self.assertEqual(0, self.finish(terminal, proc), terminal.shown())

        # Every drawing covers what the one before left, and fits the terminal.
        for draw in terminal.draws:
            self.assertEqual("", draw.leftover, draw.text)
            self.assertLess(draw.width, COLUMNS, draw.text)
        self.assertTrue(any(later.text and len(later.text) < len(earlier.text)
                            for earlier, later in zip(terminal.draws, terminal.draws[1:])),
                        "no line shorter than the one before it: %r" % [d.text for d in terminal.draws])
        self.assertEqual(["6 converted, 0 failed, 0 skipped", ""], terminal.shown())
        self.assertEqual(sorted(n[:-4] + ".zev" for n in names), sorted(os.listdir(self.path("out"))))

        # While p1 is held the bytes done are a.tga's estimate: time left
        # times rate is the rest of the work, the three c files at depth 8.
        # The rate is rounded to 0.1 MB/s and the seconds left cut to whole
        # ones: each line bounds the rest, and every line's bounds hold.
        low, high = 0.0, float("inf")
        counts = []
        for draw in terminal.draws:
            found = BATCH_LINE.match(draw.text)
            self.assertTrue(found, draw.text)
            done, total, rate, minutes, seconds = found.groups()
            self.assertEqual("6", total, draw.text)
            counts.append(int(done))
            if done != "2":
                continue
            left = int(minutes) * 60 + int(seconds)
            low = max(low, left * (float(rate) - 0.05) * 1e6)
            high = min(high, (left + 1) * (float(rate) + 0.05) * 1e6)
        self.assertEqual(sorted(counts), counts, "the files done never go back")
        rest = 3 * work(8)
        lines = [draw.text for draw in terminal.draws if draw.text.startswith("zevconv: 2/")]
        self.assertTrue(low <= rest <= high, "%d bytes left, bounds %d..%d: %r" % (rest, low, high, lines))
        # The bounds tell apart an estimate at the input's depth and a.tga's
        # bytes counted again on top of its estimate.
        for wrong in (3 * work(24), rest - work(8)):
            self.assertFalse(low <= wrong <= high, (low, wrong, high))

    def test_one_file_shows_its_line_after_a_second(self):
        # A named pipe read from: no size, so the line says the megabytes
        # read so far. The test feeds it a piece each twentieth of a second
        # until the line shows.
        data = big_tga24(1024, 7)
        os.mkfifo(self.path("slow.tga"))
        proc, terminal, began = self.start("slow.tga", "slow.zev")
        fed = 0
        piece = 65536
        with os.fdopen(self.open_pipe("slow.tga", terminal, proc), "wb") as f:
            fed_when_seen = None
            while fed < len(data):
                f.write(data[fed:fed + piece])
                f.flush()
                fed = min(len(data), fed + piece)
                terminal.read(0.05)
                if terminal.drawing() and fed_when_seen is None:
                    fed_when_seen = fed
                    f.write(data[fed:])
                    fed = len(data)
        self.assertEqual(0, self.finish(terminal, proc), terminal.shown())
        self.assertIsNotNone(fed_when_seen, "no line while the file was read")
        first = terminal.draws[0]
        self.assertGreaterEqual(first.seen - began, 1.0, first.text)
        found = re.match(r"^zevconv: slow\.tga: (\d+\.\d) MB, (\d+\.\d) MB/s$", first.text)
        self.assertTrue(found, first.text)
        megabytes, rate = (float(n) for n in found.groups())
        # No more read than was fed, and no faster than that over a second.
        self.assertLessEqual(megabytes * 1e6, fed_when_seen + 0.05e6, first.text)
        self.assertLessEqual(rate, megabytes + 0.1, first.text)
        self.assertEqual([""], terminal.shown(), "the line taken off at the end")
        for draw in terminal.draws:
            self.assertEqual("", draw.leftover, draw.text)
        self.assertEqual(1024 * 1024 * 3 + 5, os.path.getsize(self.path("slow.zev")))


if __name__ == "__main__":
    ZEVCONV = sys.argv.pop(1)
    unittest.main()
