#!/usr/bin/env bash
# Builds the Debian package and checks it as an administrator would meet it:
# its files and metadata (desktop-file-validate, appstreamcli, lintian), then
# installed with apt-get: the batch command on an installed example gives the
# build tree's report, the man pages are found, the Python module imports
# (when the package has it), the window program started from the menu entry's
# Exec line writes the report of the file it was given, and a purge leaves no
# file behind. Needs root (CI runs as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/package.sh
debs=(build/pelorix_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check_package: expected one package in build/, found ${#debs[@]}" >&2; exit 1; }
deb="$root/${debs[0]}"
app_id=io.github.pelorix.Pelorix

tmp="$(mktemp -d /tmp/pelorix-package-XXXXXX)"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then apt-get purge -y pelorix >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

# The package's files: all under /usr, no Python bytecode, and those that the
# install rules promise.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
if grep -v -E '^/(usr(/.*)?)?$' "$tmp/contents"; then fail "files outside /usr (above)"; fi
if grep -E '\.py[co]$|/__pycache__(/|$)' "$tmp/contents"; then fail "compiled Python in the package (above)"; fi
for f in /usr/bin/pelorix /usr/bin/pelorix-batch \
         /usr/share/man/man1/pelorix.1.gz /usr/share/man/man1/pelorix-batch.1.gz \
         /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         /usr/share/doc/pelorix/copyright /usr/share/doc/pelorix/changelog.gz \
         /usr/share/doc/pelorix/README.md /usr/share/doc/pelorix/examples/amphibolite.txt \
         /usr/share/doc/pelorix/docs/science.md; do
  grep -qxF "$f" "$tmp/contents" || fail "$f is not in the package"
done
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends
# Depends comes from the libraries the programs link (shlibs): RE2's
# runtime, for the patterns, among them.
dpkg-deb -f "$deb" Depends | grep -q 'libre2-' || fail "Depends names no libre2 runtime"

dpkg-deb -x "$deb" "$tmp/tree"
desktop-file-validate "$tmp/tree/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$tmp/tree/usr/share/metainfo/$app_id.metainfo.xml"
# Errors fail; warnings are shown.
lintian --fail-on error "$deb"
echo "check_package: metadata and lintian: ok"

# Installed.
apt-get install -y "$deb"
installed=1
dpkg -L pelorix >"$tmp/installed"

icon="$(sed -n 's/^Icon=//p' /usr/share/applications/$app_id.desktop)"
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon not found by name"

# The build tree's batch command (the package's, unstripped) gives the
# reference report.
reference_batch="$root/build/pelorix-batch"
mkdir "$tmp/installed-run" "$tmp/reference-run" "$tmp/window-run"
example=/usr/share/doc/pelorix/examples/amphibolite.txt
cp "$example" "$tmp/installed-run/"
cp "$example" "$tmp/reference-run/"
/usr/bin/pelorix-batch --quiet "$tmp/installed-run/amphibolite.txt"
"$reference_batch" --quiet "$tmp/reference-run/amphibolite.txt"
cmp "$tmp/installed-run/amphibolite_o.txt" "$tmp/reference-run/amphibolite_o.txt"
echo "check_package: installed pelorix-batch: same report as $reference_batch"

man -w pelorix-batch
man -w pelorix

if grep -q '/dist-packages/' "$tmp/installed"; then
  (cd "$tmp" && /usr/bin/python3 -c "import pelorix")
  echo "check_package: installed Python module imports"
else
  echo "check_package: no Python module in the package"
fi

# The window program from the menu entry's Exec line, with a file: it runs the
# file at start and writes its report beside it (its --help names FILE).
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/$app_id.desktop)"
window_help="$(QT_QPA_PLATFORM=offscreen timeout 10 /usr/bin/pelorix --help 2>&1 </dev/null || true)"
if grep -q 'FILE' <<<"$window_help"; then
  cp "$example" "$tmp/window-run/"
  read -r -a command <<<"$exec_line"
  for i in "${!command[@]}"; do
    [ "${command[$i]}" = "%f" ] && command[$i]="$tmp/window-run/amphibolite.txt"
  done
  (cd "$tmp/window-run" && QT_QPA_PLATFORM=offscreen exec "${command[@]}" </dev/null >/dev/null 2>&1) &
  window=$!
  for _ in $(seq 1 120); do
    [ -f "$tmp/window-run/amphibolite_o.txt" ] && break
    kill -0 "$window" 2>/dev/null || break
    sleep 0.5
  done
  kill "$window" 2>/dev/null || true
  wait "$window" 2>/dev/null || true
  [ -f "$tmp/window-run/amphibolite_o.txt" ] || fail "the window program started as '$exec_line' wrote no report"
  cmp "$tmp/window-run/amphibolite_o.txt" "$tmp/reference-run/amphibolite_o.txt"
  echo "check_package: window program from the menu entry wrote the file's report"
else
  echo "check_package: SKIPPED the window program's file argument: 'pelorix --help' names no FILE"
fi

# Purged: nothing of the package is left. Shared folders (/usr/bin, ...)
# stay; every file of the package and every folder of its own must be gone.
apt-get purge -y pelorix
installed=0
left=0
while IFS= read -r path; do
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ ! -d "$path" ] || [[ "$path" == *pelorix* ]]; then
      echo "check_package: left behind after purge: $path" >&2
      left=1
    fi
  fi
done <"$tmp/installed"
# Bytecode of a one-file module would sit in dist-packages' own __pycache__.
if [ -d /usr/lib/python3/dist-packages ] &&
   find /usr/lib/python3/dist-packages -path '*pelorix*' | grep .; then
  echo "check_package: left behind after purge (above)" >&2
  left=1
fi
[ "$left" -eq 0 ] || exit 1
echo "check_package: purge left nothing behind"
