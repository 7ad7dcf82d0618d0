// The deep pixel lanes' rounds on WebAssembly SIMD (see pixel_lanes.h), for
// the web page: two double lanes a vector, wasm128_lane_count / 2 vectors.
// Each lane does what it does in the AVX2 rounds (pixel_lanes_avx2.cpp),
// operation for operation: the same sequence of double additions,
// subtractions and multiplications (WebAssembly SIMD has no fused
// multiply-add, and -ffp-contract=off keeps clang from making one), so its
// pixel's count is the one the scalar loop gives it.  Where the AVX2 rounds
// compare "not less than" (true for a NaN), these take the negation of
// f64x2.lt; the larger of two magnitudes is f64x2.pmax, the scalar loop's
// std::max (b where a < b, else a).
//
// Unlike the AVX2 rounds, each vector goes its own way: a vector whose
// lanes have an event hands them to lane_events and takes them back at
// once, while the other vectors' lanes stay in registers.  No state waits
// for another vector's events, which keeps fewer vectors alive for the
// browser's compiler (V8 keeps sixteen in registers).  Which lane takes
// which pixel of the row changes nothing: each pixel's count is its own.
//
// This file alone of the deep loop is compiled with -msimd128, and it is
// only entered once the table of vector paths has chosen the wasm128 path
// (deep_lanes_in_use, imaging/fast/simd_paths.cpp); the lanes' events go to
// lane_events (pixel_lanes.cpp).
#include <wasm_simd128.h>

#include "imaging/deep/pixel_lanes_state.h"

namespace {

constexpr int vectors = wasm128_lane_count / 2;
static_assert(wasm128_lane_count % 2 == 0 && wasm128_lane_count <= lane_row_capacity, "whole vectors of lanes");

// The rounds every busy lane of vector g may take before one of them comes
// within two passes of the orbit's last point or of the pass limit N - 1 (m
// and k grow by at most one a round): while it lasts, none of them can reach
// the last point or the limit, nor want a step past them, and the rounds
// leave those checks out.  Negative when a lane is there already.
int64_t rounds_inside(const LaneRow& row, int g) {
    int64_t rounds = INT64_MAX;
    for (int l = 2 * g; l < 2 * g + 2; ++l) {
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

// One vector's lanes, as registers between their rounds.
struct Vector {
    v128_t dz_re, dz_im, dc_re, dc_size, error, m, k, busy;
    int64_t inside;  // rounds_inside of its lanes
    bool all_busy;   // both lanes have a pixel
    bool idle;       // neither has: its rounds would change nothing
};

inline Vector load_vector(const LaneRow& row, int g) {
    const int at = 2 * g;
    return {wasm_v128_load(row.dz_re + at), wasm_v128_load(row.dz_im + at), wasm_v128_load(row.dc_re + at),
            wasm_v128_load(row.dc_size + at), wasm_v128_load(row.error + at), wasm_v128_load(row.m + at),
            wasm_v128_load(row.k + at), wasm_v128_load(row.busy + at), rounds_inside(row, g),
            row.busy[at] != 0 && row.busy[at + 1] != 0, row.busy[at] == 0 && row.busy[at + 1] == 0};
}

// The row's constants, as vectors.
struct Constants {
    const LaneOrbitPoint* points;
    v128_t last, limit_less_two, limit_less_one, two, four, smallest_in_double, dc_im;
    bool full, hand_backs;
};

// One round of vector g's lanes: each busy lane's iterate, test, rebase, the
// look for its level-1 step and its pass.  A vector whose lanes have no
// event keeps the round in its registers; one with an event leaves its
// lanes' state in the row for lane_events, which takes those lanes on (and
// may give a lane the row's next pixel), and takes its lanes back from the
// row.  Each vector runs its own rounds: no lane waits for another's event.
// Two things most rounds lack are left to branches, which give the same
// values as the blends they spare: a lane without a pixel (AllBusy: none),
// and a rebase.
template <bool AllBusy>
inline void round(LaneRow& row, const Constants& c, int g, Vector& v) {
    const bool edge = v.inside < 0;
    // Each lane's point: Z_m, and its level-1 step's radius and beta.
    const LaneOrbitPoint* p0 = c.points + wasm_i64x2_extract_lane(v.m, 0);
    const LaneOrbitPoint* p1 = c.points + wasm_i64x2_extract_lane(v.m, 1);
    const v128_t z0 = wasm_v128_load(&p0->re), z1 = wasm_v128_load(&p1->re);
    const v128_t s0 = wasm_v128_load(&p0->radius), s1 = wasm_v128_load(&p1->radius);
    v128_t Z_re = wasm_i64x2_shuffle(z0, z1, 0, 2);
    v128_t Z_im = wasm_i64x2_shuffle(z0, z1, 1, 3);
    const v128_t radius = wasm_i64x2_shuffle(s0, s1, 0, 2);
    const v128_t beta = wasm_i64x2_shuffle(s0, s1, 1, 3);
    const v128_t dz_re_size = wasm_f64x2_abs(v.dz_re), dz_im_size = wasm_f64x2_abs(v.dz_im);
    // On a grid in floatexp, a lane whose max(|Re dz|, |Im dz|) is below
    // 2^-600 goes back to floatexp before its test.
    v128_t back = wasm_i64x2_splat(0);
    if (c.hand_backs)
        back = wasm_v128_and(v.busy, wasm_v128_and(wasm_f64x2_lt(dz_re_size, c.smallest_in_double),
                                                   wasm_f64x2_lt(dz_im_size, c.smallest_in_double)));
    const v128_t z_re = wasm_f64x2_add(Z_re, v.dz_re);
    const v128_t z_im = wasm_f64x2_add(Z_im, v.dz_im);
    const v128_t z_norm = wasm_f64x2_add(wasm_f64x2_mul(z_re, z_re), wasm_f64x2_mul(z_im, z_im));
    v128_t out = not_below(z_norm, c.four);
    if (!c.full) out = wasm_v128_or(out, not_below(z_re, c.two));
    if (edge) out = wasm_v128_or(out, wasm_i64x2_gt(v.k, c.full ? c.limit_less_two : c.limit_less_one));
    const v128_t done = AllBusy ? out : wasm_v128_and(out, v.busy);
    // max(|Re z|, |Im z|) < max(|Re dz|, |Im dz|), taken part by part.
    const v128_t dz_max = wasm_f64x2_pmax(dz_re_size, dz_im_size);
    v128_t rebase = wasm_v128_and(wasm_f64x2_lt(wasm_f64x2_abs(z_re), dz_max),
                                  wasm_f64x2_lt(wasm_f64x2_abs(z_im), dz_max));
    if (edge) rebase = wasm_v128_or(rebase, wasm_i64x2_eq(v.m, c.last));
    const bool rebases = wasm_v128_any_true(rebase);
    // The error estimate: (e + d^2) * (4 |z|^2), then + 4 d^2 on a rebase.
    const v128_t dz_max_squared = wasm_f64x2_mul(dz_max, dz_max);
    v128_t grown = wasm_f64x2_mul(wasm_f64x2_add(v.error, dz_max_squared), wasm_f64x2_mul(c.four, z_norm));
    v128_t dz_re = v.dz_re, dz_im = v.dz_im, m = v.m;
    if (rebases) {
        grown = choose(rebase, wasm_f64x2_add(grown, wasm_f64x2_mul(c.four, dz_max_squared)), grown);
        dz_re = choose(rebase, z_re, dz_re);
        dz_im = choose(rebase, z_im, dz_im);
        Z_re = wasm_v128_andnot(Z_re, rebase);  // Z_0 = 0
        Z_im = wasm_v128_andnot(Z_im, rebase);
        m = wasm_v128_andnot(m, rebase);
    }
    // The level-1 step from m, read at m before the rebase with dz before
    // it: a lane that rebases has m = 0 and no step.
    const v128_t dz_size = wasm_f64x2_add(dz_re_size, dz_im_size);
    const v128_t fits = wasm_f64x2_lt(wasm_f64x2_add(dz_size, wasm_f64x2_mul(beta, v.dc_size)), radius);
    v128_t stepping = AllBusy ? fits : wasm_v128_and(v.busy, fits);
    if (rebases) stepping = wasm_v128_andnot(stepping, rebase);
    if (edge) stepping = wasm_v128_and(stepping, wasm_i64x2_gt(c.limit_less_two, v.k));  // k + 2 <= N - 1
    const v128_t a_re = wasm_f64x2_add(wasm_f64x2_mul(c.two, Z_re), dz_re);
    const v128_t a_im = wasm_f64x2_add(wasm_f64x2_mul(c.two, Z_im), dz_im);
    const v128_t next_re =
        wasm_f64x2_add(wasm_f64x2_sub(wasm_f64x2_mul(a_re, dz_re), wasm_f64x2_mul(a_im, dz_im)), v.dc_re);
    const v128_t next_im =
        wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(a_re, dz_im), wasm_f64x2_mul(a_im, dz_re)), c.dc_im);
    const int events = int(wasm_i64x2_bitmask(wasm_v128_or(wasm_v128_or(done, stepping), back)));
    if (events == 0) {
        if (AllBusy) {
            v.dz_re = next_re;
            v.dz_im = next_im;
            v.error = grown;
        } else {
            v.dz_re = choose(v.busy, next_re, v.dz_re);
            v.dz_im = choose(v.busy, next_im, v.dz_im);
            v.error = choose(v.busy, grown, v.error);
        }
        v.m = wasm_i64x2_sub(m, v.busy);
        v.k = wasm_i64x2_sub(v.k, v.busy);
        if (!edge) {
            --v.inside;
        } else {
            wasm_v128_store(row.m + 2 * g, v.m);
            wasm_v128_store(row.k + 2 * g, v.k);
            v.inside = rounds_inside(row, g);
        }
        return;
    }
    // The lanes' iterate and their state before the pass, then every lane's
    // pass; lane_events overwrites the lanes with an event.
    const int at = 2 * g;
    wasm_v128_store(row.start_re + at, v.dz_re);
    wasm_v128_store(row.start_im + at, v.dz_im);
    wasm_v128_store(row.start_m + at, v.m);
    wasm_v128_store(row.start_error + at, v.error);
    wasm_v128_store(row.before_error + at, grown);
    wasm_v128_store(row.error + at, choose(v.busy, grown, v.error));
    wasm_v128_store(row.back + at, back);
    wasm_v128_store(row.z_re + at, z_re);
    wasm_v128_store(row.z_im + at, z_im);
    wasm_v128_store(row.before_re + at, dz_re);
    wasm_v128_store(row.before_im + at, dz_im);
    wasm_v128_store(row.before_m + at, m);
    wasm_v128_store(row.before_k + at, v.k);
    wasm_v128_store(row.done + at, done);
    wasm_v128_store(row.stepping + at, stepping);
    wasm_v128_store(row.dz_re + at, choose(v.busy, next_re, dz_re));
    wasm_v128_store(row.dz_im + at, choose(v.busy, next_im, dz_im));
    wasm_v128_store(row.m + at, wasm_i64x2_sub(m, v.busy));
    wasm_v128_store(row.k + at, wasm_i64x2_sub(v.k, v.busy));
    lane_events(row, events << at);
    v = load_vector(row, g);
}

void rounds(LaneRow& row) {
    const Constants c{row.points,
                      wasm_i64x2_splat(row.last),
                      wasm_i64x2_splat(row.pass_limit - 2),
                      wasm_i64x2_splat(row.pass_limit - 1),
                      wasm_f64x2_splat(2.0),
                      wasm_f64x2_splat(4.0),
                      wasm_f64x2_splat(0x1p-600),
                      wasm_f64x2_splat(row.dc_im),
                      row.full_escape_test != 0,
                      row.in_floatexp};
    Vector v[vectors];
    for (int g = 0; g < vectors; ++g) v[g] = load_vector(row, g);
    while (row.busy_lanes > 0) {
#pragma clang loop unroll(full)
        for (int g = 0; g < vectors; ++g) {
            if (v[g].all_busy)
                round<true>(row, c, g, v[g]);
            else if (!v[g].idle)
                round<false>(row, c, g, v[g]);
        }
    }
}

}  // namespace

void run_lane_rounds_wasm128(LaneRow& row) { rounds(row); }
