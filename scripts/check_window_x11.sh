#!/usr/bin/env bash
# Drives the window on a virtual X display with a window manager, by keys as a
# user would: Ctrl+O, a path typed into the open dialog (its completer list
# pops up), Enter; Enter again, which opens the dialog again; then Ctrl+P. Fails when anything but the window is left on
# screen after Enter (the completer list would swallow the next click), when
# the run shows no report, or when the diagram is larger than the screen.
#
#   scripts/check_window_x11.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/examples/amphibolite.txt" "$work/"

cat > "$work/session.sh" <<INNER
#!/usr/bin/env bash
set -u
openbox >/dev/null 2>&1 &
wm=\$!
sleep 1
cd "$work"
"$build/app/pelorix" >/dev/null 2>&1 &
app=\$!
windows() { xdotool search --onlyvisible --pid \$app 2>/dev/null | while read -r w; do xdotool getwindowname "\$w"; done; }
status=0
xdotool search --sync --onlyvisible --name "Garnet-Hornblende" windowactivate --sync
xdotool key ctrl+o
sleep 1.5
xdotool type --delay 40 "$work/amph"
sleep 1
xdotool type --delay 40 "ibolite.txt"
xdotool key Return
sleep 2
left=\$(windows)
echo "after Enter: \$left"
[ "\$left" = "Gt-Hb-Pl - amphibolite_o.txt" ] || status=1
# Enter after a finished run runs again (it once closed the program): the
# open dialog shows beside the window.
xdotool search --onlyvisible --name "Gt-Hb-Pl" windowactivate --sync
xdotool key Return
sleep 1.5
again=\$(windows | sort | tr '\n' ';')
echo "Enter after the run: \$again"
kill -0 \$app 2>/dev/null || status=1
[ "\$(windows | wc -l)" -ge 2 ] || status=1
xdotool key Escape
sleep 1
xdotool key ctrl+p
sleep 2
diagram=\$(xdotool search --onlyvisible --name "P–T diagram" | head -n 1)
eval "\$(xdotool getwindowgeometry --shell "\$diagram")"
echo "diagram: \$WIDTH x \$HEIGHT"
[ "\$WIDTH" -le 1280 ] && [ "\$HEIGHT" -le 900 ] || status=1
xdotool key ctrl+q
sleep 1
kill \$app 2>/dev/null
kill \$wm
exit \$status
INNER
chmod +x "$work/session.sh"
if xvfb-run -a -s "-screen 0 1280x900x24" "$work/session.sh"; then
  echo "check_window_x11: passed"
else
  echo "check_window_x11: FAILED" >&2
  exit 1
fi
