#!/usr/bin/env python3
"""Writes the archives of this folder: the same nine files, named in several scripts, archived by
7-Zip and by Info-ZIP zip. Each file holds its own name (UTF-8).

  7z_utf8.zip         7z a -tzip: UTF-8 names with general purpose bit 11
  infozip_raw.zip     zip -X: the same UTF-8 bytes, but without bit 11 (Info-ZIP zip 3.0 on
                      Linux sets no flag), so they read as code page 437
  infozip_utf8.zip    infozip_raw.zip with bit 11 set in every local and central header

Needs zip and 7z. Run from anywhere: python3 tests/data/utf8_names/make_utf8_names.py
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

NAMES = [
    "café.txt",
    "Ölfässer.txt",
    "naïve/résumé.txt",
    "€uro Œuvre.txt",
    "Ελληνικά.txt",
    "русский.txt",
    "日本語.txt",
    "emoji_😀.txt",
    "a／b.txt",  # a fullwidth solidus, which a best fit would make a '/'
]


def set_bit11(data):
    """Sets bit 11 of the flag in every local (PK\\3\\4) and central (PK\\1\\2) header."""
    out = bytearray(data)
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        start = 0
        while (at := out.find(signature, start)) >= 0:
            flag = struct.unpack_from("<H", out, at + flag_at)[0]
            struct.pack_into("<H", out, at + flag_at, flag | 0x0800)
            start = at + 4
    return bytes(out)


def main():
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    work = tempfile.mkdtemp(prefix="utf8_names_")
    try:
        src = os.path.join(work, "src")
        stamp = time.mktime((2025, 1, 1, 12, 0, 0, 0, 0, -1))
        for name in NAMES:
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode())
            os.utime(path, (stamp, stamp))
        names = sorted(NAMES)
        seven = os.path.join(work, "7z.zip")
        subprocess.run(["7z", "a", "-tzip", "-mx=0", seven] + names, cwd=src, env=env, check=True,
                       capture_output=True)
        raw = os.path.join(work, "iz.zip")
        subprocess.run(["zip", "-q", "-X", "-0", raw] + names, cwd=src, env=env, check=True)
        shutil.copyfile(seven, os.path.join(HERE, "7z_utf8.zip"))
        shutil.copyfile(raw, os.path.join(HERE, "infozip_raw.zip"))
        with open(raw, "rb") as f:
            patched = set_bit11(f.read())
        with open(os.path.join(HERE, "infozip_utf8.zip"), "wb") as f:
            f.write(patched)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
