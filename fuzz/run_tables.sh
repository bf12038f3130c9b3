#!/usr/bin/env bash
# Runs the table fuzz targets of BUILD_DIR, csv_table_fuzzer and
# xlsx_table_fuzzer, side by side for SECONDS each, seeded with the example
# tables (the .xlsx examples both as they are and as their XML parts); more
# libFuzzer options may follow.
#   usage: fuzz/run_tables.sh BUILD_DIR SECONDS [LIBFUZZER_OPTION...]
# Each target keeps its growing corpus in BUILD_DIR/fuzz-corpus-TARGET and a
# failing input in BUILD_DIR/fuzz-artifacts/. An input that runs past 10 s
# or 1 GB counts as a finding. Exits non-zero on a finding of either target.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run_tables.sh BUILD_DIR SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2

for target in csv_table_fuzzer xlsx_table_fuzzer; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "fuzz/run_tables.sh: $build/fuzz/$target not built (configure with CXX=clang++ -DPELORIX_FUZZ=ON)" >&2
    exit 2
  fi
done

seeds="$(mktemp -d)"
trap 'rm -rf "$seeds"' EXIT
mkdir -p "$seeds/csv" "$seeds/xlsx"
# A CSV seed's first byte chooses the pairing: 0 is the table's default.
for f in "$root"/examples/*.csv "$root"/tests/data/*.csv; do
  { printf '\0'; cat "$f"; } >"$seeds/csv/$(basename "$f")"
done
cp "$root"/examples/*.xlsx "$seeds/xlsx/"
# The same workbooks as their parts, in the order xlsx_table_fuzzer reads them.
/usr/bin/python3 - "$seeds/xlsx" "$root"/examples/*.xlsx <<'PY'
import sys, zipfile, os
parts = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
         "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"]
for path in sys.argv[2:]:
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        data = b"\0".join(z.read(p) if p in names else b"" for p in parts)
    with open(os.path.join(sys.argv[1], os.path.basename(path) + ".parts"), "wb") as out:
        out.write(data)
PY

mkdir -p "$build/fuzz-artifacts"
# The two targets run at once, one a processor, each with its own log
# (BUILD_DIR/fuzz-TARGET.log), shown when both have ended.
fuzz_one() {
  local kind="$1"
  shift
  local target="${kind}_table_fuzzer"
  mkdir -p "$build/fuzz-corpus-$target"
  echo "fuzz/run_tables.sh: $target for $seconds s"
  # Leaks are checked too.
  "$build/fuzz/$target" "$build/fuzz-corpus-$target" "$seeds/$kind" \
    -dict="$root/fuzz/${kind}_table.dict" \
    -artifact_prefix="$build/fuzz-artifacts/$target-" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -timeout=10 \
    -rss_limit_mb=1024 \
    -print_final_stats=1 \
    "$@"
}
declare -A pids
for kind in csv xlsx; do
  fuzz_one "$kind" "$@" >"$build/fuzz-${kind}_table_fuzzer.log" 2>&1 &
  pids[$kind]=$!
done
status=0
for kind in csv xlsx; do
  target="${kind}_table_fuzzer"
  failed=0
  wait "${pids[$kind]}" || failed=1
  cat "$build/fuzz-$target.log"
  if [ "$failed" -ne 0 ]; then
    echo "fuzz/run_tables.sh: $target found a failing input (in $build/fuzz-artifacts/)" >&2
    status=1
  fi
done
exit $status
