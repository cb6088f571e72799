#!/usr/bin/env python3
"""Builds the STR0 message-table blobs from resources/str0/messages.txt.

STR0 layout (little-endian): "STR0", int32 count, count x (int32 id, int32 offset from the
start of the blob, int32 length in UTF-16 units), then the texts in UTF-16LE, back to back in
index order, no terminators.

  str0_gen.py --table messages.txt --out-dir DIR   writes DIR/<RESOURCE>.bin for every table
  str0_gen.py --table messages.txt --check DIR     exit 1 unless DIR holds exactly those bytes
"""
import argparse
import os
import re
import struct
import sys

LINE = re.compile(r'^(\w+)\s+(-?\d+)\s+"((?:[^"\\]|\\.)*)"\s*$')


def parse(path):
    tables = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = LINE.match(line)
            if not m:
                sys.exit(f"{path}:{number}: not 'RESOURCE ID \"TEXT\"'")
            name, ident = m.group(1), int(m.group(2))
            text = re.sub(r"\\(.)", r"\1", m.group(3))
            entries = tables.setdefault(name, [])
            if entries and entries[-1][0] >= ident:
                sys.exit(f"{path}:{number}: ids must ascend strictly (binary search)")
            entries.append((ident, text))
    return tables


def build(entries):
    offset = 8 + 12 * len(entries)
    index, texts = bytearray(), bytearray()
    for ident, text in entries:
        units = text.encode("utf-16-le")
        index += struct.pack("<iii", ident, offset + len(texts), len(units) // 2)
        texts += units
    return b"STR0" + struct.pack("<i", len(entries)) + bytes(index) + bytes(texts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--out-dir")
    group.add_argument("--check")
    args = ap.parse_args()
    blobs = {name: build(entries) for name, entries in parse(args.table).items()}
    if args.out_dir:
        os.makedirs(args.out_dir, exist_ok=True)
        for name, blob in blobs.items():
            target = os.path.join(args.out_dir, name + ".bin")
            # Leave an up-to-date file alone so dependants do not rebuild.
            if os.path.exists(target) and open(target, "rb").read() == blob:
                continue
            with open(target, "wb") as f:
                f.write(blob)
        return 0
    bad = 0
    for name, blob in blobs.items():
        target = os.path.join(args.check, name + ".bin")
        have = open(target, "rb").read() if os.path.exists(target) else None
        if have != blob:
            print(f"{target}: differs from what {args.table} generates", file=sys.stderr)
            bad = 1
        else:
            print(f"{name}: {len(blob)} bytes, {struct.unpack_from('<i', blob, 4)[0]} texts, matches")
    return bad


if __name__ == "__main__":
    sys.exit(main())
