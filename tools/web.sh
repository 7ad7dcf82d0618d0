#!/usr/bin/env bash
# Builds the explorer's web page into build/web/ (index.html beside
# quillmere.js and quillmere.wasm) and serves it on 127.0.0.1 for a local
# try.  --build-only builds and stops; --port N picks the port (8000).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
serve=1
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port) shift; port=${1:?--port needs a number} ;;
    -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
"$top/tools/install-deps.sh"
# Debian's emcc finds its JavaScript optimizer's parser (acorn) only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$top" -B "$top/build/web-cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_EXPLORER=OFF >/dev/null
cmake --build "$top/build/web-cmake" --parallel "$(nproc)"
rm -rf "$top/build/web" && mkdir -p "$top/build/web"
cp "$top/build/web-cmake/web/"{index.html,page.js,page.css,quillmere.js,quillmere.wasm} "$top/build/web/"
echo "web.sh: the page is in build/web/"
if [ "$serve" = 1 ]; then
  echo "web.sh: serving it on http://127.0.0.1:$port/ (Ctrl-C ends)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$top/build/web"
fi
