#!/usr/bin/env bash
# Runs the fuzz target of BUILD_DIR for SECONDS on a seed corpus made from the
# examples and the test inputs; more libFuzzer options may follow.
#   usage: fuzz/run.sh BUILD_DIR SECONDS [LIBFUZZER_OPTION...]
# The growing corpus is kept in BUILD_DIR/fuzz-corpus and a crashing input in
# BUILD_DIR/fuzz-artifacts/. Exits non-zero on a finding.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2

fuzzer="$build/fuzz/run_fuzzer"
if [ ! -x "$fuzzer" ]; then
  echo "fuzz/run.sh: $fuzzer not built (configure with CXX=clang++ -DPELORIX_FUZZ=ON)" >&2
  exit 2
fi

seeds="$(mktemp -d)"
trap 'rm -rf "$seeds"' EXIT
cp "$root"/examples/*.txt "$root"/tests/data/*.txt "$seeds"/
if [ -d "$root/tests/data/regressions" ]; then
  find "$root/tests/data/regressions" -maxdepth 1 -type f -exec cp {} "$seeds"/ \;
fi

mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
# Leaks are checked too; the report goes to /dev/null, the warnings nowhere.
exec "$fuzzer" "$build/fuzz-corpus" "$seeds" \
  -dict="$root/fuzz/pelorix.dict" \
  -artifact_prefix="$build/fuzz-artifacts/" \
  -max_total_time="$seconds" \
  -print_final_stats=1 \
  "$@"
