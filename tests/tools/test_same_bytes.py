"""The same inputs and options give the same output bytes from zevconv on
Linux and from zevconv.exe under Wine, at every -j and in every shard: each
kind of input (a cut one too, with --allow-short) converted to each format,
depth, run-length and PNG level.

Usage: test_same_bytes.py ZEVCONV_EXE NATIVE_ZEVCONV WRAPPER...
Exits 77 (skipped, the reason said) when the native zevconv is not built
(bash scripts/test.sh builds it before the Windows tests).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

SKIPPED = 77


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, colour_type, raw_rows, extra=b"", bit_depth=8):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in raw_rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw)) +
            png_chunk(b"IEND", b""))


def noise(count, seed):
    value = seed * 2654435761 & 0xFFFFFFFF
    out = bytearray()
    for _ in range(count):
        value = (value * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(value >> 16 & 255)
    return bytes(out)


def inputs():
    w, h = 37, 23
    runs = bytes(b for i in range(w * h) for b in ((i // 9) & 255, 40, 200, 255))
    # Rows that repeat the row above (the fast PNG level's rows of zeros),
    # in bands, some but for a few pixels.
    band_rows = [noise(80 * 4, 20 + y // 6) if y % 6 == 0 else None for y in range(h)]
    for y in range(h):
        if band_rows[y] is None:
            band_rows[y] = band_rows[y - 1] if y % 4 else noise(12, 30 + y) + band_rows[y - 1][12:]
    return {
        "a24.tga": tga_header(w, h, 24) + noise(w * h * 3, 1),
        "a32.tga": tga_header(w, h, 32, descriptor=0x28) + runs,
        "a16.tga": tga_header(w, h, 16, descriptor=1) + noise(w * h * 2, 2),
        "mapped.tga": bytes([0, 1, 1, 0, 0, 16, 0, 24, 0, 0, 0, 0, w, 0, h, 0, 8, 0]) + noise(48, 3) +
                      bytes(i % 16 for i in range(w * h)),
        "b8.zev": zev_header(w, h, 8) + noise(w * h, 4),
        "b32.zev": zev_header(w, h, 32) + noise(w * h * 4, 5),
        "bands.zev": zev_header(80, h, 32) + b"".join(band_rows),
        "cut.zev": (zev_header(w, h, 24) + noise(w * h * 3, 6))[:-100],
        "c.png": png(w, h, 6, [noise(w * 4, 7 + y) for y in range(h)]),
        "pal.png": png(w, h, 3, [bytes((x + y) % 6 for x in range(w)) for y in range(h)],
                       png_chunk(b"PLTE", noise(18, 8)) + png_chunk(b"tRNS", bytes([0, 128, 255]))),
    }


OPTION_SETS = [["--to", "zev"], ["--to", "zev", "--depth", "8"], ["--to", "tga"], ["--to", "tga", "--rle"],
               ["--to", "tga", "--depth", "32", "--rle"], ["--to", "png"], ["--to", "png", "--png-level", "0"],
               ["--to", "png", "--png-level", "9", "--depth", "24"],
               ["--to", "png", "--png-level", "fast"]]
RUNS = [["-j", "1"], ["-j", "3"], ["--shard", "0/2"], ["--shard", "1/2"]]


def outputs(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def main():
    exe, native, wrapper = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not os.access(native, os.X_OK):
        print("SKIPPED: no native zevconv at %s to compare with (build the linux preset first)" % native)
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="zevconv-same-bytes-")
    try:
        names = []
        for name, data in inputs().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            names.append(name)
        failures = []
        for options in OPTION_SETS:
            seen = {}
            for program, where in ((native, "linux"), (exe, "windows")):
                for run in RUNS:
                    out = "out-%s-%s" % (where, "".join(run).replace("/", "of"))
                    command = ([program] if where == "linux" else [*wrapper, program])
                    done = subprocess.run([*command, "-q", "--allow-short", *run, *options, "-d", out, *names], cwd=folder,
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                    if done.returncode != 0:
                        failures.append("%s %s %s: status %d: %s" % (where, run, options, done.returncode,
                                                                    done.stderr.decode(errors="replace")))
                        continue
                    for name, data in outputs(os.path.join(folder, out)).items():
                        seen.setdefault(name, []).append((where + " " + " ".join(run), data))
                    shutil.rmtree(os.path.join(folder, out))
            for name, made in seen.items():
                # Each output made by both programs, every run of -j, and
                # once by the shard that holds it.
                if len(made) != 6:
                    failures.append("%s %s: made %d times, not 6" % (" ".join(options), name, len(made)))
                different = [run for run, data in made if data != made[0][1]]
                if different:
                    failures.append("%s %s: bytes of %s differ from %s's" % (" ".join(options), name,
                                                                             ", ".join(different), made[0][0]))
            if len(seen) != len(names):
                failures.append("%s: %d outputs for %d inputs" % (" ".join(options), len(seen), len(names)))
        if failures:
            print("FAILED:\n" + "\n".join(failures))
            return 1
        print("OK: %d inputs x %d option sets, the same bytes from both programs in every run"
              % (len(names), len(OPTION_SETS)))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
