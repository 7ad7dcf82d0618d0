#!/usr/bin/env bash
# Builds the explorer's web page into build/web/ (index.html beside the
# one-thread build quillmere.js/.wasm and the threaded build
# quillmere-threads.js/.wasm/.worker.js) and serves it on 127.0.0.1 for a
# local try, with the headers under which the page runs its threaded build.
# --build-only builds and stops; --port N picks the port (8000);
# --no-isolation serves as a host that cannot send them and without the
# page's service worker that adds them (isolate.js): the one-thread build runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
serve=1
port=8000
isolation=
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port) shift; port=${1:?--port needs a number} ;;
    --no-isolation) isolation="--no-isolation --no-service-worker" ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
"$top/tools/install-deps.sh"
# Debian's emcc finds its JavaScript optimizer's parser (acorn) only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# Deep mode's GMP and MPFR in WebAssembly: Debian's own source packages of
# the versions the desktop links (apt-get source, with the deb-src entry that
# install-deps.sh adds), GMP on its generic C code (no assembly), both
# static, built with emconfigure and emmake once for each of the page's two
# builds (the threaded one with -pthread and MPFR's thread-local state) into
# a cache kept between runs and checkouts, QUILLMERE_WASM_DEPS or else
# ~/.cache/quillmere/wasm-deps (so a fresh clone, CI's, finds them built), as
# gmp-V_mpfr-V/{one-thread,threads}/, and built again only when a folder is
# missing or was built by another Emscripten.
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
read -r gmp_source gmp_version <<<"$(source_of libgmp10)"
read -r mpfr_source mpfr_version <<<"$(source_of libmpfr6)"
cache=${QUILLMERE_WASM_DEPS:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quillmere/wasm-deps}
deps=$cache/gmp-${gmp_version#*:}_mpfr-${mpfr_version#*:}
# sed reads the whole text: head would leave emcc writing into a closed pipe
# (a broken pipe, and under pipefail a failed build, when head ends first).
emcc_version=$(emcc --version | sed -n 1p)
build_wasm_deps() {  # VARIANT CFLAGS MPFR-THREAD-OPTION
  local out=$deps/$1 work=$deps/work-$1
  [ "$(cat "$out/built-by" 2>/dev/null)" = "$emcc_version" ] && return 0
  rm -rf "$out" "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source -qq "$gmp_source=$gmp_version" "$mpfr_source=$mpfr_version" >/dev/null 2>&1) || {
    echo "web.sh: apt-get source $gmp_source=$gmp_version $mpfr_source=$mpfr_version failed (does apt list deb-src? tools/install-deps.sh adds it)" >&2
    return 1
  }
  local gmp mpfr
  gmp=$(find "$work" -maxdepth 1 -type d -name 'gmp-*') mpfr=$(find "$work" -maxdepth 1 -type d -name 'mpfr*-*')
  # Debian's own builds run autoreconf too (the dfsg GMP has no doc/).
  (cd "$gmp" && autoreconf -fi && emconfigure ./configure --host=none --disable-assembly --enable-static --disable-shared \
     --disable-cxx --prefix="$out" CC_FOR_BUILD=cc CFLAGS="$2" && emmake make -j"$(nproc)" && emmake make install) \
    >"$work/gmp.log" 2>&1 || { echo "web.sh: GMP's WebAssembly build failed (see $work/gmp.log)" >&2; return 1; }
  (cd "$mpfr" && autoreconf -fi && emconfigure ./configure --host=none --enable-static --disable-shared "$3" \
     --with-gmp="$out" --prefix="$out" CFLAGS="$2" && emmake make -C src -j"$(nproc)" && emmake make -C src install) \
    >"$work/mpfr.log" 2>&1 || { echo "web.sh: MPFR's WebAssembly build failed (see $work/mpfr.log)" >&2; return 1; }
  echo "$emcc_version" >"$out/built-by"
  rm -rf "$work"
}
# One build at a time in the cache, whichever checkout runs it.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$deps/one-thread/built-by" ] || [ ! -f "$deps/threads/built-by" ]; then
  echo "web.sh: building GMP $gmp_version and MPFR $mpfr_version for WebAssembly into $deps" >&2
  # Other versions' folders go.
  find "$cache" -mindepth 1 -maxdepth 1 -name 'gmp-*_mpfr-*' ! -path "$deps" -exec rm -rf {} + 2>/dev/null || true
fi
build_wasm_deps one-thread "-O2" --disable-thread-safe &
one=$!
build_wasm_deps threads "-O2 -pthread" --enable-thread-safe &
threads=$!
built=0
wait "$one" || built=1
wait "$threads" || built=1
[ "$built" = 0 ] || exit 1
flock -u 9

# The one-thread build in build/web-cmake (with the deep lanes' check for
# node, tests/web/deep_lanes.js there), the threaded one beside it.
for variant in web-cmake:OFF:one-thread web-threads-cmake:ON:threads; do
  IFS=: read -r folder threaded libraries <<<"$variant"
  dir=$top/build/$folder
  emcmake cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_WEB_THREADS="$threaded" \
    -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_EXPLORER=OFF -DQUILLMERE_WEB_MPFR="$deps/$libraries" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
done
rm -rf "$top/build/web" && mkdir -p "$top/build/web"
cp "$top/build/web-cmake/web/"{index.html,page.js,page.css,isolate.js,quillmere.js,quillmere.wasm} "$top/build/web/"
cp "$top/build/web-threads-cmake/web/"quillmere-threads.{js,wasm,worker.js} "$top/build/web/"
echo "web.sh: the page is in build/web/"
if [ "$serve" = 1 ]; then
  exec node "$top/tests/web/static_server.mjs" "$top/build/web" "$port" $isolation
fi
