#!/usr/bin/env bash
# Builds the libraries behind the .xlsx reader (zlib, libzip, expat), the
# patterns (RE2) and the methods text's SHA-256 (nettle) for WebAssembly with
# emcc, from Debian's source packages:
# apt-get source checks them against the signed archive, as it does every
# binary package. The static libraries and headers go to DIR/prefix; a second
# call finds them there and does nothing.
#
# DIR may be shared by builds in several clones at once: the first to come
# holds DIR/.lock (flock) while it fills DIR, and the others wait for it and
# then find the libraries there.
#
# usage: scripts/web_deps.sh DIR
set -euo pipefail
dir="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$dir/prefix"
jobs="$(nproc)"
complete() {
  [[ -f "$prefix/lib/libzip.a" && -f "$prefix/lib/libexpat.a" && -f "$prefix/lib/libz.a" &&
     -f "$prefix/lib/libre2.a" && -f "$prefix/lib/libnettle.a" ]]
}
if complete; then
  exit 0
fi
exec 9>"$dir/.lock"
if ! flock -n 9; then
  echo "web_deps: waiting for another build that fills $dir" >&2
  flock 9
fi
# The build that held the lock may have filled it.
if complete; then
  exit 0
fi
export NODE_PATH=/usr/share/nodejs

# Source lines for bookworm beside the machine's binary lines (which have
# none), then the five source packages.
src_list=/etc/apt/sources.list.d/pelorix-web-src.sources
if [[ ! -f "$src_list" ]]; then
  SUDO=""
  if [[ "$(id -u)" -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO tee "$src_list" >/dev/null <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
  $SUDO apt-get update
fi
if [[ ! -f "$dir/src/.done" ]]; then
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  (cd "$dir/src" && apt-get source -q zlib libzip expat re2 nettle)
  touch "$dir/src/.done"
fi
zlib_src="$(find "$dir/src" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)"
libzip_src="$(find "$dir/src" -maxdepth 1 -type d -name 'libzip-*' | head -n 1)"
expat_src="$(find "$dir/src" -maxdepth 1 -type d -name 'expat-*' | head -n 1)/expat"
re2_src="$(find "$dir/src" -maxdepth 1 -type d -name 're2-*' | head -n 1)"
nettle_src="$(find "$dir/src" -maxdepth 1 -type d -name 'nettle-*' | head -n 1)"

flags="-O2"
mkdir -p "$prefix/lib" "$prefix/include"

# zlib: its C files compiled as they are; libzip inflates (and links the
# deflate side).
zbuild="$dir/build/zlib"
mkdir -p "$zbuild"
objects=()
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
         inftrees trees uncompr zutil; do
  emcc $flags -DHAVE_UNISTD_H -c "$zlib_src/$f.c" -o "$zbuild/$f.o"
  objects+=("$zbuild/$f.o")
done
rm -f "$prefix/lib/libz.a"
emar rcs "$prefix/lib/libz.a" "${objects[@]}"
cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"

# expat: the library only; entropy for its hash salt from /dev/urandom,
# which Emscripten's file system provides from the browser's crypto.
emcmake cmake -S "$expat_src" -B "$dir/build/expat" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
  -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_WITH_GETRANDOM=OFF -DEXPAT_WITH_SYS_GETRANDOM=OFF
# Debian's patches test "#if XML_DTD == 1", as its configure script defines
# it; the CMake configuration defines it empty.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' \
  "$dir/build/expat/expat_config.h"
cmake --build "$dir/build/expat" -j"$jobs"
cmake --install "$dir/build/expat"

# libzip: reading only, no encryption or other compressions, no tools. The
# sizes of off_t and size_t are given: CMake's probe misreads them from the
# WebAssembly object (as 9).
emcmake cmake -S "$libzip_src" -B "$dir/build/libzip" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
cmake --build "$dir/build/libzip" -j"$jobs"
cmake --install "$dir/build/libzip"

# nettle: SHA-256 only, its portable C files compiled as they are (without
# configure's config.h they take no assembly).
nbuild="$dir/build/nettle"
mkdir -p "$nbuild"
objects=()
for f in sha256 sha256-compress write-be32; do
  emcc $flags -c "$nettle_src/$f.c" -o "$nbuild/$f.o"
  objects+=("$nbuild/$f.o")
done
mkdir -p "$prefix/include/nettle"
cp "$nettle_src/sha2.h" "$nettle_src/nettle-types.h" "$prefix/include/nettle/"
rm -f "$prefix/lib/libnettle.a"
emar rcs "$prefix/lib/libnettle.a" "${objects[@]}"

# RE2: its library files compiled as they are (the list of its CMakeLists.txt),
# single-threaded as the module is (no -pthread: its locks are then no-ops),
# with WebAssembly's exceptions as the module's C++.
rbuild="$dir/build/re2"
mkdir -p "$rbuild/re2" "$rbuild/util"
# Its tables of Perl classes and Unicode groups, which Debian's source leaves
# out, made as Debian's build makes them (REBUILD_TABLES): from Debian's
# Unicode data.
(cd "$re2_src" &&
   perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
   /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
   /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
re2_files=(re2/bitstate re2/compile re2/dfa re2/filtered_re2 re2/mimics_pcre re2/nfa re2/onepass
           re2/parse re2/perl_groups re2/prefilter re2/prefilter_tree re2/prog re2/re2 re2/regexp
           re2/set re2/simplify re2/stringpiece re2/tostring re2/unicode_casefold
           re2/unicode_groups util/rune util/strutil)
printf '%s\n' "${re2_files[@]}" | xargs -P "$jobs" -I{} \
  em++ $flags -std=c++17 -fwasm-exceptions -DNDEBUG -I"$re2_src" -c "$re2_src/{}.cc" \
  -o "$rbuild/{}.o"
objects=()
for f in "${re2_files[@]}"; do objects+=("$rbuild/$f.o"); done
rm -f "$prefix/lib/libre2.a" "$prefix/lib/libre2.a.part"
emar rcs "$prefix/lib/libre2.a.part" "${objects[@]}"
mkdir -p "$prefix/include/re2"
cp "$re2_src/re2/re2.h" "$re2_src/re2/stringpiece.h" "$re2_src/re2/set.h" \
  "$re2_src/re2/filtered_re2.h" "$prefix/include/re2/"
# Last, under its final name: the test above finds a complete prefix only.
mv "$prefix/lib/libre2.a.part" "$prefix/lib/libre2.a"
