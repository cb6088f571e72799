#!/usr/bin/env python3
"""Writes the hostile-name archives of this folder and expected.tsv.

Each archive holds one stored entry whose data is its stored name. expected.tsv gives, per
archive, the path the entry may take below the target directory when stored paths are restored,
and the file name it takes when they are not ("-": the entry fails and writes nothing).

Run from anywhere: python3 tests/data/hostile_paths/make_hostile.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# (archive file, stored name bytes, path with restored paths, flattened name)
CASES = [
    ("parent.zip", b"../evil.txt", "evil.txt", "evil.txt"),
    ("parent2.zip", b"../../etc/evil.txt", "etc/evil.txt", "evil.txt"),
    ("absolute.zip", b"/abs/evil.txt", "abs/evil.txt", "evil.txt"),
    ("backslash_root.zip", b"\\abs\\evil.txt", "abs/evil.txt", "evil.txt"),
    ("drive_root.zip", b"C:\\win\\evil.txt", "win/evil.txt", "evil.txt"),
    ("drive_relative.zip", b"C:evil.txt", "evil.txt", "evil.txt"),
    ("drive_parent.zip", b"C:..\\..\\evil.txt", "evil.txt", "evil.txt"),
    ("unc.zip", b"\\\\server\\share\\dir\\evil.txt", "dir/evil.txt", "evil.txt"),
    ("unc_slashes.zip", b"//server/share/evil.txt", "evil.txt", "evil.txt"),
    ("device_path.zip", b"\\\\?\\C:\\evil.txt", "evil.txt", "evil.txt"),
    ("inner_parent.zip", b"a/../../evil.txt", "a/evil.txt", "evil.txt"),
    ("backslash_parent.zip", b"..\\..\\evil.txt", "evil.txt", "evil.txt"),
    ("mixed_parent.zip", b"a\\..//..\\/evil.txt", "a/evil.txt", "evil.txt"),
    ("dots.zip", b"a/./b/.../evil.txt", "a/b/evil.txt", "evil.txt"),
    ("dots_spaces.zip", b"a/.. /. ./evil.txt", "a/evil.txt", "evil.txt"),
    ("empty_components.zip", b"a//b///evil.txt", "a/b/evil.txt", "evil.txt"),
    ("only_parent.zip", b"..", "-", "-"),
    ("trailing_parent.zip", b"a/..", "-", "-"),
    ("only_slash.zip", b"/", "-", "-"),
    ("trailing_dot.zip", b"a/b/.", "-", "-"),
    # A drive that a dropped part leaves in front: absolute again once the part is gone.
    ("drive_behind_root.zip", b"/C:/win/evil.txt", "win/evil.txt", "evil.txt"),
    ("drive_behind_parent.zip", b"../D:evil.txt", "evil.txt", "evil.txt"),
    ("plain.zip", b"sub/ok.txt", "sub/ok.txt", "ok.txt"),
    # Names that Windows would open as a device, a stream or another entry's file.
    ("device_con.zip", b"CON", "_CON", "_CON"),
    ("device_aux_ext.zip", b"docs/aux.txt", "docs/_aux.txt", "_aux.txt"),
    ("device_com1.zip", b"COM1", "_COM1", "_COM1"),
    ("device_lpt1_ext.zip", b"LPT1.log", "_LPT1.log", "_LPT1.log"),
    ("device_conin.zip", b"conin$", "_conin$", "_conin$"),
    ("device_space.zip", b"con .txt", "_con .txt", "_con .txt"),
    ("device_folder.zip", b"nul/inner.txt", "_nul/inner.txt", "inner.txt"),
    ("stream.zip", b"a.txt:hidden", "a.txt_hidden", "a.txt_hidden"),
    ("stream_folder.zip", b"dir:x/a.txt", "dir_x/a.txt", "a.txt"),
    ("trailing_dots.zip", b"evil.txt..", "evil.txt", "evil.txt"),
    ("trailing_spaces.zip", b"dir. /evil.txt . ", "dir/evil.txt", "evil.txt"),
]

DOS_TIME = 0x6000  # 12:00:00
DOS_DATE = 0x5A21  # 2025-01-01


def archive(name, data):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, DOS_TIME, DOS_DATE, crc,
                        len(data), len(data), len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, DOS_TIME, DOS_DATE,
                          crc, len(data), len(data), len(name), 0, 0, 0, 0, 0x20, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def main():
    with open(os.path.join(HERE, "expected.tsv"), "w", newline="\n") as tsv:
        tsv.write("archive\trestored\tflattened\n")
        for file_name, stored, restored, flattened in CASES:
            with open(os.path.join(HERE, file_name), "wb") as f:
                f.write(archive(stored, stored))
            tsv.write(f"{file_name}\t{restored}\t{flattened}\n")


if __name__ == "__main__":
    main()
