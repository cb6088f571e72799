#!/usr/bin/env python3
"""Writes the two small STR0 fixtures of the string resource tests next to this script.

  one_entry_str0.bin  a valid table with one entry: id 7, text "seven"
  not_str0.bin        eight bytes that look like an empty table but lack the "STR0" magic
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def one_entry():
    text = "seven".encode("utf-16-le")
    header = b"STR0" + struct.pack("<i", 1)   # magic, entry count
    offset = len(header) + 12                 # the text follows the one index entry
    index = struct.pack("<iii", 7, offset, len(text) // 2)  # id, byte offset, UTF-16 units
    return header + index + text


def not_str0():
    return b"XTR0" + struct.pack("<i", 0)


def main():
    for name, data in (("one_entry_str0.bin", one_entry()), ("not_str0.bin", not_str0())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
