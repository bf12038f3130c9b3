#!/usr/bin/env bash
# Measures the window on a virtual X display with a window manager: for
# generated inputs of 1,000, 10,000 and 100,000 analyses, the time from the
# file chosen to the report shown, a resize, Ctrl+End, Plot, "All analyses"
# and back, and the process's peak memory. With SHOTS_DIR, pictures of the
# window and the diagram after the run of 1,000 analyses and of the window
# during the run of 10,000.
#
#   scripts/measure_window.sh BUILD_DIR [SHOTS_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in 1000 10000 100000; do
  /usr/bin/python3 "$here/gen_analyses.py" "$n" > "$work/analyses_$n.txt"
done

if [ -n "$shots" ]; then
  mkdir -p "$shots"
  rm -f "$shots"/window_run.png "$shots"/window.png "$shots"/pt_diagram_all.png "$shots"/pt_diagram.png
fi

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$@"
status=$?
kill "$wm"
exit $status
INNER
chmod +x "$work/session.sh"

for n in 1000 10000 100000; do
  echo "== $n analyses ($(du -h "$work/analyses_$n.txt" | cut -f1) input)"
  args=("$work/analyses_$n.txt")
  if [ -n "$shots" ] && [ "$n" != 100000 ]; then args+=("$(cd "$shots" && pwd)"); fi
  xvfb-run -a -s "-screen 0 1280x900x24" "$work/session.sh" \
    /usr/bin/time -f "peak memory: %M kB" "$build/tests/window/pelorix_window_load" "${args[@]}" \
    2>&1 >/dev/null | grep -v "^QStandardPaths\|^Qt:"
  report="$work/analyses_${n}_o.txt"
  [ -f "$report" ] && echo "report: $(du -h "$report" | cut -f1)"
done
