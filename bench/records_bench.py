"""zevconv for asset pipelines, timed: info on 10,000 headers against
ImageMagick's identify on the same files; what the manifest's hashing adds
to a batch of 1,000 conversions of 512 x 512; compare of two 4096 x 4096
pictures against decoding them. Files in a folder in memory (/dev/shm), or
under FOLDER (a real disk, say); repetitions interleaved, medians quoted.
Read the ratios: the machine may be shared.

Usage: python3 bench/records_bench.py ZEVCONV [REPETITIONS [FOLDER]]
       python3 bench/records_bench.py --manifest-against OLD_ZEVCONV ZEVCONV [REPETITIONS [FOLDER]]
The second form runs the manifest's race alone, an older zevconv's runs and
ZEVCONV's by turns, with the processor time of each batch (all its
processes) beside the wall time.
Targets: info at least as fast as identify (ratio <= 1.0); the manifest
adds at most 5 % to the batch; compare within 1.5 x the decode of both.
"""
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from test_files import tga_header  # noqa: E402


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def make_headers(folder, count):
    """count files, half TGA 24 and half PNG RGB, of 64 x 64."""
    side = 64
    row = bytes((i * 7) & 255 for i in range(side * 3))
    tga = tga_header(side, side, 24) + row * side
    raw = b"".join(b"\0" + row for _ in range(side))
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
           png_chunk(b"tEXt", b"Software\0bench") + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))
    names = []
    for i in range(count):
        name = os.path.join(folder, "h%05d.%s" % (i, "tga" if i % 2 == 0 else "png"))
        with open(name, "wb") as f:
            f.write(tga if i % 2 == 0 else png)
        names.append(name)
    return names


def make_pictures(folder, count, side, prefix):
    names = []
    for i in range(count):
        row = bytes((i + x * 7) & 255 for x in range(side * 3))
        name = os.path.join(folder, "%s%04d.tga" % (prefix, i))
        with open(name, "wb") as f:
            f.write(tga_header(side, side, 24) + row * side)
        names.append(name)
    return names


def children_cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def timed(command, before=None, cpu=None):
    if before:
        before()
    start, start_cpu = time.perf_counter(), children_cpu()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if cpu is not None:
        cpu.append(children_cpu() - start_cpu)
    if done.returncode not in (0, 1):
        raise SystemExit("%s: status %d" % (command[0], done.returncode))
    return took


def race(cases, repetitions):
    """Medians of each case, the repetitions interleaved."""
    times = {name: [] for name, _, _ in cases}
    for _ in range(repetitions):
        for name, command, before in cases:
            times[name].append(timed(command, before))
    return {name: statistics.median(values) for name, values in times.items()}


def manifest_race(zevconvs, repetitions, under):
    """The batch with and without --manifest, for each zevconv by turns."""
    folder = tempfile.mkdtemp(prefix="zev-records-bench-", dir=under)
    try:
        pictures = make_pictures(folder, 1000, 512, "p")
        out = os.path.join(folder, "out")
        manifest = os.path.join(folder, "m.jsonl")

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            if os.path.exists(manifest):
                os.remove(manifest)
        cases = []
        for tag, zevconv in zevconvs:
            batch = [zevconv, "-q", "--to", "zev", "--depth", "32", "-d", out]
            cases.append((tag, "batch", batch + pictures))
            cases.append((tag, "batch --manifest", batch[:-2] + ["--manifest", manifest, "-d", out] + pictures))
        wall = {case[:2]: [] for case in cases}
        cpu = {case[:2]: [] for case in cases}
        for _ in range(repetitions):
            for tag, name, command in cases:
                wall[tag, name].append(timed(command, fresh, cpu[tag, name]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("| zevconv | case | median s | adds | processor s | adds |")
    print("|---|---|---:|---:|---:|---:|")
    for tag, name, _ in cases:
        w, c = statistics.median(wall[tag, name]), statistics.median(cpu[tag, name])
        w0, c0 = statistics.median(wall[tag, "batch"]), statistics.median(cpu[tag, "batch"])
        adds = name != "batch"
        print("| %s | `%s` | %.3f | %s | %.3f | %s |" % (tag, name, w, "+%.1f %%" % (100 * (w / w0 - 1)) if adds
                                                      else "", c, "+%.1f %%" % (100 * (c / c0 - 1)) if adds else ""))


def main():
    if sys.argv[1] == "--manifest-against":
        repetitions = int(sys.argv[4]) if len(sys.argv) > 4 else 5
        under = sys.argv[5] if len(sys.argv) > 5 else "/dev/shm" if os.path.isdir("/dev/shm") else None
        manifest_race([("old", os.path.abspath(sys.argv[2])), ("new", os.path.abspath(sys.argv[3]))], repetitions,
                      under)
        return
    zevconv = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    identify = shutil.which("identify")
    under = sys.argv[3] if len(sys.argv) > 3 else "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="zev-records-bench-", dir=under)
    rows = []
    try:
        headers = make_headers(folder, 10000)
        cases = [("info", [zevconv, "info", *headers], None),
                 ("info --json", [zevconv, "info", "--json", *headers], None)]
        if identify:
            cases.append(("identify", [identify, *headers], None))
            cases.append(("identify -ping", [identify, "-ping", *headers], None))
        t = race(cases, repetitions)
        for name in t:
            base = t.get("identify")
            rows.append(("10,000 headers (64 x 64 TGA and PNG)", name, t[name],
                         "%.2f x identify" % (t[name] / base) if base else "",
                         "<= 1.0" if name.startswith("info") and base else ""))
        for name in headers:
            os.remove(name)

        pictures = make_pictures(folder, 1000, 512, "p")
        out = os.path.join(folder, "out")
        manifest = os.path.join(folder, "m.jsonl")

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            if os.path.exists(manifest):
                os.remove(manifest)
        batch = [zevconv, "-q", "--to", "zev", "--depth", "32", "-d", out]
        t = race([("batch", batch + pictures, fresh),
                  ("batch --manifest", batch[:-2] + ["--manifest", manifest, "-d", out] + pictures, fresh)],
                 repetitions)
        rows.append(("1,000 x 512 x 512 TGA 24 -> ZEV 32, every core", "batch", t["batch"], "", ""))
        rows.append(("", "batch --manifest", t["batch --manifest"],
                     "+%.1f %%" % (100 * (t["batch --manifest"] / t["batch"] - 1)), "<= +5 %"))
        fresh()
        for name in pictures:
            os.remove(name)

        a, b = make_pictures(folder, 2, 4096, "big")
        t = race([("decode both (info --pixels)", [zevconv, "info", "--pixels", a, b], None),
                  ("compare", [zevconv, "compare", a, b], None)], repetitions)
        base = t["decode both (info --pixels)"]
        rows.append(("two 4096 x 4096 TGA 24", "decode both (info --pixels)", base, "", ""))
        rows.append(("", "compare", t["compare"], "%.2f x decode" % (t["compare"] / base), "<= 1.5"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("| files | case | median s | ratio | target |")
    print("|---|---|---:|---:|---|")
    for what, name, seconds, ratio, target in rows:
        print("| %s | `%s` | %.3f | %s | %s |" % (what, name, seconds, ratio, target))


if __name__ == "__main__":
    main()
