// The deep pixel lanes' rounds on WebAssembly SIMD (see pixel_lanes.h), for
// the web page: two double lanes a vector, wasm128_lane_count / 2 vectors
// side by side.  The rounds of pixel_lanes_avx2.cpp, operation for
// operation: every lane's arithmetic is the same sequence of double
// additions, subtractions and multiplications (WebAssembly SIMD has no fused
// multiply-add, and -ffp-contract=off keeps clang from making one), so its
// pixel's count is the one the scalar loop gives it.  Where the AVX2 rounds
// compare "not less than" (true for a NaN), these take the negation of
// f64x2.lt; the larger of two magnitudes is f64x2.pmax, which is the scalar
// loop's std::max (b where a < b, else a).  This file alone of the deep loop
// is compiled with -msimd128, and it is only entered once the table of
// vector paths has chosen the wasm128 path (deep_lanes_in_use,
// imaging/fast/simd_paths.cpp); the lanes' events go to lane_events.
#include <wasm_simd128.h>

#include "imaging/deep/pixel_lanes_state.h"

namespace {

constexpr int vectors = wasm128_lane_count / 2;
static_assert(wasm128_lane_count % 2 == 0 && wasm128_lane_count <= lane_row_capacity, "whole vectors of lanes");

// As in the AVX2 rounds: the rounds every busy lane may take before one of
// them comes within two passes of the orbit's last point or of the pass
// limit N - 1; negative when a lane is there already.
int64_t rounds_inside(const LaneRow& row) {
    int64_t rounds = INT64_MAX;
    for (int l = 0; l < wasm128_lane_count; ++l) {
        if (row.busy[l] == 0) continue;
        const int64_t to_end = row.last - 2 - row.m[l], to_limit = row.pass_limit - 3 - row.k[l];
        rounds = rounds < to_end ? rounds : to_end;
        rounds = rounds < to_limit ? rounds : to_limit;
    }
    return rounds;
}

// !(a < b): true where a is not below b, a NaN among them.
inline v128_t not_below(v128_t a, v128_t b) { return wasm_v128_not(wasm_f64x2_lt(a, b)); }
// mask ? a : b, lane by lane.
inline v128_t choose(v128_t mask, v128_t a, v128_t b) { return wasm_v128_bitselect(a, b, mask); }

void rounds(LaneRow& row) {
    const LaneOrbitPoint* points = row.points;
    const v128_t last = wasm_i64x2_splat(row.last);
    const v128_t limit_less_two = wasm_i64x2_splat(row.pass_limit - 2);
    const v128_t limit_less_one = wasm_i64x2_splat(row.pass_limit - 1);
    const v128_t two = wasm_f64x2_splat(2.0), four = wasm_f64x2_splat(4.0);
    const bool full = row.full_escape_test != 0;
    const bool hand_backs = row.in_floatexp;
    const v128_t smallest_in_double = wasm_f64x2_splat(0x1p-600);
    const v128_t dc_im = wasm_f64x2_splat(row.dc_im);
    v128_t dz_re[vectors], dz_im[vectors], dc_re[vectors], dc_size[vectors], error[vectors];
    v128_t m[vectors], k[vectors], busy[vectors];
    int64_t inside = 0;
    auto load = [&] {
        for (int g = 0; g < vectors; ++g) {
            dz_re[g] = wasm_v128_load(row.dz_re + 2 * g);
            dz_im[g] = wasm_v128_load(row.dz_im + 2 * g);
            dc_re[g] = wasm_v128_load(row.dc_re + 2 * g);
            dc_size[g] = wasm_v128_load(row.dc_size + 2 * g);
            error[g] = wasm_v128_load(row.error + 2 * g);
            m[g] = wasm_v128_load(row.m + 2 * g);
            k[g] = wasm_v128_load(row.k + 2 * g);
            busy[g] = wasm_v128_load(row.busy + 2 * g);
        }
        inside = rounds_inside(row);
    };
    load();
    while (row.busy_lanes > 0) {
        const bool edge = inside < 0;
        v128_t z_re[vectors], z_im[vectors], next_re[vectors], next_im[vectors];
        v128_t done[vectors], stepping[vectors], back[vectors], start_m[vectors];
        v128_t start_re[vectors], start_im[vectors], next_error[vectors];
        int events = 0;
#pragma clang loop unroll(full)
        for (int g = 0; g < vectors; ++g) {
            // Each lane's point: Z_m, and its level-1 step's radius and beta.
            const LaneOrbitPoint* p0 = points + wasm_i64x2_extract_lane(m[g], 0);
            const LaneOrbitPoint* p1 = points + wasm_i64x2_extract_lane(m[g], 1);
            const v128_t z0 = wasm_v128_load(&p0->re), z1 = wasm_v128_load(&p1->re);
            const v128_t s0 = wasm_v128_load(&p0->radius), s1 = wasm_v128_load(&p1->radius);
            v128_t Z_re = wasm_i64x2_shuffle(z0, z1, 0, 2);
            v128_t Z_im = wasm_i64x2_shuffle(z0, z1, 1, 3);
            const v128_t radius = wasm_i64x2_shuffle(s0, s1, 0, 2);
            const v128_t beta = wasm_i64x2_shuffle(s0, s1, 1, 3);
            start_re[g] = dz_re[g];
            start_im[g] = dz_im[g];
            start_m[g] = m[g];
            const v128_t dz_re_size = wasm_f64x2_abs(dz_re[g]), dz_im_size = wasm_f64x2_abs(dz_im[g]);
            // On a grid in floatexp, a lane whose max(|Re dz|, |Im dz|) is
            // below 2^-600 goes back to floatexp before its test.
            back[g] = wasm_i64x2_splat(0);
            if (hand_backs)
                back[g] = wasm_v128_and(busy[g], wasm_v128_and(wasm_f64x2_lt(dz_re_size, smallest_in_double),
                                                               wasm_f64x2_lt(dz_im_size, smallest_in_double)));
            z_re[g] = wasm_f64x2_add(Z_re, dz_re[g]);
            z_im[g] = wasm_f64x2_add(Z_im, dz_im[g]);
            const v128_t z_norm = wasm_f64x2_add(wasm_f64x2_mul(z_re[g], z_re[g]), wasm_f64x2_mul(z_im[g], z_im[g]));
            v128_t out = not_below(z_norm, four);
            if (!full) out = wasm_v128_or(out, not_below(z_re[g], two));
            if (edge) out = wasm_v128_or(out, wasm_i64x2_gt(k[g], full ? limit_less_two : limit_less_one));
            done[g] = wasm_v128_and(out, busy[g]);
            // max(|Re z|, |Im z|) < max(|Re dz|, |Im dz|), taken part by part.
            const v128_t dz_max = wasm_f64x2_pmax(dz_re_size, dz_im_size);
            v128_t rebase = wasm_v128_and(wasm_f64x2_lt(wasm_f64x2_abs(z_re[g]), dz_max),
                                          wasm_f64x2_lt(wasm_f64x2_abs(z_im[g]), dz_max));
            if (edge) rebase = wasm_v128_or(rebase, wasm_i64x2_eq(m[g], last));
            // The error estimate: (e + d^2) * (4 |z|^2), then + 4 d^2 on a
            // rebase.
            const v128_t dz_max_squared = wasm_f64x2_mul(dz_max, dz_max);
            v128_t grown = wasm_f64x2_mul(wasm_f64x2_add(error[g], dz_max_squared), wasm_f64x2_mul(four, z_norm));
            grown = choose(rebase, wasm_f64x2_add(grown, wasm_f64x2_mul(four, dz_max_squared)), grown);
            next_error[g] = grown;
            dz_re[g] = choose(rebase, z_re[g], dz_re[g]);
            dz_im[g] = choose(rebase, z_im[g], dz_im[g]);
            Z_re = wasm_v128_andnot(Z_re, rebase);  // Z_0 = 0
            Z_im = wasm_v128_andnot(Z_im, rebase);
            // The level-1 step from m, read at m before the rebase with dz
            // before it: a lane that rebases has m = 0 and no step.
            const v128_t dz_size = wasm_f64x2_add(dz_re_size, dz_im_size);
            const v128_t fits = wasm_f64x2_lt(wasm_f64x2_add(dz_size, wasm_f64x2_mul(beta, dc_size[g])), radius);
            v128_t may = wasm_v128_andnot(busy[g], rebase);
            if (edge) may = wasm_v128_and(may, wasm_i64x2_gt(limit_less_two, k[g]));  // k + 2 <= N - 1
            stepping[g] = wasm_v128_and(may, fits);
            m[g] = wasm_v128_andnot(m[g], rebase);
            const v128_t a_re = wasm_f64x2_add(wasm_f64x2_mul(two, Z_re), dz_re[g]);
            const v128_t a_im = wasm_f64x2_add(wasm_f64x2_mul(two, Z_im), dz_im[g]);
            next_re[g] = wasm_f64x2_add(
                wasm_f64x2_sub(wasm_f64x2_mul(a_re, dz_re[g]), wasm_f64x2_mul(a_im, dz_im[g])), dc_re[g]);
            next_im[g] =
                wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(a_re, dz_im[g]), wasm_f64x2_mul(a_im, dz_re[g])), dc_im);
            events |= int(wasm_i64x2_bitmask(wasm_v128_or(wasm_v128_or(done[g], stepping[g]), back[g]))) << (2 * g);
        }
        if (events == 0) {
            for (int g = 0; g < vectors; ++g) {
                dz_re[g] = choose(busy[g], next_re[g], dz_re[g]);
                dz_im[g] = choose(busy[g], next_im[g], dz_im[g]);
                error[g] = choose(busy[g], next_error[g], error[g]);
                m[g] = wasm_i64x2_sub(m[g], busy[g]);
                k[g] = wasm_i64x2_sub(k[g], busy[g]);
            }
            if (!edge) {
                --inside;
            } else {
                for (int g = 0; g < vectors; ++g) {
                    wasm_v128_store(row.m + 2 * g, m[g]);
                    wasm_v128_store(row.k + 2 * g, k[g]);
                }
                inside = rounds_inside(row);
            }
            continue;
        }
        // The lanes' iterate and their state before the pass, then every
        // lane's pass; lane_events overwrites the lanes with an event.
        for (int g = 0; g < vectors; ++g) {
            wasm_v128_store(row.start_re + 2 * g, start_re[g]);
            wasm_v128_store(row.start_im + 2 * g, start_im[g]);
            wasm_v128_store(row.start_m + 2 * g, start_m[g]);
            wasm_v128_store(row.start_error + 2 * g, error[g]);
            wasm_v128_store(row.before_error + 2 * g, next_error[g]);
            wasm_v128_store(row.error + 2 * g, choose(busy[g], next_error[g], error[g]));
            wasm_v128_store(row.back + 2 * g, back[g]);
            wasm_v128_store(row.z_re + 2 * g, z_re[g]);
            wasm_v128_store(row.z_im + 2 * g, z_im[g]);
            wasm_v128_store(row.before_re + 2 * g, dz_re[g]);
            wasm_v128_store(row.before_im + 2 * g, dz_im[g]);
            wasm_v128_store(row.before_m + 2 * g, m[g]);
            wasm_v128_store(row.before_k + 2 * g, k[g]);
            wasm_v128_store(row.done + 2 * g, done[g]);
            wasm_v128_store(row.stepping + 2 * g, stepping[g]);
            wasm_v128_store(row.dz_re + 2 * g, choose(busy[g], next_re[g], dz_re[g]));
            wasm_v128_store(row.dz_im + 2 * g, choose(busy[g], next_im[g], dz_im[g]));
            wasm_v128_store(row.m + 2 * g, wasm_i64x2_sub(m[g], busy[g]));
            wasm_v128_store(row.k + 2 * g, wasm_i64x2_sub(k[g], busy[g]));
        }
        lane_events(row, events);
        load();
    }
}

}  // namespace

void run_lane_rounds_wasm128(LaneRow& row) { rounds(row); }
