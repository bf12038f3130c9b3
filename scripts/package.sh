#!/usr/bin/env bash
# Builds the Debian package build/pelorix_<version>_<arch>.deb: a Release
# build of the programs in build-package, with Debian's hardening flags, packed
# by CPack (packaging/package.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DPELORIX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DCMAKE_MODULE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now"
cmake --build build-package -j"$jobs"

rm -rf build-package/packages
(cd build-package && cpack -G DEB -B "$PWD/packages")
mkdir -p build
rm -f build/pelorix_*.deb
cp build-package/packages/pelorix_*.deb build/
ls build/pelorix_*.deb
