#!/usr/bin/env python3
"""Writes the seeds of fuzz_extract and fuzz_load into fuzz/corpus/extract/ and
fuzz/corpus/load/: small archives of the kinds the reader meets (stored, deflated, a folder
entry, comments, a data descriptor); the loader's also a directory of 300 headers, whole and
with one of them broken."""
import io
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTS = [os.path.join(HERE, "corpus", "extract"), os.path.join(HERE, "corpus", "load")]


def archive(entries, comment=b"", streamed=False):
    buf = io.BytesIO()
    target = buf
    if streamed:
        class Unseekable(io.RawIOBase):
            def writable(self): return True
            def write(self, b): return buf.write(b)
        target = Unseekable()
    with zipfile.ZipFile(target, "w") as z:
        z.comment = comment
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = method
            z.writestr(info, data)
    return buf.getvalue()


SEEDS = {
    "stored.zip": archive([("a.txt", b"hello, world\n", zipfile.ZIP_STORED)]),
    "deflated.zip": archive([("b.txt", b"abcabcabc" * 200, zipfile.ZIP_DEFLATED),
                             ("dir/", b"", zipfile.ZIP_STORED),
                             ("dir/c.bin", bytes(range(256)) * 4, zipfile.ZIP_DEFLATED)],
                            comment=b"an archive comment"),
    "streamed.zip": archive([("d.txt", b"streamed " * 50, zipfile.ZIP_DEFLATED)], streamed=True),
}


def broken_header(data, header):
    """The bytes with the signature of one central directory header broken."""
    at = -1
    for _ in range(header + 1):
        at = data.index(b"PK\x01\x02", at + 1)
    return data[:at + 3] + b"X" + data[at + 4:]


# The loader's own: directories large enough to be read ahead in parts.
MANY = archive([("d%d/f%03d.txt" % (i % 7, i), b"%d" % i, zipfile.ZIP_STORED)
                for i in range(300)])
LOAD_SEEDS = {
    "many.zip": MANY,
    "many_broken.zip": broken_header(MANY, 150),
}

if __name__ == "__main__":
    for out in OUTS:
        os.makedirs(out, exist_ok=True)
        seeds = dict(SEEDS, **(LOAD_SEEDS if out.endswith("load") else {}))
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
