#!/usr/bin/env bash
# Checks the code of the page's SIMD pixel loops (imaging/fast/wasm.cpp) in
# the object that Emscripten built: each round of two doubles to float and
# back must stay two vector instructions, f32x4.demote_f64x2_zero and
# f64x2.promote_low_f32x4, and nothing in the loops may take a double lane
# out of its vector or convert it alone.  clang splits the round trip into
# per-lane scalar code when nothing stands between the two, and the loops
# then run at little more than the speed of the scalar ones.
# Then the deep pixel lanes' rounds (imaging/deep/pixel_lanes_wasm.cpp): their
# arithmetic must be vector arithmetic on two doubles (f64x2.add, .sub, .mul,
# .lt, .pmax, .abs) and nothing of it scalar (no f64.add, f64.sub, f64.mul,
# no f64x2.extract_lane): a lane split out of its vector would run the
# rounds no faster than the scalar rows.
# Usage: kernel_code.sh WEB_CMAKE_BUILD_DIR (build/web-cmake of tools/web.sh).
set -euo pipefail
build=${1:?usage: kernel_code.sh WEB_CMAKE_BUILD_DIR}
object="$build/CMakeFiles/quillmere_imaging.dir/imaging/fast/wasm.cpp.o"
deep_object="$build/CMakeFiles/quillmere_deep.dir/imaging/deep/pixel_lanes_wasm.cpp.o"
for o in "$object" "$deep_object"; do
  [ -f "$o" ] || { echo "kernel_code: no object $o (run tools/web.sh --build-only)" >&2; exit 1; }
done

# Emscripten's own LLVM: the disassembler that knows the compiler's opcodes.
llvm_root=$(em-config LLVM_ROOT)
llvm_version=$(em-config LLVM_ADD_VERSION)
objdump="$llvm_root/llvm-objdump${llvm_version:+-$llvm_version}"
[ -x "$objdump" ] || { echo "kernel_code: no $objdump (tools/install-deps.sh installs it)" >&2; exit 1; }

code=$("$objdump" -d "$object")
count() { grep -cE "$1" <<<"$code" || true; }
# LLVM 14 spells the demotion f32x4.demote_zero_f64x2; later ones as the
# WebAssembly standard does.
demote=$(count '\sf32x4\.demote_(zero_f64x2|f64x2_zero)\b')
promote=$(count '\sf64x2\.promote_low_f32x4\b')
extract=$(count '\sf64x2\.extract_lane\b')
scalar_demote=$(count '\sf32\.demote_f64\b')
echo "kernel_code: f32x4.demote_f64x2_zero $demote, f64x2.promote_low_f32x4 $promote," \
  "f64x2.extract_lane $extract, f32.demote_f64 $scalar_demote"

failed=0
if [ "$demote" -eq 0 ] || [ "$promote" -ne "$demote" ]; then
  echo "kernel_code: the round trips to float are not pairs of vector demotions and promotions" >&2
  failed=1
fi
if [ "$extract" -ne 0 ] || [ "$scalar_demote" -ne 0 ]; then
  echo "kernel_code: double lanes are taken out of their vectors and rounded one by one" >&2
  failed=1
fi

code=$("$objdump" -d "$deep_object")
missing=
for op in f64x2.add f64x2.sub f64x2.mul f64x2.lt f64x2.pmax f64x2.abs i64x2.bitmask; do
  [ "$(count "\\s${op//./\\.}\\b")" -gt 0 ] || missing="$missing $op"
done
vector=$(count '\sf64x2\.(add|sub|mul)\b')
scalar=$(count '\sf64\.(add|sub|mul)\b')
extract=$(count '\sf64x2\.extract_lane\b')
echo "kernel_code: deep lanes f64x2.add/sub/mul $vector, f64.add/sub/mul $scalar, f64x2.extract_lane $extract"
deep_failed=0
if [ -n "$missing" ]; then
  echo "kernel_code: the deep lanes' rounds have no$missing: they are not WebAssembly SIMD" >&2
  deep_failed=1
fi
if [ "$scalar" -ne 0 ] || [ "$extract" -ne 0 ]; then
  echo "kernel_code: the deep lanes' rounds do double arithmetic lane by lane" >&2
  deep_failed=1
fi
failed=$((failed + deep_failed))
echo "web kernel code: $((2 - failed)) passed, $failed failed"
exit "$failed"
