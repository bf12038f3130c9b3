#!/usr/bin/env bash
# Builds the Debian package build/pelorix_<version>_<arch>.deb: the Release
# build in build/ (the one scripts/test.sh builds and tests), with Debian's
# hardening flags, packed by CPack (packaging/package.cmake). After
# scripts/test.sh there is nothing left to build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELORIX_HARDENING=ON "${ccache_launcher[@]}"
cmake --build build -j"$(nproc)"

rm -rf build/packages build/pelorix_*.deb
(cd build && cpack -G DEB -B "$PWD/packages")
cp build/packages/pelorix_*.deb build/
ls build/pelorix_*.deb
