#!/usr/bin/env bash
# Checks the build with the software 80-bit extended type and our own decimal
# conversions (PELORIX_SOFT_EXTENDED=ON, what a WebAssembly build uses) natively
# against the default build: every test of pelorix_tests in it (the golden
# reports among them), then every report, message and exit status for a
# generated corpus compared byte for byte with the default build's
# pelorix-batch. Exits non-zero on any difference.
#
# The results table is not compared: the soft logarithm is correctly rounded
# where the x87 one is not, so about one R ln K in ten thousand differs in its
# last bit, which the table's 17 significant digits show and the report's
# rounding does not.
#
# usage: scripts/check_soft_extended.sh [REFERENCE_BATCH]
#   REFERENCE_BATCH defaults to build/pelorix-batch (built there if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
reference="${1:-build/pelorix-batch}"
start=$SECONDS
source scripts/ccache.sh

if [[ ! -x "$reference" ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELORIX_HARDENING=ON "${ccache_launcher[@]}"
  cmake --build build -j"$jobs" --target pelorix-batch
fi

# Only what the check runs: the batch command and the test binary.
cmake -S . -B build-soft -DCMAKE_BUILD_TYPE=Release -DPELORIX_SOFT_EXTENDED=ON \
  -DPELORIX_BUILD_APP=OFF -DPELORIX_BUILD_BENCH=OFF -DPELORIX_BUILD_PYTHON=OFF "${ccache_launcher[@]}"
cmake --build build-soft -j"$jobs" --target pelorix-batch pelorix_tests
echo "check_soft_extended: build: $((SECONDS - start)) s"

step=$SECONDS
build-soft/tests/pelorix_tests --gtest_brief=1
echo "check_soft_extended: tests: $((SECONDS - step)) s"

step=$SECONDS
corpus=build-soft/corpus
if [[ ! -f "$corpus/MANIFEST.tsv" ]]; then
  rm -rf "$corpus"
  /usr/bin/python3 scripts/gen_corpus.py "$corpus" 2400 7
fi
/usr/bin/python3 scripts/compare_batch.py "$reference" build-soft/pelorix-batch "$corpus" \
  --jobs "$jobs" --no-table
echo "check_soft_extended: corpus comparison: $((SECONDS - step)) s"
echo "check_soft_extended: total $((SECONDS - start)) s"
