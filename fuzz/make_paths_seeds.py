#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_paths into fuzz/corpus/paths/. Each seed is two start
positions (as 0-based offsets, so 0 is position 1), the length of the name, then the name and
the mask. Names come from the hostile archives' tricks: parent steps, drives, UNC prefixes,
trailing dots, device names; masks from the wildcard rules' own corner cases."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "paths")
os.makedirs(out, exist_ok=True)

cases = [
    ("readme", "README", "*.*"),
    ("abc_mask", "ABC", "A*.*"),
    ("star_b_star_b", "XXB", "*B*B"),
    ("many_stars", "a" * 40, "*a*a*a*a*a*a*a*a*b"),
    ("question", "AB", "?"),
    ("path_mask", "dir\\a.txt", "DIR\\*.TXT"),
    ("parent_steps", "../../etc/passwd", "*"),
    ("drive", "C:\\Windows\\win.ini", "*.INI"),
    ("drive_after_slash", "\\C:\\Windows\\evil.dll", "*"),
    ("drive_after_dots", "../D:x", "*"),
    ("unc", "\\\\server\\share\\dir\\f.x", "*"),
    ("long_unc", "\\\\?\\C:\\x\\..\\y", "*"),
    ("trailing_dots", "a\\...\\.. \\b.", "*"),
    ("device", "NUL.txt", "*"),
    ("only_slashes", "////", "\\\\"),
    ("colon_name", "a:b:c", "A:*"),
]
for name, source, mask in cases:
    data = bytes([0, 0, len(source)]) + source.encode("latin-1") + mask.encode("latin-1")
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

# A payload header whose name is a path, and one whose fields hold no number.
header = b"..\\..\\Setup.exe".ljust(256, b"\0") + b"  -12345678901" [:12] + b"65535\0"
with open(os.path.join(out, "payload_header_path"), "wb") as f:
    f.write(header)
header = b"C".ljust(256, b"C") + b"x" * 12 + b"+-" + b"\0" * 4
with open(os.path.join(out, "payload_header_no_nul"), "wb") as f:
    f.write(header)
