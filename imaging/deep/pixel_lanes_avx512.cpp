// The deep pixel lanes' rounds on AVX-512 (see pixel_lanes.h): eight double
// lanes a vector, avx512_lane_count / 8 vectors side by side, each lane's
// flags in a mask register.  The rounds of pixel_lanes_avx2.cpp, operation
// for operation, on twice the lanes: every lane's arithmetic is the same
// sequence of double operations, so its pixel's count is the same.  This
// file alone of the deep loop is compiled with -mavx512f (and no fused
// multiply-add: -ffp-contract=off keeps every product and sum apart), and
// it is only entered once the table of vector paths has seen the CPU run
// AVX-512 and chosen it (deep_lanes_in_use, imaging/fast/simd_paths.cpp).
// As the AVX2 file, it defines nothing with external linkage but
// run_lane_rounds_avx512 and calls no inline function of a header but the
// intrinsics; the lanes' events go to lane_events, built for the base
// instruction set.
// GCC 12's AVX-512 intrinsics start their results from an undefined vector
// (`__Y = __Y`), which its uninitialized-use warning takes for a fault
// (clang, for the fuzz build, knows neither the fault nor the first warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "imaging/deep/pixel_lanes_state.h"

namespace {

constexpr int vectors = avx512_lane_count / 8;
static_assert(avx512_lane_count % 8 == 0 && avx512_lane_count <= lane_row_capacity, "whole vectors of lanes");

// As in the AVX2 rounds: the rounds every busy lane may take before one of
// them comes within two passes of the orbit's last point or of the pass
// limit N - 1; negative when a lane is there already.
int64_t rounds_inside(const LaneRow& row) {
    int64_t rounds = INT64_MAX;
    for (int l = 0; l < avx512_lane_count; ++l) {
        if (row.busy[l] == 0) continue;
        const int64_t to_end = row.last - 2 - row.m[l], to_limit = row.pass_limit - 3 - row.k[l];
        rounds = rounds < to_end ? rounds : to_end;
        rounds = rounds < to_limit ? rounds : to_limit;
    }
    return rounds;
}

inline __m512d magnitude(__m512d x) {
    return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MAX)));
}

// A mask as the row's flags: -1 for a set lane, else 0.
inline void store_flags(int64_t* p, __mmask8 mask) {
    _mm512_store_si512(p, _mm512_maskz_mov_epi64(mask, _mm512_set1_epi64(-1)));
}

void rounds(LaneRow& row) {
    const LaneOrbitPoint* points = row.points;
    const __m512i last = _mm512_set1_epi64(row.last);
    const __m512i limit_less_two = _mm512_set1_epi64(row.pass_limit - 2);
    const __m512i limit_less_one = _mm512_set1_epi64(row.pass_limit - 1);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512d two = _mm512_set1_pd(2.0), four = _mm512_set1_pd(4.0);
    const bool full = row.full_escape_test != 0;
    const bool hand_backs = row.in_floatexp;
    const __m512d smallest_in_double = _mm512_set1_pd(0x1p-600);
    const __m512d dc_im = _mm512_set1_pd(row.dc_im);
    // Eight records of four doubles, two to a vector (records l and l + 4),
    // unpacked in pairs, give each of the four fields of the eight lanes by
    // one two-source permute.
    const __m512i first_pair = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second_pair = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    __m512d dz_re[vectors], dz_im[vectors], dc_re[vectors], dc_size[vectors], error[vectors];
    __m512i m[vectors], k[vectors];
    __mmask8 busy[vectors];
    // Each lane's record at its m, read a round ahead: while a round's
    // arithmetic runs, the next round's records are read at m + 1 (at most
    // the last index), which is where every lane goes on that does not
    // rebase; a lane that rebases goes on at index 1 (Z_0 = 0, then one
    // pass), whose record is at hand.  So the reads wait for no result of
    // the round.
    struct Records {
        __m512d Z_re, Z_im, radius, beta;
    };
    Records at_m[vectors];
    auto records = [&](__m512i index) {
        alignas(64) int64_t at[8];
        _mm512_store_si512(at, index);
        const __m512d q0 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(&points[at[0]].re)),
                                              _mm256_load_pd(&points[at[4]].re), 1);
        const __m512d q1 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(&points[at[1]].re)),
                                              _mm256_load_pd(&points[at[5]].re), 1);
        const __m512d q2 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(&points[at[2]].re)),
                                              _mm256_load_pd(&points[at[6]].re), 1);
        const __m512d q3 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(&points[at[3]].re)),
                                              _mm256_load_pd(&points[at[7]].re), 1);
        const __m512d low01 = _mm512_unpacklo_pd(q0, q1), high01 = _mm512_unpackhi_pd(q0, q1);
        const __m512d low23 = _mm512_unpacklo_pd(q2, q3), high23 = _mm512_unpackhi_pd(q2, q3);
        return Records{_mm512_permutex2var_pd(low01, first_pair, low23),
                       _mm512_permutex2var_pd(high01, first_pair, high23),
                       _mm512_permutex2var_pd(low01, second_pair, low23),
                       _mm512_permutex2var_pd(high01, second_pair, high23)};
    };
    const LaneOrbitPoint& after_rebase = points[row.last < 1 ? row.last : 1];
    const Records at_one{_mm512_set1_pd(after_rebase.re), _mm512_set1_pd(after_rebase.im),
                         _mm512_set1_pd(after_rebase.radius), _mm512_set1_pd(after_rebase.beta)};
    int64_t inside = 0;
    auto load = [&] {
        for (int g = 0; g < vectors; ++g) {
            dz_re[g] = _mm512_load_pd(row.dz_re + 8 * g);
            dz_im[g] = _mm512_load_pd(row.dz_im + 8 * g);
            dc_re[g] = _mm512_load_pd(row.dc_re + 8 * g);
            dc_size[g] = _mm512_load_pd(row.dc_size + 8 * g);
            error[g] = _mm512_load_pd(row.error + 8 * g);
            m[g] = _mm512_load_si512(row.m + 8 * g);
            k[g] = _mm512_load_si512(row.k + 8 * g);
            const __m512i b = _mm512_load_si512(row.busy + 8 * g);
            busy[g] = _mm512_test_epi64_mask(b, b);
            at_m[g] = records(m[g]);
        }
        inside = rounds_inside(row);
    };
    load();
    while (row.busy_lanes > 0) {
        const bool edge = inside < 0;
        __m512d z_re[vectors], z_im[vectors], next_re[vectors], next_im[vectors];
        __m512d start_re[vectors], start_im[vectors], next_error[vectors];
        __m512i start_m[vectors];
        __mmask8 done[vectors], stepping[vectors], back[vectors];
        int events = 0;
        // Vector g's busy lanes after their pass: the difference, the error
        // estimate, m and k.
        auto take_pass = [&](int g) {
            dz_re[g] = _mm512_mask_mov_pd(dz_re[g], busy[g], next_re[g]);
            dz_im[g] = _mm512_mask_mov_pd(dz_im[g], busy[g], next_im[g]);
            error[g] = _mm512_mask_mov_pd(error[g], busy[g], next_error[g]);
            m[g] = _mm512_mask_add_epi64(m[g], busy[g], m[g], one);
            k[g] = _mm512_mask_add_epi64(k[g], busy[g], k[g], one);
        };
#pragma GCC unroll 4
        for (int g = 0; g < vectors; ++g) {
            __m512d Z_re = at_m[g].Z_re, Z_im = at_m[g].Z_im;
            const __m512d radius = at_m[g].radius, beta = at_m[g].beta;
            const Records ahead = records(_mm512_min_epi64(_mm512_add_epi64(m[g], one), last));
            start_re[g] = dz_re[g];
            start_im[g] = dz_im[g];
            start_m[g] = m[g];
            const __m512d dz_re_size = magnitude(dz_re[g]), dz_im_size = magnitude(dz_im[g]);
            back[g] = 0;
            if (hand_backs)
                back[g] = _mm512_mask_cmp_pd_mask(
                    _mm512_mask_cmp_pd_mask(busy[g], dz_re_size, smallest_in_double, _CMP_LT_OQ), dz_im_size,
                    smallest_in_double, _CMP_LT_OQ);
            z_re[g] = _mm512_add_pd(Z_re, dz_re[g]);
            z_im[g] = _mm512_add_pd(Z_im, dz_im[g]);
            const __m512d z_norm = _mm512_add_pd(_mm512_mul_pd(z_re[g], z_re[g]), _mm512_mul_pd(z_im[g], z_im[g]));
            __mmask8 out = _mm512_cmp_pd_mask(z_norm, four, _CMP_NLT_UQ);
            if (!full) out |= _mm512_cmp_pd_mask(z_re[g], two, _CMP_NLT_UQ);
            if (edge) out |= _mm512_cmpgt_epi64_mask(k[g], full ? limit_less_two : limit_less_one);
            done[g] = out & busy[g];
            const __m512d dz_max = _mm512_max_pd(dz_re_size, dz_im_size);
            __mmask8 rebase = _mm512_cmp_pd_mask(magnitude(z_re[g]), dz_max, _CMP_LT_OQ) &
                              _mm512_cmp_pd_mask(magnitude(z_im[g]), dz_max, _CMP_LT_OQ);
            if (edge) rebase |= _mm512_cmpeq_epi64_mask(m[g], last);
            const __m512d dz_max_squared = _mm512_mul_pd(dz_max, dz_max);
            __m512d grown = _mm512_mul_pd(_mm512_add_pd(error[g], dz_max_squared), _mm512_mul_pd(four, z_norm));
            grown = _mm512_mask_add_pd(grown, rebase, grown, _mm512_mul_pd(four, dz_max_squared));
            next_error[g] = grown;
            dz_re[g] = _mm512_mask_mov_pd(dz_re[g], rebase, z_re[g]);
            dz_im[g] = _mm512_mask_mov_pd(dz_im[g], rebase, z_im[g]);
            const __mmask8 kept = __mmask8(~rebase);
            Z_re = _mm512_maskz_mov_pd(kept, Z_re);  // Z_0 = 0
            Z_im = _mm512_maskz_mov_pd(kept, Z_im);
            const __m512d dz_size = _mm512_add_pd(dz_re_size, dz_im_size);
            const __mmask8 fits =
                _mm512_cmp_pd_mask(_mm512_add_pd(dz_size, _mm512_mul_pd(beta, dc_size[g])), radius, _CMP_LT_OQ);
            __mmask8 may = kept & busy[g];
            if (edge) may &= _mm512_cmpgt_epi64_mask(limit_less_two, k[g]);  // k + 2 <= N - 1
            stepping[g] = may & fits;
            m[g] = _mm512_maskz_mov_epi64(kept, m[g]);
            at_m[g] = {_mm512_mask_mov_pd(ahead.Z_re, rebase, at_one.Z_re),
                       _mm512_mask_mov_pd(ahead.Z_im, rebase, at_one.Z_im),
                       _mm512_mask_mov_pd(ahead.radius, rebase, at_one.radius),
                       _mm512_mask_mov_pd(ahead.beta, rebase, at_one.beta)};
            const __m512d a_re = _mm512_add_pd(_mm512_mul_pd(two, Z_re), dz_re[g]);
            const __m512d a_im = _mm512_add_pd(_mm512_mul_pd(two, Z_im), dz_im[g]);
            next_re[g] =
                _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(a_re, dz_re[g]), _mm512_mul_pd(a_im, dz_im[g])), dc_re[g]);
            next_im[g] =
                _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a_re, dz_im[g]), _mm512_mul_pd(a_im, dz_re[g])), dc_im);
            events |= int(unsigned(done[g] | stepping[g] | back[g]) << (8 * g));
        }
        if (events == 0) {
            for (int g = 0; g < vectors; ++g) take_pass(g);
            if (!edge) {
                --inside;
            } else {
                for (int g = 0; g < vectors; ++g) {
                    _mm512_store_si512(row.m + 8 * g, m[g]);
                    _mm512_store_si512(row.k + 8 * g, k[g]);
                }
                inside = rounds_inside(row);
            }
            continue;
        }
        // The lanes' iterate and their state before the pass, then every
        // lane's pass; lane_events overwrites the lanes with an event (and
        // load reads the row back).
        for (int g = 0; g < vectors; ++g) {
            _mm512_store_pd(row.start_re + 8 * g, start_re[g]);
            _mm512_store_pd(row.start_im + 8 * g, start_im[g]);
            _mm512_store_si512(row.start_m + 8 * g, start_m[g]);
            _mm512_store_pd(row.start_error + 8 * g, error[g]);
            _mm512_store_pd(row.before_error + 8 * g, next_error[g]);
            store_flags(row.back + 8 * g, back[g]);
            _mm512_store_pd(row.z_re + 8 * g, z_re[g]);
            _mm512_store_pd(row.z_im + 8 * g, z_im[g]);
            _mm512_store_pd(row.before_re + 8 * g, dz_re[g]);
            _mm512_store_pd(row.before_im + 8 * g, dz_im[g]);
            _mm512_store_si512(row.before_m + 8 * g, m[g]);
            _mm512_store_si512(row.before_k + 8 * g, k[g]);
            store_flags(row.done + 8 * g, done[g]);
            store_flags(row.stepping + 8 * g, stepping[g]);
            take_pass(g);
            _mm512_store_pd(row.error + 8 * g, error[g]);
            _mm512_store_pd(row.dz_re + 8 * g, dz_re[g]);
            _mm512_store_pd(row.dz_im + 8 * g, dz_im[g]);
            _mm512_store_si512(row.m + 8 * g, m[g]);
            _mm512_store_si512(row.k + 8 * g, k[g]);
        }
        lane_events(row, events);
        load();
    }
}

}  // namespace

void run_lane_rounds_avx512(LaneRow& row) { rounds(row); }
