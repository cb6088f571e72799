#!/usr/bin/env bash
# End-to-end tests of the installer under Wine. Each case runs a real installer file in a Wine
# prefix of its own (copied from one prefix made fresh for the run), driven from inside Windows
# by tests/e2e/programs/e2e_driver.exe, which presses the buttons and reports the boxes and the
# labels it saw; this script then asserts on that report and on the files in the prefix.
#
#   tests/e2e/run.sh [CASE...]        all cases by default; --list names them
#
# Needs the win32 build (build/win32/bin/installer.exe and the programs of tests/e2e) and
# mksetup (build/native/bin/mksetup, or the win32 one under Wine). Runs under Xvfb when there
# is no display. Prints one line a case and a closing "N passed, N failed"; exits non-zero when
# a case failed. E2E_JOBS sets how many cases run at once (default 3); logs and, for a failed
# case, its prefix stay in build/e2e/.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WIN=$ROOT/build/win32
BIN=$WIN/e2e
INSTALLER=$WIN/bin/installer.exe
WORK=$ROOT/build/e2e
TEMPLATE=$WORK/template
CASE_TIMEOUT=150

ALL_CASES=(sample demo cancel cancel-copy corrupt-yes corrupt-no notzip monitor escape nonascii
  layout noweb)

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPREFIX

if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${ALL_CASES[@]}"
  exit 0
fi
cases=("$@")
[[ ${#cases[@]} -eq 0 ]] && cases=("${ALL_CASES[@]}")

say() { echo "e2e: $*"; }

# ---- prerequisites ----------------------------------------------------------------------

for f in "$INSTALLER" "$BIN/e2e_driver.exe" "$BIN/web.exe" "$BIN/sti_monitor.exe" \
  "$WIN/sample/Setup.exe"; do
  if [[ ! -f $f ]]; then
    say "missing ${f#"$ROOT"/}: build the win32 preset first"
    echo "0 passed, 1 failed"
    exit 1
  fi
done
if [[ -x $ROOT/build/native/bin/mksetup ]]; then
  MKSETUP=$ROOT/build/native/bin/mksetup
elif [[ -f $WIN/bin/mksetup.exe ]]; then
  MKSETUP="wine $WIN/bin/mksetup.exe"
else
  say "no mksetup: build the native or the win32 preset"
  echo "0 passed, 1 failed"
  exit 1
fi

source "$ROOT/scripts/lib/display.sh"
cleanup() {
  xvfb_stop
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  mkdir -p "$WORK"
  xvfb_start "$WORK" 1280x1024x24 ||
    { say "Xvfb did not start"; echo "0 passed, 1 failed"; exit 1; }
fi

# ---- the template prefix and the case files ---------------------------------------------

rm -rf "$WORK/cases" "$TEMPLATE"
mkdir -p "$WORK/cases"
start=$SECONDS
if ! (export WINEPREFIX=$TEMPLATE
      "$ROOT/scripts/wine-prefix.sh" >"$WORK/wineboot.log" 2>&1 &&
      # Unmanaged windows: with no window manager to answer, Wine would wait 2 s each time it
      # hides a window (every box) for the manager to take it back.
      timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >>"$WORK/wineboot.log" 2>&1 &&
      timeout 60 wineserver -w); then
  say "could not make a Wine prefix (see ${WORK#"$ROOT"/}/wineboot.log)"
  echo "0 passed, 1 failed"
  exit 1
fi
WUSER=$(ls "$TEMPLATE/drive_c/users" | grep -vx Public | head -n 1)
# The shell folders point into the host's home; made plain folders, whatever goes astray
# stays inside the prefix where the cases look for it.
for link in "$TEMPLATE/drive_c/users/$WUSER"/*; do
  if [[ -L $link ]]; then
    rm "$link"
    mkdir "$link"
  fi
done
mkdir -p "$TEMPLATE/drive_c/users/$WUSER/Temp"
say "prefix ready in $((SECONDS - start)) s (user $WUSER, display $DISPLAY)"

if ! python3 "$ROOT/tests/e2e/make_cases.py" --installer "$INSTALLER" --web "$BIN/web.exe" \
    --mksetup "$MKSETUP" --demo "$WIN/sample/Setup.exe" -o "$WORK/files" >"$WORK/make_cases.log" 2>&1; then
  say "could not build the case files (see ${WORK#"$ROOT"/}/make_cases.log)"
  echo "0 passed, 1 failed"
  exit 1
fi

# Copies the template; the big system folders are hard links, as nothing changes them.
clone_prefix() {
  local dst=$1
  mkdir -p "$dst"
  tar -C "$TEMPLATE" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
    -cf - . | tar -C "$dst" -xf -
  cp -al "$TEMPLATE/drive_c/windows/system32" "$TEMPLATE/drive_c/windows/winsxs" \
    "$dst/drive_c/windows/"
}

# A host path as the Windows programs see it.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# ---- what a case may use ----------------------------------------------------------------
# Set by run_case: C (the case folder), P (its prefix), T (the temporary directory on the
# host), FILES (the case's files from make_cases.py), OUT (the driver's report).

fail() { echo "$*" >>"$C/failures"; }

# driver STEP...: runs the test driver in the case's prefix, the installer file placed at
# C:\setup\Setup.exe and the current directory there.
driver() {
  (cd "$P/drive_c/setup" &&
    WINEPREFIX=$P timeout "$CASE_TIMEOUT" wine "$BIN/e2e_driver.exe" "$@" >>"$OUT" 2>>"$C/driver.err")
  local rc=$?
  (WINEPREFIX=$P; export WINEPREFIX; timeout 30 wineserver -w || wineserver -k) 2>/dev/null
  [[ $rc -eq 0 ]] || fail "the driver failed (exit $rc): $(grep -m1 FAILED "$OUT" || grep -v '^[0-9a-f]*:trace:' "$C/driver.err" | tail -n 1)"
}

saw() { grep -qF -- "$1" "$OUT" || fail "not reported: $1"; }
not_saw() { ! grep -qF -- "$1" "$OUT" || fail "reported: $(grep -m1 -F -- "$1" "$OUT")"; }
# The line number of the first report line holding TEXT (0: none).
line_of() { local n; n=$(grep -nF -m1 -- "$1" "$OUT" | cut -d: -f1); echo "${n:-0}"; }
# The tick of the first report line holding TEXT.
tick_of() { grep -F -m1 -- "$1" "$OUT" | sed -E 's/^@([0-9]+).*/\1/'; }
before() {
  local a b
  a=$(line_of "$1") b=$(line_of "$2")
  [[ $a -gt 0 && $b -gt 0 && $a -lt $b ]] || fail "not reported in this order: '$1' (line $a), '$2' (line $b)"
}
has() { [[ -e $1 ]] || fail "missing: ${1#"$C"/}"; }
lacks() { [[ ! -e $1 ]] || fail "present: ${1#"$C"/}"; }
same() { cmp -s "$1" "$2" || fail "differs from what was packed: ${1#"$C"/}"; }
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

CONFIRM_CAPTION="Driver installation - Lumora Orvex"
CONFIRM_TEXT='text="NOTE: At the END of the installation you will be asked to restart your computer.\nAt that time click the Cancel button to complete the installation.\n\nClick OK to continue." buttons=OK,Cancel icon=no'
SUCCESS_TEXT='box "Installation complete" text="Installation successful.  Click OK to exit." buttons=OK icon=no'
CORRUPT_TEXT='box "Delete corrupt file" text="The file you just installed is corrupted.  Please call technical support for assistance.  Would you like to delete the corrupt file?" buttons=Yes,No icon=yes status="File is corrupt"'
GROUP_REL="AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orvex  Scanner"

# Every packed file is in DIR under its last name component, as packed; nothing else of the
# payload is.
extracted_in() {
  local dir=$1 f
  for f in "$FILES"/expect/*; do
    has "$dir/$(basename "$f")"
    [[ -e "$dir/$(basename "$f")" ]] && same "$dir/$(basename "$f")" "$f"
  done
  lacks "$dir/drivers"
}

# The whole sequence ran to its end and cleaned up after itself in DIR; STAGED is the name the
# payload was staged under (default orvex.zip).
ran_through() {
  local dir=$1 staged=${2:-orvex.zip}
  saw "box \"$CONFIRM_CAPTION\" $CONFIRM_TEXT"
  saw "$SUCCESS_TEXT"
  saw 'status="Done!"'
  saw "exit code=0"
  lacks "$dir/$staged"
  lacks "$dir/web.exe"
  lacks "$dir/web.w02"
  extracted_in "$dir"
  has "$dir/web.log"
  grep -q '^wrote web.w02' "$dir/web.log" 2>/dev/null || fail "web.exe did not get to write web.w02"
}

# What the DDE trace in FILE shows of the conversation, in one line.
dde_story() {
  local file=$1 pair
  for pair in 'connected=DdeConnect Connected' 'sent=WDML_ClientQueueExecute' \
    'disconnect=DdeDisconnect' 'server-executed=CB\[[0-9A-F]+\] \(4050 ' \
    'acked=Posting a positive ack' 'nacked=Posting a negative ack' \
    'client-got-ack=WDML_HandleExecuteReply'; do
    printf '%s:%s ' "${pair%%=*}" "$(grep -cE -- "${pair#*=}" "$file" 2>/dev/null)"
  done
  grep -E -m3 'err:|fixme:ddeml' "$file" 2>/dev/null | tr '\n' ' '
}

# ---- the cases --------------------------------------------------------------------------

# The sample payload runs through: the labels in order, the setup program waited for, the
# program group gone, the staged files deleted, the damaged entry skipped silently.
case_sample() {
  local group="$P/drive_c/users/$WUSER/$GROUP_REL"
  mkdir -p "$group"
  : >"$group/Orvex Scanner.lnk"
  # The DDE layer's trace goes to driver.err: if the group stays, it tells which side dropped it.
  local -x WINEDEBUG=+ddeml
  driver temppath start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok \
    box "Installation complete" ok timeout=120000 exit
  saw "temppath \"C:\\users\\$WUSER\\Temp\\\""
  ran_through "$T"
  # The labels, as the driver saw them change: the status, the number, the percent sign.
  before 'labels "Installing orvex.zip..."' 'labels "Checking file..."'
  before 'labels "Checking file..."' 'labels "Copying files...please wait" "" ""'
  before 'labels "Copying files...please wait" "" ""' 'labels "Done!" "" ""'
  grep -qE '^@[0-9]+ labels "Installing orvex.zip\.\.\." "([1-9]|[1-9][0-9])" "%"$' "$OUT" ||
    fail "no percentage under 100 seen during the copy"
  grep -m1 -F 'labels "Checking file..."' "$OUT" | grep -qF '"100" "%"' ||
    fail "the copy did not end at 100 %: $(grep -m1 -F 'labels "Checking file..."' "$OUT")"
  lacks "$T/damaged.dat"
  # The macro goes out asynchronously; the server may still be deleting when the installer ends.
  local wait
  for wait in $(seq 150); do
    [[ -e $group ]] || break
    sleep 0.1
  done
  if [[ -e $group ]]; then
    fail "present: ${group#"$C"/}"
    fail "  DDE: $(dde_story "$C/driver.err")"
  fi
  # The setup program ran from the temporary directory, in the installer's own current
  # directory, and ended before the success box came.
  grep -qiF "C:\users\\$WUSER\Temp\web.exe" <(grep '^cmdline=' "$T/web.log") ||
    fail "web.log: the command line does not name the temporary directory's web.exe"
  grep -qxF 'cwd=C:\setup' <(tr -d '\r' <"$T/web.log") || fail "web.log: the current directory is not C:\\setup"
  local end box
  end=$(tr -d '\r' <"$T/web.log" | sed -nE 's/^end tick=([0-9]+).*/\1/p')
  box=$(tick_of 'box "Installation complete"')
  [[ -n $end && -n $box && $end -le $box ]] || fail "the success box (tick ${box:-?}) came before web.exe ended (tick ${end:-?})"
  # Extracted files carry the entries' time stamps.
  local stamp
  stamp=$(TZ=UTC date -r "$T/orvex.inf" '+%Y-%m-%d %H:%M:%S' 2>/dev/null)
  [[ $stamp == "2001-06-01 12:00:00" ]] || fail "orvex.inf is dated $stamp, not 2001-06-01 12:00:00"
}

# The demo installer of the build, made by the Windows mksetup: the plain sample payload, its
# setup program showing its window for a moment.
case_demo() {
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box "Installation complete" ok timeout=120000 exit
  ran_through "$T" sample.zip
}

case_cancel() {
  local before_list
  before_list=$(listing "$P/drive_c")
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" cancel exit timeout=20000
  saw "exit code=0"
  not_saw 'labels "Installing orvex'
  [[ $(listing "$P/drive_c") == "$before_list" ]] || fail "files changed: $(diff <(echo "$before_list") <(listing "$P/drive_c") | grep '^>' | head -n 3 | tr '\n' ' ')"
}

# Cancel during the copy ends nothing early: the sequence runs to its success box, and the
# installer ends after it.
case_cancel-copy() {
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok cancel-at "Installing orvex.zip" \
    box "Installation complete" ok timeout=120000 exit timeout=20000
  saw 'clicked "Cancel" at "Installing orvex.zip...'
  ran_through "$T"
}

corrupt() {
  local answer=$1
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box "Delete corrupt file" "$answer" exit
  saw "$CORRUPT_TEXT"
  saw "exit code=0"
  not_saw 'labels "Copying files'
  for f in web.exe readme.txt orvex.inf orvex.sys web.log; do lacks "$T/$f"; done
}
case_corrupt-yes() {
  corrupt yes
  lacks "$T/orvex.zip"
}
case_corrupt-no() {
  corrupt no
  has "$T/orvex.zip"
  [[ -e $T/orvex.zip ]] && same "$T/orvex.zip" "$FILES/staged.zip"
}

# An archive the component cannot load: the error box, the window left open, nothing run or
# deleted.
case_notzip() {
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok \
    box "Orvex Driver v1.1" ok timeout=30000 alive 2000 close exit timeout=20000
  saw 'box "Orvex Driver v1.1" text="Invalid file - not a PKZip file." buttons=OK icon=yes'
  saw 'alive status='
  not_saw 'box "Installation complete"'
  has "$T/orvex.zip"
  lacks "$T/web.log"
}

# The still-image monitor takes 6 s to close; no entry may be extracted before it has gone.
case_monitor() {
  local mon="$P/drive_c/mon.log"
  driver monitor "$(winpath "$BIN/sti_monitor.exe")" 6000 'C:\mon.log' "C:\\users\\$WUSER\\Temp\\readme.txt" \
    start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box "Installation complete" ok timeout=120000 exit
  ran_through "$T"
  saw "monitor up"
  before "monitor gone" 'labels "Copying files...please wait"'
  grep -q '^close requested' "$mon" 2>/dev/null || fail "the monitor was not asked to close"
  grep -q '^watched file absent' "$mon" 2>/dev/null || fail "an entry was extracted before the monitor had gone: $(grep '^watched' "$mon" 2>/dev/null)"
}

# A header name that climbs out of the temporary directory writes nothing outside it.
case_escape() {
  local marker=$C/marker
  : >"$marker"
  sleep 1
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box '*' ok timeout=120000 finish
  # Staged under the name's last component, or refused: either way nothing lands outside.
  if grep -qF 'box "Installation complete"' "$OUT"; then
    saw 'labels "Installing escape.zip..."'
    ran_through "$T" escape.zip
  fi
  local outside
  outside=$(cd "$P/drive_c" && find . -newer "$marker" ! -path "./users/$WUSER/Temp/*" \
    ! -path "./users/$WUSER/Temp" ! -path ./setup | head -n 5)
  [[ -z $outside ]] || fail "written outside the temporary directory: $(echo $outside)"
  [[ -z $(find "$P" -name 'escape.zip' ! -path "*/Temp/*") ]] || fail "escape.zip outside the temporary directory"
}

# TMP and TEMP name a folder with a non-ASCII name (a with diaeresis, 0xE4 in code page 1252).
case_nonascii() {
  local dir="C:\\users\\$WUSER\\Temp\\Orvex Pr\\xe4p"
  driver env "TMP=$dir" env "TEMP=$dir" mkdir "$dir" temppath \
    start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box "Installation complete" ok timeout=120000 exit
  saw "temppath \"C:\\users\\$WUSER\\Temp\\Orvex Pr"$'\xe4'"p\\\""
  ran_through "$T/Orvex Präp"
  for f in "$FILES"/expect/*; do lacks "$T/$(basename "$f")"; done
}

# Packed from the layout alone, the checksum written as a negative number.
case_layout() {
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box "Installation complete" ok timeout=120000 exit
  ran_through "$T"
}

# No web.exe in the archive: the installer must not claim success. It says so in a box of its
# own and still cleans up.
case_noweb() {
  driver start 'C:\setup\Setup.exe' box "$CONFIRM_CAPTION" ok box '*' ok timeout=120000 finish
  not_saw 'box "Installation complete"'
  not_saw 'successful'
  saw 'box "Orvex Driver v1.1" text="The setup program could not be started.  Please call technical support for assistance." buttons=OK icon=yes status="Setup did not start"'
  lacks "$T/orvex.zip"
  lacks "$T/web.log"
  extracted_in "$T"
}

# ---- running them -----------------------------------------------------------------------

run_case() {
  local name=$1
  C=$WORK/cases/$name
  P=$C/prefix
  FILES=$WORK/files/$name
  OUT=$C/driver.out
  mkdir -p "$C"
  : >"$OUT"
  clone_prefix "$P"
  T=$P/drive_c/users/$WUSER/Temp
  mkdir -p "$P/drive_c/setup"
  if ! cp "$FILES/Setup.exe" "$P/drive_c/setup/Setup.exe"; then
    printf 'FAIL  %-12s no installer file made for it\n' "$name" >"$C/result"
    return
  fi
  local start=$SECONDS
  "case_$name"
  local took=$((SECONDS - start))
  if [[ -s $C/failures ]]; then
    {
      printf 'FAIL  %-12s %3ss  %s\n' "$name" "$took" "$(head -n 1 "$C/failures")"
      tail -n +2 "$C/failures" | sed 's/^/                         /'
    } >"$C/result"
  else
    printf 'ok    %-12s %3ss\n' "$name" "$took" >"$C/result"
    # The setup program's record is kept for the log; the prefix goes.
    find "$T" -name web.log -exec cp {} "$C/" \; 2>/dev/null
    rm -rf "$P"
  fi
}

for name in "${cases[@]}"; do
  if ! declare -F "case_$name" >/dev/null; then
    say "no case $name (--list names them)"
    echo "0 passed, 1 failed"
    exit 2
  fi
done

jobs_max=${E2E_JOBS:-3}
pids=()
for name in "${cases[@]}"; do
  while [[ $(jobs -rp | grep -cvx "${xvfb_pid:-none}") -ge $jobs_max ]]; do wait -n; done
  run_case "$name" >"$WORK/cases/$name.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!cases[@]}"; do
  wait "${pids[$i]}"
  result=$WORK/cases/${cases[$i]}/result
  if [[ -f $result ]]; then
    cat "$result"
    if grep -q '^ok' "$result"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  else
    printf 'FAIL  %-12s did not finish (see %s)\n' "${cases[$i]}" "build/e2e/cases/${cases[$i]}.log"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
