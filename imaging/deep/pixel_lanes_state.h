// The state of a row of deep pixel lanes (pixel_lanes.h), shared by the
// vector rounds (pixel_lanes_avx2.cpp, pixel_lanes_avx512.cpp, the web
// page's pixel_lanes_wasm.cpp) and the lanes'
// events (pixel_lanes.cpp).  A plain struct: no inline functions, so that the
// vector files can include it.
#pragma once

#include <cstdint>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/floatexp_lanes.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes.h"
#include "imaging/deep/reference_orbit.h"

// The lanes a row runs side by side on each vector path: three vectors of
// four doubles on AVX2, two of eight on AVX-512 (the fastest measured: 24
// and 32 lanes were slower, and so were 8, one vector alone; so were 8 on
// AVX2), and two vectors of two on WebAssembly SIMD (in node's V8, 2 and 8
// lanes were slower).  The row's arrays hold the most.
constexpr int avx2_lane_count = 12;
constexpr int avx512_lane_count = 16;
constexpr int wasm128_lane_count = 4;
constexpr int lane_row_capacity = avx512_lane_count > avx2_lane_count ? avx512_lane_count : avx2_lane_count;
static_assert(wasm128_lane_count <= lane_row_capacity, "the row's arrays hold every path's lanes");

// The pixels of a row in double that wait for their second count, counted
// together in the second count's lanes (imaging/deep/wide_lanes.h) when
// this many wait and at the row's end.
constexpr int lane_row_waiting_capacity = 64;

struct LaneRow {
    // The row.
    const ReferenceOrbit* orbit;
    const LaneOrbitPoint* points;
    int64_t last;  // orbit length - 1
    int64_t pass_limit;
    int full_escape_test;
    floatexp first_re, step_re;
    double dc_im;
    floatexp dc_im_exp;  // dc_im as floatexp: exact on a grid in floatexp
    bool in_floatexp;    // differences in floatexp while tiny, else double
    int pixels;
    int32_t* counts;
    int next_pixel;
    int busy_lanes;
    int lanes;  // the lanes in use: avx2_lane_count, avx512_lane_count or wasm128_lane_count

    // Each lane: dz from Z_m before iterate k is tested.
    alignas(64) double dz_re[lane_row_capacity];
    alignas(64) double dz_im[lane_row_capacity];
    alignas(64) double dc_re[lane_row_capacity];
    alignas(64) double dc_size[lane_row_capacity];  // |Re dc| + |Im dc|
    floatexp dc_re_exp[lane_row_capacity];          // dc_re as floatexp, as dc_im_exp
    alignas(64) int64_t m[lane_row_capacity];
    alignas(64) int64_t k[lane_row_capacity];
    alignas(64) int64_t busy[lane_row_capacity];  // -1 with a pixel, 0 idle
    // The loop's estimate of its rounding error (perturbation.h), rounded to
    // double when handed over from floatexp, as there.
    alignas(64) double error[lane_row_capacity];
    int pixel[lane_row_capacity];
    // The pixels at risk waiting for their second count: dc and place in the
    // row; handed to the grid's gathering (null: counted by the row).
    WaitingPixels* gathered;
    int waiting;
    double waiting_dc_re[lane_row_waiting_capacity];
    double waiting_dc_im[lane_row_waiting_capacity];
    int waiting_pixel[lane_row_waiting_capacity];

    // A round with events: each lane's dz and m as the round found them,
    // its iterate z, its dz, m and k after the rebase and before the pass,
    // and which lanes go back to floatexp before their test (back), have
    // their count (done) or may take a linear step (stepping), all -1 or 0.
    alignas(64) double start_re[lane_row_capacity];
    alignas(64) double start_im[lane_row_capacity];
    alignas(64) int64_t start_m[lane_row_capacity];
    alignas(64) double start_error[lane_row_capacity];  // the estimate at the test
    alignas(64) int64_t back[lane_row_capacity];
    alignas(64) double z_re[lane_row_capacity];
    alignas(64) double z_im[lane_row_capacity];
    alignas(64) double before_re[lane_row_capacity];
    alignas(64) double before_im[lane_row_capacity];
    alignas(64) int64_t before_m[lane_row_capacity];
    alignas(64) int64_t before_k[lane_row_capacity];
    alignas(64) double before_error[lane_row_capacity];  // after the test and rebase
    alignas(64) int64_t done[lane_row_capacity];
    alignas(64) int64_t stepping[lane_row_capacity];

    // On a grid in floatexp, the floatexp parts of the row's pixels from
    // batch_first to batch_end, taken in lanes at once (floatexp_lanes.h)
    // before the pixels start in their lanes here.
    int batch_first, batch_end;
    DeepPixelState batch_at[floatexp_batch_capacity];
    int32_t batch_counts[floatexp_batch_capacity];
};

// The lanes with an event after a round (bit l of `lanes` for lane l): a
// lane going back to floatexp, its pixel's floatexp loop from the round's
// start; a done lane's count into the row's counts and its next pixel (or
// the lane idle); a stepping lane's longest linear step from its state
// before the pass.  Each lane then goes on by the scalar loop through its
// steps up to and including its next single pass in double.  Built for the
// base instruction set.
void lane_events(LaneRow& row, int lanes);
