#!/usr/bin/env bash
# Builds the Debian package of the command-line tools with CPack: unzipper and mksetup in
# /usr/bin with their man pages, and, when given, a Windows installer image as
# /usr/share/orvex/installer.exe for `mksetup --stub`. A native build cannot make that image.
#
#   scripts/package.sh [--build-dir DIR] [--installer-image FILE] [--out DIR]
#     --build-dir DIR         package this native build as it is (default: configure and build
#                             a release build in build/package)
#     --installer-image FILE  ship FILE (for example build/win32/bin/installer.exe)
#     --out DIR               where the package goes (default: build/package)
# The path of the package is the last line printed. JOBS sets the build parallelism.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=
image=
out=

while [[ $# -gt 0 ]]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --installer-image) image=$(realpath "$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [[ -n $build_dir && -n $image ]]; then
  echo "package.sh: --installer-image configures a build of its own; leave out --build-dir" >&2
  exit 2
fi

if [[ -z $build_dir ]]; then
  build_dir=$ROOT/build/package
  cmake -S "$ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_WERROR=ON \
    -DORVEX_BUILD_TESTS=OFF -DORVEX_INSTALLER_IMAGE="$image"
  cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
fi
build_dir=$(realpath "$build_dir")
[[ -f $build_dir/CPackConfig.cmake ]] || { echo "package.sh: $build_dir is no native build" >&2; exit 2; }

out=$(realpath -m "${out:-$ROOT/build/package}")
mkdir -p "$out"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out"
package=$(find "$out" -maxdepth 1 -name '*.deb' -newer "$build_dir/CPackConfig.cmake" -printf '%T@ %p\n' \
  | sort -n | tail -n 1 | cut -d' ' -f2-)
[[ -n $package ]] || { echo "package.sh: cpack made no package" >&2; exit 1; }
echo "$package"
