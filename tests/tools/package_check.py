#!/usr/bin/env python3
"""Checks the Debian package of the tools: scripts/package.sh makes it from a native build,
`dpkg -i` installs both tools and their man pages, `unzipper --version` runs from the
installed path, and `dpkg -r` removes every file again.

  package_check.py --build-dir DIR --version V [--with-mksetup]

Installs into the system, so it runs only as root (as CI does) and only when no package of the
name is installed already; otherwise it exits 77 (skipped), or fails under ORVEX_CI.
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

from check_support import Failure, Tally, skip

PACKAGE = "orvex-tools"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def installed():
    result = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    return result.returncode == 0 and result.stdout.strip() == "install ok installed"


def dpkg(*args):
    """dpkg, waiting out another dpkg that holds the lock for a while."""
    for _ in range(60):
        result = run(["dpkg", *args], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if result.returncode == 0 or "lock" not in result.stderr:
            return result
        time.sleep(1)
    return result


def check_package(build_dir, version, with_mksetup, work):
    made = run(["bash", os.path.join(ROOT, "scripts", "package.sh"), "--build-dir", build_dir,
                "--out", work])
    if made.returncode != 0:
        raise Failure(f"package.sh: exit {made.returncode}: {made.stderr[-500:]}")
    deb = made.stdout.strip().splitlines()[-1]
    tools = ["unzipper"] + (["mksetup"] if with_mksetup else [])
    files = [f"/usr/bin/{t}" for t in tools] + [f"/usr/share/man/man1/{t}.1.gz" for t in tools]
    listed = run(["dpkg-deb", "-c", deb]).stdout
    for f in files:
        if f" .{f}" not in listed:
            raise Failure(f"{f} is not in the package:\n{listed}")

    result = dpkg("-i", deb)
    try:
        if result.returncode != 0 or not installed():
            raise Failure(f"dpkg -i: exit {result.returncode}: {result.stderr[-500:]}")
        for f in files:
            if not os.path.isfile(f):
                raise Failure(f"{f} not installed")
        for t in tools:
            with gzip.open(f"/usr/share/man/man1/{t}.1.gz", "rt") as page:
                head = page.readline()
            if not head.startswith(f".TH {t.upper()} 1 ") or version not in head:
                raise Failure(f"man page of {t} begins {head!r}")
            # From the installed path, not from a shell's search: no build folder involved.
            shown = run([f"/usr/bin/{t}", "--version"], cwd="/")
            if shown.returncode != 0 or not shown.stdout.startswith(f"{t} {version}"):
                raise Failure(f"/usr/bin/{t} --version: exit {shown.returncode}, {shown.stdout!r}")
        shown = run(["/usr/bin/unzipper", "--help"], cwd="/")
        if shown.returncode != 0 or not shown.stdout.startswith("Usage: unzipper"):
            raise Failure(f"/usr/bin/unzipper --help: {shown.stdout[:100]!r}")
    finally:
        removed = dpkg("-r", PACKAGE)
    if removed.returncode != 0 or installed():
        raise Failure(f"dpkg -r: exit {removed.returncode}: {removed.stderr[-500:]}")
    left = [f for f in files if os.path.exists(f)]
    if left:
        raise Failure(f"left behind after dpkg -r: {left}")
    return f"{len(files)} files"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--with-mksetup", default="0")
    args = parser.parse_args()
    if os.geteuid() != 0:
        return skip("not root: the package check installs into the system")
    for tool in ("dpkg", "dpkg-deb", "cpack"):
        if shutil.which(tool) is None:
            return skip(f"{tool} not found")
    if installed():
        return skip(f"{PACKAGE} is installed already; not replacing it")
    tally = Tally()
    work = tempfile.mkdtemp(prefix="package_check_")
    try:
        tally.run("Debian package installs and removes cleanly",
                  lambda: check_package(args.build_dir, args.version,
                                        args.with_mksetup not in ("", "0"), work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
