#!/usr/bin/env python3
"""Draws the installer's icon: a flatbed scanner, lid up, its light bar glowing.

  make_icon.py -o resources/installer/orvex.ico
  make_icon.py --check resources/installer/orvex.ico   exit 1 when the file differs

Writes 16x16 and 32x32 images, 32 bits per pixel with alpha, in the .ico container (each image
a bottom-up DIB with its AND mask). Deterministic: the same bytes on every run.
"""
import argparse
import struct
import sys

BODY = (0x2F, 0x4F, 0x7A)    # dark slate blue
LID = (0x5B, 0x7F, 0xB0)
GLASS = (0xC8, 0xE4, 0xF4)
LIGHT = (0x5C, 0xF0, 0x8A)   # the scanning bar
EDGE = (0x1A, 0x2A, 0x40)


def draw(size):
    """Rows top to bottom of (r, g, b, a)."""
    s = size / 32.0
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y0 * s) + 1, int(y1 * s))):
            for x in range(int(x0 * s), max(int(x0 * s) + 1, int(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour + (255,)

    rect(4, 3, 28, 13, EDGE)      # the lid, raised
    rect(5, 4, 27, 12, LID)
    rect(2, 15, 30, 28, EDGE)     # the body
    rect(3, 16, 29, 27, BODY)
    rect(5, 17, 27, 21, GLASS)    # the glass plate
    rect(5, 22, 27, 23, LIGHT)    # the light bar under it
    rect(24, 24, 27, 26, LIGHT)   # the power lamp
    return px


def dib(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(px) for (r, g, b, a) in row)
    mask_row = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(px):
        out = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                out[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(out)
    return header + colour + mask


def ico(sizes):
    images = [dib(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-o", "--output")
    group.add_argument("--check")
    args = parser.parse_args()
    data = ico([16, 32])
    if args.check:
        with open(args.check, "rb") as f:
            if f.read() != data:
                sys.exit(f"make_icon: {args.check} is not what this script draws")
        return
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
