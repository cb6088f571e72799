"""What the tool checks share: the skip code, the failure of one check, and the tally that
prints one line a check and the closing 'N passed, N failed' line."""

SKIP = 77  # ctest's SKIP_RETURN_CODE: a tool or the corpus is missing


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
