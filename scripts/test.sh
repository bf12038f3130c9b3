#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The build
# in build/ has Debian's hardening flags: the tests run on the binaries that
# scripts/package.sh packs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELORIX_HARDENING=ON "${ccache_launcher[@]}"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
