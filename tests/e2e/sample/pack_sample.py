#!/usr/bin/env python3
"""Packs the sample payload of the installer: the setup program web.exe, a driver description,
a stand-in driver binary stored under a folder, and a readme.

  pack_sample.py --web web.exe -o sample.zip [--sys-size BYTES]

Deterministic: fixed timestamps and attributes, and the driver binary comes from a fixed seed,
so the same inputs give the same archive byte for byte.
"""
import argparse
import os
import random
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2001, 6, 1, 12, 0, 0)
DEFAULT_SYS_SIZE = 3 * 1024 * 1024


def sys_image(size, seed=1):
    """A binary that looks the part: an MZ header and bytes no compressor can shrink."""
    rng = random.Random(seed)
    body = rng.randbytes(max(size - 64, 0))
    return (b"MZ" + b"\0" * 58 + b"\x40\0\0\0" + body)[:size]


def add(z, name, data, compression=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=STAMP)
    info.compress_type = compression
    info.create_system = 0  # MS-DOS attributes
    info.external_attr = 0x20  # archive bit
    z.writestr(info, data)


def sample_entries(web_exe, sys_size=DEFAULT_SYS_SIZE):
    """(name, data, compression) of the sample payload, in archive order."""
    with open(web_exe, "rb") as f:
        web = f.read()
    with open(os.path.join(HERE, "orvex.inf"), "rb") as f:
        inf = f.read()
    with open(os.path.join(HERE, "readme.txt"), "rb") as f:
        readme = f.read()
    return [
        ("web.exe", web, zipfile.ZIP_DEFLATED),
        ("orvex.inf", inf, zipfile.ZIP_DEFLATED),
        ("drivers/orvex.sys", sys_image(sys_size), zipfile.ZIP_STORED),
        ("readme.txt", readme, zipfile.ZIP_STORED),
    ]


def write_zip(path, entries):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, data, compression in entries:
            add(z, name, data, compression)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", required=True, help="the built web.exe")
    ap.add_argument("-o", dest="out", required=True)
    ap.add_argument("--sys-size", type=int, default=DEFAULT_SYS_SIZE)
    args = ap.parse_args()
    write_zip(args.out, sample_entries(args.web, args.sys_size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
