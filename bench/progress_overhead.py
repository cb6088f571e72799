#!/usr/bin/env python3
"""What the progress line costs: `unzipper test` on a pseudo terminal with the line shown and
with -q, on one large deflated entry and on many small ones. Prints the best of RUNS wall times.

  bench/progress_overhead.py [UNZIPPER] [RUNS]
"""
import os
import pty
import random
import sys
import tempfile
import time
import zipfile


def on_terminal(args):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(args[0], args)
    start = time.perf_counter()
    shown = 0
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += len(chunk)
    os.waitpid(pid, 0)
    os.close(fd)
    return time.perf_counter() - start, shown


def best(args, runs):
    results = [on_terminal(args) for _ in range(runs)]
    return min(t for t, _ in results), max(s for _, s in results)


def main():
    unzipper = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/native/bin/unzipper")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(5000)]
    with tempfile.TemporaryDirectory() as work:
        large = os.path.join(work, "large.zip")
        with zipfile.ZipFile(large, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("text.txt", b" ".join(rng.choice(words) for _ in range(12_000_000)))
        many = os.path.join(work, "many.zip")
        with zipfile.ZipFile(many, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(20000):
                z.writestr(f"dir{i % 50}/file{i}.txt", b" ".join(rng.choice(words) for _ in range(40)))
        for label, archive in (("one large entry", large), ("20000 small entries", many)):
            shown_t, shown_bytes = best([unzipper, "test", archive], runs)
            quiet_t, _ = best([unzipper, "test", "-q", archive], runs)
            print(f"{label:20}  with the line {shown_t:.3f} s ({shown_bytes} bytes drawn)  "
                  f"-q {quiet_t:.3f} s  ratio {shown_t / quiet_t:.3f}")


if __name__ == "__main__":
    main()
