#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/: one by name (load, inflate, ... or fuzz_load) or all of
# them one after another, each for SECONDS (default 60), built with the fuzz preset first when
# needed. Exits non-zero on any finding: a crash, a leak, a timeout, a sanitizer report or an
# out-of-memory stop.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
# RUNS=N stops a target after N executions when that comes first. JOBS sets the build
# parallelism (default 4). The corpus each run grows is kept in build/fuzz/corpus/NAME/ (the
# seeds of fuzz/corpus/NAME/ stay as they are); findings go to build/fuzz/findings/NAME/, logs
# to build/fuzz/logs/NAME.log.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2

what=${1:-all}
seconds=${2:-60}
JOBS=${JOBS:-4}
BUILD=$ROOT/build/fuzz

case $what in
  -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
esac
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

names=()
for src in fuzz/fuzz_*.cpp; do
  n=$(basename "$src" .cpp)
  names+=("${n#fuzz_}")
done
if [ "$what" = all ]; then
  targets=("${names[@]}")
else
  t=${what#fuzz_}
  if [ ! -f "fuzz/fuzz_$t.cpp" ]; then
    echo "fuzz.sh: no target '$what'; there are: ${names[*]}" >&2
    exit 2
  fi
  targets=("$t")
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake --preset fuzz >/dev/null || exit 2
fi
cmake --build --preset fuzz -j "$JOBS" >/dev/null || { echo "fuzz.sh: build failed" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

found=0
for t in "${targets[@]}"; do
  corpus=$BUILD/corpus/$t
  findings=$BUILD/findings/$t
  log=$BUILD/logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/")
  [ -n "${RUNS:-}" ] && args+=(-runs="$RUNS")
  before=$(find "$findings" -type f | wc -l)
  "$BUILD/bin/fuzz_$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  after=$(find "$findings" -type f | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(grep -o "Done [0-9]* runs in [0-9]* second" "$log" | tail -1)
  if [ "$rc" -ne 0 ] || [ "$after" -gt "$before" ]; then
    echo "fuzz_$t: FINDING (exit $rc), see $log and $findings/"
    found=1
  else
    echo "fuzz_$t: ${runs:-?} executions, no finding${secs:+ ($secs)}"
  fi
done
exit $found
