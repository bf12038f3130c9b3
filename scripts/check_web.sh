#!/usr/bin/env bash
# Checks the browser build against the batch command:
#   1. the module's Node runner (build/web/pelorix-node.js) on the golden
#      inputs (tests/data, examples, and a workbook made by make_xlsx):
#      reports, results tables, messages and exit statuses byte for byte;
#      then its refusals and writes on the machine's file system
#      (tests/web/node_runner_test.js);
#   2. the same on a generated corpus, reports, messages and exit statuses
#      byte for byte (the tables may differ from their 11th significant
#      digit: the soft logarithm is correctly rounded, the x87 one is not, and
#      the numerical Jacobian magnifies a last bit in the sds; README);
#   3. the page in Debian's headless Chromium (tests/web/browser_test.js;
#      by keyboard, the whole report and the first screen:
#      tests/web/page_view_test.js; from a folder on disk and reloaded with
#      no network: tests/web/offline_test.js; the figures of the diagram and
#      the Samples view: tests/web/figure_test.js; the cross-checks on the
#      diagram: tests/web/crosscheck_test.js).
# Builds build/web (scripts/web.sh) and the reference when they are missing.
#
# usage: scripts/check_web.sh [REFERENCE_BATCH [CORPUS_FILES]]
#   REFERENCE_BATCH defaults to build/pelorix-batch, CORPUS_FILES to 600.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
reference="${1:-build/pelorix-batch}"
files="${2:-600}"
start=$SECONDS

if [[ ! -f build/web/pelorix.wasm || ! -f build/web/pelorix-node.js ]]; then
  bash scripts/web.sh
fi
# The reference and the workbook maker from the native build (scripts/test.sh
# builds both).
for target in pelorix-batch make_xlsx; do
  output="build/$target"
  [[ "$target" == make_xlsx ]] && output=build/tests/make_xlsx
  [[ "$target" == pelorix-batch ]] && output="$reference"
  if [[ ! -x "$output" ]]; then
    [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j"$jobs" --target "$target"
  fi
done
check=build/web-check
rm -rf "$check"
mkdir -p "$check/golden"
# compare_batch.py runs a program: the runner through node.
runner="$check/pelorix-node"
printf '#!/bin/sh\nexec node "%s/build/web/pelorix-node.js" "$@"\n' "$PWD" > "$runner"
chmod +x "$runner"

# 1. The golden inputs, tables included.
cp tests/data/*.txt examples/*.txt examples/*.csv examples/*.xlsx "$check/golden/"
build/tests/make_xlsx "$check/golden/made_probe.xlsx" probe=examples/probe_export.csv
build/tests/make_xlsx "$check/golden/made_wide.xlsx" wide=tests/data/probe_wide.csv
/usr/bin/python3 scripts/compare_batch.py "$reference" "$runner" "$check/golden" \
  --jobs "$jobs" --new-name pelorix-node
# The tables again with the conventions and spot choices that are not the
# default, as the page's form controls set them.
mkdir -p "$check/golden-options"
cp examples/*.csv examples/*.xlsx tests/data/probe_*.csv "$check/golden-options/"
/usr/bin/python3 scripts/compare_batch.py "$reference" "$runner" "$check/golden-options" \
  --jobs "$jobs" --new-name pelorix-node \
  --extra="--garnet-mn dilute --garnet-spots rim --plagioclase-spots matrix --pairing mean"
echo "check_web: golden inputs: $((SECONDS - start)) s"

# The runner's own checks against the batch command on the machine's file
# system: refusals that write nothing (links, hard links, one file for two
# outputs), runs that write the same files, a report over the file-size
# limit.
PELORIX_BATCH="$reference" node --test tests/web/node_runner_test.js
echo "check_web: the runner's refusals and writes: $((SECONDS - start)) s"

# 2. A generated corpus.
step=$SECONDS
/usr/bin/python3 scripts/gen_corpus.py "$check/corpus" "$files" 11 >/dev/null
/usr/bin/python3 scripts/compare_batch.py "$reference" "$runner" "$check/corpus" \
  --jobs "$jobs" --no-table --new-name pelorix-node
echo "check_web: corpus of $files inputs: $((SECONDS - step)) s"

# 3. The page in headless Chromium; puppeteer-core as pinned in
# tests/web/package-lock.json (it drives /usr/bin/chromium, downloads none).
step=$SECONDS
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  if [[ "$(id -u)" -ne 0 ]]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends npm
fi
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
PELORIX_BATCH="$reference" node --test tests/web/browser_test.js tests/web/page_run_test.js \
  tests/web/page_view_test.js tests/web/offline_test.js
PELORIX_BATCH="$reference" node --test tests/web/diagram_test.js
PELORIX_BATCH="$reference" node --test tests/web/crosscheck_test.js
node --test tests/web/figure_test.js
echo "check_web: headless Chromium: $((SECONDS - step)) s"
echo "check_web: total $((SECONDS - start)) s"
