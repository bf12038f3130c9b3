#!/usr/bin/env bash
# A guard beside the build's own enforcement of the layers (each layer's
# include root holds links to its own directories only): no include climbs
# out of the source tree, and no layer includes a header of a layer above it.
#   calc/ <- report/ <- run/ <- app/, cli/, python/, web/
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
check "an include that climbs out with ../" '#include "\.\./' calc report run app cli python web
check "calc/ includes a layer above it" '#include "(report|run|app|cli|python|web)/' calc
check "report/ includes a layer above it" '#include "(run|app|cli|python|web)/' report
check "run/ includes a front end" '#include "(app|cli|python|web)/' run
exit "$failed"
