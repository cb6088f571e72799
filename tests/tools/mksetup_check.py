#!/usr/bin/env python3
"""Checks mksetup's command lines and the files it writes against the installer file layout.

  mksetup_check.py --mksetup BIN [--emulator CMD]

With --emulator (the Windows build under Wine) the temporary directory watched for leftovers
is the one of the Wine prefix in WINEPREFIX.

The layout is checked byte for byte: the stub, zeros up to offset 523,264, a 256-byte name
field, a 12-byte size field and a 6-byte checksum field, then the payload from offset 523,538.
The checksum oracle is computed here (each byte as a signed 8-bit value, summed modulo 65,536);
the payloads are written with python's zipfile.
"""
import argparse
import glob
import io
import os
import shlex
import subprocess
import sys
import tempfile
import zipfile

from check_support import Failure, Tally

HEADER_OFFSET = 523264
PAYLOAD_OFFSET = 523538


def oracle_checksum(data):
    return sum(b - 256 if b >= 128 else b for b in data) & 0xFFFF


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = compression
            z.writestr(info, data)
    return buf.getvalue()


def expect_layout(image, stub, name_bytes, payload):
    if len(image) != PAYLOAD_OFFSET + len(payload):
        raise Failure(f"file is {len(image)} bytes, expected {PAYLOAD_OFFSET + len(payload)}")
    if image[:len(stub)] != stub:
        raise Failure("the stub is not at the start unchanged")
    if image[len(stub):HEADER_OFFSET].count(0) != HEADER_OFFSET - len(stub):
        raise Failure("the padding up to 523264 is not all zeros")
    fields = {
        "name": (image[523264:523520], name_bytes.ljust(256, b"\0")),
        "size": (image[523520:523532], str(len(payload)).encode().ljust(12, b"\0")),
        "checksum": (image[523532:523538], str(oracle_checksum(payload)).encode().ljust(6, b"\0")),
    }
    for field, (got, want) in fields.items():
        if got != want:
            raise Failure(f"{field} field {got!r}, expected {want!r}")
    if image[PAYLOAD_OFFSET:] != payload:
        raise Failure("the payload after offset 523538 differs")


def header_file(stub_len, name, size_field, sum_field, payload):
    """An installer file made from the layout alone, fields as given."""
    return (b"MZ".ljust(stub_len, b"\x90").ljust(HEADER_OFFSET, b"\0")
            + name.ljust(256, b"\0") + size_field.ljust(12, b"\0") + sum_field.ljust(6, b"\0")
            + payload)


class Checks:
    def __init__(self, mksetup, emulator, work):
        self.command = shlex.split(emulator) + [mksetup] if emulator else [mksetup]
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        self.work = work
        # Natively each run gets its own temporary directory, which must be empty again
        # afterwards; under Wine the prefix's is shared, so only mksetup's own names count.
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp)
        if emulator:
            prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
            self.leftovers = os.path.join(prefix, "drive_c", "users", "*", "Temp", "mksetup-*")
        else:
            # Not under Wine: it puts its server's socket under TMPDIR, so a TMPDIR of our own
            # would start a second server on the prefix that the other tests share.
            self.env["TMPDIR"] = self.tmp
            self.leftovers = os.path.join(self.tmp, "*")

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def run(self, *args):
        r = subprocess.run(self.command + list(args), capture_output=True, cwd=self.work,
                           env=self.env, timeout=60)
        left = glob.glob(self.leftovers)
        if left:
            raise Failure(f"left in the temporary directory: {left}")
        # Windows writes text with CR LF.
        text = lambda b: b.decode("utf-8", "replace").replace("\r\n", "\n")
        return r.returncode, text(r.stdout), text(r.stderr)

    def expect(self, args, code, out=(), err=()):
        rc, stdout, stderr = self.run(*args)
        if rc != code:
            raise Failure(f"mksetup {' '.join(args)}: exit {rc}, expected {code}\n{stdout}{stderr}")
        for text in out:
            if text not in stdout:
                raise Failure(f"mksetup {' '.join(args)}: no {text!r} in\n{stdout}")
        for text in err:
            if text not in stderr:
                raise Failure(f"mksetup {' '.join(args)}: no {text!r} on stderr:\n{stderr}")
        return stdout

    def build(self, stub, payload, out, name=None, payload_name="payload.zip"):
        stub_path = self.write("stub.exe", stub)
        payload_path = self.write(payload_name, payload)
        args = ["--stub", stub_path, "--payload", payload_path, "-o", self.path(out)]
        if name is not None:
            args += ["--name", name]
        self.expect(args, 0)
        with open(self.path(out), "rb") as f:
            return f.read()

    # -- building -------------------------------------------------------------------------

    def layouts(self):
        payload = zip_bytes([("web.exe", b"MZ" * 500), ("drivers/orvex.inf", b"[Version]\r\n")])
        cases = [
            # stub, payload, --name, name bytes in the header
            (b"MZ" + bytes(range(256)) * 10, payload, None, b"payload.zip"),
            (b"\xff" * HEADER_OFFSET, payload, None, b"payload.zip"),  # no padding at all
            (b"", payload, "Orvex.zip", b"Orvex.zip"),
            (b"MZ", payload, "Pr\u00e4p 1.zip", b"Pr\xe4p 1.zip"),  # stored in code page 1252
            (b"MZ", b"", "empty.zip", b"empty.zip"),
            (b"MZ", b"\x01\xff", "zero.zip", b"zero.zip"),  # 1 + (-1): checksum 0
            (b"MZ", b"\x7f" * 300, "sum.zip", b"sum.zip"),  # 38100, signed -27436
            (b"MZ", b"\x80" * 1000 + bytes(range(256)) * 300, "x" * 255,
             b"x" * 255),
        ]
        for n, (stub, data, name, name_bytes) in enumerate(cases):
            image = self.build(stub, data, f"layout{n}.exe", name)
            try:
                expect_layout(image, stub, name_bytes, data)
            except Failure as e:
                raise Failure(f"case {n}: {e}")
        return f"{len(cases)} files"

    def checksum_forms_printed(self):
        self.build(b"MZ", b"\x7f" * 300, "sum.exe", "sum.zip")
        # Not a ZIP, so it does not verify, but the header is read and both forms are shown.
        self.expect(["--verify", "sum.exe"], 1, out=["38100 (signed -27436", "FAILED"])

    def stub_too_large(self):
        stub = self.write("big.exe", b"MZ".ljust(HEADER_OFFSET + 1, b"\0"))
        payload = self.write("p.zip", zip_bytes([("a", b"a")]))
        self.expect(["--stub", stub, "--payload", payload, "-o", "out.exe"], 1,
                    err=["523265", "523264"])
        if os.path.exists(self.path("out.exe")):
            raise Failure("an output file was left behind")

    def bad_names(self):
        stub = self.write("stub.exe", b"MZ")
        names = ["../x.zip", "a/b.zip", "dir\\x.zip", "C:x.zip", "con.zip", "LPT1", "x.", "x ",
                 "", "a?b.zip", "a*b", "a\tb", "y" * 256, ".."]
        for name in names:
            payload = self.write("p.zip", zip_bytes([("a", b"a")]))
            args = ["--stub", stub, "--payload", payload, "--name", name, "-o", "out.exe"]
            # An empty value is a missing one: the same exit, another message.
            self.expect(args, 2, err=["--help"] + ([name] if name.strip() else []))
            if os.path.exists(self.path("out.exe")):
                raise Failure(f"--name {name!r}: an output file was left behind")
        # The default name is checked the same way.
        bad = self.write("con.zip", zip_bytes([("a", b"a")]))
        self.expect(["--stub", stub, "--payload", bad, "-o", "out.exe"], 2, err=["con.zip"])
        return f"{len(names) + 1} names"

    def usage(self):
        stub = self.write("stub.exe", b"MZ")
        payload = self.write("p.zip", zip_bytes([("a", b"a")]))
        self.expect(["-h"], 0, out=["usage: mksetup", "--verify", "523264"])
        self.expect(["--help"], 0, out=["usage: mksetup"])
        self.expect(["--version"], 0, out=["mksetup "])
        cases = [
            ([], "nothing to do"),
            (["--bogus"], "--bogus"),
            (["--stub", stub, "--payload", payload], "-o"),
            (["--payload", payload, "-o", "x.exe"], "--stub"),
            (["--stub", stub, "-o", "x.exe"], "--payload"),
            (["--stub"], "needs a value"),
            (["--verify", "a", "--stub", stub], "--verify"),
            (["--stub", stub, "--stub", stub, "--payload", payload, "-o", "x.exe"], "twice"),
            (["stray"], "stray"),
            (["--stub", stub, "--payload", payload, "-o", stub], "overwrite"),
            (["--stub", "missing.exe", "--payload", payload, "-o", "x.exe"], "missing.exe"),
            (["--stub", stub, "--payload", "missing.zip", "-o", "x.exe"], "missing.zip"),
            (["--verify", "missing.exe"], "missing.exe"),
        ]
        for args, text in cases:
            self.expect(args, 2, err=[text])
        if os.path.exists(self.path("x.exe")):
            raise Failure("an output file was left behind")
        with open(stub, "rb") as f:
            if f.read() != b"MZ":
                raise Failure("the stub was overwritten")
        return f"{len(cases) + 3} command lines"

    # -- verifying ------------------------------------------------------------------------

    def verify_good(self):
        entries = [("web.exe", b"MZ" * 5000), ("drivers/orvex.inf", b"[Version]\r\n" * 40),
                   ("readme.txt", b"Orvex\r\n")]
        for compression in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            self.build(b"MZ", zip_bytes(entries, compression), "good.exe")
            out = self.expect(["--verify", "good.exe"], 0, out=["verifies", "3 entries, 0 failed"])
            for name, _ in entries:
                if not any(line.split()[:1] == ["ok"] and line.endswith(" " + name)
                           for line in out.splitlines()):
                    raise Failure(f"{name} not listed as ok:\n{out}")

    def verify_corrupted(self):
        payload = zip_bytes([("web.exe", b"MZ" * 5000), ("orvex.sys", bytes(range(256)) * 8)],
                            zipfile.ZIP_STORED)
        good = self.build(b"MZ", payload, "good.exe")
        data_at = PAYLOAD_OFFSET + payload.index(bytes(range(256)))
        cases = []
        # One byte of an entry's data: the checksum and that entry's CRC both fail.
        damaged = bytearray(good)
        damaged[data_at + 7] ^= 0x40
        cases.append(("payload byte", damaged, ["checksum", "FAILED", "orvex.sys: "]))
        # The same byte with the header's checksum made to match: only the entry fails.
        fixed = bytearray(damaged)
        fixed[523532:523538] = str(oracle_checksum(fixed[PAYLOAD_OFFSET:])).encode().ljust(6, b"\0")
        cases.append(("entry only", fixed, ["): ok", "1 failed", "orvex.sys: "]))
        # A byte of the checksum field itself.
        field = bytearray(good)
        field[523532] = ord("9") if field[523532] != ord("9") else ord("8")
        cases.append(("checksum field", field, ["): FAILED", "0 failed"]))
        # The size field no longer matches the payload.
        size = bytearray(good)
        size[523520:523532] = b"1".ljust(12, b"\0")
        cases.append(("size field", size, ["does not match"]))
        # A name that would leave the temporary directory.
        name = bytearray(good)
        name[523264:523520] = b"..\\evil.zip".ljust(256, b"\0")
        cases.append(("name field", name, ["not a plain file name", '"evil.zip"']))
        # A payload that is no ZIP archive at all.
        text = header_file(2, b"notzip.zip", b"100", str(oracle_checksum(b"n" * 100)).encode(),
                           b"n" * 100)
        cases.append(("not a zip", text, ["): ok", "Invalid file - not a PKZip file"]))
        for label, image, texts in cases:
            self.write("bad.exe", bytes(image))
            try:
                self.expect(["--verify", "bad.exe"], 1, out=texts + ["does NOT verify"])
            except Failure as e:
                raise Failure(f"{label}: {e}")
        return f"{len(cases)} faults"

    def verify_layout_only(self):
        """Files made without mksetup: both checksum forms, padded fields, a short file."""
        payload = zip_bytes([("a.txt", b"\x7f" * 300)], zipfile.ZIP_STORED)
        s = oracle_checksum(payload)
        signed = s - 65536 if s >= 32768 else s
        for sum_field in (str(s).encode(), str(signed).encode(), b" " + str(s).encode()):  # 5 digits: all six bytes used
            self.write("l.exe", header_file(100, b"a.zip", b" " + str(len(payload)).encode(),
                                            sum_field, payload))
            self.expect(["--verify", "l.exe"], 0, out=["verifies"])
        self.write("short.exe", b"MZ".ljust(PAYLOAD_OFFSET - 1, b"\0"))
        self.expect(["--verify", "short.exe"], 2, err=["too short"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mksetup", required=True)
    ap.add_argument("--emulator", default="")
    args = ap.parse_args()
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="mksetup-check-") as work:
        checks = Checks(os.path.abspath(args.mksetup), args.emulator, work)
        for name in ["layouts", "checksum_forms_printed", "stub_too_large", "bad_names", "usage",
                     "verify_good", "verify_corrupted", "verify_layout_only"]:
            tally.run(name, getattr(checks, name))
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
