// The second count's rounds on AVX-512 (see wide_lanes.h): vectors of eight
// lanes of sums of two doubles, each lane's pass the scalar pass of
// perturbed_count_wide_estimated (imaging/deep/perturbation.cpp) operation
// for operation: the same two-sums, Dekker splits and products in the same
// order, the tests and the rebase on the leading parts, so every lane's
// numbers are the scalar ones.  This file alone of the second count is
// compiled with -mavx512f (and no fused multiply-add: -ffp-contract=off),
// and it is only entered once the table of vector paths has seen the CPU run
// AVX-512 and chosen it.  It defines nothing with external linkage but
// run_wide_rounds_avx512 and calls no inline function of a header but the
// intrinsics; the lanes' events go to wide_lane_events, built for the base
// instruction set.
// GCC 12's AVX-512 intrinsics start their results from an undefined vector
// (`__Y = __Y`), which its uninitialized-use warning takes for a fault.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "imaging/deep/wide_lanes_state.h"

namespace {

constexpr int vectors = wide_avx512_lane_count / 8;
static_assert(wide_avx512_lane_count % 8 == 0 && wide_avx512_lane_count <= wide_lane_capacity, "whole vectors of lanes");

struct W {
    __m512d hi, lo;
};

inline W quick_two_sum(__m512d a, __m512d b) {
    const __m512d s = _mm512_add_pd(a, b);
    return {s, _mm512_sub_pd(b, _mm512_sub_pd(s, a))};
}
inline W two_sum(__m512d a, __m512d b) {
    const __m512d s = _mm512_add_pd(a, b);
    const __m512d v = _mm512_sub_pd(s, a);
    return {s, _mm512_add_pd(_mm512_sub_pd(a, _mm512_sub_pd(s, v)), _mm512_sub_pd(b, v))};
}
inline W split(__m512d a) {
    const __m512d t = _mm512_mul_pd(_mm512_set1_pd(134217729.0), a);
    const __m512d hi = _mm512_sub_pd(t, _mm512_sub_pd(t, a));
    return {hi, _mm512_sub_pd(a, hi)};
}
inline W two_product(__m512d a, __m512d b) {
    const __m512d p = _mm512_mul_pd(a, b);
    const W x = split(a), y = split(b);
    const __m512d t = _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(x.hi, y.hi), p), _mm512_mul_pd(x.hi, y.lo)),
                                    _mm512_mul_pd(x.lo, y.hi));
    return {p, _mm512_add_pd(t, _mm512_mul_pd(x.lo, y.lo))};
}
inline W add(W a, W b) {
    const W s = two_sum(a.hi, b.hi);
    return quick_two_sum(s.hi, _mm512_add_pd(s.lo, _mm512_add_pd(a.lo, b.lo)));
}
inline W mul(W a, W b) {
    const W p = two_product(a.hi, b.hi);
    return quick_two_sum(p.hi, _mm512_add_pd(p.lo, _mm512_add_pd(_mm512_mul_pd(a.hi, b.lo), _mm512_mul_pd(a.lo, b.hi))));
}
inline __m512d negated(__m512d x) {
    return _mm512_castsi512_pd(_mm512_xor_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MIN)));
}
inline W negated(W a) { return {negated(a.hi), negated(a.lo)}; }
inline __m512d magnitude(__m512d x) {
    return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MAX)));
}
// std::max(a, b) as the scalar loop takes it: b where a < b, else a.
inline __m512d larger(__m512d a, __m512d b) { return _mm512_max_pd(b, a); }

void rounds(WideLaneRow& row) {
    const ReferenceOrbit& orbit = *row.orbit;
    const double *re = orbit.re, *im = orbit.im, *re_low = orbit.re_low, *im_low = orbit.im_low;
    const __m512i last = _mm512_set1_epi64(row.last);
    const __m512i limit_less_two = _mm512_set1_epi64(row.pass_limit - 2);
    const __m512i limit_less_one = _mm512_set1_epi64(row.pass_limit - 1);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d two = _mm512_set1_pd(2.0), four = _mm512_set1_pd(4.0);
    // Z_0 as a rebased lane's pass reads it.
    const __m512d Z0_re = _mm512_set1_pd(re[0]), Z0_im = _mm512_set1_pd(im[0]);
    const __m512d Z0_re_low = _mm512_set1_pd(re_low[0]), Z0_im_low = _mm512_set1_pd(im_low[0]);
    const bool full = row.full_escape_test != 0;
    W dz_re[vectors], dz_im[vectors];
    __m512d dc_re[vectors], dc_im[vectors], error[vectors];
    __m512i m[vectors], k[vectors];
    __mmask8 busy[vectors];
    auto load = [&] {
        for (int g = 0; g < vectors; ++g) {
            dz_re[g] = {_mm512_load_pd(row.dz_re_hi + 8 * g), _mm512_load_pd(row.dz_re_lo + 8 * g)};
            dz_im[g] = {_mm512_load_pd(row.dz_im_hi + 8 * g), _mm512_load_pd(row.dz_im_lo + 8 * g)};
            dc_re[g] = _mm512_load_pd(row.dc_re + 8 * g);
            dc_im[g] = _mm512_load_pd(row.dc_im + 8 * g);
            error[g] = _mm512_load_pd(row.error + 8 * g);
            m[g] = _mm512_load_si512(row.m + 8 * g);
            k[g] = _mm512_load_si512(row.k + 8 * g);
            const __m512i b = _mm512_load_si512(row.busy + 8 * g);
            busy[g] = _mm512_test_epi64_mask(b, b);
        }
    };
    load();
    while (row.busy_lanes > 0) {
        __m512d Z_re[vectors], Z_im[vectors], z_re[vectors], z_im[vectors], z_norm[vectors];
        int done = 0;
#pragma GCC unroll 4
        for (int g = 0; g < vectors; ++g) {
            Z_re[g] = _mm512_i64gather_pd(m[g], re, 8);
            Z_im[g] = _mm512_i64gather_pd(m[g], im, 8);
            // The tests on z rounded to double; z in full only for a rebase.
            z_re[g] = _mm512_add_pd(Z_re[g], dz_re[g].hi);
            z_im[g] = _mm512_add_pd(Z_im[g], dz_im[g].hi);
            z_norm[g] = _mm512_add_pd(_mm512_mul_pd(z_re[g], z_re[g]), _mm512_mul_pd(z_im[g], z_im[g]));
            __mmask8 out = _mm512_cmp_pd_mask(z_norm[g], four, _CMP_NLT_UQ);
            if (full) {
                out |= _mm512_cmpgt_epi64_mask(k[g], limit_less_two);  // k + 1 >= N
            } else {
                out |= _mm512_cmp_pd_mask(z_re[g], two, _CMP_NLT_UQ);
                out |= _mm512_cmpgt_epi64_mask(k[g], limit_less_one);  // k >= N
            }
            done |= int(unsigned(out & busy[g]) << (8 * g));
        }
        if (done != 0) {
            // The lanes as they stand before this iterate's test; the done
            // ones settle and take their next pixels, the others test again.
            for (int g = 0; g < vectors; ++g) {
                _mm512_store_pd(row.dz_re_hi + 8 * g, dz_re[g].hi);
                _mm512_store_pd(row.dz_re_lo + 8 * g, dz_re[g].lo);
                _mm512_store_pd(row.dz_im_hi + 8 * g, dz_im[g].hi);
                _mm512_store_pd(row.dz_im_lo + 8 * g, dz_im[g].lo);
                _mm512_store_pd(row.error + 8 * g, error[g]);
                _mm512_store_si512(row.m + 8 * g, m[g]);
                _mm512_store_si512(row.k + 8 * g, k[g]);
                _mm512_store_pd(row.z_re + 8 * g, z_re[g]);
                _mm512_store_pd(row.z_im + 8 * g, z_im[g]);
            }
            wide_lane_events(row, done);
            load();
            continue;
        }
#pragma GCC unroll 4
        for (int g = 0; g < vectors; ++g) {
            const __m512d d = larger(magnitude(dz_re[g].hi), magnitude(dz_im[g].hi));
            const __m512d d_squared = _mm512_mul_pd(d, d);
            error[g] = _mm512_mul_pd(_mm512_add_pd(error[g], d_squared), _mm512_mul_pd(four, z_norm[g]));
            const __mmask8 rebase =
                (_mm512_cmpeq_epi64_mask(m[g], last) |
                 _mm512_cmp_pd_mask(larger(magnitude(z_re[g]), magnitude(z_im[g])), d, _CMP_LT_OQ)) &
                busy[g];
            __m512d Zr = Z_re[g], Zi = Z_im[g];
            __m512d Zr_low = _mm512_i64gather_pd(m[g], re_low, 8), Zi_low = _mm512_i64gather_pd(m[g], im_low, 8);
            if (rebase != 0) {
                error[g] = _mm512_mask_add_pd(error[g], rebase, error[g], _mm512_mul_pd(four, d_squared));
                const W rebased_re = add(W{Zr, Zr_low}, dz_re[g]), rebased_im = add(W{Zi, Zi_low}, dz_im[g]);
                dz_re[g] = {_mm512_mask_mov_pd(dz_re[g].hi, rebase, rebased_re.hi),
                            _mm512_mask_mov_pd(dz_re[g].lo, rebase, rebased_re.lo)};
                dz_im[g] = {_mm512_mask_mov_pd(dz_im[g].hi, rebase, rebased_im.hi),
                            _mm512_mask_mov_pd(dz_im[g].lo, rebase, rebased_im.lo)};
                m[g] = _mm512_mask_mov_epi64(m[g], rebase, _mm512_setzero_si512());
                Zr = _mm512_mask_mov_pd(Zr, rebase, Z0_re);
                Zi = _mm512_mask_mov_pd(Zi, rebase, Z0_im);
                Zr_low = _mm512_mask_mov_pd(Zr_low, rebase, Z0_re_low);
                Zi_low = _mm512_mask_mov_pd(Zi_low, rebase, Z0_im_low);
            }
            const W a_re = add(W{_mm512_mul_pd(two, Zr), _mm512_mul_pd(two, Zr_low)}, dz_re[g]);
            const W a_im = add(W{_mm512_mul_pd(two, Zi), _mm512_mul_pd(two, Zi_low)}, dz_im[g]);
            const W next_re = add(add(mul(a_re, dz_re[g]), negated(mul(a_im, dz_im[g]))), W{dc_re[g], zero});
            const W next_im = add(add(mul(a_re, dz_im[g]), mul(a_im, dz_re[g])), W{dc_im[g], zero});
            dz_re[g] = next_re;
            dz_im[g] = next_im;
            m[g] = _mm512_mask_add_epi64(m[g], busy[g], m[g], one);
            k[g] = _mm512_mask_add_epi64(k[g], busy[g], k[g], one);
        }
    }
}

}  // namespace

void run_wide_rounds_avx512(WideLaneRow& row) { rounds(row); }
