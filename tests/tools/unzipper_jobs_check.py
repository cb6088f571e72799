#!/usr/bin/env python3
"""Checks that `unzipper test` and `unzipper extract` with many workers (-j N) do what one
worker (-j 1) does: the same standard output and error, byte for byte, the same exit status and
the same files (names, bytes, modification times).

  unzipper_jobs_check.py --unzipper BIN [--wine WINE]

With --wine, BIN is the Windows build, run under Wine: its workers end their threads as the
native ones do, and so does any thread-local state they leave behind.

Archives are made here with Python's zipfile (fixed seeds): many small entries, entries that
land on one file when paths are dropped, a file whose name another entry needs as a directory,
damaged entries spread through the archive, large entries behind many small ones, names that
differ only in the case of their letters, directory entries (made before any other entry, some
of them impossible), and
encrypted ones (made by Info-ZIP zip when it is installed) with the password given; with 7
workers, and some of them with 2, 3 and 16.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile

from check_support import Failure, Tally, skip

WORKERS = "7"


def run(args):
    p = subprocess.run(args, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return p.returncode, p.stdout, p.stderr


def tree(root):
    found = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), root) + "/"] = None
        for f in files:
            path = os.path.join(base, f)
            with open(path, "rb") as fh:
                found[os.path.relpath(path, root)] = (fh.read(), int(os.stat(path).st_mtime))
    return found


def damage(path, names, rng):
    """Flips a byte inside the data of each named entry."""
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.filename in names and info.compress_size > 4:
                local = info.header_offset
                start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little") + \
                    int.from_bytes(data[local + 28:local + 30], "little")
                data[start + rng.randrange(info.compress_size)] ^= 0x5A
    open(path, "wb").write(bytes(data))


def make_many(path, rng, count, damaged_every=0, same_names=False):
    names = []
    with zipfile.ZipFile(path, "w") as z:
        for i in range(count):
            folder = "d%d/" % (i % 7)
            name = folder + ("readme.txt" if same_names and i % 5 == 0 else "f%04d.txt" % i)
            body = ("entry %d " % i * rng.randint(1, 400)).encode()
            method = zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, (i % 30) * 2))
            info.compress_type = method
            z.writestr(info, body)
            names.append(name)
    if damaged_every:
        damage(path, {n for k, n in enumerate(names) if k % damaged_every == 3}, rng)


def break_directory(source, path, header, offset, value):
    """A copy of source with one byte of a central directory header changed."""
    data = bytearray(open(source, "rb").read())
    at = -1
    for _ in range(header + 1):
        at = data.index(b"PK\x01\x02", at + 1)
    data[at + offset] = value
    open(path, "wb").write(bytes(data))


def make_file_and_directory(path):
    with zipfile.ZipFile(path, "w") as z:
        for i in range(40):
            z.writestr("a/x%02d.txt" % i, "x" * i)
        z.writestr("a/b", "a file named b")
        for i in range(40):
            z.writestr("a/b/y%02d.txt" % i, "y" * i)
        z.writestr("c/", "")
        z.writestr("c/z.txt", "z")


def make_directories(path, rng):
    """Directory entries, which come before every other entry: nested ones, some before their
    parents, empty ones, some that cannot be made (a name too long for any file system), a
    file named as one of them, and files inside them."""
    long_name = "n" * 300
    entries = []
    for i in range(120):
        top = "t%d/" % (i % 9)
        entries.append(top + "u%d/" % (i % 13) + ("v%d/" % i if i % 4 else ""))
    for i in range(0, 120, 10):
        entries.append("t%d/%s%d/" % (i % 9, long_name, i))
    entries.append("t1/k/")
    rng.shuffle(entries)
    with zipfile.ZipFile(path, "w") as z:
        for name in entries:
            z.writestr(name, "")
        z.writestr("t1/k", "a file named as a directory entry")
        for i in range(80):
            z.writestr("t%d/u%d/f%02d.txt" % (i % 9, i % 13, i), "f" * i,
                       zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
        z.writestr("t2/%s/x.txt" % long_name, "under a directory that cannot be made")


def make_case_pairs(path, rng):
    """Names that differ only in the case of their letters, ASCII and of code page 1252, some
    of them damaged: one file each on Windows, two on Linux."""
    names = []
    with zipfile.ZipFile(path, "w") as z:
        for i in range(60):
            for spelling in ("D%d/\u00c9t\u00c9 %02d \u0160.txt",
                             "d%d/\u00e9t\u00e9 %02d \u0161.txt",
                             "D%d/Plain %02d.TXT", "d%d/plain %02d.txt"):
                name = spelling % (i % 3, i)
                z.writestr(name, ("%s %d " % (name, i)) * rng.randint(1, 200),
                           zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
                names.append(name)
    damage(path, {n for k, n in enumerate(names) if k % 13 == 6}, rng)


def make_heavy_tail(path, rng):
    """Small entries, some of them damaged, then large ones at the end (which many workers
    take first) and an entry named as one before it."""
    names = []
    with zipfile.ZipFile(path, "w") as z:
        for i in range(200):
            name = "small/s%03d.txt" % i
            z.writestr(name, ("small %d " % i) * rng.randint(1, 300),
                       zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
            names.append(name)
        for i in range(3):
            body = bytes(rng.getrandbits(8) for _ in range(4096)) * 300 + b"tail %d" % i
            z.writestr("large/l%d.bin" % i, body, zipfile.ZIP_DEFLATED)
        z.writestr("small/s007.txt", "the same name again, last")
    damage(path, {n for k, n in enumerate(names) if k % 29 == 5} | {"large/l1.bin"}, rng)


def compare(unzipper, archive, args, work, extract, workers=WORKERS):
    outcomes = []
    # One output directory for both runs, so that what they print can be compared as it stands
    # (the Windows build prints the directory in its own form).
    out = os.path.join(work, "out")
    for jobs in (("-j", "1"), ("-j", workers)):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        command = unzipper + ["extract" if extract else "test", archive] + args + list(jobs)
        if extract:
            command += ["-d", out]
        code, stdout, stderr = run(command)
        outcomes.append((code, stdout, stderr, tree(out)))
    one, many = outcomes
    for what, k in (("exit status", 0), ("standard output", 1), ("standard error", 2),
                    ("files", 3)):
        if one[k] != many[k]:
            raise Failure(f"{what} differs: -j 1 {str(one[k])[:300]!r} vs -j {workers} "
                          f"{str(many[k])[:300]!r}")
    return f"exit {one[0]}, {len(one[3])} files, {one[2].count(b'unzipper:')} messages"


def main():
    warnings.simplefilter("ignore", UserWarning)  # the duplicate names are meant
    ap = argparse.ArgumentParser()
    ap.add_argument("--unzipper", required=True)
    ap.add_argument("--wine")
    args = ap.parse_args()
    unzipper = [os.path.abspath(args.unzipper)]
    if args.wine:
        wine = shutil.which(args.wine)
        if wine is None:
            return skip("wine not found")
        unzipper = [wine] + unzipper
    tally = Tally()
    work = tempfile.mkdtemp(prefix="unzipper_jobs_")
    rng = random.Random(31)
    try:
        many = os.path.join(work, "many.zip")
        make_many(many, rng, 600)
        damaged = os.path.join(work, "damaged.zip")
        make_many(damaged, rng, 300, damaged_every=17)
        same = os.path.join(work, "same.zip")
        make_many(same, rng, 300, damaged_every=23, same_names=True)
        mixed = os.path.join(work, "mixed.zip")
        make_file_and_directory(mixed)
        heavy = os.path.join(work, "heavy.zip")
        make_heavy_tail(heavy, rng)
        cased = os.path.join(work, "cased.zip")
        make_case_pairs(cased, rng)
        folders = os.path.join(work, "folders.zip")
        make_directories(folders, rng)
        # Directories that fail to load part of the way through: the header signature, and a
        # name length that takes the headers behind it off their places.
        unsigned = os.path.join(work, "unsigned.zip")
        break_directory(many, unsigned, 333, 3, 0x58)
        shifted = os.path.join(work, "shifted.zip")
        break_directory(many, shifted, 450, 28, 0x7F)
        cases = [
            ("test, many entries", many, [], False),
            ("test, damaged entries", damaged, [], False),
            ("test, a mask", damaged, ["d3/*"], False),
            ("extract with paths", many, ["--paths", "-v"], True),
            ("extract, damaged entries", damaged, ["--paths", "-v"], True),
            ("extract flat: one file for many entries", same, ["-v"], True),
            ("extract flat, no overwrite", same, ["--no-overwrite", "-v"], True),
            ("extract: a file and a directory of one name", mixed, ["--paths", "-v"], True),
            ("extract: names that differ in case only", cased, ["--paths", "-v"], True),
            ("extract flat: names that differ in case only", cased, ["-v"], True),
            ("extract: directory entries first", folders, ["--paths", "-v"], True),
            ("extract: directory entries, a mask", folders, ["--paths", "-v", "t1/*"], True),
            ("test: a damaged directory header", unsigned, [], False),
            ("extract: a directory header off its place", shifted, ["--paths", "-v"], True),
        ]
        if shutil.which("zip"):
            src = os.path.join(work, "src")
            os.makedirs(src)
            for i in range(50):
                with open(os.path.join(src, "s%02d.txt" % i), "w") as f:
                    f.write("secret %d\n" % i * 50)
            secret = os.path.join(work, "secret.zip")
            subprocess.run(["zip", "-q", "-P", "Pa55", secret] + sorted(os.listdir(src)), cwd=src,
                           check=True)
            cases.append(("test encrypted, right password", secret, ["-P", "Pa55"], False))
            cases.append(("test encrypted, wrong password", secret, ["-P", "nope"], False))
            cases.append(("extract encrypted", secret, ["-P", "Pa55", "-v"], True))
        for label, archive, extra, extract in cases:
            tally.run(label, lambda a=archive, e=extra, x=extract: compare(unzipper, a, e, work, x))
        # Fewer workers than entries of work, and more workers than batches.
        for workers in ("2", "3", "16"):
            for label, archive, extra, extract in (
                    ("test, large entries last", heavy, [], False),
                    ("extract flat, large entries last", heavy, ["-v"], True),
                    ("extract with paths, damaged entries", damaged, ["--paths", "-v"], True),
                    ("extract: directory entries first", folders, ["--paths", "-v"], True)):
                tally.run(f"{label}, -j {workers}",
                          lambda a=archive, e=extra, x=extract, w=workers:
                          compare(unzipper, a, e, work, x, w))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
