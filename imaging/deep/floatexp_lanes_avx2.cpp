// The floatexp lanes' rounds on AVX2 (see floatexp_lanes.h): four lanes a
// vector.  This file alone of them is compiled with -mavx2 (no fused
// multiply-add: -ffp-contract=off keeps every product and sum apart), and
// is only entered once the table of vector paths has chosen the AVX2 deep
// lanes (deep_lanes_in_use, imaging/fast/simd_paths.cpp).  It defines
// nothing with external linkage but run_floatexp_lanes_avx2 and calls no
// inline function of a header but the intrinsics (the rounds' header keeps
// its own in the unnamed namespace); the lanes' counts go to
// floatexp_lane_counted, built for the base instruction set.
#include <immintrin.h>

#include <cstdint>

namespace {

constexpr int lanes = 4;
typedef double vdouble __attribute__((vector_size(32)));
typedef int64_t vint __attribute__((vector_size(32)));
typedef uint64_t vuint __attribute__((vector_size(32)));

inline int lane_bits(vint flags) { return _mm256_movemask_pd((__m256d)flags); }
inline vdouble gather_double(const double* base, vint index) {
    return (vdouble)_mm256_i64gather_pd(base, (__m256i)index, 8);
}
inline vint gather_int(const int64_t* base, vint index) {
    return (vint)_mm256_i64gather_epi64(reinterpret_cast<const long long*>(base), (__m256i)index, 8);
}

// Four consecutive words at base + index_l for each lane (index in words):
// four 32-byte loads, transposed.
struct Words4 {
    vint w0, w1, w2, w3;
};
inline Words4 words4(const int64_t* base, vint index) {
    alignas(32) int64_t at[lanes];
    __builtin_memcpy(at, &index, sizeof at);
    auto load = [&](int l) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at[l])); };
    const __m256i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
    const __m256i t0 = _mm256_unpacklo_epi64(a0, a1), t1 = _mm256_unpackhi_epi64(a0, a1);
    const __m256i t2 = _mm256_unpacklo_epi64(a2, a3), t3 = _mm256_unpackhi_epi64(a2, a3);
    return {(vint)_mm256_permute2x128_si256(t0, t2, 0x20), (vint)_mm256_permute2x128_si256(t1, t3, 0x20),
            (vint)_mm256_permute2x128_si256(t0, t2, 0x31), (vint)_mm256_permute2x128_si256(t1, t3, 0x31)};
}

}  // namespace

#include "imaging/deep/floatexp_lanes_rounds.h"

void run_floatexp_lanes_avx2(const FloatexpBatch& batch) { floatexp_rounds(batch); }
