#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are there:
# installs what is missing when run as root, otherwise prints the one
# apt-get line to run.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libpng-dev libsdl2-dev libgtest-dev libbenchmark-dev libcli11-dev
  ffmpeg xvfb xauth xdotool x11-apps imagemagick
  clang libclang-rt-14-dev python3-numpy
  libxmp-dev libmikmod-dev libopenmpt-dev openmpt123
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
