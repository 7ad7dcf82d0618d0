// The escape loops on WebAssembly SIMD: two double lanes a vector, as SSE2
// has.  Built only for the web page (-msimd128); WebAssembly has no fused
// multiply-add in its SIMD set, and every operation below rounds as the
// scalar one does.
#include <wasm_simd128.h>

#include "imaging/fast/lanes.h"
#include "imaging/fast/paths.h"

namespace {

struct Wasm128 {
    using D = v128_t;
    using N = v128_t;
    static constexpr int lanes = 2;
    static D set(double v) { return wasm_f64x2_splat(v); }
    static D widen(const float* p) { return wasm_f64x2_make(double(p[0]), double(p[1])); }
    static D add(D a, D b) { return wasm_f64x2_add(a, b); }
    static D sub(D a, D b) { return wasm_f64x2_sub(a, b); }
    static D mul(D a, D b) { return wasm_f64x2_mul(a, b); }
    // Nearest float, ties to even, overflow to infinity: as the scalar cast.
    // The empty asm keeps the two floats in a vector between the two
    // instructions: without it clang sees a double-to-float-to-double
    // conversion of a two-lane vector, which it has no instruction for, and
    // splits it into scalar conversions lane by lane (tests/web/kernel_code.sh
    // checks the built object for that).
    static D round_to_float(D a) {
        v128_t f = wasm_f32x4_demote_f64x2_zero(a);
        __asm__("" : "+r"(f));
        return wasm_f64x2_promote_low_f32x4(f);
    }
    // False for a NaN, as the scalar comparison.
    static D below(D a, D b) { return wasm_f64x2_lt(a, b); }
    // False when either is a NaN; +0 equals -0.
    static D equal(D a, D b) { return wasm_f64x2_eq(a, b); }
    static D both(D a, D b) { return wasm_v128_and(a, b); }
    static D either(D a, D b) { return wasm_v128_or(a, b); }
    static D but_not(D a, D b) { return wasm_v128_andnot(a, b); }
    static D all_set() { return wasm_i64x2_splat(-1); }
    static bool none(D m) { return !wasm_v128_any_true(m); }
    static int mask_bits(D m) { return int(wasm_i64x2_bitmask(m)); }
    static N zero_count() { return wasm_i64x2_splat(0); }
    // A set lane is -1 as a 64-bit integer.
    static N count(N n, D live) { return wasm_i64x2_sub(n, live); }
    static void store_counts(N n, int32_t* out) {
        out[0] = int32_t(wasm_i64x2_extract_lane(n, 0));
        out[1] = int32_t(wasm_i64x2_extract_lane(n, 1));
    }
};

}  // namespace

void count_pixels_wasm128(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                          int32_t* counts) {
    lane_kernels::count_pixels<Wasm128>(mode, px, pixels, py, c_re, c_im, counts);
}
