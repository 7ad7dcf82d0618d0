// The state of the second count's lanes (wide_lanes.h), shared by the vector
// rounds (wide_lanes_avx2.cpp, wide_lanes_avx512.cpp) and the lanes' events
// (wide_lanes.cpp).  A plain struct: no inline functions, so that the vector
// files can include it.
#pragma once

#include <cstdint>

#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"

// One vector of lanes: four doubles on AVX2, eight on AVX-512.  Tried and
// left (CPU time of the 1,065 second counts of the bench's 1e-100 frame
// under the full test, all in one call): two vectors side by side, eight
// lanes on AVX2 (12.8 ms against 11.8) and sixteen on AVX-512 (6.95 ms
// against 6.65).
constexpr int wide_avx2_lane_count = 4;
constexpr int wide_avx512_lane_count = 8;
constexpr int wide_lane_capacity = 8;

struct WideLaneRow {
    // The pixels.
    const ReferenceOrbit* orbit;
    int64_t last;  // orbit length - 1
    int64_t pass_limit;
    int full_escape_test;
    const double* pixel_dc_re;
    const double* pixel_dc_im;
    int pixels;
    EstimatedCount* out;
    int next_pixel;
    int busy_lanes;

    // Each lane: dz (hi + lo) from Z_m before iterate k is tested, its dc,
    // and the estimate (units of 2^-104) before that iterate's test.
    alignas(64) double dz_re_hi[wide_lane_capacity];
    alignas(64) double dz_re_lo[wide_lane_capacity];
    alignas(64) double dz_im_hi[wide_lane_capacity];
    alignas(64) double dz_im_lo[wide_lane_capacity];
    alignas(64) double dc_re[wide_lane_capacity];
    alignas(64) double dc_im[wide_lane_capacity];
    alignas(64) double error[wide_lane_capacity];
    alignas(64) int64_t m[wide_lane_capacity];
    alignas(64) int64_t k[wide_lane_capacity];
    alignas(64) int64_t busy[wide_lane_capacity];  // -1 with a pixel, 0 idle
    int pixel[wide_lane_capacity];

    // A round with events: each lane's iterate z (rounded to double, as
    // tested).
    alignas(64) double z_re[wide_lane_capacity];
    alignas(64) double z_im[wide_lane_capacity];
};

// The done lanes after a round (bit l of `lanes` for lane l): each count
// settled into the row's out and the lane's next pixel started (or the lane
// idle).  Built for the base instruction set.
void wide_lane_events(WideLaneRow& row, int lanes);
