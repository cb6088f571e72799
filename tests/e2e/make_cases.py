#!/usr/bin/env python3
"""Writes the installer files of the end-to-end cases, one folder per case:
CASE/Setup.exe, and CASE/expect/ with every file the case expects in the temporary directory
afterwards, byte for byte.

  make_cases.py --installer installer.exe --web web.exe --mksetup CMD [--demo Setup.exe] -o DIR

Most files are built with mksetup (CMD is its command line, e.g. "build/native/bin/mksetup");
the "layout" case and the ones whose header mksetup refuses are packed from the file layout
alone: the image padded with zeros to 523,264 bytes, the 274-byte header, the ZIP. --demo
names the demo installer of the build (the sample payload, packed by the Windows mksetup).
"""
import argparse
import io
import os
import shlex
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "sample"))
import pack_sample  # noqa: E402

HEADER_OFFSET = 523264
WEB_WAIT_MS = 5000


def checksum(data):
    return sum(b - 256 if b >= 128 else b for b in data) & 0xFFFF


def zip_of(entries, comment=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, compression in entries:
            pack_sample.add(z, name, data, compression)
        z.comment = comment
    return buf.getvalue()


def layout_file(image, name, payload, signed=False):
    """An installer file from the layout alone; signed writes the checksum as -32768..32767."""
    s = checksum(payload)
    if signed and s >= 32768:
        s -= 65536
    header = (name.ljust(256, b"\0") + str(len(payload)).encode().ljust(12, b"\0")
              + str(s).encode().ljust(6, b"\0"))
    assert len(image) <= HEADER_OFFSET and len(header) == 274
    return image.ljust(HEADER_OFFSET, b"\0") + header + payload


def damage_stored(zip_bytes, name):
    """Flips one byte of a stored entry's data: its CRC check fails, the archive still loads."""
    with zipfile.ZipFile(io.BytesIO(zip_bytes)) as z:
        info = z.getinfo(name)
    data = bytearray(zip_bytes)
    local = info.header_offset
    name_len = int.from_bytes(data[local + 26:local + 28], "little")
    extra_len = int.from_bytes(data[local + 28:local + 30], "little")
    data[local + 30 + name_len + extra_len + 3] ^= 0xFF
    return bytes(data)


class Builder:
    def __init__(self, args):
        self.out = args.out
        self.mksetup = shlex.split(args.mksetup)
        with open(args.installer, "rb") as f:
            self.image = f.read()
        self.installer = args.installer
        self.sample = pack_sample.sample_entries(args.web)
        self.demo = args.demo

    def case_dir(self, case):
        d = os.path.join(self.out, case)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(os.path.join(d, "expect"))
        return d

    def expect(self, d, entries, skip=("web.exe", "web.w02")):
        for name, data, _ in entries:
            flat = name.rsplit("/", 1)[-1]
            if flat in skip:
                continue
            with open(os.path.join(d, "expect", flat), "wb") as f:
                f.write(data)

    def with_mksetup(self, d, payload, name):
        zip_path = os.path.join(d, name)
        with open(zip_path, "wb") as f:
            f.write(payload)
        setup = os.path.join(d, "Setup.exe")
        subprocess.run(self.mksetup + ["--stub", self.installer, "--payload", zip_path, "-o", setup],
                       check=True, stdout=subprocess.DEVNULL)
        os.remove(zip_path)
        return setup

    def with_layout(self, d, payload, name, signed=False):
        with open(os.path.join(d, "Setup.exe"), "wb") as f:
            f.write(layout_file(self.image, name, payload, signed))

    def build(self):
        quiet = [("web.quiet", b"", zipfile.ZIP_STORED)]

        # The sample payload, with a setup program that takes its time and an entry whose data
        # is damaged between two good ones.
        d = self.case_dir("sample")
        wait = [("web.wait", str(WEB_WAIT_MS).encode(), zipfile.ZIP_STORED)]
        damaged = [("damaged.dat", b"damaged entry " * 200, zipfile.ZIP_STORED)]
        entries = self.sample[:3] + damaged + self.sample[3:] + wait + quiet
        self.with_mksetup(d, damage_stored(zip_of(entries), "damaged.dat"), "orvex.zip")
        self.expect(d, entries, skip=("web.exe", "web.w02", "damaged.dat"))

        plain = self.sample + quiet
        for case in ("cancel", "cancel-copy", "monitor", "nonascii"):
            d = self.case_dir(case)
            self.with_mksetup(d, zip_of(plain), "orvex.zip")
            self.expect(d, plain)

        # A payload byte changed after the checksum was taken.
        for case in ("corrupt-yes", "corrupt-no"):
            d = self.case_dir(case)
            setup = self.with_mksetup(d, zip_of(plain), "orvex.zip")
            with open(setup, "r+b") as f:
                f.seek(-100, os.SEEK_END)
                byte = f.read(1)
                f.seek(-100, os.SEEK_END)
                f.write(bytes([byte[0] ^ 0x5A]))
            with open(setup, "rb") as f:
                staged = f.read()[HEADER_OFFSET + 274:]
            with open(os.path.join(d, "staged.zip"), "wb") as f:
                f.write(staged)

        d = self.case_dir("notzip")
        self.with_mksetup(d, b"This is not a ZIP archive.\r\n" * 64, "orvex.zip")

        d = self.case_dir("noweb")
        noweb = self.sample[1:] + quiet
        self.with_mksetup(d, zip_of(noweb), "orvex.zip")
        self.expect(d, noweb)

        # The layout alone, the checksum written signed: a ZIP comment steers it past 32767.
        d = self.case_dir("layout")
        for n in range(256):
            payload = zip_of(plain, comment=b"x" * n)
            if checksum(payload) >= 32768:
                break
        self.with_layout(d, payload, b"orvex.zip", signed=True)
        self.expect(d, plain)

        if self.demo:
            d = self.case_dir("demo")
            shutil.copyfile(self.demo, os.path.join(d, "Setup.exe"))
            self.expect(d, self.sample)

        # A header name that climbs out of the temporary directory.
        d = self.case_dir("escape")
        self.with_layout(d, zip_of(plain), b"..\\..\\..\\..\\escape.zip")
        self.expect(d, plain)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--installer", required=True)
    ap.add_argument("--web", required=True)
    ap.add_argument("--mksetup", required=True)
    ap.add_argument("--demo")
    ap.add_argument("-o", dest="out", required=True)
    Builder(ap.parse_args()).build()
    return 0


if __name__ == "__main__":
    sys.exit(main())
