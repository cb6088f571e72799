#!/usr/bin/env python3
"""The layer check on small made-up trees: each case is a table and a few files, and whether the
check must pass."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "include_layers_check.py")

TABLE = """\
library base
library mid base
library top mid base
program app top mid base
private base/posix
system windows.h base/win32
consumer tests
"""

# A tree that keeps to TABLE; every case changes or adds one thing.
CLEAN = {
    "base/a.h": "#include <cstdint>\n",
    "base/posix/p.cpp": '#include "base/a.h"\n#include "base/posix/p.h"\n',
    "base/posix/p.h": "",
    "base/win32/w.h": "#include <windows.h>\n",
    "mid/m.cpp": '#include "mid/m.h"\n#include "base/a.h"\n#include "m_local.h"\n',
    "mid/m.h": "",
    "mid/m_local.h": "",
    "top/t.cpp": '#include "mid/m.h"\n#include "base/a.h"\n',
    "app/main.cpp": '#include "top/t.h"\n  #  include "mid/m.h"\n',
    "tests/t.cpp": '#include "app/x.h"\n#include "base/posix/p.h"\n#include <windows.h>\n',
}

# (what, table or None for TABLE, files changed or added, None to pass or a text the failure
# report must contain).
CASES = [
    ("the clean tree", None, {}, None),
    ("an upward include", None, {"mid/m.cpp": '#include "top/t.h"\n'}, "mid/m.cpp:1"),
    ("an upward include in a header", None, {"base/a.h": '#include "mid/m.h"\n'}, "base/a.h:1"),
    ("an include two layers up", None, {"base/b.cpp": '#include "top/t.h"\n'}, "base/b.cpp:1"),
    ("an include of a program", None, {"top/t.h": '\n#include "app/main.h"\n'}, "top/t.h:2"),
    ("a private folder from outside", None, {"mid/n.cpp": '#include "base/posix/p.h"\n'},
     "private to base/posix"),
    ("a private folder from its own layer", None, {"base/b.cpp": '#include "base/posix/p.h"\n'},
     "private to base/posix"),
    ("a system header outside its folder", None, {"base/b.cpp": "#include <Windows.h>\n"},
     "<Windows.h> belongs to base/win32"),
    ("an include of an unknown folder", None, {"mid/n.cpp": '#include "other/o.h"\n'},
     "in no layer"),
    ("a source file in an unknown folder", None, {"other/o.cpp": ""}, "other/o.cpp"),
    ("a table that names a higher layer", "library base mid\nlibrary mid\n", {},
     "base uses mid"),
    ("a table that is not closed", "library base\nlibrary mid base\nlibrary top mid\n", {},
     "does not list base"),
]


def run(table, files):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "cmake"))
        with open(os.path.join(root, "cmake", "layers.txt"), "w") as f:
            f.write(table)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True,
                                text=True)
        return result.returncode, result.stdout


def main():
    failed = 0
    for label, table, change, expect in CASES:
        files = dict(CLEAN)
        files.update(change)
        # A changed table is checked on its own folders only.
        if table is not None:
            files = {"base/a.h": "", "mid/m.h": ""}
        code, out = run(table or TABLE, files)
        ok = code == 0 if expect is None else code != 0 and expect in out
        print(f"{'ok  ' if ok else 'FAIL'}  {label}" + ("" if ok else f":\n{out}"))
        failed += not ok
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
