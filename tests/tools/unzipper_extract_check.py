#!/usr/bin/env python3
"""Checks `unzipper test` and `unzipper extract` against Info-ZIP's unzip.

  unzipper_extract_check.py --unzipper BIN generated    archives made here by zip, 7z and python
  unzipper_extract_check.py --unzipper BIN faults       damaged data, wrong passwords (also typed
                                                        on a terminal), hostile names, exit codes,
                                                        failed entries over existing files, UTF-8
                                                        names
  unzipper_extract_check.py --unzipper BIN corpus DIR   the stored and deflated entries of the
                                                        real archives named in DIR/MANIFEST.tsv

The oracle is unzip: `unzipper extract --paths` must give the very files (and directories) that
`unzip` gives, byte for byte, and `unzipper test` must pass. For corpus entries whose names are
not ASCII (their disk names depend on code pages), the file is found by its size and CRC-32 from
MANIFEST.tsv, which unzip and 7-Zip verified. Exits 77 (skipped) when a tool it needs is missing.
"""
import argparse
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

from check_support import CORPUS_REFUSED, Failure, Tally, skip

PASSWORD = "Pa55 word"
MSG_CRC = "Failed CRC Check"
MSG_PASSWORD = "Cannot extract file - invalid password"




def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                          **kwargs)


def tree(root):
    """{relative path: bytes, or None for a directory} below root."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            result[os.path.relpath(os.path.join(dirpath, d), root)] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as h:
                result[os.path.relpath(os.path.join(dirpath, f), root)] = h.read()
    return result


def describe_difference(ours, theirs):
    missing = sorted(set(theirs) - set(ours))
    extra = sorted(set(ours) - set(theirs))
    differing = sorted(p for p in set(ours) & set(theirs) if ours[p] != theirs[p])
    parts = []
    if missing:
        parts.append(f"missing {missing[:5]}")
    if extra:
        parts.append(f"extra {extra[:5]}")
    if differing:
        parts.append(f"differing {differing[:5]}")
    return "; ".join(parts)


def unzip_oracle(archive, dest, password=None):
    os.makedirs(dest, exist_ok=True)
    args = ["unzip", "-qq", "-o"]
    if password is not None:
        args += ["-P", password]
    run(args + [archive, "-d", dest])
    return tree(dest)


def expect_clean(result, what):
    if result.returncode != 0 or result.stderr:
        raise Failure(f"{what}: exit {result.returncode}, stderr {result.stderr[:300]!r}")


def check_against_unzip(unzipper, archive, work, password=None):
    """test passes; extract --paths equals unzip; extract without paths flattens."""
    pw = ["-P", password] if password is not None else []
    expect_clean(run([unzipper, "test", archive] + pw), "test")
    theirs = unzip_oracle(archive, os.path.join(work, "theirs"), password)
    if not any(v is not None for v in theirs.values()):
        raise Failure("unzip extracted nothing")
    ours_dir = os.path.join(work, "ours")
    expect_clean(run([unzipper, "extract", archive, "-d", ours_dir, "--paths", "-q"] + pw),
                 "extract --paths")
    ours = tree(ours_dir)
    if ours != theirs:
        raise Failure("extract --paths: " + describe_difference(ours, theirs))
    flat_dir = os.path.join(work, "flat")
    expect_clean(run([unzipper, "extract", archive, "-d", flat_dir] + pw), "extract")
    flat = tree(flat_dir)
    wanted = {os.path.basename(p): v for p, v in theirs.items() if v is not None}
    if flat != wanted:
        raise Failure("extract (flattened): " + describe_difference(flat, wanted))
    return f"{len(wanted)} files"


def make_sources(src):
    rng = random.Random(20250101)
    words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf", b"hotel"]
    files = {
        "readme.txt": b"The quick brown fox jumps over the lazy dog.\r\n" * 300,
        "docs/guide.txt": b" ".join(rng.choice(words) for _ in range(40000)),
        "docs/deep/er/nums.txt": b"".join(b"%d\n" % (i * i) for i in range(30000)),
        "bin/random.bin": bytes(rng.randrange(256) for _ in range(70000)),
        "bin/runs.bin": b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 600)
                                 for _ in range(400)),
        "empty.txt": b"",
        "one.txt": b"x",
    }
    for name, data in files.items():
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(src, "docs", "empty"))
    return files


def generated(unzipper):
    for tool in ("zip", "unzip", "7z"):
        if shutil.which(tool) is None:
            return skip(f"{tool} not found")
    tally = Tally()
    work = tempfile.mkdtemp(prefix="unzipper_extract_check_")
    try:
        src = os.path.join(work, "src")
        files = make_sources(src)
        archives = []

        def make(name, args, password=None):
            path = os.path.join(work, name)
            result = run(args(path), cwd=src)
            if result.returncode != 0:
                raise RuntimeError(f"{args(path)}: {result.stderr!r}")
            archives.append((name, path, password))

        for level in range(10):
            make(f"zip-{level}.zip", lambda p, l=level: ["zip", "-r", "-X", f"-{l}", p, "."])
            make(f"zip-{level}-P.zip",
                 lambda p, l=level: ["zip", "-r", "-X", f"-{l}", "-P", PASSWORD, p, "."], PASSWORD)
        for level in (0, 1, 3, 5, 7, 9):
            make(f"7z-mx{level}.zip", lambda p, l=level: ["7z", "a", "-tzip", f"-mx={l}", p, "."])
        for level in (0, 5, 9):
            make(f"7z-mx{level}-crypt.zip",
                 lambda p, l=level: ["7z", "a", "-tzip", f"-mx={l}", "-mem=ZipCrypto",
                                     f"-p{PASSWORD}", p, "."], PASSWORD)

        def python_zip(name, compression, level=None, streamed=False):
            path = os.path.join(work, name)
            with open(path, "wb") as raw:
                # A stream that cannot seek makes zipfile write data descriptors (bit 3) and
                # leave the local headers' CRC-32 and sizes zero.
                target = Unseekable(raw) if streamed else raw
                with zipfile.ZipFile(target, "w", compression, compresslevel=level) as z:
                    z.writestr("docs/empty/", b"")
                    for n in sorted(files):
                        z.writestr(n, files[n])
            archives.append((name, path, None))

        python_zip("py-stored.zip", zipfile.ZIP_STORED)
        for level in (1, 6, 9):
            python_zip(f"py-deflate-{level}.zip", zipfile.ZIP_DEFLATED, level)
        python_zip("py-deflate-streamed.zip", zipfile.ZIP_DEFLATED, 6, streamed=True)
        python_zip("py-stored-streamed.zip", zipfile.ZIP_STORED, streamed=True)

        for name, path, password in archives:
            scratch = os.path.join(work, "x-" + name)
            tally.run(name, lambda: check_against_unzip(unzipper, path, scratch, password))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


class Unseekable:
    def __init__(self, raw):
        self.raw = raw

    def write(self, data):
        return self.raw.write(data)

    def flush(self):
        self.raw.flush()

    def tell(self):
        raise OSError("not seekable")

    def seek(self, *args):
        raise OSError("not seekable")


def data_offset(archive, name):
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "rb") as f:
        f.seek(info.header_offset + 26)
        name_len = int.from_bytes(f.read(2), "little")
        extra_len = int.from_bytes(f.read(2), "little")
    return info.header_offset + 30 + name_len + extra_len


def stored_archive(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(name, data)


def check_damaged_stored(unzipper, work):
    archive = os.path.join(work, "damaged.zip")
    stored_archive(archive, [("a.txt", b"first entry\n"), ("b.txt", b"second entry, damaged\n"),
                             ("c.txt", b"third entry\n")])
    with open(archive, "r+b") as f:
        f.seek(data_offset(archive, "b.txt") + 3)
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0x20]))
    line = f"unzipper: b.txt: {MSG_CRC}\n".encode()
    result = run([unzipper, "test", archive])
    if result.returncode != 1 or result.stderr != line:
        raise Failure(f"test: exit {result.returncode}, stderr {result.stderr!r}")
    out = os.path.join(work, "damaged-out")
    result = run([unzipper, "extract", archive, "-d", out, "--paths"])
    if result.returncode != 1 or result.stderr != line:
        raise Failure(f"extract: exit {result.returncode}, stderr {result.stderr!r}")
    if sorted(tree(out)) != ["a.txt", "c.txt"]:
        raise Failure(f"extract left {sorted(tree(out))}")


def patch_entry(archive, name, local_offset=None, central_offset=None, value=b""):
    """Overwrites bytes of an entry's local header (offset from its signature) and/or its
    central directory header."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "r+b") as f:
        data = f.read()
        if local_offset is not None:
            f.seek(info.header_offset + local_offset)
            f.write(value)
        if central_offset is not None:
            signature = b"PK\x01\x02"
            at = data.find(signature, data.rfind(b"PK\x05\x06") - 46 - 2 ** 16)
            while at >= 0:
                name_len = int.from_bytes(data[at + 28:at + 30], "little")
                if data[at + 46:at + 46 + name_len] == name.encode():
                    f.seek(at + central_offset)
                    f.write(value)
                    break
                at = data.find(signature, at + 4)


def check_failed_entry_keeps_old_file(unzipper, work):
    """An entry that fails leaves the file it was allowed to replace, and no temporary file."""
    src = os.path.join(work, "src")
    os.makedirs(src)
    content = b"the archive's contents of x.txt, " * 200
    with open(os.path.join(src, "x.txt"), "wb") as f:
        f.write(content)

    def made_by_zip(label, args):
        path = os.path.join(work, label + ".zip")
        run(["zip", "-q", "-X"] + args + [path, "x.txt"], cwd=src, check=True)
        return path

    cases = []
    path = made_by_zip("password", ["-0", "-P", PASSWORD])
    while wrong_password_passes(path, "x.txt"):
        os.remove(path)
        path = made_by_zip("password", ["-0", "-P", PASSWORD])
    cases.append(("wrong password", path, ["-P", "not it"], MSG_PASSWORD))
    path = made_by_zip("version", ["-0"])
    patch_entry(path, "x.txt", central_offset=6, value=(51).to_bytes(2, "little"))
    cases.append(("unsupported version", path, [], "Cannot extract file - newer version required"))
    path = made_by_zip("method", ["-0"])
    patch_entry(path, "x.txt", local_offset=8, central_offset=10, value=(12).to_bytes(2, "little"))
    cases.append(("unsupported method", path, [],
                  "Cannot extract file - unsupported compression method"))
    path = made_by_zip("flipped", ["-0"])
    with open(path, "r+b") as f:
        f.seek(data_offset(path, "x.txt") + 100)
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0x10]))
    cases.append(("flipped stored byte", path, [], MSG_CRC))
    path = made_by_zip("truncated", ["-9"])
    with zipfile.ZipFile(path) as z:
        half = z.getinfo("x.txt").compress_size // 2
    patch_entry(path, "x.txt", central_offset=20, value=half.to_bytes(4, "little"))
    cases.append(("truncated deflate data", path, [], None))

    for label, archive, extra, message in cases:
        for paths in ([], ["--paths"]):
            out = os.path.join(work, "out-" + re.sub(r"\W+", "_", label) + "".join(paths))
            os.makedirs(out)
            with open(os.path.join(out, "x.txt"), "wb") as f:
                f.write(b"old bytes")
            result = run([unzipper, "extract", archive, "-d", out] + paths + extra,
                         stdin=subprocess.DEVNULL)
            if result.returncode != 1 or not result.stderr.startswith(b"unzipper: x.txt: "):
                raise Failure(f"{label}: exit {result.returncode}, stderr {result.stderr!r}")
            if message is not None and message.encode() not in result.stderr:
                raise Failure(f"{label}: stderr {result.stderr!r}")
            if tree(out) != {"x.txt": b"old bytes"}:
                raise Failure(f"{label}: left {sorted(tree(out))}, x.txt {tree(out).get('x.txt')!r:.40}")
    # The same archives, repaired, do replace the file.
    out = os.path.join(work, "out-good")
    os.makedirs(out)
    with open(os.path.join(out, "x.txt"), "wb") as f:
        f.write(b"old bytes")
    expect_clean(run([unzipper, "extract", made_by_zip("good", ["-9"]), "-d", out]), "good")
    if tree(out) != {"x.txt": content}:
        raise Failure(f"a good entry left {sorted(tree(out))}")
    return f"{len(cases)} faults"


def ansi_name(name):
    """A name as code page 1252 holds it, '_' for each character it lacks."""
    out = ""
    for ch in name:
        try:
            ch.encode("cp1252")
            out += ch
        except UnicodeEncodeError:
            out += "_"
    return out


UTF8_NAMES = ["café.txt", "Ölfässer.txt", "naïve/résumé.txt", "€uro Œuvre.txt", "Ελληνικά.txt",
              "русский.txt", "日本語.txt", "emoji_\U0001F600.txt", "a\uFF0Fb.txt"]


def check_utf8_names(unzipper, work):
    """7-Zip flags non-ASCII names as UTF-8 (bit 11): list, masks and the files on disk show
    what code page 1252 holds of each name, and '_' for the rest."""
    if shutil.which("7z") is None:
        return "7z not found"
    src = os.path.join(work, "src")
    for name in UTF8_NAMES:
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(name.encode())
    archive = os.path.join(work, "names.zip")
    run(["7z", "a", "-tzip", archive] + sorted(UTF8_NAMES), cwd=src, check=True)
    with zipfile.ZipFile(archive) as z:
        if not all(i.flag_bits & 0x800 for i in z.infolist() if not i.filename.isascii()):
            raise Failure("7z set no bit 11")
    listed = run([unzipper, "list", "--tsv", archive])
    shown = sorted(line.split("\t")[0] for line in listed.stdout.decode().splitlines())
    want = sorted(ansi_name(n) for n in UTF8_NAMES)
    if shown != want:
        raise Failure(f"list shows {shown}, wanted {want}")
    out = os.path.join(work, "paths")
    expect_clean(run([unzipper, "extract", archive, "-d", out, "--paths"]), "extract --paths")
    files = {p: v for p, v in tree(out).items() if v is not None}
    if files != {ansi_name(n): n.encode() for n in UTF8_NAMES}:
        raise Failure(f"extract --paths wrote {sorted(files)}")
    out = os.path.join(work, "masks")
    expect_clean(run([unzipper, "extract", archive, "café.*", "*sser.txt", "________.txt",
                      "-d", out]), "masks")
    if sorted(tree(out)) != sorted(["café.txt", "Ölfässer.txt", "________.txt"]):
        raise Failure(f"masks extracted {sorted(tree(out))}")
    return f"{len(UTF8_NAMES)} names"


# Every wrong password the checks type or pass, and the empty one tried before the first prompt.
WRONG_PASSWORDS = ("", "not it", "wrong", "wrong one", "wrong two", "wrong three")


def zipcrypto_check_bytes(password, header):
    """Byte 11 of a traditional encryption header decrypted with password."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        keys[0] = zlib.crc32(bytes([b]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = zlib.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    for b in password.encode():
        update(b)
    plain = 0
    for c in header:
        t = (keys[2] | 2) & 0xFFFF
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    return plain


def wrong_password_passes(archive, name):
    """Whether one of WRONG_PASSWORDS passes the one-byte header check of the entry, as about one
    wrong password in 256 does: the entry then fails later, with another message."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        local = f.read(30)
        skip = int.from_bytes(local[26:28], "little") + int.from_bytes(local[28:30], "little")
        f.seek(info.header_offset + 30 + skip)
        header = f.read(12)
    accepted = {info.CRC >> 24}
    if info.flag_bits & 0x08:
        accepted.add((info.date_time[3] << 11 | info.date_time[4] << 5 | info.date_time[5] // 2) >> 8)
    return any(zipcrypto_check_bytes(p, header) in accepted for p in WRONG_PASSWORDS)


def mixed_encrypted_archive(work):
    """a.txt plain, b.txt encrypted by zip -P, c.txt plain again. Made again while one of the wrong
    passwords would pass the header check by chance, so that the checks see the password message."""
    src = os.path.join(work, "mixed-src")
    os.makedirs(src, exist_ok=True)
    for name in ("a.txt", "b.txt", "c.txt"):
        with open(os.path.join(src, name), "wb") as f:
            f.write(name.encode() * 100)
    archive = os.path.join(work, "mixed.zip")
    for _ in range(50):
        if os.path.exists(archive):
            os.remove(archive)
        for args in (["zip", "-q", archive, "a.txt"], ["zip", "-q", "-P", PASSWORD, archive, "b.txt"],
                     ["zip", "-q", archive, "c.txt"]):
            run(args, cwd=src, check=True)
        if not wrong_password_passes(archive, "b.txt"):
            return archive
    raise Failure("every encrypted archive made let a wrong password through")


def check_wrong_password(unzipper, work):
    archive = mixed_encrypted_archive(work)
    line = f"unzipper: b.txt: {MSG_PASSWORD}\n".encode()
    for command in ("test", "extract"):
        out = os.path.join(work, "wrong-" + command)
        args = [unzipper, command, archive, "-P", "not it"] + (["-d", out] if command == "extract" else [])
        result = run(args, stdin=subprocess.DEVNULL)
        if result.returncode != 1 or result.stderr != line:
            raise Failure(f"{command}: exit {result.returncode}, stderr {result.stderr!r}")
    if sorted(tree(os.path.join(work, "wrong-extract"))) != ["a.txt", "c.txt"]:
        raise Failure(f"extract left {sorted(tree(os.path.join(work, 'wrong-extract')))}")


def run_on_terminal(args, answers, timeout=20, env=None):
    """Runs args with a pseudo terminal as its terminal and standard error; answers each password
    prompt with the next answer. Returns (exit code, everything shown, number of prompts)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(args[0], args, dict(os.environ, **(env or {})))
    shown = b""
    prompts = 0
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            while shown.count(b"password: ") > prompts:
                os.write(fd, (answers[min(prompts, len(answers) - 1)] + "\n").encode())
                prompts += 1
    else:
        os.kill(pid, 9)
        raise Failure("timed out on the terminal")
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), shown, prompts


def check_password_prompt(unzipper, work):
    archive = mixed_encrypted_archive(work)
    out = os.path.join(work, "prompt-wrong")
    code, shown, prompts = run_on_terminal([unzipper, "extract", archive, "-d", out],
                                           ["wrong one", "wrong two", "wrong three"])
    if code != 1 or prompts != 3 or MSG_PASSWORD.encode() not in shown:
        raise Failure(f"three wrong answers: exit {code}, {prompts} prompts, shown {shown[-300:]!r}")
    if PASSWORD.encode() in shown or b"wrong" in shown:
        raise Failure("the password was echoed")
    if sorted(tree(out)) != ["a.txt", "c.txt"]:
        raise Failure(f"three wrong answers left {sorted(tree(out))}")
    out = os.path.join(work, "prompt-right")
    code, shown, prompts = run_on_terminal([unzipper, "extract", archive, "-d", out],
                                           ["wrong", PASSWORD])
    if code != 0 or prompts != 2 or PASSWORD.encode() in shown:
        raise Failure(f"right second answer: exit {code}, {prompts} prompts, shown {shown[-300:]!r}")
    if tree(out).get("b.txt") != b"b.txt" * 100:
        raise Failure("b.txt not extracted after the right answer")


def check_progress_bar(unzipper, work):
    archive = os.path.join(work, "progress.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("big.bin", bytes(random.Random(7).randrange(256) for _ in range(400000)))
    # Every change redrawn, so that a quick run shows its line too.
    every_change = {"UNZIPPER_PROGRESS_INTERVAL_MS": "0"}
    code, shown, _ = run_on_terminal([unzipper, "extract", archive, "-d",
                                      os.path.join(work, "bar")], [""], env=every_change)
    if code != 0 or b"100%" not in shown:
        raise Failure(f"no progress on a terminal: exit {code}, shown {shown[-200:]!r}")
    code, shown, _ = run_on_terminal([unzipper, "extract", archive, "-q", "-d",
                                      os.path.join(work, "quiet")], [""], env=every_change)
    if code != 0 or b"%" in shown:
        raise Failure(f"-q still shows progress: {shown[-200:]!r}")
    result = run([unzipper, "extract", archive, "-d", os.path.join(work, "piped")])
    if result.returncode != 0 or result.stderr:
        raise Failure(f"progress on a pipe: {result.stderr[:200]!r}")


def check_hostile_names(unzipper, work, data_dir):
    with open(os.path.join(data_dir, "expected.tsv"), encoding="utf-8") as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:] if line]
    for archive, restored, flattened in rows:
        for paths, want in ((True, restored), (False, flattened)):
            sandbox = os.path.join(work, "hostile", archive + (".paths" if paths else ".flat"))
            target = os.path.join(sandbox, "x", "target")
            os.makedirs(target)
            result = run([unzipper, "extract", os.path.join(data_dir, archive), "-d", target]
                         + (["--paths"] if paths else []))
            files = sorted(p for p, v in tree(sandbox).items() if v is not None)
            expected = [] if want == "-" else [os.path.join("x", "target", want)]
            if files != expected:
                raise Failure(f"{archive} {'--paths' if paths else 'flat'}: wrote {files}")
            # A name left without a file part fails as a directory entry would (or is passed
            # over as one, when it ends with a slash).
            if result.returncode not in ((0, 1) if want == "-" else (0,)):
                raise Failure(f"{archive}: exit {result.returncode} {result.stderr!r}")
    return f"{len(rows)} archives"


def check_exit_codes(unzipper, work):
    not_zip = os.path.join(work, "not.zip")
    with open(not_zip, "wb") as f:
        f.write(b"this is no zip archive" * 10)
    cases = [
        ([unzipper, "test", not_zip], 2, f"unzipper: {not_zip}: Invalid file - not a PKZip file\n"),
        ([unzipper, "extract", os.path.join(work, "absent.zip")], 2, None),
        ([unzipper, "extract"], 2, None),
        ([unzipper, "test", not_zip, "--paths"], 2, None),
    ]
    for args, code, err in cases:
        result = run(args)
        if result.returncode != code or (err is not None and result.stderr.decode() != err):
            raise Failure(f"{args[1:]}: exit {result.returncode}, stderr {result.stderr!r}")


def check_no_overwrite(unzipper, work):
    archive = os.path.join(work, "overwrite.zip")
    stored_archive(archive, [("a.txt", b"from the archive")])
    out = os.path.join(work, "overwrite-out")
    os.makedirs(out)
    with open(os.path.join(out, "a.txt"), "wb") as f:
        f.write(b"kept")
    expect_clean(run([unzipper, "extract", archive, "-d", out, "--no-overwrite"]), "--no-overwrite")
    if tree(out)["a.txt"] != b"kept":
        raise Failure("--no-overwrite replaced the file")
    expect_clean(run([unzipper, "extract", archive, "-d", out]), "extract")
    if tree(out)["a.txt"] != b"from the archive":
        raise Failure("extract did not replace the file")


def check_masks(unzipper, work):
    archive = os.path.join(work, "masks.zip")
    stored_archive(archive, [("a.txt", b"a"), ("docs/b.txt", b"b"), ("c.bin", b"c")])
    out = os.path.join(work, "masks-out")
    expect_clean(run([unzipper, "extract", archive, "*.txt", "-d", out, "--paths"]), "masks")
    if sorted(p for p, v in tree(out).items() if v is not None) != ["a.txt", "docs/b.txt"]:
        raise Failure(f"*.txt extracted {sorted(tree(out))}")


def faults(unzipper, data_dir):
    for tool in ("zip",):
        if shutil.which(tool) is None:
            return skip(f"{tool} not found")
    tally = Tally()
    work = tempfile.mkdtemp(prefix="unzipper_extract_faults_")
    try:
        checks = [
            ("flipped byte in a stored entry", check_damaged_stored),
            ("wrong password given", check_wrong_password),
            ("password typed on the terminal", check_password_prompt),
            ("progress bar only on a terminal", check_progress_bar),
            ("hostile stored names", lambda u, w: check_hostile_names(u, w, data_dir)),
            ("exit codes of archive and usage errors", check_exit_codes),
            ("--no-overwrite", check_no_overwrite),
            ("masks", check_masks),
            ("a failed entry keeps the file it may replace", check_failed_entry_keeps_old_file),
            ("names flagged UTF-8", check_utf8_names),
        ]
        for label, check in checks:
            scratch = os.path.join(work, re.sub(r"\W+", "_", label))
            os.makedirs(scratch)
            tally.run(label, lambda: check(unzipper, scratch))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


def corpus(unzipper, directory):
    manifest = os.path.join(directory, "MANIFEST.tsv")
    if not os.path.exists(manifest) or shutil.which("unzip") is None:
        return skip(f"corpus or unzip not found ({directory})")
    with open(manifest, encoding="utf-8") as f:
        header, *lines = f.read().splitlines()
    columns = header.split("\t")
    by_archive = {}
    for line in lines:
        if line:
            row = dict(zip(columns, line.split("\t")))
            by_archive.setdefault(row["archive"], []).append(row)
    tally = Tally()
    work = tempfile.mkdtemp(prefix="unzipper_extract_corpus_")
    try:
        for index, (archive, rows) in enumerate(sorted(by_archive.items())):
            scratch = os.path.join(work, str(index))
            tally.run(archive, lambda: check_corpus_archive(unzipper, directory, archive, rows,
                                                            scratch))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


READ_METHODS = ("stored", "deflated", "shrunk", "reduced1", "reduced2", "reduced3", "reduced4",
                "imploded")


def check_corpus_archive(unzipper, directory, archive, rows, work):
    """Every entry of a method we read whose password is known comes out as unzip extracts it
    (unzip has no reduce: those entries are held to the manifest's size and CRC-32)."""
    wanted = [r for r in rows
              if r["method_name"] in READ_METHODS
              and r["password"] != "unknown"
              and not int(r["gp_flag"], 16) & 0x0040  # strong encryption
              and r["verified_by"] != "none"
              and not r["entry"].endswith("/")]
    path = os.path.join(directory, archive)
    if not os.path.exists(path):
        raise Failure("archive of the manifest missing")
    if run([unzipper, "list", "--tsv", path]).returncode == 2:
        if archive in CORPUS_REFUSED:
            return "refused by the loader, as expected"
        raise Failure("refused by the loader")
    if not wanted:
        return "no entries of the methods we read"
    passwords = sorted({r["password"] for r in wanted if r["password"] != "-"})
    if len(passwords) > 1:
        raise Failure(f"more than one password: {passwords}")
    password = passwords[0] if passwords else None
    pw = ["-P", password] if password else []
    ours_dir = os.path.join(work, "ours")
    result = run([unzipper, "extract", path, "-d", ours_dir, "--paths", "-q"] + pw)
    test = run([unzipper, "test", path] + pw)
    theirs = unzip_oracle(path, os.path.join(work, "theirs"), password)
    ours = tree(ours_dir)
    by_content = {}
    for p, v in ours.items():
        if v is not None:
            by_content.setdefault((len(v), zlib.crc32(v) & 0xFFFFFFFF), []).append(p)
    names = [r["entry"] for r in rows]
    checked = 0
    skipped = 0
    for r in wanted:
        name = r["entry"]
        if names.count(name) > 1:
            continue  # a later entry of the same name replaces the file
        if name.isascii() and theirs.get(name) is None and not r["method_name"].startswith("reduced"):
            # unzip made no file of it either (a later entry needs the name as a directory, as
            # in test_read_format_zip_msdos.zip): nothing to compare.
            skipped += 1
            continue
        failed = re.search(rb"unzipper: " + re.escape(name.encode()) + rb": (.*)\n",
                           result.stderr + test.stderr)
        if failed:
            raise Failure(f"{name}: {failed.group(1).decode(errors='replace')}")
        if name.isascii() and name in theirs and ours.get(name) != theirs[name]:
            raise Failure(f"{name}: differs from unzip's file")
        key = (int(r["uncompressed_size"]), int(r["crc32"], 16))
        if key not in by_content:
            raise Failure(f"{name}: no extracted file of size {key[0]} and CRC-32 {key[1]:08x}")
        checked += 1
    if not checked:
        raise Failure("nothing compared")
    return f"{checked} entries" + (f", {skipped} that unzip does not extract either" if skipped else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzipper", required=True)
    parser.add_argument("what", choices=["generated", "faults", "corpus"])
    parser.add_argument("directory", nargs="?")
    args = parser.parse_args()
    unzipper = os.path.abspath(args.unzipper)
    if args.what == "corpus":
        if not args.directory:
            parser.error("corpus needs its directory")
        return corpus(unzipper, args.directory)
    if args.what == "faults":
        here = os.path.dirname(os.path.abspath(__file__))
        return faults(unzipper, os.path.join(here, "..", "data", "hostile_paths"))
    return generated(unzipper)


if __name__ == "__main__":
    sys.exit(main())
