"""The default -j's limits. Natively, version 2 cgroup limits, whatever
cgroups the machine itself has: a table of limits on this process's cgroup
and on the one above it (memory.max and memory.current, memory.stat's
inactive_file, cpu.max), the workers a batch starts counted as the batch
tests count them.

Each batch runs in a private mount namespace of its own (unshare, as root),
where the machine's cgroup folders are unmounted, a version 2 hierarchy is
mounted at /sys/fs/cgroup (so the mount table says cgroup2 there), a tmpfs
over it holds the table's folders and files, and a file bind-mounted over
the batch's /proc/PID/cgroup names its cgroup in them. Skipped where unshare,
root or such mounts are missing.

Under Wine (WRAPPER given), zevconv.exe's processors are those of its
process's affinity: Wine gives a program run under taskset -c the processors
taskset allows as GetProcessAffinityMask's mask (its cmd's start /affinity
sets none).

Usage: test_zevconv_limits.py ZEVCONV [WRAPPER...]   (WRAPPER: wine, for zevconv.exe)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header  # noqa: E402

ZEVCONV = None
WRAPPER = []
MIB = 1 << 20

# Run by sh in the new mount namespace: $0 is the prepared folder, the rest
# of the line the command, run in the same process (its /proc/PID/cgroup is
# the shell's).
ENTER = r"""
set -e
umount -R -l /sys/fs/cgroup 2>/dev/null || true
mount -t cgroup2 none /sys/fs/cgroup
mount -t tmpfs zevconv-cgroups /sys/fs/cgroup
cp -R "$0/tree/." /sys/fs/cgroup/
mount --bind "$0/cgroup" /proc/$$/cgroup
exec "$@"
"""


def children_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return f.read().split()


def big_tga24(side, seed):
    """A raw TGA 24 file of side x side whose rows are all alike (quick to build)."""
    row = bytes((seed + i) & 255 for i in range(side * 3))
    return tga_header(side, side, 24) + row * side


class Affinity(unittest.TestCase):
    def setUp(self):
        if not WRAPPER:
            self.skipTest("a Windows process's affinity (natively taskset is tested by zevconv.batch)")
        self.folder = tempfile.mkdtemp(prefix="zevconv-affinity-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def workers_seen(self):
        """The Windows processes that run as workers in the test's folder
        (other runs of the suites have workers of their own)."""
        found = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if b"--batch-worker" not in f.read():
                        continue
                if os.readlink("/proc/%s/cwd" % entry) == os.path.realpath(self.folder):
                    found.add(int(entry))
            except OSError:
                continue
        return found

    def test_default_workers_follow_the_affinity(self):
        allowed = sorted(os.sched_getaffinity(0))
        # A batch starts every worker before it hands out a file, and each
        # lives through a file of its own at least (the batch has four for
        # each): every worker is seen in a look at the processes every few
        # milliseconds, and none is started again unless one dies.
        names = []
        for i in range(16):
            names.append("s%02d.tga" % i)
            with open(os.path.join(self.folder, names[-1]), "wb") as f:
                f.write(big_tga24(1024, i))
        counts = [1, 2] if len(allowed) >= 3 else [1]
        for count in counts:
            with self.subTest(processors=count):
                chosen = ",".join(map(str, allowed[:count]))
                proc = subprocess.Popen(["taskset", "-c", chosen, *WRAPPER, ZEVCONV, "-q", "-t", "zev",
                                         "-d", "out%d" % count, *names], cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                seen = set()
                try:
                    deadline = time.monotonic() + 300
                    while proc.poll() is None:
                        self.assertLess(time.monotonic(), deadline, "the batch did not end")
                        seen |= self.workers_seen()
                        time.sleep(0.005)  # the next look
                    _, stderr = proc.communicate(timeout=60)
                finally:
                    if proc.poll() is None:
                        for pid in self.workers_seen():
                            os.kill(pid, 9)
                        proc.kill()
                        proc.communicate()
                self.assertEqual((0, b"16 converted, 0 failed, 0 skipped"),
                                 (proc.returncode, stderr.replace(b"\r\n", b"\n").rstrip(b"\n")))
                self.assertEqual(count, len(seen), seen)


class CgroupLimits(unittest.TestCase):
    def setUp(self):
        if WRAPPER:
            self.skipTest("cgroups of a Linux process")
        self.folder = tempfile.mkdtemp(prefix="zevconv-limits-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        if os.geteuid() != 0:
            self.skipTest("a mount namespace of its own needs root")
        if not shutil.which("unshare"):
            self.skipTest("no unshare")
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2:
            self.skipTest("one processor: no limit would show")
        # Up to 4 processors: 1.5 processors' time is then fewer than them.
        self.processors = allowed[:4]

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def prepare(self, name, parent, child):
        """The folder a namespace takes its cgroups from: the files of the
        cgroup above (parent) and of the process's own (child), dicts of
        file: text, and the /proc/self/cgroup naming the child."""
        prepared = self.path(name)
        for folder, files in ((("tree", "zevconv"), parent), (("tree", "zevconv", "child"), child)):
            os.makedirs(os.path.join(prepared, *folder))
            for file, text in files.items():
                with open(os.path.join(prepared, *folder, file), "w") as f:
                    f.write(text + "\n")
        with open(os.path.join(prepared, "cgroup"), "w") as f:
            f.write("0::/zevconv/child\n")
        return prepared

    def door(self, prepared):
        """The command line that runs the rest of its line in the namespace
        made of prepared, on the test's processors."""
        return ["taskset", "-c", ",".join(map(str, self.processors)),
                "unshare", "--mount", "--propagation", "private", "sh", "-c", ENTER, prepared]

    def workers_started(self, prepared, out):
        """How many workers a batch starts: its inputs are the named pipes
        q00.tga... on which the workers wait, then w.tga, a block of 4 MiB
        (a worker counts 12 MiB with its own). No file goes out before every
        worker has started: when one opens the first pipe, the batch's
        children are all its workers. Then the batch is let finish."""
        names = sorted(n for n in os.listdir(self.folder) if n.startswith("q")) + ["w.tga"]
        proc = subprocess.Popen([*self.door(prepared), ZEVCONV, "-q", "-t", "zev", "-d", out, *names],
                                cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:  # succeeds once the pipe has a reader
                    held = os.open(self.path(names[0]), os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError:
                    pass
                if proc.poll() is not None:
                    self.fail("the batch ended: %r" % (proc.communicate(),))
                self.assertLess(time.monotonic(), deadline, "waited in vain for a worker at the first file")
                time.sleep(0.005)
            count = len(children_of(proc.pid))
            with os.fdopen(held, "wb") as f:
                f.write(tga_header(1, 1, 24) + b"\1\2\3")
            for name in names[1:-1]:
                with open(self.path(name), "wb") as f:
                    f.write(tga_header(1, 1, 24) + b"\1\2\3")
            _, stderr = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                for child in children_of(proc.pid):
                    os.kill(int(child), 9)
                proc.kill()
                proc.communicate()
        self.assertEqual((0, b"%d converted, 0 failed, 0 skipped\n" % len(names)), (proc.returncode, stderr))
        return count

    def test_default_workers_under_version_2_limits(self):
        # The namespace as the cases make it: zevconv's own view of it.
        probe = self.prepare("probe", {"cpu.max": "max 100000"}, {})
        seen = subprocess.run([*self.door(probe), "sh", "-c", "cat /proc/$$/cgroup; ls /sys/fs/cgroup/zevconv"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if seen.returncode != 0:
            self.skipTest("no such mount namespace here: " + seen.stderr.strip())
        self.assertEqual("0::/zevconv/child\nchild\ncpu.max\n", seen.stdout)

        for i in range(12):
            os.mkfifo(self.path("q%02d.tga" % i))
        side = 1024
        with open(self.path("w.tga"), "wb") as f:
            f.write(tga_header(side, side, 24) + bytes(side * 3) * side)
        n = len(self.processors)
        # (name, the cgroup above's files, the process's own, workers)
        cases = [
            ("memory.max of max is no limit, whatever the cgroup holds",
             {}, {"memory.max": "max", "memory.current": str(64 << 30)}, n),
            ("room for 2 workers: the limit less what is held, the inactive file cache not counted",
             {}, {"memory.max": str(40 * MIB), "memory.current": str(30 * MIB),
                  "memory.stat": "anon %d\ninactive_file %d\nactive_file 0" % (16 * MIB, 14 * MIB)}, min(n, 2)),
            ("the limit above the process's cgroup, its own max",
             {"memory.max": str(20 * MIB), "memory.current": "0"}, {"memory.max": "max"}, 1),
            ("the lower of the two limits",
             {"memory.max": str(64 * MIB)}, {"memory.max": str(20 * MIB), "memory.current": "0"}, 1),
            ("cpu.max of max is no limit", {}, {"cpu.max": "max 100000"}, n),
            ("1.5 processors' time: a worker for the half too", {}, {"cpu.max": "150000 100000"}, min(n, 2)),
            ("a period other than 100 ms", {}, {"cpu.max": "50000 50000"}, 1),
            ("processor time limited above the process's cgroup",
             {"cpu.max": "100000 100000"}, {"cpu.max": "max 100000"}, 1),
            ("processor time and memory: the fewer workers",
             {"cpu.max": "150000 100000"}, {"memory.max": str(20 * MIB), "memory.current": "0"}, 1),
        ]
        for i, (name, parent, child, workers) in enumerate(cases):
            with self.subTest(name):
                prepared = self.prepare("case%d" % i, parent, child)
                self.assertEqual(workers, self.workers_started(prepared, "out%d" % i))


if __name__ == "__main__":
    ZEVCONV = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        WRAPPER.append(sys.argv.pop(1))
    unittest.main()
