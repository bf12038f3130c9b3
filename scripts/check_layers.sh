#!/usr/bin/env bash
# A guard beside the build's own enforcement of the layers (each layer's
# include root holds links to its own directories only): no include climbs
# out of the source tree, and no layer includes a header of a layer above it.
#   calc/ <- report/ <- run/ <- app/, cli/, python/, web/
#   calc/ <- report/ <- plot/ <- app/, web/
# Include roots are transitive, so the build cannot forbid a layer that a
# front end skips: the batch command reaches the calculation only through the
# run layer, and this script checks that.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
check() {  # check DESCRIPTION GREP-ARGS...
  local what="$1"
  shift
  if grep -rnE "$@"; then
    echo "check_layers: $what" >&2
    failed=1
  fi
}
check "an include that climbs out with ../" '#include "\.\./' calc report run plot app cli python web
check "calc/ includes a layer above it" '#include "(report|run|plot|app|cli|python|web)/' calc
check "report/ includes a layer above it" '#include "(run|plot|app|cli|python|web)/' report
check "run/ includes the plot model or a front end" '#include "(plot|app|cli|python|web)/' run
check "plot/ includes the run layer or a front end" '#include "(run|app|cli|python|web)/' plot
check "web/ includes a header of the window (app/)" '#include "app/' web
check "cli/ includes the calculation (the run layer's job computes for it)" '#include "calc/' cli
exit "$failed"
