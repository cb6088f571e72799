#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_inflate into fuzz/corpus/inflate/: raw deflate streams of
each block kind made with zlib, plus hand-made edge cases."""
import os
import zlib

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "inflate")
os.makedirs(out, exist_ok=True)


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


text = b"".join(b"orvex scanner driver %d\r\n" % i for i in range(200))
seeds = {
    "empty_fixed": bytes([0x03, 0x00]),
    "stored": raw(text[:300], 0),
    "fixed": raw(text[:300], 6, zlib.Z_FIXED),
    "dynamic": raw(text, 9),
    "huffman_only": raw(text, 6, zlib.Z_HUFFMAN_ONLY),
    "rle": raw(b"a" * 1000 + b"b" * 1000, 6, zlib.Z_RLE),
    "truncated_dynamic": raw(text, 9)[:57],
    "block_type_3": bytes([0x07, 0x00]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
