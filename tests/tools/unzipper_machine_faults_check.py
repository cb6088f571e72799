#!/usr/bin/env python3
"""Drives `unzipper extract` into faults of the machine rather than of the archive, and prints
what each case printed (the fault table).

  unzipper_machine_faults_check.py --unzipper BIN [--wine]

Cases: the disk fills during an entry (a 1 MiB tmpfs, root only), the target directory is
read-only (a tmpfs remounted read-only as root, permissions otherwise), the target directory
vanishes during an entry, the archive shrinks during an entry, and the run is stopped by
SIGTERM or SIGINT during an entry that replaces an existing file or makes a new one. Each must give one clear
message per failed entry, leave no partial or temporary file, keep every file that existed
before, and go on with the next entry. The archive holds a.txt, a large deflated big.bin and
c.txt, in that order. With --wine BIN is a Windows build run under Wine, where SIGINT arrives
as the console's Ctrl+C event and SIGTERM is left out. Exits 77 when nothing could run.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

from check_support import Failure, Tally, skip

BIG_SIZE = 400 << 20  # long enough to be caught in the middle
FIRST = b"first"
THIRD = b"third"
KEEP = b"kept as it was"
OLD_BIG = b"the old big.bin"


class Runner:
    def __init__(self, unzipper, wine):
        self.unzipper = unzipper
        self.wine = wine

    def path(self, p):
        # Wine shows the host's root as drive Z:.
        return "Z:" + p.replace("/", "\\") if self.wine else p

    def start(self, args):
        cmd = (["wine", self.unzipper] if self.wine else [self.unzipper]) + args
        env = dict(os.environ, LC_ALL="C.UTF-8")
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
            env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def extract(self, archive, target, extra=(), trigger=None, timeout=300):
        """Runs extract; trigger(proc) is polled until it answers True. Returns (rc, lines)."""
        # One worker: the cases strike the entries in archive order.
        proc = self.start(["extract", self.path(archive), "-d", self.path(target), "-q", "-j", "1",
                           *extra])
        deadline = time.monotonic() + timeout
        while trigger is not None and proc.poll() is None and time.monotonic() < deadline:
            if trigger(proc):
                break
            time.sleep(0.001)
        try:
            _, err = proc.communicate(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise Failure("hung")
        lines = [l for l in err.decode("utf-8", "replace").splitlines() if l.strip()]
        return proc.returncode, lines


def make_archive(path):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("a.txt", FIRST, compress_type=zipfile.ZIP_STORED)
        info = zipfile.ZipInfo("big.bin", (2025, 1, 1, 12, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=False) as f:
            block = bytes(1 << 20)
            for _ in range(BIG_SIZE >> 20):
                f.write(block)
        z.writestr("c.txt", THIRD, compress_type=zipfile.ZIP_STORED)


def big_data_span(archive):
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo("big.bin")
    with open(archive, "rb") as f:
        f.seek(info.header_offset + 26)
        name_len, extra_len = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
    start = info.header_offset + 30 + name_len + extra_len
    return start, start + info.compress_size


def files(root):
    """{relative path: bytes} of every file below root (empty when root is gone)."""
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as h:
                out[os.path.relpath(p, root)] = h.read()
    return out


def prepare(target, with_old_big=False):
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "keep.txt"), "wb") as f:
        f.write(KEEP)
    if with_old_big:
        with open(os.path.join(target, "big.bin"), "wb") as f:
            f.write(OLD_BIG)


def expect(rc, lines, got, want_rc, want_messages, want_files):
    """want_messages: {entry: text or None for any text}; want_files: {name: bytes or None}."""
    printed = {}
    for line in lines:
        parts = line.split(": ", 2)
        if len(parts) != 3 or parts[0] != "unzipper":
            raise Failure(f"unexpected line {line!r}")
        if parts[1] in printed:
            raise Failure(f"two lines for {parts[1]}")
        printed[parts[1]] = parts[2]
    if set(printed) != set(want_messages):
        raise Failure(f"failed entries {sorted(printed)}, expected {sorted(want_messages)}")
    for name, text in want_messages.items():
        if text is not None and printed[name] != text:
            raise Failure(f"{name}: {printed[name]!r}, expected {text!r}")
    if want_rc is not None and rc != want_rc:
        raise Failure(f"exit {rc}, expected {want_rc}")
    if set(got) != set(want_files):
        raise Failure(f"files {sorted(got)}, expected {sorted(want_files)}")
    for name, data in want_files.items():
        if data is not None and got[name] != data:
            raise Failure(f"{name} has {len(got[name])} bytes, not the expected ones")
    return f"exit {rc}; " + ("; ".join(lines) if lines else "no message")


def mounted_tmpfs(where, size):
    os.makedirs(where, exist_ok=True)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", where],
                       capture_output=True)
    return r.returncode == 0


def unmount(where):
    subprocess.run(["umount", where], capture_output=True)


def appears(path, min_size=0):
    def trigger(_proc):
        try:
            return os.path.getsize(path) >= min_size
        except OSError:
            return False
    return trigger


def new_file_in(directory, before, min_size):
    """True once a file that is not in before holds min_size bytes, or big.bin was rewritten."""
    def trigger(_proc):
        try:
            for n in os.listdir(directory):
                p = os.path.join(directory, n)
                size = os.path.getsize(p)
                if n not in before and size >= min_size:
                    return True
                if n == "big.bin" and size >= min_size:
                    return True
        except OSError:
            pass
        return False
    return trigger


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzipper", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    if args.wine and shutil.which("wine") is None:
        return skip("wine is missing")
    runner = Runner(os.path.abspath(args.unzipper), args.wine)
    root = os.geteuid() == 0
    work = tempfile.mkdtemp(prefix="unzipper_machine_faults_")
    tally = Tally()
    try:
        archive = os.path.join(work, "three.zip")
        make_archive(archive)
        start, end = big_data_span(archive)
        ok = {"a.txt": FIRST, "c.txt": THIRD, "keep.txt": KEEP}

        def disk_full():
            mnt = os.path.join(work, "full")
            if not root or not mounted_tmpfs(mnt, "1m"):
                return "skipped: needs root to mount a tmpfs"
            try:
                target = os.path.join(mnt, "out")
                prepare(target)
                rc, lines = runner.extract(archive, target)
                return expect(rc, lines, files(target), 1, {"big.bin": "Stream write error"}, ok)
            finally:
                unmount(mnt)

        def read_only():
            mnt = os.path.join(work, "ro")
            os.makedirs(mnt)
            mounted = root and mounted_tmpfs(mnt, "1m")
            target = os.path.join(mnt, "out")
            prepare(target)
            if mounted:
                subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
            elif root:
                return "skipped: root ignores permissions and no tmpfs could be mounted"
            else:
                os.chmod(target, 0o555)
            try:
                rc, lines = runner.extract(archive, target)
                return expect(rc, lines, files(target), 1,
                              {"a.txt": None, "big.bin": None, "c.txt": None},
                              {"keep.txt": KEEP})
            finally:
                if mounted:
                    unmount(mnt)
                else:
                    os.chmod(target, 0o755)

        def vanishes(extra):
            def check():
                sandbox = os.path.join(work, "vanish" + "".join(extra).replace("-", "_"))
                target = os.path.join(sandbox, "out")
                prepare(target)
                removed = []

                def trigger(proc):
                    if new_file_in(target, {"keep.txt"}, 1 << 20)(proc):
                        shutil.rmtree(target, ignore_errors=not args.wine)
                        removed.append(True)
                        return True
                    return False
                rc, lines = runner.extract(archive, target, extra, trigger)
                if not removed:
                    raise Failure("the run ended before the directory could be removed")
                # Nothing may be left or recreated outside, and c.txt lands only where
                # stored paths make its directory again.
                left = files(sandbox)
                want = {"out/c.txt": THIRD} if extra else {}
                messages = {"big.bin": None} if "big.bin" in " ".join(lines) else {}
                if not extra:
                    messages["c.txt"] = "Directory does not exist"
                return expect(rc, lines, left, 1 if messages else 0, messages, want)
            return check

        def shrinks():
            shrunk = os.path.join(work, "shrinking.zip")
            shutil.copyfile(archive, shrunk)
            target = os.path.join(work, "shrink", "out")
            prepare(target)

            def trigger(proc):
                if appears(os.path.join(target, "big.bin"))(proc) or \
                        new_file_in(target, {"keep.txt"}, 0)(proc):
                    os.truncate(shrunk, start + (end - start) // 2)
                    return True
                return False
            rc, lines = runner.extract(shrunk, target, (), trigger)
            return expect(rc, lines, files(target), 1,
                          {"big.bin": "Error reading archive", "c.txt": None},
                          {"a.txt": FIRST, "keep.txt": KEEP})

        def interrupted(sig, old_big):
            def check():
                target = os.path.join(work, f"signal{int(sig)}{'old' if old_big else 'new'}", "out")
                prepare(target, with_old_big=old_big)

                def trigger(proc):
                    if new_file_in(target, {"keep.txt"}, 1 << 20)(proc):
                        proc.send_signal(sig)
                        return True
                    return False
                rc, lines = runner.extract(archive, target, (), trigger)
                got = files(target)
                # Whatever the exit, the old big.bin (if any) and keep.txt stay and nothing else
                # is left: a big.bin that the run made goes.
                want = {"a.txt": FIRST, "keep.txt": KEEP}
                if old_big:
                    want["big.bin"] = OLD_BIG
                if set(got) != set(want) or got.get("big.bin") != want.get("big.bin"):
                    sizes = {n: len(d) for n, d in got.items()}
                    raise Failure(f"exit {rc}; left {sizes}")
                if rc == 0:
                    raise Failure("an interrupted run reported success")
                return f"exit {rc}; " + ("; ".join(lines) if lines else "no message")
            return check

        cases = [("disk fills during an entry", disk_full),
                 ("target directory is read-only", read_only),
                 ("target directory vanishes during an entry", vanishes(())),
                 ("target directory vanishes during an entry, --paths", vanishes(("--paths",))),
                 ("archive shrinks during an entry", shrinks)]
        # Wine turns SIGINT into the console's Ctrl+C event; SIGTERM has no Windows counterpart
        # that a program could handle.
        for old_big, what in ((True, "replacing a file"), (False, "making a new file")):
            cases.append((f"interrupted by SIGINT, {what}", interrupted(signal.SIGINT, old_big)))
            if not args.wine:
                cases.append((f"interrupted by SIGTERM, {what}",
                              interrupted(signal.SIGTERM, old_big)))
        for label, check in cases:
            tally.run(label, check)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
