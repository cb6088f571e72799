#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_stored into fuzz/corpus/stored/. Byte 0: bit 0 encrypted,
bit 1 a passing header check, bits 2-3 the declared size (exact, below, above, none), bits 4-7
the password length; then the password, a byte that shortens the compressed size (mod 8), a
byte for the size below, and the entry data (for an encrypted entry its 12-byte header first)."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "stored")
os.makedirs(out, exist_ok=True)


def crc_step(crc, b):
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ (0xEDB88320 & -(crc & 1))
    return crc


class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for c in password:
            self.update(c)

    def update(self, p):
        k0 = crc_step(self.k[0], p)
        k1 = ((self.k[1] + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = crc_step(self.k[2], k1 >> 24)
        self.k = [k0, k1, k2]

    def encrypt(self, p):
        t = (self.k[2] | 2) & 0xFFFF
        c = p ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        self.update(p)
        return c


def case(flags, password, shorten, below, data):
    return bytes([flags | len(password) << 4]) + password + bytes([shorten, below]) + data


def encrypted(password, plain):
    keys = Keys(password)
    header = bytes(range(11)) + b"\x42"
    return bytes(keys.encrypt(b) for b in header + plain)


text = b"The quick brown fox jumps over the lazy dog. " * 200  # past one 4 KiB input block
seeds = {
    "plain_exact": case(0b0000, b"", 0, 0, text),
    "plain_below": case(0b0100, b"", 0, 17, text),
    "plain_above": case(0b1000, b"", 3, 9, text),
    "plain_undeclared": case(0b1100, b"", 0, 0, b"short"),
    "encrypted_exact": case(0b0011, b"password", 0, 0, encrypted(b"password", text)),
    "encrypted_below": case(0b0111, b"pw", 5, 200, encrypted(b"pw", text)),
    "encrypted_wrong_check": case(0b0001, b"pw", 0, 0, encrypted(b"pw", b"data")),
    "encrypted_empty_password": case(0b0011, b"", 0, 0, encrypted(b"", b"x" * 5000)),
    # Fewer bytes than an encryption header.
    "encrypted_short": case(0b0011, b"a", 0, 0, b"\x01\x02\x03"),
    "empty": case(0b0000, b"", 0, 0, b""),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
