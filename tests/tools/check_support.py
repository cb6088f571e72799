"""What the tool checks share: the skip code, the failure of one check, the corpus archives
the loader refuses, and the tally that prints one line a check and the closing
'N passed, N failed' line."""

import os

SKIP = 77  # ctest's SKIP_RETURN_CODE: a tool or the corpus is missing

# Archives of the corpus that the loader refuses, with the message (None: any message).
CORPUS_REFUSED = {
    # A 4097-byte archive comment puts the end record out of the searched 2044 bytes.
    "sharpcompress/Zip.LongComment.zip": "Invalid file - not a PKZip file",
    # 1024 bytes in front, offsets not adjusted: the stored directory offset misses.
    "libarchive/test_read_format_zip_sfx": None,
}


def required():
    """CI sets ORVEX_CI: a missing corpus or tool is then a failure, not a skip."""
    return os.environ.get("ORVEX_CI", "") not in ("", "0")


def skip(reason):
    """The exit code for a check that cannot run: skipped, or failed where it must run."""
    if required():
        print(f"{reason}; ORVEX_CI is set, so this fails")
        return 1
    print(reason)
    return SKIP


class Failure(Exception):
    pass


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def run(self, label, check):
        try:
            detail = check()
            print(f"ok    {label}" + (f" ({detail})" if detail else ""))
            self.passed += 1
        except Failure as e:
            print(f"FAIL  {label}: {e}")
            self.failed += 1

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed or not self.passed else 0
