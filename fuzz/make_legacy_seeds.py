#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_legacy into fuzz/corpus/legacy/: small shrink, reduce and
implode streams written field by field, the damaged ones the decoders must stop on included.
The target runs every method on every seed, so each seed also serves as noise for the others."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "legacy")
os.makedirs(out, exist_ok=True)


class Bits:
    """Fields least significant bit first, as the legacy methods read them."""

    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> i) & 1 for i in range(width)]
        return self

    def code(self, value, length):
        """A Shannon-Fano code, first (most significant) bit first."""
        self.bits += [(value >> i) & 1 for i in reversed(range(length))]
        return self

    def data(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[i + j] << j for j in range(8)) for i in range(0, len(b), 8))


def shrink(codes):
    """codes: ints at the current width, or "widen" / "clear" for the control sequences."""
    w, width = Bits(), 9
    for c in codes:
        if c == "widen":
            w.put(256, width).put(1, width)
            width += 1
        elif c == "clear":
            w.put(256, width).put(2, width)
        else:
            w.put(c, width)
    return w.data()


def reduce_stream(followers, raw):
    """followers: {byte: [followers]}; raw: first-stage bytes, plain (sets are used for none)."""
    w = Bits()
    for j in range(255, -1, -1):
        f = followers.get(j, [])
        w.put(len(f), 6)
        for b in f:
            w.put(b, 8)
    last = 0
    for c in raw:
        if followers.get(last):
            w.put(1, 1)  # not a follower: 8 plain bits
        w.put(c, 8)
        last = c
    return w.data()


def implode_stream(trees, low_bits, items):
    """Uniform trees: literals of 8 bits, lengths and distances of 6. items: a byte for a literal,
    (length, distance) for a match."""
    w = Bits()
    if trees == 3:
        w.put(15, 8)
        for _ in range(16):
            w.put(0xF7, 8)  # 16 entries of 8 bits
    for _ in range(2):
        w.put(3, 8)
        for _ in range(4):
            w.put(0xF5, 8)  # 16 entries of 6 bits
    for item in items:
        if isinstance(item, int):
            w.put(1, 1)
            if trees == 3:
                w.code(255 - item, 8)
            else:
                w.put(item, 8)
        else:
            length, distance = item
            d, n = distance - 1, length - trees
            w.put(0, 1).put(d & ((1 << low_bits) - 1), low_bits).code(63 - (d >> low_bits), 6)
            if n >= 63:
                w.code(0, 6).put(n - 63, 8)
            else:
                w.code(63 - n, 6)
    return w.data()


text = list(b"orvex scanner driver\r\n")
seeds = {
    "shrink_kwkwk": shrink([ord("a"), 257, 258, 257]),
    "shrink_widen_clear": shrink(
        [ord(c) for c in "abc"] + [258, ord("d"), "clear", ord("e"), ord("f"), 257, 258, 259]
        + ["widen", "widen", 300, ord("z")]),
    # Damage: a chain through a free code that never ends, widening past 13 bits.
    "shrink_endless_chain": shrink([ord("a"), 300, 300, ord("b")]),
    "shrink_widen_past_13": shrink([ord("x")] + ["widen"] * 5 + [ord("y")]),
    "reduce_matches": reduce_stream({0: [ord("o")], 144: [0, 5]},
                                    text + [144, 0, 144, 0x25, 3, 144, 0xFF, 40, 7]),
    # Damage: a follower count above 32.
    "reduce_followers_33": Bits().put(33, 6).data() + bytes(range(60)),
    "implode_3_trees": implode_stream(3, 7, text + [(3, 1), (20, 5), (63 + 3 + 10, 22)]),
    "implode_2_trees": implode_stream(2, 6, text + [(2, 1), (9, 2), (40, 70)]),
    # Damage: repeat counts past the 64 entries of the length tree.
    "implode_overlong_tree": bytes([5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5]) + bytes(40),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
