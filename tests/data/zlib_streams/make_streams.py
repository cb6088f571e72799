#!/usr/bin/env python3
"""Writes raw deflate streams made by zlib (Python's zlib module), so that the inflate tests
check against zlib's output on every platform, also where the build has no zlib (Windows).

  make_streams.py [DIR]   writes DIR/NAME.deflate and DIR/streams.tsv (default: this folder)

streams.tsv: name, uncompressed size, CRC-32 of the uncompressed data (zlib.crc32), and how
the stream was made. The data comes from fixed seeds: running the script again gives the same
files for the same zlib version.
"""

import os
import random
import sys
import zlib

WORDS = [b"scanner ", b"driver ", b"orvex ", b"lumora ", b"install ", b"the ", b"of ", b"a ",
         b"\r\n", b"setup ", b"window ", b"archive ", b"entry ", b"deflate ", b"block "]


def text(seed, size):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
    return bytes(out[:size])


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def runs(seed, size):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes([rng.randrange(4)]) * rng.randrange(1, 301)
    return bytes(out[:size])


def far_repeats(seed, size):
    """Random material, then copies from 30000 to 32768 bytes back: matches at the window's edge."""
    rng = random.Random(seed)
    out = bytearray(rng.randbytes(40000))
    while len(out) < size:
        distance = rng.randrange(30000, 32769)
        for _ in range(rng.randrange(3, 301)):
            out.append(out[-distance])
        out += rng.randbytes(rng.randrange(8))
    return bytes(out[:size])


def deflate(data, level=zlib.Z_DEFAULT_COMPRESSION, strategy=zlib.Z_DEFAULT_STRATEGY,
            mem_level=8, sync_flush_halfway=False):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    if sync_flush_halfway:
        half = len(data) // 2
        out = c.compress(data[:half]) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(data[half:])
    else:
        out = c.compress(data)
    return out + c.flush(zlib.Z_FINISH)


STREAMS = [
    # name, data, deflate options, description
    ("empty", b"", {}, "no data: one final block"),
    ("text_level9", text(1, 100000), {"level": 9}, "text, level 9: dynamic blocks"),
    ("text_level1", text(2, 100000), {"level": 1}, "text, level 1"),
    ("noise_stored", noise(3, 70000), {"level": 0}, "random bytes, level 0: stored blocks"),
    ("text_fixed", text(4, 50000), {"level": 6, "strategy": zlib.Z_FIXED}, "text, fixed codes"),
    ("noise_huffman", noise(5, 30000) + text(5, 30000), {"strategy": zlib.Z_HUFFMAN_ONLY},
     "random then text, Huffman codes only"),
    ("runs_rle", runs(6, 200000), {"strategy": zlib.Z_RLE}, "runs, distance 1 only"),
    ("far_repeats", far_repeats(7, 150000), {"level": 9}, "matches 30000 to 32768 bytes back"),
    ("text_memlevel1", text(8, 100000), {"mem_level": 1}, "text, memLevel 1: many small blocks"),
    ("text_sync_flush", text(9, 80000), {"sync_flush_halfway": True},
     "text with a sync flush halfway: an empty stored block mid-stream"),
]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    lines = [f"# zlib {zlib.ZLIB_RUNTIME_VERSION}: name, size, crc32, how it was made"]
    for name, data, options, description in STREAMS:
        with open(os.path.join(out_dir, name + ".deflate"), "wb") as f:
            f.write(deflate(data, **options))
        lines.append(f"{name}\t{len(data)}\t{zlib.crc32(data) & 0xFFFFFFFF:08x}\t{description}")
    with open(os.path.join(out_dir, "streams.tsv"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
