#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are there:
# installs what is missing when run as root, otherwise prints the one
# apt-get line to run. `deps.sh web` does the same for the web page's build
# and its tests (Emscripten, Node for its optimizer, Chromium), which the
# native build never needs.
set -euo pipefail

case "${1:-native}" in
  native)
    packages=(
      cmake g++ make pkg-config
      libpng-dev libsdl2-dev libgtest-dev libbenchmark-dev libcli11-dev libflac-dev
      ffmpeg xvfb xauth xdotool x11-apps imagemagick
      clang libclang-rt-14-dev python3-numpy
      clang-format clang-tidy
      libxmp-dev libmikmod-dev libopenmpt-dev openmpt123
      help2man man-db appstream desktop-file-utils dpkg-dev lintian x11-utils
    )
    ;;
  web)
    packages=(cmake make emscripten nodejs node-acorn chromium python3)
    ;;
  *)
    echo "usage: deps.sh [native|web]" >&2
    exit 2
    ;;
esac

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
