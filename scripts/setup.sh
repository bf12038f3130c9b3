#!/usr/bin/env bash
# Installs every Debian package Pelorix needs to build, test and benchmark;
# with the argument "web" also what the browser build needs. Idempotent: when
# everything is present it returns without touching apt.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  fonts-freefont-ttf xvfb xauth
  openbox xdotool time
  clang libclang-rt-14-dev
  dpkg-dev file help2man scdoc man-db lintian desktop-file-utils appstream
  libzip-dev libexpat1-dev libxlsxwriter-dev zlib1g-dev libre2-dev nettle-dev
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest
  python3-matplotlib python3-nbconvert python3-ipykernel
)

# The browser build and its tests (scripts/web.sh): Emscripten and acorn,
# Node.js for the runner and the tests, Chromium, dpkg-dev for apt-get
# source, Python's six and Debian's Unicode data for RE2's tables, rsvg-convert
# for the installed page's icon (npm, for puppeteer-core, comes with
# NodeSource's Node.js; see scripts/check_web.sh).
if [[ "${1:-}" == "web" ]]; then
  packages+=(emscripten node-acorn nodejs chromium dpkg-dev python3-six unicode-data
             librsvg2-bin)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
