// The deep pixel lanes' rounds on AVX2 (see pixel_lanes.h): four double
// lanes a vector, avx2_lane_count / 4 vectors side by side.  This file alone
// of the deep loop is compiled with -mavx2 (never -mfma), and it is only
// entered once the table of vector paths has seen the CPU run AVX2 and
// chosen it (deep_lanes_in_use, imaging/fast/simd_paths.cpp).
// It defines nothing with external linkage but run_lane_rounds_avx2 and
// calls no inline function of a header but the intrinsics, so the linker
// cannot hand AVX2 code to a caller on an older CPU: the lanes' events (a
// count found, a linear step) go to lane_events, built for the base
// instruction set.
//
// Each round gives every busy lane one iterate of the scalar loop: z = Z_m +
// dz and its test, the rebase, and then either the one pass (here, for
// every lane) or, for a lane whose test found its count or whose level-1
// step fits, lane_events, which overwrites that lane (and takes it on by
// the scalar loop through its steps to its next single pass).  The
// operations and their order are the scalar loop's; each rounds as double
// arithmetic does.
#include <immintrin.h>

#include "imaging/deep/pixel_lanes_state.h"

namespace {

constexpr int vectors = avx2_lane_count / 4;

inline __m256i as_int(__m256d x) { return _mm256_castpd_si256(x); }
inline __m256d as_double(__m256i x) { return _mm256_castsi256_pd(x); }

// The rounds every busy lane may take before one of them comes within two
// passes of the orbit's last point or of the pass limit N - 1 (m and k grow
// by at most one a round): while it lasts, no lane can reach the last point
// or the limit, nor want a step past them, and the rounds leave those checks
// out.  Negative when a lane is there already.
int64_t rounds_inside(const LaneRow& row) {
    int64_t rounds = INT64_MAX;
    for (int l = 0; l < avx2_lane_count; ++l) {
        if (row.busy[l] == 0) continue;
        const int64_t to_end = row.last - 2 - row.m[l], to_limit = row.pass_limit - 3 - row.k[l];
        rounds = rounds < to_end ? rounds : to_end;
        rounds = rounds < to_limit ? rounds : to_limit;
    }
    return rounds;
}

void rounds(LaneRow& row) {
    const LaneOrbitPoint* points = row.points;
    const __m256i last = _mm256_set1_epi64x(row.last);
    const __m256i limit_less_two = _mm256_set1_epi64x(row.pass_limit - 2);
    const __m256i limit_less_one = _mm256_set1_epi64x(row.pass_limit - 1);
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const bool full = row.full_escape_test != 0;
    const bool hand_backs = row.in_floatexp;
    const __m256d smallest_in_double = _mm256_set1_pd(0x1p-600);
    const __m256d dc_im = _mm256_set1_pd(row.dc_im);
    __m256d dz_re[vectors], dz_im[vectors], dc_re[vectors], dc_size[vectors], error[vectors];
    __m256i m[vectors], k[vectors], busy[vectors];
    int64_t inside = 0;
    auto load = [&] {
        for (int g = 0; g < vectors; ++g) {
            dz_re[g] = _mm256_load_pd(row.dz_re + 4 * g);
            dz_im[g] = _mm256_load_pd(row.dz_im + 4 * g);
            dc_re[g] = _mm256_load_pd(row.dc_re + 4 * g);
            dc_size[g] = _mm256_load_pd(row.dc_size + 4 * g);
            error[g] = _mm256_load_pd(row.error + 4 * g);
            m[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.m + 4 * g));
            k[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.k + 4 * g));
            busy[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(row.busy + 4 * g));
        }
        inside = rounds_inside(row);
    };
    auto store_i = [](int64_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); };
    load();
    while (row.busy_lanes > 0) {
        const bool edge = inside < 0;
        __m256d z_re[vectors], z_im[vectors], next_re[vectors], next_im[vectors];
        __m256i done[vectors], stepping[vectors], back[vectors], start_m[vectors];
        __m256d start_re[vectors], start_im[vectors], next_error[vectors];
        int events = 0;
#pragma GCC unroll 4
        for (int g = 0; g < vectors; ++g) {
            // Each lane's point: Z_m and its level-1 step's radius and beta,
            // four doubles, turned into a vector of each.
            alignas(32) int64_t at[4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), m[g]);
            const __m256d p0 = _mm256_load_pd(&points[at[0]].re), p1 = _mm256_load_pd(&points[at[1]].re);
            const __m256d p2 = _mm256_load_pd(&points[at[2]].re), p3 = _mm256_load_pd(&points[at[3]].re);
            const __m256d low01 = _mm256_unpacklo_pd(p0, p1), high01 = _mm256_unpackhi_pd(p0, p1);
            const __m256d low23 = _mm256_unpacklo_pd(p2, p3), high23 = _mm256_unpackhi_pd(p2, p3);
            __m256d Z_re = _mm256_permute2f128_pd(low01, low23, 0x20);
            __m256d Z_im = _mm256_permute2f128_pd(high01, high23, 0x20);
            const __m256d radius = _mm256_permute2f128_pd(low01, low23, 0x31);
            const __m256d beta = _mm256_permute2f128_pd(high01, high23, 0x31);
            start_re[g] = dz_re[g];
            start_im[g] = dz_im[g];
            start_m[g] = m[g];
            const __m256d dz_re_size = _mm256_andnot_pd(sign, dz_re[g]), dz_im_size = _mm256_andnot_pd(sign, dz_im[g]);
            // On a grid in floatexp, a lane whose max(|Re dz|, |Im dz|) is
            // below 2^-600 goes back to floatexp before its test.
            back[g] = _mm256_setzero_si256();
            if (hand_backs)
                back[g] = _mm256_and_si256(
                    busy[g], as_int(_mm256_and_pd(_mm256_cmp_pd(dz_re_size, smallest_in_double, _CMP_LT_OQ),
                                                  _mm256_cmp_pd(dz_im_size, smallest_in_double, _CMP_LT_OQ))));
            z_re[g] = _mm256_add_pd(Z_re, dz_re[g]);
            z_im[g] = _mm256_add_pd(Z_im, dz_im[g]);
            const __m256d z_norm =
                _mm256_add_pd(_mm256_mul_pd(z_re[g], z_re[g]), _mm256_mul_pd(z_im[g], z_im[g]));
            __m256i out = as_int(_mm256_cmp_pd(z_norm, four, _CMP_NLT_UQ));
            if (!full) out = _mm256_or_si256(out, as_int(_mm256_cmp_pd(z_re[g], two, _CMP_NLT_UQ)));
            if (edge)
                out = _mm256_or_si256(out, _mm256_cmpgt_epi64(k[g], full ? limit_less_two : limit_less_one));
            done[g] = _mm256_and_si256(out, busy[g]);
            // max(|Re z|, |Im z|) < max(|Re dz|, |Im dz|), taken part by part
            // (no part is a NaN here but in lanes already done).
            const __m256d dz_max = _mm256_max_pd(dz_re_size, dz_im_size);
            __m256i rebase = as_int(_mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, z_re[g]), dz_max, _CMP_LT_OQ),
                                                  _mm256_cmp_pd(_mm256_andnot_pd(sign, z_im[g]), dz_max, _CMP_LT_OQ)));
            if (edge) rebase = _mm256_or_si256(rebase, _mm256_cmpeq_epi64(m[g], last));
            const __m256d rebase_d = as_double(rebase);
            // The error estimate grows by 4 |z|^2 with this pass's roundings,
            // and a rebase adds its own: (e + d^2) * (4 |z|^2), then + 4 d^2.
            const __m256d dz_max_squared = _mm256_mul_pd(dz_max, dz_max);
            __m256d grown = _mm256_mul_pd(_mm256_add_pd(error[g], dz_max_squared), _mm256_mul_pd(four, z_norm));
            grown = _mm256_blendv_pd(grown, _mm256_add_pd(grown, _mm256_mul_pd(four, dz_max_squared)), rebase_d);
            next_error[g] = grown;
            dz_re[g] = _mm256_blendv_pd(dz_re[g], z_re[g], rebase_d);
            dz_im[g] = _mm256_blendv_pd(dz_im[g], z_im[g], rebase_d);
            Z_re = _mm256_andnot_pd(rebase_d, Z_re);  // Z_0 = 0
            Z_im = _mm256_andnot_pd(rebase_d, Z_im);
            // The level-1 step from m (the first look of the scalar loop's
            // search; a point without one has radius 0), read at m before
            // the rebase, with dz before it: a lane that rebases has m = 0 and
            // no step.
            const __m256d dz_size = _mm256_add_pd(dz_re_size, dz_im_size);
            const __m256i fits = as_int(
                _mm256_cmp_pd(_mm256_add_pd(dz_size, _mm256_mul_pd(beta, dc_size[g])), radius, _CMP_LT_OQ));
            __m256i may = _mm256_andnot_si256(rebase, busy[g]);
            if (edge) may = _mm256_and_si256(may, _mm256_cmpgt_epi64(limit_less_two, k[g]));  // k + 2 <= N - 1
            stepping[g] = _mm256_and_si256(may, fits);
            m[g] = _mm256_andnot_si256(rebase, m[g]);
            const __m256d a_re = _mm256_add_pd(_mm256_mul_pd(two, Z_re), dz_re[g]);
            const __m256d a_im = _mm256_add_pd(_mm256_mul_pd(two, Z_im), dz_im[g]);
            next_re[g] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(a_re, dz_re[g]), _mm256_mul_pd(a_im, dz_im[g])),
                                       dc_re[g]);
            next_im[g] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a_re, dz_im[g]), _mm256_mul_pd(a_im, dz_re[g])),
                                       dc_im);
            events |= _mm256_movemask_pd(as_double(_mm256_or_si256(_mm256_or_si256(done[g], stepping[g]), back[g])))
                      << (4 * g);
        }
        if (events == 0) {
            for (int g = 0; g < vectors; ++g) {
                const __m256d busy_d = as_double(busy[g]);
                dz_re[g] = _mm256_blendv_pd(dz_re[g], next_re[g], busy_d);
                dz_im[g] = _mm256_blendv_pd(dz_im[g], next_im[g], busy_d);
                error[g] = _mm256_blendv_pd(error[g], next_error[g], busy_d);
                m[g] = _mm256_sub_epi64(m[g], busy[g]);
                k[g] = _mm256_sub_epi64(k[g], busy[g]);
            }
            if (!edge) {
                --inside;
            } else {
                for (int g = 0; g < vectors; ++g) {
                    store_i(row.m + 4 * g, m[g]);
                    store_i(row.k + 4 * g, k[g]);
                }
                inside = rounds_inside(row);
            }
            continue;
        }
        // The lanes' iterate and their state before the pass, then every
        // lane's pass; lane_events overwrites the lanes with an event.
        for (int g = 0; g < vectors; ++g) {
            const __m256d busy_d = as_double(busy[g]);
            _mm256_store_pd(row.start_re + 4 * g, start_re[g]);
            _mm256_store_pd(row.start_im + 4 * g, start_im[g]);
            store_i(row.start_m + 4 * g, start_m[g]);
            _mm256_store_pd(row.start_error + 4 * g, error[g]);
            _mm256_store_pd(row.before_error + 4 * g, next_error[g]);
            _mm256_store_pd(row.error + 4 * g, _mm256_blendv_pd(error[g], next_error[g], busy_d));
            store_i(row.back + 4 * g, back[g]);
            _mm256_store_pd(row.z_re + 4 * g, z_re[g]);
            _mm256_store_pd(row.z_im + 4 * g, z_im[g]);
            _mm256_store_pd(row.before_re + 4 * g, dz_re[g]);
            _mm256_store_pd(row.before_im + 4 * g, dz_im[g]);
            store_i(row.before_m + 4 * g, m[g]);
            store_i(row.before_k + 4 * g, k[g]);
            store_i(row.done + 4 * g, done[g]);
            store_i(row.stepping + 4 * g, stepping[g]);
            _mm256_store_pd(row.dz_re + 4 * g, _mm256_blendv_pd(dz_re[g], next_re[g], busy_d));
            _mm256_store_pd(row.dz_im + 4 * g, _mm256_blendv_pd(dz_im[g], next_im[g], busy_d));
            store_i(row.m + 4 * g, _mm256_sub_epi64(m[g], busy[g]));
            store_i(row.k + 4 * g, _mm256_sub_epi64(k[g], busy[g]));
        }
        lane_events(row, events);
        load();
    }
}

}  // namespace

void run_lane_rounds_avx2(LaneRow& row) { rounds(row); }
