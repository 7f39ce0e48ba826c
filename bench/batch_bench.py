"""The batch form of zevconv against one process per file (xargs -P) and
ImageMagick's mogrify: 1,000 TGA 24 files of 512 x 512 and 100 of
2048 x 2048, converted to ZEV 32 in a folder in memory (/dev/shm), with
1, 2, 4, 8 and every core. Repetitions are interleaved and medians quoted; the
machine may be shared, so read the ratios rather than the times.

Usage: python3 bench/batch_bench.py ZEVCONV [REPETITIONS]
Targets: the batch at N workers >= 0.8 x N x its one-worker rate (until
memory bandwidth stops it), >= 1.2 x the xargs -P form, >= 10 x mogrify.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from test_files import tga_header  # noqa: E402


def make_files(folder, count, side):
    row = bytes((i * 7) & 255 for i in range(side * 3))
    data = tga_header(side, side, 24) + row * side
    names = []
    for i in range(count):
        name = os.path.join(folder, "f%04d.tga" % i)
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
    return names


def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    return took


def main():
    zevconv = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cores = os.cpu_count() or 1
    counts = sorted({1, 2, 4, 8, cores} - {c for c in (8,) if c > cores})
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    root = tempfile.mkdtemp(prefix="zevconv-batch-bench-", dir=base)
    mogrify = shutil.which("mogrify")
    try:
        print("zevconv batch, TGA 24 -> ZEV 32, files in %s, %d cores, median of %d, "
              "the machine shared" % (base or "the temporary folder", cores, repetitions))
        print("%-10s %3s %10s %10s %10s %9s %9s %9s  %s" % (
            "files", "N", "batch s", "xargs s", "mogrify s", "scaling", "/xargs", "/mogrify",
            "targets"))
        for count, side in ((1000, 512), (100, 2048)):
            folder = os.path.join(root, "in%d" % side)
            os.makedirs(folder)
            names = make_files(folder, count, side)
            out = os.path.join(root, "out")
            listing = os.path.join(root, "list")
            with open(listing, "w") as f:
                f.write("\n".join(os.path.basename(n)[:-4] for n in names) + "\n")
            times = {}
            for _ in range(repetitions):
                for n in counts:
                    times.setdefault(("batch", n), []).append(timed(
                        [zevconv, "-q", "-j", str(n), "--depth", "32", "--to", "zev", "-d", out,
                         *names], out))
                    times.setdefault(("xargs", n), []).append(timed(
                        ["sh", "-c", 'cd "$1" && xargs -P "$2" -I{} "$3" {}.tga "$4"/{}.zev '
                         '--depth 32 < "$5"', "sh", folder, str(n), zevconv, out, listing], out))
                    if mogrify and n == cores:
                        times.setdefault(("mogrify", n), []).append(timed(
                            [mogrify, "-path", out, "-format", "rgba", *names], out))
            one = statistics.median(times[("batch", 1)])
            for n in counts:
                batch = statistics.median(times[("batch", n)])
                xargs = statistics.median(times[("xargs", n)])
                scaling = one / batch / n
                verdicts = ["scaling %s" % ("held" if scaling >= 0.8 else "missed"),
                            "xargs %s" % ("held" if xargs / batch >= 1.2 else "missed")]
                mog = ""
                mog_ratio = ""
                if ("mogrify", n) in times:
                    m = statistics.median(times[("mogrify", n)])
                    mog = "%.3f" % m
                    mog_ratio = "%.1f" % (m / batch)
                    verdicts.append("mogrify %s" % ("held" if m / batch >= 10 else "missed"))
                print("%-10s %3d %10.3f %10.3f %10s %9.2f %9.2f %9s  %s" % (
                    "%dx%d" % (count, side), n, batch, xargs, mog, scaling, xargs / batch,
                    mog_ratio, ", ".join(verdicts)))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
