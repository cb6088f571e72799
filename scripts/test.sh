#!/usr/bin/env bash
# Builds the native and win32 presets and runs every suite: the native unit tests (ctest), the
# Windows unit test binary under Wine (its cases counted one by one), the rest of the win32
# ctest entries and, when present, the end-to-end installer tests under Wine (tests/e2e/run.sh).
# Closes with the line "tests: N passed, N failed, N skipped". Exits non-zero if anything
# failed, or if a suite ran no case or fewer than it registers.
#
#   scripts/test.sh [--no-deps] [--native-only] [--asan]
#     --no-deps      skip scripts/setup-deps.sh (it needs root when something is missing)
#     --native-only  build and test the native preset only
#     --asan         also build and test the asan preset
# JOBS sets the build and test parallelism (default: the number of processors).
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2

with_deps=1
with_win32=1
with_asan=0
for arg in "$@"; do
  case $arg in
    --no-deps) with_deps=0 ;;
    --native-only) with_win32=0 ;;
    --asan) with_asan=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

JOBS=${JOBS:-$(nproc)}
LOGS=$ROOT/build/test-logs
mkdir -p "$LOGS"

summary=()
failures=0
tests_passed=0
tests_failed=0
tests_skipped=0

# stage NAME COMMAND...: runs the command (in a subshell: nothing it exports survives), its
# output on the terminal and in a log.
stage() {
  local name=$1
  shift
  local log=$LOGS/$name.log
  local start=$SECONDS
  echo
  echo "==> $name"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local took=$((SECONDS - start))
  if [[ $rc -eq 0 ]]; then
    summary+=("$(printf '%-8s %-22s %5ss' ok "$name" "$took")")
  else
    summary+=("$(printf '%-8s %-22s %5ss  exit %s, see %s' FAILED "$name" "$took" "$rc" "${log#"$ROOT"/}")")
    failures=$((failures + 1))
  fi
  return "$rc"
}

skip() {
  summary+=("$(printf '%-8s %-22s        %s' skipped "$1" "$2")")
}

# Each suite adds its own cases to the totals, each case once: ctest's entries (natively one
# per GoogleTest case, one per tool check), the Windows unit binary's GoogleTest cases (ctest
# there sees the binary as one entry, so it is left out of the win32 ctest run), and the e2e
# runner's closing line. A suite whose counts cannot be read, or that ran no case or fewer than
# it should, fails.
# A stage's log without the carriage returns that Windows programs end their lines with.
log_text() { tr -d '\r' <"$LOGS/$1.log"; }

suite_short() {
  summary+=("$(printf '%-8s %-22s        %s' FAILED "  $1" "$2")")
  failures=$((failures + 1))
}

add_counts() {
  local name=$1 passed=$2 failed=$3 skipped=$4
  tests_passed=$((tests_passed + passed))
  tests_failed=$((tests_failed + failed))
  tests_skipped=$((tests_skipped + skipped))
  summary+=("$(printf '%-8s %-22s        %s' '' "  $name" "$passed passed, $failed failed, $skipped skipped")")
}

# count_ctest STAGE MINIMUM: the "N tests failed out of M" line of ctest and the skipped
# entries it lists; MINIMUM is what ctest -N registers.
count_ctest() {
  local name=$1 minimum=$2 line failed total skipped
  line=$(log_text "$name" | grep -Eo '[0-9]+ tests failed out of [0-9]+' | tail -n 1)
  if [[ -z $line ]]; then
    suite_short "$name" "no ctest summary in its log"
    return
  fi
  failed=${line%% *}
  total=${line##* }
  skipped=$(log_text "$name" | grep -Ec '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$')
  add_counts "$name" $((total - failed - skipped)) "$failed" "$skipped"
  if [[ $total -eq 0 || $total -lt $minimum ]]; then
    suite_short "$name" "ran $total of the $minimum tests it registers"
  fi
}

# ctest_registered PRESET [ARGS...]: how many tests ctest would run.
ctest_registered() {
  local preset=$1
  shift
  ctest --preset "$preset" -N "$@" 2>/dev/null | grep -Eo '^Total Tests: [0-9]+' | grep -Eo '[0-9]+' || echo 0
}

# count_gtest STAGE MINIMUM: GoogleTest's closing lines in the log.
count_gtest() {
  local name=$1 minimum=$2 ran passed failed skipped
  ran=$(log_text "$name" | grep -Eo '^\[==========\] [0-9]+ tests? from .* ran\.' | tail -n 1 | grep -Eo '[0-9]+' | head -n 1)
  if [[ -z $ran ]]; then
    suite_short "$name" "no GoogleTest summary in its log (did the binary crash?)"
    return
  fi
  passed=$(log_text "$name" | grep -Eo '^\[  PASSED  \] [0-9]+' | tail -n 1 | grep -Eo '[0-9]+$')
  skipped=$(log_text "$name" | grep -Eo '^\[  SKIPPED \] [0-9]+ tests?, listed below' | tail -n 1 | grep -Eo '[0-9]+' | head -n 1)
  failed=$(log_text "$name" | grep -Eo '^\[  FAILED  \] [0-9]+ tests?, listed below' | tail -n 1 | grep -Eo '[0-9]+' | head -n 1)
  add_counts "$name" "${passed:-0}" "${failed:-0}" "${skipped:-0}"
  if [[ $minimum -eq 0 ]]; then
    suite_short "$name" "its binary lists no cases"
  elif [[ $ran -eq 0 || $ran -lt $minimum ]]; then
    suite_short "$name" "ran $ran of the $minimum cases it registers"
  fi
}

# gtest_registered BINARY...: the cases a GoogleTest binary registers (--gtest_list_tests).
gtest_registered() {
  "$@" --gtest_list_tests 2>/dev/null | tr -d '\r' | grep -Ec '^  [^ ]' || true
}

# count_closing_line STAGE MINIMUM: a runner's own "N passed, N failed[, N skipped]" line.
count_closing_line() {
  local name=$1 minimum=$2 line passed failed skipped=0
  line=$(log_text "$name" | grep -Eo '^([A-Za-z0-9_-]+: )?[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$' | tail -n 1)
  if [[ -z $line ]]; then
    suite_short "$name" "no closing 'N passed, N failed' line in its log"
    return
  fi
  line=${line#*: }
  passed=${line%% *}
  failed=${line#*, }
  failed=${failed%% *}
  [[ $line == *skipped ]] && { skipped=${line##*, }; skipped=${skipped%% *}; }
  add_counts "$name" "$passed" "$failed" "$skipped"
  if [[ $((passed + failed + skipped)) -eq 0 || $((passed + failed + skipped)) -lt $minimum ]]; then
    suite_short "$name" "ran $((passed + failed + skipped)) cases, at least $minimum expected"
  fi
}

source "$ROOT/scripts/lib/display.sh"
cleanup() {
  if [[ -n ${WINEPREFIX:-} ]] && command -v wineserver >/dev/null; then
    timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
  fi
  xvfb_stop
}
trap cleanup EXIT

# One virtual display for every Wine stage when there is none. Runs in this shell: it exports
# DISPLAY and records the server's pid for the clean-up.
start_display() {
  if [[ -n ${DISPLAY:-} ]]; then
    echo "display: $DISPLAY"
    return 0
  fi
  if ! xvfb_start "$LOGS" 1280x1024x24; then
    echo "Xvfb did not start (see $LOGS/xvfb.log)"
    summary+=("$(printf '%-8s %-22s' FAILED display)")
    failures=$((failures + 1))
    return 1
  fi
  echo "display: $DISPLAY (Xvfb, pid $xvfb_pid)"
}

# The prefix is kept between runs under build/; scripts/wine-prefix.sh brings it up to date,
# quiet and with the crash dialog off.
export WINEPREFIX=$ROOT/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
init_wine() {
  "$ROOT/scripts/wine-prefix.sh"
}

# The Windows unit test binary, run where ctest would run it, cases counted one by one.
unit_exe=$ROOT/build/win32/bin/unit_tests.exe
run_win32_unit_tests() {
  cd "$ROOT/build/win32/tests" && timeout 1800 wine "$unit_exe"
}

# preset_build PRESET: configure and build, warnings fatal.
preset_build() {
  cmake --preset "$1" -DORVEX_WERROR=ON && cmake --build --preset "$1" -j "$JOBS"
}

echo "test.sh: $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?') in $ROOT, $JOBS jobs"

if [[ $with_deps -eq 1 ]]; then
  if ! stage setup-deps "$ROOT/scripts/setup-deps.sh"; then
    printf '%s\n' "${summary[@]}"
    exit 1
  fi
fi

native_ok=0
stage native-build preset_build native && native_ok=1
if [[ $native_ok -eq 1 ]]; then
  stage native-tests ctest --preset native -j "$JOBS"
  count_ctest native-tests "$(ctest_registered native)"
else
  skip native-tests "native build failed"
fi

if [[ $with_asan -eq 1 ]]; then
  if stage asan-build preset_build asan; then
    stage asan-tests ctest --preset asan -j "$JOBS"
    count_ctest asan-tests "$(ctest_registered asan)"
  else
    skip asan-tests "asan build failed"
  fi
fi

if [[ $with_win32 -eq 1 ]]; then
  win32_ok=0
  stage win32-build preset_build win32 && win32_ok=1
  if [[ $win32_ok -eq 1 ]] && start_display && stage wine-prefix init_wine; then
    stage win32-unit-tests run_win32_unit_tests
    count_gtest win32-unit-tests "$(gtest_registered timeout 300 wine "$unit_exe")"
    if [[ $(ctest_registered win32 -E '^unit_tests$') -gt 0 ]]; then
      stage win32-tests ctest --preset win32 -j "$JOBS" -E '^unit_tests$'
      count_ctest win32-tests "$(ctest_registered win32 -E '^unit_tests$')"
    fi
    if [[ -f $ROOT/tests/e2e/run.sh ]]; then
      stage e2e-tests bash "$ROOT/tests/e2e/run.sh"
      count_closing_line e2e-tests 1
    else
      skip e2e-tests "tests/e2e/run.sh not present yet"
    fi
  else
    skip win32-tests "no win32 build or no Wine"
  fi
fi

echo
echo "==> summary"
printf '%s\n' "${summary[@]}"
echo "tests: $tests_passed passed, $tests_failed failed, $tests_skipped skipped"
[[ $failures -eq 0 ]]
