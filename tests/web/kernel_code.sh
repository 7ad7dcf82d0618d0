#!/usr/bin/env bash
# Checks the code of the page's SIMD pixel loops (imaging/fast/wasm.cpp) in
# the object that Emscripten built: each round of two doubles to float and
# back must stay two vector instructions, f32x4.demote_f64x2_zero and
# f64x2.promote_low_f32x4, and nothing in the loops may take a double lane
# out of its vector or convert it alone.  clang splits the round trip into
# per-lane scalar code when nothing stands between the two, and the loops
# then run at little more than the speed of the scalar ones.
# Usage: kernel_code.sh WEB_CMAKE_BUILD_DIR (build/web-cmake of tools/web.sh).
set -euo pipefail
build=${1:?usage: kernel_code.sh WEB_CMAKE_BUILD_DIR}
object="$build/CMakeFiles/quillmere_imaging.dir/imaging/fast/wasm.cpp.o"
[ -f "$object" ] || { echo "kernel_code: no object $object (run tools/web.sh --build-only)" >&2; exit 1; }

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
echo "web kernel code: $((1 - failed)) passed, $failed failed"
exit "$failed"
