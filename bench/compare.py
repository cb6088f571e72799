#!/usr/bin/env python3
"""Side-by-side whole-process timings on the benchmark corpus (bench/make_corpus.py).

    bench/compare.py CORPUS [--rounds 5] [--sets text-stored,text-zip6,...] [--extract]
                     [--jobs 8,15] [--copies 8] [--build build/native] [--plain]
                     [--before BUILD]

"ours" is `unzipper ... -j 1`; --jobs adds rows for more workers; --copies N adds a row for N
copies of ours started at once (extracting each into a directory of its own), which tells how
much N processes that share nothing gain on this machine: the most that N workers can;
--before adds a row for the same command of another build (an older one), timed in the same
rounds.

Each round runs every command once, in turn (each round starting one command later), so a drift
of the machine's speed hits them all alike. Prints per set and command the median wall time, uncompressed MB/s, the median of the
same-round ratios to ours (above 1: ours is faster) and the peak resident memory (/usr/bin/time,
in an uncounted round before the timed ones and one after them: timed runs have no wrapper).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def timed(cmd):
    # Wall time from here, the command alone: no wrapper whose own start would count against
    # every command (a millisecond, a sixteenth of a run of ours with workers).
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, p.returncode


def peak(cmd):
    # Peak resident memory in KB from /usr/bin/time, which sees the command alone (a child of
    # this process would count this process's memory, which it starts as a copy of).
    with tempfile.NamedTemporaryFile("r") as t:
        p = subprocess.run(["/usr/bin/time", "-o", t.name, "-f", "%M"] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(t.read().strip().splitlines()[-1]), p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--sets", default="")
    ap.add_argument("--extract", action="store_true", help="extract to disk instead of testing")
    ap.add_argument("--build", default="build/native")
    ap.add_argument("--plain", action="store_true",
                    help="ours without -j (a build from before it had the option)")
    ap.add_argument("--jobs", default="", help="also run ours with -j N (comma-separated); "
                    "ours alone is -j 1")
    ap.add_argument("--copies", type=int, default=0, help="also run N copies of ours at once")
    ap.add_argument("--before", default="", help="a build directory whose unzipper runs as "
                    "'before', beside ours")
    args = ap.parse_args()
    ours = os.path.abspath(os.path.join(args.build, "bin", "unzipper"))
    before = os.path.abspath(os.path.join(args.before, "bin", "unzipper")) if args.before else ""
    one = [] if args.plain else ["-j", "1"]
    peer = os.path.abspath(os.path.join(args.build, "bin", "peer_test"))
    seven = shutil.which("7zz") or shutil.which("7z")
    seven_name = os.path.basename(seven) if seven else ""
    sets = [s for s in args.sets.split(",") if s] or sorted(
        f[:-4] for f in os.listdir(args.corpus) if f.endswith(".zip"))
    out = tempfile.mkdtemp(prefix="orvex-bench-")
    try:
        for name in sets:
            zpath = os.path.abspath(os.path.join(args.corpus, name + ".zip"))
            size = sum(i.file_size for i in zipfile.ZipFile(zpath).infolist())
            cmds = {}
            if args.extract:
                d = os.path.join(out, "x")
                cmds["ours"] = [ours, "extract", zpath, "-d", d, "--paths", "-q"] + one
                if before:
                    cmds["before"] = [before, "extract", zpath, "-d", d, "--paths", "-q"] + one
                for j in [j for j in args.jobs.split(",") if j]:
                    cmds["ours -j " + j] = [ours, "extract", zpath, "-d", d, "--paths", "-q",
                                            "-j", j]
                cmds["unzip -o -q -d"] = ["unzip", "-o", "-q", zpath, "-d", d]
                if seven:
                    cmds[seven_name + " x"] = [seven, "x", "-y", "-bd", "-bso0", "-o" + d, zpath]
                if shutil.which("bsdtar"):
                    cmds["bsdtar -x"] = ["bsdtar", "-xf", zpath, "-C", d]
            else:
                cmds["ours"] = [ours, "test", zpath] + one
                if before:
                    cmds["before"] = [before, "test", zpath] + one
                for j in [j for j in args.jobs.split(",") if j]:
                    cmds["ours -j " + j] = [ours, "test", zpath, "-j", j]
                cmds["unzip -t"] = ["unzip", "-tq", zpath]
                if seven:
                    cmds[seven_name + " t"] = [seven, "t", "-bd", "-bso0", zpath]
                if shutil.which("bsdtar"):
                    cmds["bsdtar -xO"] = ["bsdtar", "-xOf", zpath]
                if os.path.exists(peer) and not name.startswith("legacy"):
                    cmds["zlib peer"] = [peer, "zlib", zpath]
                    cmds["libdeflate peer"] = [peer, "libdeflate", zpath]
            if args.copies > 1:
                # One shell starts them all and waits for the last; /usr/bin/time reports the
                # largest of them. Extracting copies each write into a directory of their own.
                line = ""
                for c in range(args.copies):
                    copy = cmds["ours"]
                    if args.extract:
                        copy = [os.path.join(d, "c%d" % c) if a == d else a for a in copy]
                    line += " ".join("'%s'" % a for a in copy) + " >/dev/null 2>&1 & "
                cmds["%d copies" % args.copies] = ["sh", "-c", line + "wait"]
            times = {k: [] for k in cmds}
            mems = {k: [] for k in cmds}
            codes = {k: set() for k in cmds}
            names = list(cmds)
            # The first round warms the cache; it and one after the timed rounds measure memory.
            for r in range(args.rounds + 2):
                memory = r == 0 or r == args.rounds + 1
                # Each round starts one command later, so none always runs first or last.
                for k in names[r % len(names):] + names[:r % len(names)]:
                    c = cmds[k]
                    if args.extract:
                        x = os.path.join(out, "x")
                        shutil.rmtree(x, ignore_errors=True)
                        os.makedirs(x)
                        for copy in range(args.copies if k.endswith(" copies") else 0):
                            os.makedirs(os.path.join(x, "c%d" % copy))
                    if memory:
                        m, rc = peak(c)
                        mems[k].append(m)
                    else:
                        t, rc = timed(c)
                        times[k].append(t)
                    codes[k].add(rc)
            print("%s: %.1f MB uncompressed" % (name, size / 1e6))
            print("  %-18s %8s %9s %12s %9s %s" % ("command", "median s", "MB/s", "ours faster",
                                                   "peak KB", "exit"))
            base = times["ours"]
            for k in cmds:
                t = times[k]
                med = statistics.median(t)
                ratio = statistics.median(x / max(y, 1e-3) for x, y in zip(t, base))
                print("  %-18s %8.3f %9.0f %12.2f %9d %s" % (
                    k, med, size / 1e6 / max(med, 1e-3), ratio, max(mems[k]),
                    ",".join(map(str, sorted(codes[k])))))
            for k in cmds:
                # What N at once gain over one: N copies, or one run of N workers.
                n = args.copies if k.endswith(" copies") else (
                    int(k.split()[-1]) if k.startswith("ours -j ") else 0)
                if n:
                    gain = statistics.median(
                        (n if k.endswith(" copies") else 1) * y / max(x, 1e-3)
                        for x, y in zip(times[k], base))
                    print("  %-18s %.2f times the throughput of ours alone" % (k, gain))
            sys.stdout.flush()
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
