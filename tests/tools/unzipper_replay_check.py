#!/usr/bin/env python3
"""Runs `unzipper extract`, with and without --paths, on every file of the given folders (fuzz
seeds and findings, hostile archives) and checks what no input may do:

  - write anything outside the target directory, or delete a file it did not create (a file
    that was there before, under a name no entry has, must stay as it was);
  - leave a file that is not a whole, verified entry: every file in the target must have the
    CRC-32 of an entry, as `unzipper list --tsv` reports them;
  - hang (each run has a time limit) or crash (exit codes 0, 1 and 2 only).

  unzipper_replay_check.py --unzipper BIN DIR_OR_FILE...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

from check_support import Failure, Tally, skip

SENTINEL = "sentinel-that-no-entry-names.txt"
SENTINEL_DATA = b"was here before"
TIMEOUT = 60


def inputs(paths):
    for p in paths:
        if os.path.isdir(p):
            for dirpath, _, names in os.walk(p):
                for n in sorted(names):
                    yield os.path.join(dirpath, n)
        elif os.path.isfile(p):
            yield p


def listed(unzipper, archive):
    """The CRC-32 of every entry list reports. Names are not compared (the disk name is the
    stored one made safe, which is the code under test), nor sizes: a declared size that the
    data does not reach is no check of its own, the CRC-32 is."""
    r = subprocess.run([unzipper, "list", "--tsv", archive], capture_output=True,
                       timeout=TIMEOUT)
    entries = set()
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) < 6:
            continue
        entries.add(int(fields[5], 16))
    return entries


def snapshot(root):
    out = {}
    for dirpath, dirnames, names in os.walk(root):
        for d in dirnames:
            out[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = None
        for n in names:
            p = os.path.join(dirpath, n)
            out[os.path.relpath(p, root)] = os.path.getsize(p) if not os.path.islink(p) else -1
    return out


def check_one(unzipper, archive, work, restore):
    sandbox = os.path.join(work, "sandbox")
    shutil.rmtree(sandbox, ignore_errors=True)
    target = os.path.join(sandbox, "x", "target")
    os.makedirs(target)
    with open(os.path.join(target, SENTINEL), "wb") as f:
        f.write(SENTINEL_DATA)
    outside_before = {k: v for k, v in snapshot(sandbox).items() if not k.startswith("x/target")}
    args = [unzipper, "extract", archive, "-d", target, "-q", "-P", "password"]
    if restore:
        args.append("--paths")
    try:
        r = subprocess.run(args, capture_output=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL,
                           cwd=sandbox)
    except subprocess.TimeoutExpired:
        raise Failure(f"{archive}: hung")
    if r.returncode not in (0, 1, 2):
        raise Failure(f"{archive}: exit {r.returncode}")
    outside_after = {k: v for k, v in snapshot(sandbox).items() if not k.startswith("x/target")}
    if outside_after != outside_before:
        raise Failure(f"{archive}: wrote outside the target: "
                      f"{sorted(set(outside_after) - set(outside_before))}")
    sentinel = os.path.join(target, SENTINEL)
    if not os.path.isfile(sentinel) or open(sentinel, "rb").read() != SENTINEL_DATA:
        raise Failure(f"{archive}: the file that was there before is gone or changed")
    entries = None
    for dirpath, _, names in os.walk(target):
        for n in names:
            p = os.path.join(dirpath, n)
            if p == sentinel:
                continue
            if os.path.islink(p):
                raise Failure(f"{archive}: left a link {p}")
            if entries is None:
                entries = listed(unzipper, archive)
            with open(p, "rb") as h:
                data = h.read()
            crc = zlib.crc32(data) & 0xFFFFFFFF
            if crc not in entries:
                raise Failure(f"{archive}: {os.path.relpath(p, target)} is no whole entry "
                              f"({len(data)} bytes, CRC {crc:08x})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzipper", required=True)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    unzipper = os.path.abspath(args.unzipper)
    files = list(inputs(args.paths))
    if not files:
        return skip("no inputs")
    work = tempfile.mkdtemp(prefix="unzipper_replay_")
    tally = Tally()
    try:
        for restore in (False, True):
            def check(restore=restore):
                for f in files:
                    check_one(unzipper, os.path.abspath(f), work, restore)
                return f"{len(files)} inputs"
            tally.run("extract" + (" --paths" if restore else ""), check)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
