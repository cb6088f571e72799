#!/usr/bin/env python3
"""Builds the benchmark corpus: trees of many small files and one large entry, each packed
stored, at zip -1, -6, -9 and by 7-Zip at -mx=9; and large entries of the legacy methods,
packed by bench/legacy_zip (a benchmark build's program).

    bench/make_corpus.py OUTDIR [--mb 20] [--legacy-mb 50] [--build build/native] [--legacy-only]

Deterministic (fixed seeds); a second run with the same OUTDIR reuses what is there.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys


def words(rng, count):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(2, 10))) for _ in range(count)]


def text_bytes(rng, vocab, size):
    out = []
    n = 0
    line = []
    while n < size:
        w = rng.choice(vocab) if rng.random() < 0.9 else str(rng.randint(0, 99999))
        line.append(w)
        n += len(w) + 1
        if len(line) >= rng.randint(6, 14):
            out.append(" ".join(line) + "\n")
            line = []
    if line:
        out.append(" ".join(line) + "\n")
    return "".join(out).encode()[:size]


def binary_bytes(rng, size):
    # Machine-code-like: runs of small integers, repeated records, some noise.
    out = bytearray()
    records = [bytes(rng.randrange(256) for _ in range(rng.randint(4, 24))) for _ in range(300)]
    while len(out) < size:
        r = rng.random()
        if r < 0.45:
            out += rng.choice(records)
        elif r < 0.75:
            out += bytes(rng.randrange(16) for _ in range(rng.randint(4, 64)))
        elif r < 0.9:
            out += (rng.randrange(1 << 32)).to_bytes(4, "little") * rng.randint(1, 4)
        else:
            out += os.urandom(0) + bytes(rng.randrange(256) for _ in range(rng.randint(8, 96)))
    return bytes(out[:size])


def make_tree(root, kind, total, seed):
    rng = random.Random(seed)
    vocab = words(rng, 4000)
    made = 0
    index = 0
    while made < total:
        # Sizes skewed small, as in source trees and driver packages.
        size = min(int(rng.lognormvariate(8.6, 1.1)) + 1, 400_000)
        folder = os.path.join(root, "d%02d" % (index % 37), "s%d" % (index % 5))
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, "f%05d.%s" % (index, "txt" if kind == "text" else "bin"))
        data = text_bytes(rng, vocab, size) if kind == "text" else binary_bytes(rng, size)
        with open(name, "wb") as f:
            f.write(data)
        made += len(data)
        index += 1
    return index


def pack(src, archive, how):
    if os.path.exists(archive):
        return
    tmp = archive + ".part"
    if os.path.exists(tmp):
        os.remove(tmp)
    if how == "7z":
        cmd = ["7z", "a", "-tzip", "-mx=9", "-bd", "-bso0", tmp, "."]
    else:
        cmd = ["zip", "-q", "-r", "-X", "-" + how, tmp, "."]
    subprocess.run(cmd, cwd=src, check=True)
    os.rename(tmp, archive)


# One entry each: (set, method of bench/legacy_zip, source kind).
LEGACY_SETS = (
    ("legacy-shrunk-text", "shrink", "text"),
    ("legacy-shrunk-binary", "shrink", "binary"),
    ("legacy-imploded8k3-text", "implode8k3", "text"),
    ("legacy-imploded4k2-binary", "implode4k2", "binary"),
    ("legacy-reduced1-text", "reduce1", "text"),
    ("legacy-reduced2-text", "reduce2", "text"),
    ("legacy-reduced3-text", "reduce3", "text"),
    ("legacy-reduced4-text", "reduce4", "text"),
)


def make_legacy(out, mib, build):
    tool = os.path.join(build, "bin", "legacy_zip")
    if not os.path.exists(tool):
        print("no %s (a build with -DORVEX_BENCH=ON): legacy sets left out" % tool)
        return
    src = os.path.join(out, "src-legacy")
    os.makedirs(src, exist_ok=True)
    size = mib << 20
    sources = {"text": os.path.join(src, "legacy.txt"), "binary": os.path.join(src, "legacy.bin")}
    for kind, path in sources.items():
        if os.path.exists(path):
            continue
        rng = random.Random(21 if kind == "text" else 22)
        data = text_bytes(rng, words(rng, 5000), size) if kind == "text" else binary_bytes(rng, size)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.rename(path + ".part", path)
    for label, method, kind in LEGACY_SETS:
        dest = os.path.join(out, label + ".zip")
        if not os.path.exists(dest):
            subprocess.run([tool, method, sources[kind], os.path.basename(sources[kind]), dest],
                           check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--mb", type=int, default=20)
    ap.add_argument("--legacy-mb", type=int, default=50, help="MiB of each legacy entry")
    ap.add_argument("--build", default="build/native", help="where bin/legacy_zip is")
    ap.add_argument("--legacy-only", action="store_true", help="only the legacy sets")
    args = ap.parse_args()
    out = os.path.abspath(args.outdir)
    os.makedirs(out, exist_ok=True)
    total = args.mb * 1_000_000
    make_legacy(out, args.legacy_mb, os.path.abspath(args.build))
    if args.legacy_only:
        return list_sets(out)
    sets = {
        "text": lambda d: make_tree(d, "text", total, 11),
        "binary": lambda d: make_tree(d, "binary", total, 12),
        "large": None,
    }
    for name, build in sets.items():
        src = os.path.join(out, "src-" + name)
        if not os.path.isdir(src):
            os.makedirs(src + ".part", exist_ok=True)
            if build:
                build(src + ".part")
            else:
                rng = random.Random(13)
                with open(os.path.join(src + ".part", "large.txt"), "wb") as f:
                    f.write(text_bytes(rng, words(rng, 5000), total))
            os.rename(src + ".part", src)
        for how in ("0", "1", "6", "9", "7z"):
            label = "stored" if how == "0" else ("7z9" if how == "7z" else "zip" + how)
            pack(src, os.path.join(out, "%s-%s.zip" % (name, label)), how)
    # The legacy methods come from real archives of the shared corpus, when it is there.
    corpus = os.environ.get("ORVEX_CORPUS", os.path.join(os.path.dirname(__file__), "..", "..",
                                                         "shared", "corpus", "real"))
    for rel, label in (("commons-compress/SHRUNK.ZIP", "legacy-shrunk"),
                       ("commons-compress/lorem-ipsum-implode.zip", "legacy-imploded8k3"),
                       ("commons-compress/imploding-4Kdict-2trees.zip", "legacy-imploded4k2")):
        path = os.path.join(corpus, rel)
        dest = os.path.join(out, label + ".zip")
        if os.path.exists(path) and not os.path.exists(dest):
            shutil.copyfile(path, dest)
    return list_sets(out)


def list_sets(out):
    for f in sorted(os.listdir(out)):
        if f.endswith(".zip"):
            print("%-28s %10d bytes" % (f, os.path.getsize(os.path.join(out, f))))


if __name__ == "__main__":
    sys.exit(main())
