#!/usr/bin/env bash
# Builds quillmere and runs every test: the release build (unit, host, window
# tests under Xvfb, recorder and tool tests), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, a build with the fast
# kernels switched off, the web page in headless Chromium, and a bounded fuzz
# run.  Warnings are errors.  About
# thirteen minutes on 15 cores, and some 45 on 2 (`taskset -c 0,1`, the
# page's GMP and MPFR built cold).
#
# Each stage line carries the time of day and the seconds since the start,
# and the last lines give each stage's wall time.  On a machine of fewer
# than 8 cores (nproc, which counts only the cores this process may use) the
# tests whose cost is a matter of length run shorter, and the sanitized build
# runs its unit, host and window tests and a subset of its flights: see
# docs/testing.md ("On a small machine").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# On a small machine one test more than cores: the window tests wait on
# their X servers and the clock for much of their time.
test_jobs=$jobs
if [ "$jobs" -lt 8 ]; then
  test_jobs=$((jobs + 1))
fi
"$top/tools/install-deps.sh"

stage_names=() stage_starts=()
stage() {
  stage_names+=("$1") stage_starts+=("$SECONDS")
  echo "== $1 ($(date -u +%H:%M:%S) UTC, ${SECONDS} s in)"
}
stage_table() {
  local i end
  echo "stage wall times, on $jobs cores:"
  for i in "${!stage_names[@]}"; do
    end=${stage_starts[$((i + 1))]:-$SECONDS}
    printf '  %-16s %5d s\n' "${stage_names[$i]}" "$((end - stage_starts[i]))"
  done
  printf '  %-16s %5d s\n' total "$SECONDS"
}
# The table also when a stage fails: how far the run came, and how fast.
trap stage_table EXIT

build_and_test() {
  local name=$1; shift
  stage "$name build"
  cmake -S "$top" -B "$top/build/$name" -DQUILLMERE_WERROR=ON -DQUILLMERE_TEST_CORES="$jobs" "$@" >/dev/null
  cmake --build "$top/build/$name" --parallel "$jobs"
  stage "$name tests"
  ctest --test-dir "$top/build/$name" --output-on-failure --parallel "$test_jobs" | tee "$top/build/$name/ctest.log"
  # Tests skip only when a tool they need is missing, and install-deps.sh
  # has just installed every one: a skip is a hole in its list.
  if grep -q '\*\*\*Skipped' "$top/build/$name/ctest.log"; then
    grep '\*\*\*Skipped' "$top/build/$name/ctest.log"
    echo "$name: tests skipped for a missing tool (ctest -V -R NAME says which); tools/install-deps.sh should install it"
    exit 1
  fi
}

build_and_test release -DCMAKE_BUILD_TYPE=Release
# --- web stage: the page built by Emscripten (its one-thread and threaded
# builds), its SIMD loops checked in each build's object, flown in headless
# Chromium from servers with and without the cross-origin isolation headers
# against the recorder of the release build (the same frames, byte for byte,
# float and deep flights), used through the browser's own keys, clicks, wheel
# and touches, and on an emulated phone by touch.  About three and a half
# minutes, and the deep flights about four more at a load average of 110
# (their seven runs of 160 deep ticks; the first build of the page's GMP and
# MPFR, kept in a cache after it, five and a half).
stage "web build"
"$top/tools/web.sh" --build-only >/dev/null
stage "web tests"
# A browser that ends on its own under a test (exit 75, said with its last
# messages) is not the page's failure: that test runs once more.  Every
# other failure stands.
web_test() {
    local rc=0
    node "$@" || rc=$?
    if [ "$rc" = 75 ]; then
        echo "web: the browser ended under $(basename "$1"); running it once more"
        rc=0
        node "$@" || rc=$?
    fi
    return "$rc"
}
"$top/tests/web/kernel_code.sh" "$top/build/web-cmake"
"$top/tests/web/kernel_code.sh" "$top/build/web-threads-cmake"
# The page's deep lanes (WebAssembly SIMD) against its scalar loop in node,
# every pixel of the deep fixtures' views: about 10 s.
node "$top/build/web-cmake/tests/web/deep_lanes.js" "$top/tests/deep/deep_views.txt" "$top/tests/deep/boundary_views.txt"
web_test "$top/tests/web/exact_flights.mjs" "$top/build/web" "$top/build/release/tools/quillmere-record" "$top/build/web-test/exact"
web_test "$top/tests/web/deep_flights.mjs" "$top/build/web" "$top/build/release/tools/quillmere-record" "$top/build/web-test/deep"
web_test "$top/tests/web/page_input.mjs" "$top/build/web" "$top/build/release/tools/quillmere-record" "$top/build/web-test/input"
web_test "$top/tests/web/page_gestures.mjs" "$top/build/web" "$top/build/release/tools/quillmere-record" "$top/build/web-test/gestures"
web_test "$top/tests/web/page_ux.mjs" "$top/build/web" "$top/build/release/tools/quillmere-record" "$top/build/web-test/ux"
build_and_test sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_SANITIZE=ON
build_and_test scalar -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_FAST_KERNELS=OFF -DQUILLMERE_BUILD_EXPLORER=OFF
# --- fuzz stage (bounded): the window procedure through the offscreen host,
# under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (the
# flags come from QUILLMERE_FUZZ), from the seed corpus in
# tests/reliability/corpus.  About a minute; new inputs go to build/fuzz/run,
# never into the source tree.
fuzz_seconds=${QUILLMERE_FUZZ_SECONDS:-50}
fuzz_dir="$top/build/fuzz"
stage "fuzz build"
CXX=clang++ cmake -S "$top" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_WERROR=ON \
  -DQUILLMERE_FUZZ=ON -DQUILLMERE_BUILD_EXPLORER=OFF -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build "$fuzz_dir" --parallel "$jobs" --target host_fuzz
stage "fuzz run"
echo "fuzz: ${fuzz_seconds} s"
fuzz_workers=$(( jobs < 12 ? jobs : 12 ))
rm -rf "$fuzz_dir/run" && mkdir -p "$fuzz_dir/run/corpus"
if ! (cd "$fuzz_dir/run" && "$fuzz_dir/tests/reliability/host_fuzz" -jobs="$fuzz_workers" -workers="$fuzz_workers" \
        -max_total_time="$fuzz_seconds" -max_len=400 -timeout=60 -print_final_stats=1 \
        corpus "$top/tests/reliability/corpus" >fuzz.log 2>&1); then
  grep -h -A30 -E "ERROR|host_fuzz:" "$fuzz_dir"/run/fuzz-*.log | head -80
  echo "fuzz: failed; inputs in $fuzz_dir/run (crash-*, timeout-*, oom-*)"
  exit 1
fi
echo "fuzz: $(cat "$fuzz_dir"/run/fuzz-*.log | awk '/number_of_executed_units/ { n += $2 } END { print n }') executions, no failure"
# --- end of the fuzz stage

echo "== all tests passed"
