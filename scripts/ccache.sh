# Sourced by the build scripts, from the top of the tree: ccache as the
# compilers' launcher, its cache kept between runs in the user's cache folder
# (beside the browser build's libraries), and the paths under this tree
# hashed relative to it, so that a clone in another folder finds the same
# entries. Sets ccache_launcher, the arguments for cmake's configure step
# (empty without ccache; scripts/setup.sh installs it).
ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${PELORIX_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelorix/ccache}"
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
