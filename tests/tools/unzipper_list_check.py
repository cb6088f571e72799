#!/usr/bin/env python3
"""Checks `unzipper list --tsv` against Info-ZIP's `zipinfo -v`, entry for entry and field for field.

  unzipper_list_check.py --unzipper BIN corpus DIR   the real archives named in DIR/MANIFEST.tsv
  unzipper_list_check.py --unzipper BIN generated    archives made here with zip, 7z and python

The oracles: zipinfo -v for method, sizes, CRC-32, the DOS date and time, the flag bits it shows
and the attribute bits it shows; python's zipfile for the raw name bytes, the whole flag word
and the whole external attributes. A stored name is expected back as code page 437 read into
code page 1252 (by python's codecs); a character that 1252 lacks may come back as any one
character. Archives the loader must refuse are checked for exit code 2 and the exact message.

Exits 77 (skipped) when a tool it needs is missing.
"""
import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

from check_support import CORPUS_REFUSED, Failure, Tally, skip


METHODS = {
    "none (stored)": 0,
    "shrunk": 1,
    "reduced (factor 1)": 2,
    "reduced (factor 2)": 3,
    "reduced (factor 3)": 4,
    "reduced (factor 4)": 5,
    "imploded": 6,
    "tokenized": 7,
    "deflated": 8,
    "deflated (enhanced-64k)": 9,
    "imploded (PK DCL)": 10,
    "bzipped": 12,
    "LZMA-ed": 14,
}
MONTHS = {m: i + 1 for i, m in enumerate(
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"])}

MSG_INVALID = "Invalid file - not a PKZip file"
MSG_SPANNING = "Multiple disk spanning not implemented"

# Real archives the loader refuses, with the reason.
def run_unzipper(unzipper, *args):
    return subprocess.run([unzipper, *args], capture_output=True)


def zipinfo_entries(path):
    """Per entry, the fields zipinfo -v prints, in central directory order."""
    out = subprocess.run(["zipinfo", "-v", path], capture_output=True,
                         env=dict(os.environ, LC_ALL="C")).stdout.decode("latin-1")
    blocks = re.split(r"^Central directory entry #\d+:\n-+\n", out, flags=re.M)[1:]
    entries = []
    for block in blocks:
        fields = {}
        lines = block.split("\n")
        head = []
        for line in lines:
            if "offset of local header" in line:
                break
            if line.strip() and not line.strip().startswith("There are an extra"):
                head.append(line.strip())
        fields["name"] = head[-1] if head else ""
        for line in lines:
            m = re.match(r"\s+([^:]+?):\s+(.*)$", line)
            if m and m.group(1) not in fields:
                fields[m.group(1)] = m.group(2).strip()
            m = re.match(r"\s+(Unix file attributes|MS-DOS file attributes) \((\w+) (octal|hex)\)",
                         line)
            if m:
                fields[m.group(1)] = int(m.group(2), 8 if m.group(3) == "octal" else 16)
        entries.append(fields)
    return entries


def raw_names(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
    out = []
    for i in infos:
        raw = i.orig_filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
        out.append((raw, i.flag_bits, i.external_attr))
    return out


def expected_utf8_name(raw):
    """A name flagged UTF-8 as code page 1252 holds it: '_' for every character it lacks, every
    control and every byte that is not UTF-8."""
    shown = ""
    for ch in raw.decode("utf-8", errors="surrogateescape"):
        try:
            ch.encode("cp1252")
            shown += "_" if ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0 else ch
        except UnicodeEncodeError:
            shown += "_"
    return shown


def expected_name_matches(raw, shown, flag_bits=0):
    """shown (text of unzipper's UTF-8 output) against raw name bytes read as 437 into 1252, or
    with flag bit 11 as UTF-8 into 1252."""
    raw = raw.split(b"\0")[0]
    if flag_bits & 0x800:
        return shown == expected_utf8_name(raw)
    if len(shown) != len(raw):
        return False
    for byte, ch in zip(raw, shown):
        if byte < 0x80:
            if ch != chr(byte):
                return False
            continue
        u = bytes([byte]).decode("cp437")
        try:
            u.encode("cp1252")
        except UnicodeEncodeError:
            continue  # best fit: any one character
        if ch != u:
            return False
    return True


def dos_time_from_zipinfo(text):
    m = re.match(r"(\d{4}) (\w{3}) +(\d+) (\d\d):(\d\d):(\d\d)$", text)
    if not m or m.group(2) not in MONTHS:
        raise Failure(f"unreadable zipinfo time '{text}'")
    y, mon, d, hh, mm, ss = m.groups()
    return f"{int(y):04d}-{MONTHS[mon]:02d}-{int(d):02d} {hh}:{mm}:{ss}"


def check_listing(unzipper, path):
    if not os.path.exists(path):
        raise Failure("archive of the manifest missing")
    result = run_unzipper(unzipper, "list", "--tsv", path)
    if result.returncode != 0:
        raise Failure(f"exit {result.returncode}: {result.stderr.decode(errors='replace')}")
    rows = [line.split("\t") for line in result.stdout.decode("utf-8").split("\n") if line]
    info = zipinfo_entries(path)
    names = raw_names(path)
    if not (len(rows) == len(info) == len(names)):
        raise Failure(f"{len(rows)} rows, zipinfo {len(info)}, zipfile {len(names)} entries")
    for n, (row, zi, (raw, flag_bits, attrs)) in enumerate(zip(rows, info, names), 1):
        where = f"entry {n} ({raw!r})"
        if len(row) != 8:
            raise Failure(f"{where}: {len(row)} fields")
        name, method, flag, csize, usize, crc, stamp, ext = row
        if not expected_name_matches(raw, name, flag_bits):
            raise Failure(f"{where}: name {name!r}")
        if raw.isascii() and b"\0" not in raw and zi["name"] != name:
            raise Failure(f"{where}: zipinfo names it {zi['name']!r}, we {name!r}")
        zmethod = zi["compression method"]
        m = re.match(r"unknown \((\d+)\)", zmethod)
        expected_method = int(m.group(1)) if m else METHODS.get(zmethod)
        if expected_method is None:
            raise Failure(f"{where}: zipinfo method '{zmethod}' not in the table")
        checks = [
            ("method", int(method), expected_method),
            ("flag", int(flag, 16), flag_bits),
            ("compressed size", int(csize), int(zi["compressed size"].split()[0])),
            ("uncompressed size", int(usize), int(zi["uncompressed size"].split()[0])),
            ("crc", crc, zi["32-bit CRC value (hex)"]),
            ("time", stamp, dos_time_from_zipinfo(zi["file last modified on (DOS date/time)"])),
            ("attributes", int(ext, 16), attrs),
            ("encrypted bit", int(flag, 16) & 1,
             1 if zi["file security status"].startswith("encrypted") else 0),
            ("extended header bit", (int(flag, 16) >> 3) & 1,
             1 if zi["extended local header"] == "yes" else 0),
            ("MS-DOS attribute byte", int(ext, 16) & 0xFF, zi["MS-DOS file attributes"]),
        ]
        if "Unix file attributes" in zi:
            checks.append(("Unix mode", int(ext, 16) >> 16, zi["Unix file attributes"]))
        if "non-MSDOS external file attributes" in zi:
            checks.append(("high attributes", int(ext, 16) >> 8,
                           int(zi["non-MSDOS external file attributes"].split()[0], 16)))
        sub = zi.get("compression sub-type (deflation)")
        if sub is not None and expected_method == 8:
            bits = {"normal": 0, "maximum": 1, "fast": 2, "superfast": 3}[sub]
            checks.append(("deflation bits", (int(flag, 16) >> 1) & 3, bits))
        dictionary = zi.get("size of sliding dictionary (implosion)")
        if dictionary is not None:
            checks.append(("dictionary bit", (int(flag, 16) >> 1) & 1, 1 if dictionary == "8K" else 0))
        for what, ours, theirs in checks:
            if ours != theirs:
                raise Failure(f"{where}: {what} {ours!r}, expected {theirs!r}")
    table = run_unzipper(unzipper, "list", path)
    if table.returncode != 0 or len(table.stdout.decode("utf-8").split("\n")) < len(rows) + 4:
        raise Failure("the readable listing failed")
    return f"{len(rows)} entries"


def check_refused(unzipper, path, message):
    if not os.path.exists(path):
        raise Failure("archive of the manifest missing")
    result = run_unzipper(unzipper, "list", "--tsv", path)
    err = result.stderr.decode("utf-8")
    if result.returncode != 2:
        raise Failure(f"exit {result.returncode}, expected 2")
    if result.stdout:
        raise Failure("printed entries for a refused archive")
    prefix = f"unzipper: {path}: "
    if not err.startswith(prefix) or not err.endswith("\n") or err.count("\n") != 1:
        raise Failure(f"stderr {err!r}")
    if message is not None and err != prefix + message + "\n":
        raise Failure(f"stderr {err!r}, expected message {message!r}")




def corpus(unzipper, directory):
    manifest = os.path.join(directory, "MANIFEST.tsv")
    if not os.path.exists(manifest):
        return skip(f"corpus not found at {directory}")
    with open(manifest, encoding="utf-8") as f:
        archives = sorted({line.split("\t")[0] for line in f.read().splitlines()[1:] if line})
    tally = Tally()
    for archive in archives:
        path = os.path.join(directory, archive)
        if archive in CORPUS_REFUSED:
            tally.run(archive + " (refused)",
                      lambda: check_refused(unzipper, path, CORPUS_REFUSED[archive]))
        else:
            tally.run(archive, lambda: check_listing(unzipper, path))
    return tally.finish()


def raw_zip(entries, comment=b""):
    """A stored ZIP whose names are the raw bytes given (no UTF-8 flag)."""
    out = b""
    central = b""
    for name, data in entries:
        crc = zipfile.crc32(data) & 0xFFFFFFFF
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0x6000, 0x5A21, crc, len(data),
                           len(data), len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0x6000, 0x5A21,
                               crc, len(data), len(data), len(name), 0, 0, 0, 0, 0x20,
                               offset) + name
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                                       len(central), len(out), len(comment)) + comment


def generated(unzipper):
    for tool in ("zip", "7z"):
        if shutil.which(tool) is None:
            return skip(f"{tool} not found")
    rng = random.Random(20240601)
    tally = Tally()
    work = tempfile.mkdtemp(prefix="unzipper_list_check_")
    try:
        src = os.path.join(work, "src")
        os.makedirs(os.path.join(src, "docs", "empty"))
        os.makedirs(os.path.join(src, "bin"))
        files = {
            "readme.txt": b"The quick brown fox jumps over the lazy dog.\r\n" * 200,
            "docs/guide.txt": b"".join(b"line %d of the guide\n" % i for i in range(500)),
            "bin/random.bin": bytes(rng.randrange(256) for _ in range(20000)),
            "empty.txt": b"",
        }
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        for dirpath, dirnames, filenames in os.walk(src):
            for n in dirnames + filenames:
                os.utime(os.path.join(dirpath, n), (1700000000, 1700000000))

        def make(name, args, cwd=src):
            path = os.path.join(work, name)
            subprocess.run(args(path), cwd=cwd, check=True, capture_output=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
            return path

        def with_comment(path, length):
            # zip -z turns line ends into CR LF; zipfile sets the exact bytes.
            with zipfile.ZipFile(path, "a") as z:
                z.comment = b"c" * length
            return path

        good = [
            ("zip deflated with directories", make("deflated.zip", lambda p: ["zip", "-r", "-X", p, "."])),
            ("zip stored", make("stored.zip", lambda p: ["zip", "-r", "-0", p, "."])),
            ("zip encrypted", make("encrypted.zip", lambda p: ["zip", "-r", "-P", "secret", p, "."])),
            ("zip maximum and fast",
             make("levels.zip", lambda p: ["sh", "-c", f"zip -9 '{p}' readme.txt && zip -1 '{p}' docs/guide.txt"])),
            ("zip comment of 2022 bytes", with_comment(make("comment2022.zip", lambda p: ["zip", p, "readme.txt"]), 2022)),
            ("7z deflated", make("7z-deflate.zip", lambda p: ["7z", "a", "-tzip", "-mm=Deflate", p, "."])),
            ("7z stored", make("7z-stored.zip", lambda p: ["7z", "a", "-tzip", "-mm=Copy", p, "."])),
            ("7z encrypted", make("7z-crypt.zip",
                                  lambda p: ["7z", "a", "-tzip", "-psecret", "-mem=ZipCrypto", p, "."])),
        ]
        # Names holding bytes above 0x7F: 7-Zip stores UTF-8 (flag bit 11), which the loader reads
        # into the ANSI code page; the raw archive holds OEM bytes proper.
        oem = os.path.join(work, "oem")
        os.makedirs(oem)
        for name in ("\u00e4\u00fc\u00df.txt", "\u03b1\u03b2\u03b3.txt"):  # Latin, Greek
            with open(os.path.join(oem, name), "wb") as f:
                f.write(name.encode())
        good.append(("7z non-ASCII names",
                     make("7z-names.zip", lambda p: ["7z", "a", "-tzip", p, "."], cwd=oem)))
        every_high_byte = bytes(range(0x80, 0x100))
        raw_path = os.path.join(work, "raw-names.zip")
        with open(raw_path, "wb") as f:
            f.write(raw_zip([(b"\x84\x81.txt", b"a"), (b"dir/" + every_high_byte, b"b"),
                             (b"x" * 300 + b"\x8e", b"c")]))
        good.append(("raw names above 0x7F, one of 300 bytes", raw_path))
        # Behind an executable stub, offsets fixed by zip -A.
        stub_path = os.path.join(work, "stub.exe")
        with open(stub_path, "wb") as f:
            f.write(b"MZ" + bytes(rng.randrange(256) for _ in range(5000)))
            with open(dict(good)["zip deflated with directories"], "rb") as z:
                f.write(z.read())
        subprocess.run(["zip", "-A", stub_path], check=True, capture_output=True)
        good.append(("executable stub, offsets adjusted", stub_path))

        for label, path in good:
            tally.run(label, lambda: check_listing(unzipper, path))

        refused = []
        long_comment = with_comment(make("comment2023.zip", lambda p: ["zip", p, "readme.txt"]), 2023)
        refused.append(("comment of 2023 bytes", long_comment, MSG_INVALID))
        no_end = os.path.join(work, "no-end-record.zip")
        with open(dict(good)["zip stored"], "rb") as z:
            data = z.read()
        with open(no_end, "wb") as f:
            f.write(data[:data.rfind(b"PK\x05\x06")])
        refused.append(("no end record", no_end, MSG_INVALID))
        only_end = os.path.join(work, "only-end-record.zip")
        with zipfile.ZipFile(only_end, "w"):
            pass
        refused.append(("begins with an end record", only_end, MSG_SPANNING))
        for label, path, message in refused:
            tally.run(label + " (refused)", lambda: check_refused(unzipper, path, message))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzipper", required=True)
    parser.add_argument("what", choices=["corpus", "generated"])
    parser.add_argument("directory", nargs="?")
    args = parser.parse_args()
    if shutil.which("zipinfo") is None:
        return skip("zipinfo not found")
    if args.what == "corpus":
        if not args.directory:
            parser.error("corpus needs its directory")
        return corpus(args.unzipper, args.directory)
    return generated(args.unzipper)


if __name__ == "__main__":
    sys.exit(main())
