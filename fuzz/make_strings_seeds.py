#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_strings into fuzz/corpus/strings/: the two real message tables,
and small STR0 tables written field by field, damaged ones included."""
import os
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "strings")
os.makedirs(out, exist_ok=True)

for name in ("ABSRMGR_STRINGS.bin", "AB_STRINGS_ENGLISH.bin"):
    shutil.copyfile(os.path.join(here, "..", "resources", "str0", name),
                    os.path.join(out, name.lower()))


def table(entries, count=None, texts_at=None):
    """entries: (id, text) in index order; offsets point at the texts back to back."""
    count = len(entries) if count is None else count
    first = 8 + 12 * len(entries) if texts_at is None else texts_at
    index = b""
    texts = b""
    for ident, text in entries:
        units = text.encode("utf-16-le", "surrogatepass")
        index += struct.pack("<iii", ident, first + len(texts), len(units) // 2)
        texts += units
    return b"STR0" + struct.pack("<i", count) + index + texts


seeds = {
    "one": table([(7, "seven")]),
    "sorted": table([(-3, "minus"), (0, ""), (2, "two"), (316, " added ")]),
    "unsorted": table([(5, "five"), (1, "one"), (3, "three")]),
    "duplicate_ids": table([(4, "a"), (4, "b")]),
    # The count claims more records than the blob holds.
    "count_past_end": table([(1, "x")], count=1000),
    "negative_count": table([(1, "x")], count=-1),
    # Offsets that point before the index and past the end.
    "offset_past_end": table([(1, "far")], texts_at=1 << 20),
    "offset_negative": table([(1, "neg")], texts_at=-40),
    # A text that starts inside the blob and runs past its end.
    "length_past_end": b"STR0" + struct.pack("<i", 1) + struct.pack("<iii", 9, 20, 100) + b"ab",
    # A pair, a character outside the code page, and a lone high surrogate.
    "surrogates": table([(1, "\U0001F600 \u20ac"), (2, "\ud800x")]),
    "magic_only": b"STR0",
    # One long text: a small buffer must not cost a conversion per unit it gives up.
    "long_text": table([(1, "x" * 24000), (2, "\U0001F600" * 2000)]),
    "not_str0": b"STR1" + struct.pack("<i", 0),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
