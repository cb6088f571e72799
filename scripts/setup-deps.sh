#!/usr/bin/env bash
# Installs every package that the build and the tests need on Debian 12. Idempotent: when all
# are present it changes nothing and asks no package server.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 git
  clang libclang-rt-14-dev clang-format clang-tidy
  googletest libgtest-dev libgmock-dev
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386 xvfb xauth xdotool imagemagick
  zlib1g-dev libdeflate-dev libbenchmark-dev zip unzip p7zip-full 7zip libarchive-tools
  dpkg-dev
)

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [[ $need_i386 -eq 0 && ${#missing[@]} -eq 0 ]]; then
  echo "setup-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup-deps: run as root (or install sudo)" >&2; exit 1; }
  sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o DPkg::Lock::Timeout=300)
if [[ $need_i386 -eq 1 ]]; then
  echo "setup-deps: enabling i386 for wine32"
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "setup-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get "${apt_opts[@]}" update
"${sudo[@]}" apt-get "${apt_opts[@]}" install "${missing[@]}"

for p in "${packages[@]}"; do
  installed "$p" || { echo "setup-deps: $p did not install" >&2; exit 1; }
done
echo "setup-deps: done"
