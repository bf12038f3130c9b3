#!/usr/bin/env bash
# Builds the browser version of Pelorix into build/web/: the calculation, the
# run layer and the plot model compiled to WebAssembly with Debian's
# Emscripten (with zlib, libzip and expat for the .xlsx reader and RE2 for the
# patterns built from Debian's sources), the page beside it, and the Node
# runner pelorix-node.js.
# Installs what is missing with apt-get (scripts/setup.sh web). Serve the
# folder with any static web server:
#
#   /usr/bin/python3 -m http.server --directory build/web 8000
#
# usage: scripts/web.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
start=$SECONDS
bash scripts/setup.sh web

# Debian's emcc finds acorn through Node's module path.
export NODE_PATH=/usr/share/nodejs

# The libraries depend on nothing of ours: kept between builds and clones
# in the user's cache, under the hash of the script that builds them (which
# locks it while it fills it: a build in another clone waits for it).
key="$(sha256sum scripts/web_deps.sh | cut -c1-16)"
deps="${PELORIX_WEB_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/pelorix/web-deps-$key}"
bash scripts/web_deps.sh "$deps"
deps="$(cd "$deps" && pwd)/prefix"

# Compiled through ccache as well. em++ is a script in front of Debian's
# clang: the versions of both (the first two lines of em++ -v) name the
# compiler in the cache's keys.
source scripts/ccache.sh
if [ ${#ccache_launcher[@]} -gt 0 ]; then
  CCACHE_COMPILERCHECK="string:$(em++ -v 2>&1 | sed -n '1,2p' | tr '\n' ' ')"
  export CCACHE_COMPILERCHECK
fi
emcmake cmake -S . -B build/web-cmake -DCMAKE_BUILD_TYPE=Release -DPELORIX_WEB=ON \
  -DPELORIX_WEB_DEPS="$deps" -DPELORIX_WEB_OUTPUT="$PWD/build/web" "${ccache_launcher[@]}"
cmake --build build/web-cmake -j"$jobs" --target pelorix_site
echo "web: build/web built in $((SECONDS - start)) s"
