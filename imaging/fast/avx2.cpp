// The escape loops on AVX2: four double lanes a vector.  This file alone is
// compiled with -mavx2 (never -mfma), and it is only entered after the CPU
// check of rows.cpp.  It defines nothing with external linkage but
// count_pixels_avx2 and includes no header with inline functions of its own,
// so the linker cannot hand AVX2 code to a caller running on an older CPU.
#include <immintrin.h>

#include "imaging/fast/lanes.h"
#include "imaging/fast/paths.h"

namespace {

struct Avx2 {
    using D = __m256d;
    using N = __m256i;
    static constexpr int lanes = 4;
    static D set(double v) { return _mm256_set1_pd(v); }
    static D widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    // Nearest float, ties to even, overflow to infinity: as the scalar cast.
    static D round_to_float(D a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    // Ordered and quiet: false for a NaN, as the scalar comparison.
    static D below(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    // Ordered: false when either is a NaN; +0 equals -0.
    static D equal(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static D both(D a, D b) { return _mm256_and_pd(a, b); }
    static D either(D a, D b) { return _mm256_or_pd(a, b); }
    static D but_not(D a, D b) { return _mm256_andnot_pd(b, a); }
    static D all_set() { return _mm256_castsi256_pd(_mm256_set1_epi32(-1)); }
    static bool none(D m) { return _mm256_movemask_pd(m) == 0; }
    static int mask_bits(D m) { return _mm256_movemask_pd(m); }
    static N zero_count() { return _mm256_setzero_si256(); }
    // A set lane is -1 as a 64-bit integer.
    static N count(N n, D live) { return _mm256_sub_epi64(n, _mm256_castpd_si256(live)); }
    static void store_counts(N n, int32_t* out) {
        alignas(32) int64_t v[lanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(v), n);
        for (int l = 0; l < lanes; ++l) out[l] = int32_t(v[l]);
    }
};

}  // namespace

void count_pixels_avx2(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                       int32_t* counts) {
    lane_kernels::count_pixels<Avx2>(mode, px, pixels, py, c_re, c_im, counts);
}
