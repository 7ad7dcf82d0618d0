// The second count's rounds on AVX2 (see wide_lanes.h): four lanes of sums
// of two doubles, each lane's pass the scalar pass of
// perturbed_count_wide_estimated (imaging/deep/perturbation.cpp) operation
// for operation: the same two-sums, Dekker splits and products in the same
// order, the tests and the rebase on the leading parts, so every lane's
// numbers are the scalar ones.  This file alone of the second count is
// compiled with -mavx2 (never -mfma: -ffp-contract=off keeps every product
// and sum apart), and it is only entered once the table of vector paths has
// seen the CPU run AVX2 and chosen it.  It defines nothing with external
// linkage but run_wide_rounds_avx2 and calls no inline function of a header
// but the intrinsics; the lanes' events go to wide_lane_events, built for the
// base instruction set.
#include <immintrin.h>

#include "imaging/deep/wide_lanes_state.h"

namespace {

static_assert(wide_avx2_lane_count == 4 && wide_avx2_lane_count <= wide_lane_capacity, "one vector of lanes");

struct W {
    __m256d hi, lo;
};

inline W quick_two_sum(__m256d a, __m256d b) {
    const __m256d s = _mm256_add_pd(a, b);
    return {s, _mm256_sub_pd(b, _mm256_sub_pd(s, a))};
}
inline W two_sum(__m256d a, __m256d b) {
    const __m256d s = _mm256_add_pd(a, b);
    const __m256d v = _mm256_sub_pd(s, a);
    return {s, _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, v)), _mm256_sub_pd(b, v))};
}
inline W split(__m256d a) {
    const __m256d t = _mm256_mul_pd(_mm256_set1_pd(134217729.0), a);
    const __m256d hi = _mm256_sub_pd(t, _mm256_sub_pd(t, a));
    return {hi, _mm256_sub_pd(a, hi)};
}
inline W two_product(__m256d a, __m256d b) {
    const __m256d p = _mm256_mul_pd(a, b);
    const W x = split(a), y = split(b);
    const __m256d t = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(x.hi, y.hi), p), _mm256_mul_pd(x.hi, y.lo)),
                                    _mm256_mul_pd(x.lo, y.hi));
    return {p, _mm256_add_pd(t, _mm256_mul_pd(x.lo, y.lo))};
}
inline W add(W a, W b) {
    const W s = two_sum(a.hi, b.hi);
    return quick_two_sum(s.hi, _mm256_add_pd(s.lo, _mm256_add_pd(a.lo, b.lo)));
}
inline W mul(W a, W b) {
    const W p = two_product(a.hi, b.hi);
    return quick_two_sum(p.hi, _mm256_add_pd(p.lo, _mm256_add_pd(_mm256_mul_pd(a.hi, b.lo), _mm256_mul_pd(a.lo, b.hi))));
}
inline __m256d negated(__m256d x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }
inline W negated(W a) { return {negated(a.hi), negated(a.lo)}; }
inline __m256d magnitude(__m256d x) {
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX)));
}
// std::max(a, b) as the scalar loop takes it: b where a < b, else a.
inline __m256d larger(__m256d a, __m256d b) { return _mm256_max_pd(b, a); }
inline __m256d as_pd(__m256i x) { return _mm256_castsi256_pd(x); }
inline __m256i as_si(__m256d x) { return _mm256_castpd_si256(x); }

void rounds(WideLaneRow& row) {
    const ReferenceOrbit& orbit = *row.orbit;
    const double *re = orbit.re, *im = orbit.im, *re_low = orbit.re_low, *im_low = orbit.im_low;
    const __m256i last = _mm256_set1_epi64x(row.last);
    const __m256i limit_less_two = _mm256_set1_epi64x(row.pass_limit - 2);
    const __m256i limit_less_one = _mm256_set1_epi64x(row.pass_limit - 1);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0);
    // Z_0 as a rebased lane's pass reads it.
    const __m256d Z0_re = _mm256_set1_pd(re[0]), Z0_im = _mm256_set1_pd(im[0]);
    const __m256d Z0_re_low = _mm256_set1_pd(re_low[0]), Z0_im_low = _mm256_set1_pd(im_low[0]);
    const bool full = row.full_escape_test != 0;
    W dz_re, dz_im;
    __m256d dc_re, dc_im, error;
    __m256i m, k, busy;
    auto load = [&] {
        dz_re = {_mm256_load_pd(row.dz_re_hi), _mm256_load_pd(row.dz_re_lo)};
        dz_im = {_mm256_load_pd(row.dz_im_hi), _mm256_load_pd(row.dz_im_lo)};
        dc_re = _mm256_load_pd(row.dc_re);
        dc_im = _mm256_load_pd(row.dc_im);
        error = _mm256_load_pd(row.error);
        m = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.m));
        k = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.k));
        busy = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.busy));
    };
    load();
    while (row.busy_lanes > 0) {
        __m256d Z_re = _mm256_i64gather_pd(re, m, 8), Z_im = _mm256_i64gather_pd(im, m, 8);
        // The tests on z rounded to double; z in full only for a rebase.
        const __m256d z_re = _mm256_add_pd(Z_re, dz_re.hi), z_im = _mm256_add_pd(Z_im, dz_im.hi);
        const __m256d z_norm = _mm256_add_pd(_mm256_mul_pd(z_re, z_re), _mm256_mul_pd(z_im, z_im));
        __m256d out = _mm256_cmp_pd(z_norm, four, _CMP_NLT_UQ);
        if (full) {
            out = _mm256_or_pd(out, as_pd(_mm256_cmpgt_epi64(k, limit_less_two)));  // k + 1 >= N
        } else {
            out = _mm256_or_pd(out, _mm256_cmp_pd(z_re, two, _CMP_NLT_UQ));
            out = _mm256_or_pd(out, as_pd(_mm256_cmpgt_epi64(k, limit_less_one)));  // k >= N
        }
        const int done = _mm256_movemask_pd(_mm256_and_pd(out, as_pd(busy)));
        if (done != 0) {
            // The lanes as they stand before this iterate's test; the done
            // ones settle and take their next pixels, the others test again.
            _mm256_store_pd(row.dz_re_hi, dz_re.hi);
            _mm256_store_pd(row.dz_re_lo, dz_re.lo);
            _mm256_store_pd(row.dz_im_hi, dz_im.hi);
            _mm256_store_pd(row.dz_im_lo, dz_im.lo);
            _mm256_store_pd(row.error, error);
            _mm256_store_si256(reinterpret_cast<__m256i*>(row.m), m);
            _mm256_store_si256(reinterpret_cast<__m256i*>(row.k), k);
            _mm256_store_pd(row.z_re, z_re);
            _mm256_store_pd(row.z_im, z_im);
            wide_lane_events(row, done);
            load();
            continue;
        }
        const __m256d d = larger(magnitude(dz_re.hi), magnitude(dz_im.hi));
        const __m256d d_squared = _mm256_mul_pd(d, d);
        error = _mm256_mul_pd(_mm256_add_pd(error, d_squared), _mm256_mul_pd(four, z_norm));
        const __m256d rebase =
            _mm256_and_pd(_mm256_or_pd(as_pd(_mm256_cmpeq_epi64(m, last)),
                                       _mm256_cmp_pd(larger(magnitude(z_re), magnitude(z_im)), d, _CMP_LT_OQ)),
                          as_pd(busy));
        __m256d Z_re_low = _mm256_i64gather_pd(re_low, m, 8), Z_im_low = _mm256_i64gather_pd(im_low, m, 8);
        if (_mm256_movemask_pd(rebase) != 0) {
            error = _mm256_blendv_pd(error, _mm256_add_pd(error, _mm256_mul_pd(four, d_squared)), rebase);
            const W rebased_re = add(W{Z_re, Z_re_low}, dz_re), rebased_im = add(W{Z_im, Z_im_low}, dz_im);
            dz_re = {_mm256_blendv_pd(dz_re.hi, rebased_re.hi, rebase), _mm256_blendv_pd(dz_re.lo, rebased_re.lo, rebase)};
            dz_im = {_mm256_blendv_pd(dz_im.hi, rebased_im.hi, rebase), _mm256_blendv_pd(dz_im.lo, rebased_im.lo, rebase)};
            m = _mm256_andnot_si256(as_si(rebase), m);
            Z_re = _mm256_blendv_pd(Z_re, Z0_re, rebase);
            Z_im = _mm256_blendv_pd(Z_im, Z0_im, rebase);
            Z_re_low = _mm256_blendv_pd(Z_re_low, Z0_re_low, rebase);
            Z_im_low = _mm256_blendv_pd(Z_im_low, Z0_im_low, rebase);
        }
        const W a_re = add(W{_mm256_mul_pd(two, Z_re), _mm256_mul_pd(two, Z_re_low)}, dz_re);
        const W a_im = add(W{_mm256_mul_pd(two, Z_im), _mm256_mul_pd(two, Z_im_low)}, dz_im);
        const W next_re = add(add(mul(a_re, dz_re), negated(mul(a_im, dz_im))), W{dc_re, zero});
        const W next_im = add(add(mul(a_re, dz_im), mul(a_im, dz_re)), W{dc_im, zero});
        dz_re = next_re;
        dz_im = next_im;
        // busy is -1 or 0 a lane: m - busy is m + 1 for a busy lane.
        m = _mm256_sub_epi64(m, busy);
        k = _mm256_sub_epi64(k, busy);
    }
}

}  // namespace

void run_wide_rounds_avx2(WideLaneRow& row) { rounds(row); }
