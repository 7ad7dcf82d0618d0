// The escape loops on SSE2: two double lanes a vector.  The baseline of every
// x86-64, and the path on CPUs without AVX2.
#include <emmintrin.h>

#include "imaging/fast/lanes.h"
#include "imaging/fast/paths.h"

namespace {

struct Sse2 {
    using D = __m128d;
    using N = __m128i;
    static constexpr int lanes = 2;
    static D set(double v) { return _mm_set1_pd(v); }
    static D widen(const float* p) { return _mm_set_pd(double(p[1]), double(p[0])); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    // Nearest float, ties to even, overflow to infinity: as the scalar cast.
    static D round_to_float(D a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    // False for a NaN, as the scalar comparison.
    static D below(D a, D b) { return _mm_cmplt_pd(a, b); }
    // Ordered: false when either is a NaN; +0 equals -0.
    static D equal(D a, D b) { return _mm_cmpeq_pd(a, b); }
    static D both(D a, D b) { return _mm_and_pd(a, b); }
    static D either(D a, D b) { return _mm_or_pd(a, b); }
    static D but_not(D a, D b) { return _mm_andnot_pd(b, a); }
    static D all_set() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
    static bool none(D m) { return _mm_movemask_pd(m) == 0; }
    static int mask_bits(D m) { return _mm_movemask_pd(m); }
    static N zero_count() { return _mm_setzero_si128(); }
    // A set lane is -1 as a 64-bit integer.
    static N count(N n, D live) { return _mm_sub_epi64(n, _mm_castpd_si128(live)); }
    static void store_counts(N n, int32_t* out) {
        alignas(16) int64_t v[lanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), n);
        for (int l = 0; l < lanes; ++l) out[l] = int32_t(v[l]);
    }
};

}  // namespace

void count_pixels_sse2(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                       int32_t* counts) {
    lane_kernels::count_pixels<Sse2>(mode, px, pixels, py, c_re, c_im, counts);
}
