#!/usr/bin/env bash
# Builds the native and win32 presets and runs every suite: the native unit tests (ctest), the
# Windows unit tests under Wine (ctest with Wine as the emulator) and, when present, the
# end-to-end installer tests under Wine (tests/e2e/run.sh). Exits non-zero if anything failed.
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
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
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

# Adds a runner's closing counts to the totals: ctest's "N tests failed out of M", or a plain
# "N passed, N failed" line.
count_tests() {
  local log=$LOGS/$1.log line
  line=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -n $line ]]; then
    local failed=${line%% *} total=${line##* }
    tests_failed=$((tests_failed + failed))
    tests_passed=$((tests_passed + total - failed))
    return
  fi
  line=$(grep -Eo '^([A-Za-z0-9_-]+: )?[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  if [[ -n $line ]]; then
    line=${line#*: }
    local passed=${line%% *} failed
    failed=${line#*, }
    failed=${failed%% *}
    tests_passed=$((tests_passed + passed))
    tests_failed=$((tests_failed + failed))
  fi
}

# Under Wine the whole unit test binary is one ctest test; the summary also tells its cases.
note_gtest_cases() {
  local log=$1 what=$2 ran passed failed
  [[ -f $log ]] || return 0
  ran=$(grep -Eo '^\[==========\] [0-9]+ tests? from' "$log" | tail -n 1 | grep -Eo '[0-9]+')
  passed=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+')
  failed=$(grep -Eo '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | tail -n 1 | grep -Eo '^[^0-9]*[0-9]+' | grep -Eo '[0-9]+$')
  [[ -n $ran ]] && summary+=("$(printf '%-8s %-22s        %s' '' "  $what" "ran ${ran} cases: ${passed:-0} ok, ${failed:-0} failed")")
  return 0
}

xvfb_pid=
cleanup() {
  if [[ -n ${WINEPREFIX:-} ]] && command -v wineserver >/dev/null; then
    timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

# One virtual display for every Wine stage when there is none. Runs in this shell: it exports
# DISPLAY and records the server's pid for the clean-up.
start_display() {
  if [[ -n ${DISPLAY:-} ]]; then
    echo "display: $DISPLAY"
    return 0
  fi
  local fdfile=$LOGS/xvfb.display
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$LOGS/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $fdfile ]] && break
    sleep 0.1
  done
  if [[ ! -s $fdfile ]]; then
    echo "Xvfb did not start (see $LOGS/xvfb.log)"
    summary+=("$(printf '%-8s %-22s' FAILED display)")
    failures=$((failures + 1))
    return 1
  fi
  export DISPLAY=:$(tr -d '[:space:]' <"$fdfile")
  echo "display: $DISPLAY (Xvfb, pid $xvfb_pid)"
}

# The prefix is kept between runs under build/; wineboot brings it up to date. Wine stays quiet
# and asks for nothing (no Mono or Gecko installers).
export WINEPREFIX=$ROOT/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
init_wine() {
  echo "WINEPREFIX=$WINEPREFIX"
  timeout 300 wineboot -i && timeout 60 wineserver -w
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
  count_tests native-tests
else
  skip native-tests "native build failed"
fi

if [[ $with_asan -eq 1 ]]; then
  if stage asan-build preset_build asan; then
    stage asan-tests ctest --preset asan -j "$JOBS"
    count_tests asan-tests
  else
    skip asan-tests "asan build failed"
  fi
fi

if [[ $with_win32 -eq 1 ]]; then
  win32_ok=0
  stage win32-build preset_build win32 && win32_ok=1
  if [[ $win32_ok -eq 1 ]] && start_display && stage wine-prefix init_wine; then
    stage win32-tests ctest --preset win32 -j "$JOBS"
    count_tests win32-tests
    note_gtest_cases "$ROOT/build/win32/Testing/Temporary/LastTest.log" unit_tests.exe
    if [[ -f $ROOT/tests/e2e/run.sh ]]; then
      stage e2e-tests bash "$ROOT/tests/e2e/run.sh"
      count_tests e2e-tests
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
echo "tests: $tests_passed passed, $tests_failed failed"
[[ $failures -eq 0 ]]
