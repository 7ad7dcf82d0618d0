#!/usr/bin/env bash
# Builds quillmere and runs every test: the release build (unit, host, window
# tests under Xvfb, recorder and tool tests), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a build with the fast
# kernels switched off.  Warnings are errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/tools/install-deps.sh"

build_and_test() {
  local name=$1; shift
  echo "== $name build"
  cmake -S "$top" -B "$top/build/$name" -DQUILLMERE_WERROR=ON "$@" >/dev/null
  cmake --build "$top/build/$name" --parallel "$jobs"
  echo "== $name tests"
  ctest --test-dir "$top/build/$name" --output-on-failure --parallel "$jobs"
}

build_and_test release -DCMAKE_BUILD_TYPE=Release
build_and_test sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_SANITIZE=ON
build_and_test scalar -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_FAST_KERNELS=OFF -DQUILLMERE_BUILD_EXPLORER=OFF
echo "== all tests passed"
