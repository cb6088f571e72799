#!/usr/bin/env python3
"""Writes the seeds of fuzz_extract and fuzz_load into fuzz/corpus/extract/ and
fuzz/corpus/load/: small archives of the kinds the reader meets (stored, deflated, a folder
entry, comments, a data descriptor)."""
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

if __name__ == "__main__":
    for out in OUTS:
        os.makedirs(out, exist_ok=True)
        for name, data in SEEDS.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
