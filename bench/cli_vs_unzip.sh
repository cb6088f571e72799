#!/usr/bin/env bash
# Whole-process comparison: `unzipper test` against Info-ZIP `unzip -tq` on one large deflated
# text entry. Prints the best of RUNS wall times of each.
#   bench/cli_vs_unzip.sh [UNZIPPER] [RUNS]
set -euo pipefail
unzipper=${1:-build/native/bin/unzipper}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/text.txt" <<'PY'
import random, sys
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(5000)]
with open(sys.argv[1], "w") as f:
    for i in range(9000000):
        f.write(random.choice(words) + (" " if i % 12 else "\n"))
PY
(cd "$work" && zip -q -6 big.zip text.txt)

source "$(dirname "${BASH_SOURCE[0]}")/best_time.sh"

ours=$(best_time "$runs" "$unzipper" test "$work/big.zip")
theirs=$(best_time "$runs" unzip -tq "$work/big.zip")
printf 'unzipper test  %.3f s\nunzip -tq      %.3f s\nratio          %.2f\n' "$ours" "$theirs" \
  "$(echo "$ours $theirs" | awk '{print $1 / $2}')"
