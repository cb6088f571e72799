#!/usr/bin/env bash
# Makes or brings up to date the Wine prefix that the Windows tests run in (WINEPREFIX, by
# default build/wineprefix). Wine stays quiet and asks for nothing (no Mono or Gecko
# installers), and a program that crashes ends at once instead of opening the debugger's
# crash dialog, which would hold a test run until its timeout.
#
#   scripts/wine-prefix.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

echo "WINEPREFIX=$WINEPREFIX"
timeout 300 wineboot -i
timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
timeout 60 wineserver -w
