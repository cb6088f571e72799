#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_staging into fuzz/corpus/staging/: what follows the installer's
image, that is the 274-byte payload header (name, size, checksum fields, NUL-padded) and the
payload, for verifying, corrupt and refused headers."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "staging")
os.makedirs(out, exist_ok=True)


def checksum(data):
    return sum(b - 256 if b >= 128 else b for b in data) % 65536


def header(name, size, check):
    return (name[:256].ljust(256, b"\0") + size[:12].ljust(12, b"\0") + check[:6].ljust(6, b"\0"))


payload = bytes(range(256)) * 70  # past one 16,385-byte block
seeds = {
    "verifies": header(b"payload.zip", str(len(payload)).encode(),
                       str(checksum(payload)).encode()) + payload,
    "corrupt": header(b"payload.zip", b"17", b"1") + payload[:5000],
    "empty_payload": header(b"empty.zip", b"0", b"0"),
    "path_name": header(b"..\\..\\evil.zip", b"3", str(checksum(b"abc")).encode()) + b"abc",
    "device_name": header(b"CON.zip", b"3", str(checksum(b"abc")).encode()) + b"abc",
    "no_nul_name": header(b"n" * 256, b"3", str(checksum(b"abc")).encode()) + b"abc",
    "signed_fields": header(b"a.zip", b"-5", b" -3") + b"\xff\xfe",
    "short_header": b"payload.zip".ljust(100, b"\0"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
