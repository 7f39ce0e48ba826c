"""Writes the seeds of fuzz_inflate_load: raw deflate data zlib makes at
every level and strategy, with flushes, of text, noise, runs and rows, each
behind the target's piece and run bytes (fuzz/fuzz_inflate_load.cpp).

Usage: make_inflate_seeds.py FOLDER
"""
import os
import random
import sys
import zlib


def samples():
    rng = random.Random(30)
    text = b"the window of the inflate takes every literal and match " * 40
    noise = bytes(rng.randrange(256) for _ in range(3000))
    runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 400) for _ in range(30))
    row = bytes(rng.randrange(256) for _ in range(300))
    rows = b"".join(bytes((b + k) & 255 for b in row) for k in range(12))
    return {"text": text, "noise": noise, "runs": runs, "rows": rows, "empty": b""}


def main(folder):
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    heads = [b"\x00\x00\x00", b"\x01\x07\x01\x10", b"\x03\x01\x03\x00\x02\x05"]
    for name, data in samples().items():
        for level in (0, 1, 6, 9):
            for strategy_name, strategy in strategies.items():
                for flush in (None, zlib.Z_SYNC_FLUSH):
                    z = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
                    if flush is None:
                        stream = z.compress(data) + z.flush()
                    else:
                        half = len(data) // 2
                        stream = z.compress(data[:half]) + z.flush(flush) + z.compress(data[half:]) + z.flush()
                    head = heads[(level + len(strategy_name)) % len(heads)]
                    seed = "%s_%d_%s_%s" % (name, level, strategy_name, "flush" if flush else "whole")
                    with open(os.path.join(folder, seed), "wb") as out:
                        out.write(head + stream)


if __name__ == "__main__":
    main(sys.argv[1])
