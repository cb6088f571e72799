#!/usr/bin/env bash
# Whole-process comparison: the installer's staging and verification of a 200 MB payload (on
# the headless desktop) against `cp` of the same installer file plus one `cat` of the copy.
# Both read the file once, write it once and read the copy back once.
#   bench/staging_vs_cp.sh [STAGING_BENCH] [RUNS] [MEGABYTES]
set -euo pipefail
bench=${1:-build/native/bin/staging_bench}
runs=${2:-5}
megabytes=${3:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/Setup.exe" "$megabytes" <<'PY'
import random, sys
path, megabytes = sys.argv[1], int(sys.argv[2])
random.seed(11)
chunk = bytes(random.getrandbits(8) for _ in range(1 << 20))
total = 0
with open(path, "wb") as f:
    f.write(b"\0" * 523264)
    size = megabytes << 20
    # The checksum: signed bytes summed modulo 65,536, the same chunk repeated.
    one = sum(b - 256 if b >= 128 else b for b in chunk)
    checksum = (one * megabytes) & 0xFFFF
    f.write(b"Orvex.zip".ljust(256, b"\0") + str(size).encode().ljust(12, b"\0")
            + str(checksum).encode().ljust(6, b"\0"))
    for _ in range(megabytes):
        f.write(chunk)
PY
mkdir -p "$work/temp"

source "$(dirname "${BASH_SOURCE[0]}")/best_time.sh"

"$bench" "$work/Setup.exe" "$work/temp" || { echo "staging did not verify" >&2; exit 1; }
ours=$(best_time "$runs" "$bench" "$work/Setup.exe" "$work/temp")
theirs=$(best_time "$runs" \
  sh -c "cp '$work/Setup.exe' '$work/temp/copy' && cat '$work/temp/copy' >/dev/null")
printf 'staging + check  %.3f s\ncp + cat         %.3f s\nratio            %.2f\n' "$ours" \
  "$theirs" "$(echo "$ours $theirs" | awk '{print $1 / $2}')"
