// The floatexp lanes' rounds on AVX-512 (see floatexp_lanes.h): eight lanes
// a vector.  This file alone of them is compiled with -mavx512f (no fused
// multiply-add: -ffp-contract=off keeps every product and sum apart), and
// is only entered once the table of vector paths has chosen the AVX-512
// deep lanes (deep_lanes_in_use, imaging/fast/simd_paths.cpp).  As the AVX2
// file, it defines nothing with external linkage but
// run_floatexp_lanes_avx512 and calls no inline function of a header but the
// intrinsics; the lanes' counts go to floatexp_lane_counted, built for the
// base instruction set.
// GCC 12's AVX-512 intrinsics start their results from an undefined vector
// (`__Y = __Y`), which its uninitialized-use warning takes for a fault.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

namespace {

constexpr int lanes = 8;
typedef double vdouble __attribute__((vector_size(64)));
typedef int64_t vint __attribute__((vector_size(64)));
typedef uint64_t vuint __attribute__((vector_size(64)));

inline int lane_bits(vint flags) { return int(_mm512_test_epi64_mask((__m512i)flags, (__m512i)flags)); }
inline vdouble gather_double(const double* base, vint index) {
    return (vdouble)_mm512_i64gather_pd((__m512i)index, base, 8);
}
inline vint gather_int(const int64_t* base, vint index) {
    return (vint)_mm512_i64gather_epi64((__m512i)index, base, 8);
}

// Four consecutive words at base + index_l for each lane (index in words):
// eight 32-byte loads, two to a vector (lanes l and l + 4), unpacked in
// pairs, give each word of the eight lanes by one two-source permute.
struct Words4 {
    vint w0, w1, w2, w3;
};
inline Words4 words4(const int64_t* base, vint index) {
    alignas(64) int64_t at[lanes];
    __builtin_memcpy(at, &index, sizeof at);
    auto pair = [&](int l) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at[l]))),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at[l + 4])), 1);
    };
    const __m512i q0 = pair(0), q1 = pair(1), q2 = pair(2), q3 = pair(3);
    const __m512i low01 = _mm512_unpacklo_epi64(q0, q1), high01 = _mm512_unpackhi_epi64(q0, q1);
    const __m512i low23 = _mm512_unpacklo_epi64(q2, q3), high23 = _mm512_unpackhi_epi64(q2, q3);
    const __m512i first_pair = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second_pair = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    return {(vint)_mm512_permutex2var_epi64(low01, first_pair, low23),
            (vint)_mm512_permutex2var_epi64(high01, first_pair, high23),
            (vint)_mm512_permutex2var_epi64(low01, second_pair, low23),
            (vint)_mm512_permutex2var_epi64(high01, second_pair, high23)};
}

}  // namespace

#include "imaging/deep/floatexp_lanes_rounds.h"

void run_floatexp_lanes_avx512(const FloatexpBatch& batch) { floatexp_rounds(batch); }
