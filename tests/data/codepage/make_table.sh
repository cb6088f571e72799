#!/usr/bin/env bash
# Writes oem437_to_ansi1252.tsv: what the real OemToCharA answers for the 128 high bytes, on a
# system whose OEM code page is 437 and ANSI code page 1252 (here Wine in an English locale).
# Needs the mingw-w64 i686 compiler and Wine; WINEPREFIX as for the tests.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-gcc -O2 -o "$work/dump.exe" "$here/dump_oem_to_char.c"
WINEDEBUG=-all LANG=en_US.UTF-8 wine "$work/dump.exe" | tr -d '\r' >"$work/table.tsv"
grep -q '^# OEM code page 437, ANSI code page 1252$' "$work/table.tsv" || {
  echo "make_table.sh: not code pages 437 and 1252: $(head -n 1 "$work/table.tsv")" >&2
  exit 1
}
mv "$work/table.tsv" "$here/oem437_to_ansi1252.tsv"
