#!/usr/bin/env bash
# The main job: builds the installer with the sample payload (or the given ZIP archive) into
# build/demo/Setup.exe and runs it under Wine, on the display if there is one, else under
# Xvfb. The test driver answers the boxes; screenshots of the confirmation, the progress
# window while it copies (or extracts, for a payload too small to catch mid-copy) and the last
# box go to build/demo/screenshots/. At the end it prints
# what the temporary directory holds.
#
#   scripts/run.sh [--no-deps] [PAYLOAD.zip]
#     --no-deps  skip scripts/setup-deps.sh (it needs root when something is missing)
# JOBS sets the build parallelism (default 4).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

with_deps=1
payload=
for arg in "$@"; do
  case $arg in
    --no-deps) with_deps=0 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $arg" >&2; exit 2 ;;
    *)
      [[ -z $payload ]] || { echo "run.sh: one payload only" >&2; exit 2; }
      payload=$(realpath "$arg")
      [[ -f $payload ]] || { echo "run.sh: no file $arg" >&2; exit 2; }
      ;;
  esac
done

JOBS=${JOBS:-4}
DEMO=$ROOT/build/demo
SHOTS=$DEMO/screenshots
WIN=$ROOT/build/win32

step() { echo; echo "==> $*"; }

if [[ $with_deps -eq 1 ]]; then
  step "packages"
  "$ROOT/scripts/setup-deps.sh"
fi

step "win32 build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"
[[ -n $payload ]] || payload=$WIN/sample/sample.zip

export WINEPREFIX=$DEMO/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$ROOT/scripts/lib/display.sh"
cleanup() {
  timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
  xvfb_stop
}
trap cleanup EXIT

mkdir -p "$DEMO"
if [[ -z ${DISPLAY:-} ]]; then
  xvfb_start "$DEMO" 1024x768x24 ||
    { echo "run.sh: Xvfb did not start (see $DEMO/xvfb.log)" >&2; exit 1; }
  echo "display: $DISPLAY (Xvfb)"
else
  echo "display: $DISPLAY"
fi

step "Wine prefix $WINEPREFIX"
"$ROOT/scripts/wine-prefix.sh"
if [[ -n $xvfb_pid ]]; then
  # No window manager: Wine draws the frames itself and, the windows unmanaged, does not wait
  # 2 s for a manager each time it hides one.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
else
  wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
fi
timeout 60 wineserver -w
# Wine draws the caption buttons' glyphs with Marlett, which it does not find on its own here.
marlett=/usr/share/wine/fonts/marlett.ttf
[[ -f $marlett ]] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
wuser=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n 1)
temp=$WINEPREFIX/drive_c/users/$wuser/Temp
# A clean temporary directory, so that what is left at the end is this run's.
rm -rf "$temp"
mkdir -p "$temp"

step "mksetup"
rm -f "$DEMO/Setup.exe"
(cd "$DEMO" && wine "$WIN/bin/mksetup.exe" --stub "$WIN/bin/installer.exe" --payload "$payload" \
  -o Setup.exe)
(cd "$DEMO" && wine "$WIN/bin/mksetup.exe" --verify Setup.exe) || echo "(the payload does not verify; running it anyway)"

step "running build/demo/Setup.exe"
rm -rf "$SHOTS"
mkdir -p "$SHOTS"
# Takes each picture the driver asks for: NAME.ready holds the window's rectangle.
snapper() {
  while :; do
    for ready in "$SHOTS"/*.ready; do
      [[ -e $ready ]] || continue
      local name x y w h
      name=$(basename "$ready" .ready)
      read -r x y w h <"$ready"
      # A margin for the frame's shadow edge, kept on the screen.
      x=$((x > 4 ? x - 4 : 0)) y=$((y > 4 ? y - 4 : 0)) w=$((w + 8)) h=$((h + 8))
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "$SHOTS/$name.png" 2>/dev/null ||
        echo "run.sh: could not take $name.png"
      rm -f "$ready"
      : >"$SHOTS/$name.done"
    done
    sleep 0.05
  done
}
snapper &
snapper_pid=$!
winshots="Z:${SHOTS//\//\\}"
set +e
(cd "$DEMO" && timeout 300 wine "$WIN/e2e/e2e_driver.exe" --snap-dir "$winshots" snap-copy 2-copying \
  start Setup.exe box "Driver installation - Lumora Orvex" ok snap=1-confirm \
  box '*' ok snap=3-done timeout=240000 finish) | tee "$DEMO/driver.log"
rc=${PIPESTATUS[0]}
set -e
kill "$snapper_pid" 2>/dev/null || true
wait "$snapper_pid" 2>/dev/null || true
rm -f "$SHOTS"/*.done

step "result"
echo "screenshots in ${SHOTS#"$ROOT"/}/:"
ls -1 "$SHOTS" | sed 's/^/  /'
echo "temporary directory C:\\users\\$wuser\\Temp\\ (${temp#"$ROOT"/}) holds:"
(cd "$temp" && find . -mindepth 1 -printf '  %P  %s bytes\n' | LC_ALL=C sort)
[[ -n $(ls -A "$temp") ]] || echo "  (nothing)"
if [[ $rc -ne 0 ]]; then
  echo "run.sh: the driver reported a failure (see build/demo/driver.log)" >&2
  exit 1
fi
