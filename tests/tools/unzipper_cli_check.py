#!/usr/bin/env python3
"""Checks what a person at a terminal sees of `unzipper`.

  unzipper_cli_check.py --unzipper BIN [--version V] [--readme FILE] cli
      the command lines (help, version, each usage error, option order, --) with their exit
      codes and first lines; the summary of test and the quiet and verbose extract; the README
      showing the same usage as --help
  unzipper_cli_check.py --unzipper BIN progress
      the progress line on a pseudo terminal: it counts the bytes of a large single entry from
      below half to 100%, fits the width, is cleared at the end, and never shows on a pipe
  unzipper_cli_check.py --unzipper BIN.exe --wine WINE console
      the Windows build: accented stored names reach a terminal as the characters they are, and
      a redirected listing keeps the narrow (code page 1252) bytes

Expected texts are the tool's documented messages; sizes come from the data written here.
Exits 77 (skipped) when a tool it needs is missing.
"""
import argparse
import fcntl
import os
import pty
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zipfile
import zlib

from check_support import Failure, Tally, skip

HINT = "Try 'unzipper --help' for more information."
# Every change redrawn: the checks then see each percentage without depending on time.
EVERY_CHANGE = {"UNZIPPER_PROGRESS_INTERVAL_MS": "0"}


def run(args, env=None, **kwargs):
    return subprocess.run(args, capture_output=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8", **(env or {})), **kwargs)


def run_on_terminal(args, columns=80, env=None, timeout=120):
    """Runs args with a pseudo terminal of the given width as its terminal, standard output and
    standard error. Returns (exit code, everything shown)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            os.execve(args[0], args, dict(os.environ, LC_ALL="C.UTF-8", **(env or {})))
        finally:
            os._exit(127)
    shown = b""
    deadline = time.monotonic() + timeout
    while True:
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            raise Failure("timed out on the terminal")
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown


def stored_archive(path, entries, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in entries:
            z.writestr(name, data)


def first_line(data):
    text = data.decode("utf-8", "replace")
    return text.split("\n", 1)[0]


# -- cli ---------------------------------------------------------------------------------------

def check_command_lines(unzipper, work, version):
    archive = os.path.join(work, "a.zip")
    stored_archive(archive, [("a.txt", b"alpha\n")])
    # Run in the work folder, where an archive's name can start with a dash.
    dashed = "-q.zip"
    shutil.copy(archive, os.path.join(work, dashed))
    usage = "Usage: unzipper list [--tsv] ARCHIVE"
    summary = "No errors detected in 1 entry (6 bytes)."
    cases = [
        # arguments, exit code, stream, its first line (None: the stream is empty)
        (["--help"], 0, "out", usage),
        (["-h"], 0, "out", usage),
        (["test", archive, "--help"], 0, "out", usage),
        (["--bogus", "--help"], 0, "out", usage),
        (["--version"], 0, "out", f"unzipper {version}"),
        (["list", "--version"], 0, "out", f"unzipper {version}"),
        ([], 2, "err", "unzipper: no command given"),
        (["unpack", archive], 2, "err", "unzipper: unknown command 'unpack'"),
        (["test"], 2, "err", "unzipper: no archive given"),
        (["test", archive, "--bogus"], 2, "err", "unzipper: unknown option '--bogus'"),
        (["test", archive, "-x"], 2, "err", "unzipper: unknown option '-x'"),
        (["test", archive, "--tsv"], 2, "err", "unzipper: option '--tsv' does not apply to test"),
        (["list", archive, "-q"], 2, "err", "unzipper: option '-q' does not apply to list"),
        (["test", archive, "-v"], 2, "err", "unzipper: option '-v' does not apply to test"),
        (["extract", archive, "-d"], 2, "err", "unzipper: option '-d' needs a value (DIR)"),
        (["test", archive, "--password"], 2, "err",
         "unzipper: option '--password' needs a value (PASSWORD)"),
        (["extract", archive, "--paths=yes"], 2, "err",
         "unzipper: option '--paths' takes no value"),
        (["list", archive, "*.txt"], 2, "err", "unzipper: list takes one archive and no masks"),
        # An archive whose name starts with a dash needs "--".
        (["test", dashed], 2, "err", "unzipper: unknown option '-q.zip'"),
        (["test", "--", dashed], 0, "out", summary),
        # Options before or after the archive.
        (["test", archive], 0, "out", summary),
        (["-q", "test", archive], 0, "out", None),
        (["test", "-q", archive], 0, "out", None),
        (["test", archive, "--quiet"], 0, "out", None),
        (["test", "--", archive, "-q"], 0, "out", "No errors detected in 0 entries (0 bytes)."),
    ]
    for args, code, stream, line in cases:
        result = run([unzipper] + args, cwd=work)
        out, err = result.stdout, result.stderr
        if result.returncode != code:
            raise Failure(f"{args}: exit {result.returncode}, stdout {out[:200]!r}, "
                          f"stderr {err[:200]!r}")
        shown, other = (out, err) if stream == "out" else (err, out)
        if other:
            raise Failure(f"{args}: unexpected output on the other stream: {other[:200]!r}")
        if line is None:
            if shown:
                raise Failure(f"{args}: expected no output, got {shown[:200]!r}")
            continue
        if first_line(shown) != line:
            raise Failure(f"{args}: first line {first_line(shown)!r}, expected {line!r}")
        lines = shown.decode().splitlines()
        if code == 2 and (len(lines) != 2 or lines[1] != HINT):
            raise Failure(f"{args}: a usage error ends with the hint, got {lines!r}")
    return f"{len(cases)} command lines"


def check_help_and_version(unzipper, work, readme):
    help_text = run([unzipper, "--help"]).stdout.decode()
    options = [line for line in help_text.splitlines() if re.match(r"^  (-\w, )?(--[\w-]+|    )", line)]
    for option in ("--tsv", "--directory", "--paths", "--no-overwrite", "--password", "--quiet",
                   "--verbose", "--help", "--version"):
        if not any(option in line for line in options):
            raise Failure(f"--help has no line for {option}")
    if any(len(line) > 79 for line in help_text.splitlines()):
        raise Failure("--help is wider than 79 columns")
    version = run([unzipper, "--version"]).stdout.decode().splitlines()
    if len(version) != 2 or not re.match(r"^build: \S+ \S+, \S+$", version[1]):
        raise Failure(f"--version: {version!r}")
    if readme:
        with open(readme, encoding="utf-8") as f:
            if help_text not in f.read():
                raise Failure("the README does not show what --help prints")
    return None


def damaged_archive(path, entries, victim):
    stored_archive(path, entries)
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(victim)
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        skip = int.from_bytes(f.read(2), "little") + int.from_bytes(f.read(2), "little")
        f.seek(info.header_offset + 30 + skip)
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0x20]))


def check_summaries(unzipper, work):
    entries = [("a.txt", b"first entry\n"), ("docs/b.txt", b"second entry\n" * 100),
               ("c.bin", bytes(range(256)) * 3)]
    total = sum(len(d) for _, d in entries)
    good = os.path.join(work, "good.zip")
    stored_archive(good, entries)
    bad = os.path.join(work, "bad.zip")
    damaged_archive(bad, entries, "docs/b.txt")
    cases = [
        # arguments, exit code, standard output
        (["test", good], 0, f"No errors detected in 3 entries ({total} bytes).\n"),
        (["test", good, "*.txt"], 0,
         f"No errors detected in 2 entries ({len(entries[0][1]) + len(entries[1][1])} bytes).\n"),
        (["test", bad], 1, "1 of 3 entries failed.\n"),
        (["test", bad, "-q"], 1, ""),
        (["test", good, "-q"], 0, ""),
    ]
    for args, code, out in cases:
        result = run([unzipper] + args)
        if result.returncode != code or result.stdout.decode() != out:
            raise Failure(f"{args}: exit {result.returncode}, stdout {result.stdout!r}")
    if run([unzipper, "test", bad]).stderr != b"unzipper: docs/b.txt: Failed CRC Check\n":
        raise Failure("the failed entry's line on standard error changed")

    quiet_dir = os.path.join(work, "quiet")
    result = run([unzipper, "extract", good, "-d", quiet_dir, "--paths"])
    if result.returncode != 0 or result.stdout or result.stderr:
        raise Failure(f"extract says something on success: {result.stdout!r} {result.stderr!r}")
    for paths, want in ((True, ["a.txt", "docs/b.txt", "c.bin"]), (False, ["a.txt", "b.txt", "c.bin"])):
        out_dir = os.path.join(work, "verbose-" + str(paths))
        result = run([unzipper, "extract", "-v", good, "-d", out_dir] + (["--paths"] if paths else []))
        listed = result.stdout.decode().splitlines()
        expected = [os.path.join(out_dir, p) for p in want]
        if result.returncode != 0 or listed != expected:
            raise Failure(f"extract -v {'--paths' if paths else ''}: {listed!r}, expected {expected!r}")
        for p in expected:
            if not os.path.isfile(p):
                raise Failure(f"extract -v listed {p}, which is not there")
    return None


def check_controls_in_names(unzipper, work):
    """A stored name with an escape sequence or a line break cannot drive the terminal: the
    table, the failure line and the verbose listing show its controls as '?'."""
    hostile = "clear\x1b[2J\rname.txt"
    shown = "clear?[2J?name.txt"
    archive = os.path.join(work, "controls.zip")
    damaged_archive(archive, [(hostile, b"data\n"), ("ok.txt", b"fine\n")], hostile)
    result = run([unzipper, "list", archive])
    if f"  {shown}\n" not in result.stdout.decode() or b"\x1b" in result.stdout:
        raise Failure(f"list: {result.stdout!r}")
    result = run([unzipper, "test", archive])
    if result.returncode != 1 or result.stderr.decode() != f"unzipper: {shown}: Failed CRC Check\n":
        raise Failure(f"test: exit {result.returncode}, stderr {result.stderr!r}")
    good = os.path.join(work, "controls-good.zip")
    stored_archive(good, [(hostile, b"data\n")])
    out = os.path.join(work, "out")
    result = run([unzipper, "extract", "-v", good, "-d", out])
    if result.returncode != 0 or result.stdout.decode() != os.path.join(out, shown) + "\n":
        raise Failure(f"extract -v: exit {result.returncode}, stdout {result.stdout!r}")
    return None


# -- progress ----------------------------------------------------------------------------------

def big_archive(work, name="big.bin", size=8 << 20):
    """One deflated entry of size bytes that compress about 2:1, made quickly."""
    rng = random.Random(20260101)
    block = bytes(rng.randrange(16) for _ in range(1 << 16))
    data = b"".join(bytes(b ^ (i & 0xFF) for b in block[:256]) + block[256:]
                    for i in range(size >> 16))
    path = os.path.join(work, "big.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr(name, data)
    return path, data


PERCENT = re.compile(rb"^ *(\d{1,3})%")


def progress_lines(shown):
    """The progress lines drawn, in order: the text between carriage returns that starts with a
    percentage."""
    return [seg for seg in shown.split(b"\r") if PERCENT.match(seg)]


def check_progress_moves(unzipper, work):
    archive, data = big_archive(work)
    for command in ("test", "extract"):
        args = [unzipper, command, archive] + (["-d", os.path.join(work, "out")]
                                               if command == "extract" else [])
        code, shown = run_on_terminal(args, env=EVERY_CHANGE)
        lines = progress_lines(shown)
        percents = [int(PERCENT.match(l).group(1)) for l in lines]
        if code != 0 or not percents:
            raise Failure(f"{command}: exit {code}, no progress line in {shown[-300:]!r}")
        if min(percents) >= 50 or percents[-1] != 100 or percents != sorted(percents):
            raise Failure(f"{command}: percentages {percents[:5]}...{percents[-5:]}")
        if len(set(percents)) < 10:
            raise Failure(f"{command}: only {sorted(set(percents))} shown")
        last = lines[-1].decode()
        if "8.0 MiB/8.0 MiB" not in last or "/s" not in last or "left" not in last \
                or "big.bin" not in last:
            raise Failure(f"{command}: last line {last!r}")
        # Cleared at the end: spaces over the last line, and back to its start.
        after = shown[shown.rindex(lines[-1]) + len(lines[-1]):]
        cleared = re.match(rb"^ *\r +\r", after)
        if not cleared:
            raise Failure(f"{command}: the line is not cleared: {after[:120]!r}")
        rest = after[cleared.end():].decode()
        expected = (f"No errors detected in 1 entry ({len(data)} bytes).\r\n"
                    if command == "test" else "")
        if rest != expected:
            raise Failure(f"{command}: after the line {rest!r}")
    return f"{len(set(percents))} percentages"


def check_progress_width(unzipper, work):
    name = "a-rather-long-folder-name/" * 4 + "the-entry-at-the-end.bin"
    archive, _ = big_archive(work, name=name, size=2 << 20)
    columns = 60
    code, shown = run_on_terminal([unzipper, "test", archive], columns=columns, env=EVERY_CHANGE)
    lines = progress_lines(shown)
    if code != 0 or not lines:
        raise Failure(f"exit {code}, no progress line")
    wide = [l for l in lines if len(l.decode()) > columns - 1]
    if wide:
        raise Failure(f"a line wider than {columns - 1} columns: {wide[0]!r}")
    for line in lines:
        shown_name = line.decode().split("  ")[-1]
        if not (shown_name.startswith("...") and len(shown_name) >= 8
                and name.endswith(shown_name[3:])):
            raise Failure(f"the name is not cut at its front: {line!r}")
    return None


def check_progress_silent(unzipper, work):
    archive, _ = big_archive(work, size=1 << 20)
    # Standard error a pipe, standard output the terminal.
    master, slave = pty.openpty()
    try:
        proc = subprocess.run([unzipper, "test", archive], stdin=slave, stdout=slave,
                              stderr=subprocess.PIPE, env=dict(os.environ, **EVERY_CHANGE),
                              timeout=120)
    finally:
        os.close(slave)
    shown = b""
    while select.select([master], [], [], 0)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    if proc.returncode != 0 or proc.stderr or b"%" in shown:
        raise Failure(f"standard error a pipe: stderr {proc.stderr[:200]!r}, shown {shown!r}")
    # Both pipes.
    result = run([unzipper, "test", archive], env=EVERY_CHANGE)
    if result.returncode != 0 or result.stderr:
        raise Failure(f"on pipes: stderr {result.stderr[:200]!r}")
    # A terminal, but quiet.
    for command in ("test", "extract"):
        extra = ["-d", os.path.join(work, "q")] if command == "extract" else []
        code, shown = run_on_terminal([unzipper, command, archive, "-q"] + extra, env=EVERY_CHANGE)
        if code != 0 or shown:
            raise Failure(f"{command} -q on a terminal shows {shown[:200]!r}")
    return None


# -- console (Windows build under Wine) --------------------------------------------------------

# Stored names in code page 437 without the UTF-8 flag, as DOS and Windows writers store them;
# python's zipfile writes such names as UTF-8, so the bytes are put in afterwards.
ACCENTED = [
    ("cafX.txt", b"caf\x82.txt", "café.txt", b"caf\xe9.txt"),
    ("Xbersicht/naXve.txt", b"\x9abersicht/na\x8bve.txt", "Übersicht/naïve.txt",
     b"\xdcbersicht/na\xefve.txt"),
]


def accented_archive(path):
    stored_archive(path, [(stand_in, b"data of " + cp437) for stand_in, cp437, _, _ in ACCENTED])
    with open(path, "rb") as f:
        data = f.read()
    for stand_in, cp437, _, _ in ACCENTED:
        if data.count(stand_in.encode()) != 2:
            raise RuntimeError(f"{stand_in} is not in both headers")
        data = data.replace(stand_in.encode(), cp437)
    with open(path, "wb") as f:
        f.write(data)


def check_console(unzipper, work, wine):
    archive = os.path.join(work, "accented.zip")
    accented_archive(archive)
    for args in (["list"], ["list", "--tsv"]):
        # Wide enough that the console wraps no line.
        code, shown = run_on_terminal([wine, unzipper] + args + [archive], columns=200)
        text = shown.decode("utf-8", "replace")
        if code != 0:
            raise Failure(f"{args} on the console: exit {code}, {text[-300:]!r}")
        for _, _, unicode_name, _ in ACCENTED:
            if unicode_name not in text:
                raise Failure(f"{args} on the console: {unicode_name!r} not shown in {text!r}")
        listing = os.path.join(work, "listing.txt")
        with open(listing, "wb") as f:
            code = subprocess.run([wine, unzipper] + args + [archive], stdout=f,
                                  stderr=subprocess.PIPE).returncode
        with open(listing, "rb") as f:
            redirected = f.read()
        for _, _, _, ansi in ACCENTED:
            if code != 0 or ansi not in redirected:
                raise Failure(f"{args} redirected: exit {code}, {ansi!r} not in {redirected!r}")
    # The bytes of the redirected listing are the names the Windows file system was given.
    out = os.path.join(work, "out")
    os.makedirs(out)
    result = subprocess.run([wine, unzipper, "extract", archive, "--paths", "-d", out],
                            capture_output=True)
    on_disk = sorted(os.path.relpath(os.path.join(d, f), out)
                     for d, _, files in os.walk(out) for f in files)
    want = sorted(u for _, _, u, _ in ACCENTED)
    if result.returncode != 0 or on_disk != want:
        raise Failure(f"extract: exit {result.returncode}, on disk {on_disk!r}")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzipper", required=True)
    parser.add_argument("--version", default="")
    parser.add_argument("--readme")
    parser.add_argument("--wine")
    parser.add_argument("what", choices=["cli", "progress", "console"])
    args = parser.parse_args()
    unzipper = os.path.abspath(args.unzipper)
    tally = Tally()
    work = tempfile.mkdtemp(prefix=f"unzipper_{args.what}_check_")
    if args.what == "cli":
        checks = [("command lines", lambda w: check_command_lines(unzipper, w, args.version)),
                  ("help, version and README", lambda w: check_help_and_version(unzipper, w, args.readme)),
                  ("summaries and listings", lambda w: check_summaries(unzipper, w)),
                  ("controls in stored names", lambda w: check_controls_in_names(unzipper, w))]
    elif args.what == "progress":
        checks = [("progress counts the bytes of one large entry", lambda w: check_progress_moves(unzipper, w)),
                  ("progress fits the terminal", lambda w: check_progress_width(unzipper, w)),
                  ("no progress off a terminal or with -q", lambda w: check_progress_silent(unzipper, w))]
    else:
        if not args.wine or shutil.which(args.wine) is None:
            return skip("wine not found")
        wine = shutil.which(args.wine)
        checks = [("accented names on the console and redirected",
                   lambda w: check_console(unzipper, w, wine))]
    try:
        for label, check in checks:
            scratch = os.path.join(work, re.sub(r"\W+", "_", label))
            os.makedirs(scratch)
            tally.run(label, lambda: check(scratch))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
