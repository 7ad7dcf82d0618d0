// The deep pixel loop over several pixels at once: the counts of one row of
// a deep grid, bit for bit those of perturbed_count
// (imaging/deep/perturbation.h), which stays the definition.
//
// Most of a deep pixel's time goes to single passes once its difference is
// too large for any linear step (several hundred a pixel at 1e-100), each
// with its test, its rebase check and a look at the table.  Here
// lane_row_width (12, pixel_lanes_state.h) pixels go side by side in vectors
// of four doubles (AVX2), each lane with its own difference, reference index
// and pass.  A round gives every lane one iterate (test, rebase, the look for
// a level-1 step, one pass), reading Z_m and that step's radius and beta as
// one record per m (LaneOrbitPoint); a lane whose pixel has its count or
// whose step fits leaves the vectors for the scalar loop, which takes it
// through its steps to its next single pass.  A lane whose pixel has its
// count takes the row's next pixel, until none is left.  On a grid in
// floatexp the row's pixels take their floatexp part in batches in the
// floatexp lanes (imaging/deep/floatexp_lanes.h) and their double part in a
// lane here, which a pixel leaves for floatexp again (its own
// perturbed_count_in_floatexp) where its differences fall below 2^-600, as
// the floatexp form does.  Each lane does the scalar loop's operations in the
// scalar loop's order (no fused multiply-add: the build has
// -ffp-contract=off), so every pixel's count is the one perturbed_count
// gives it.  The web page runs the same rounds on WebAssembly SIMD, two
// doubles a vector.  Without AVX2 there (the build or the CPU, or the fast
// loops told to use a narrower path) the row is perturbed_count pixel by
// pixel.  Allocates nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"

// The orbit as the lanes read it, one 32-byte record per reference index m
// (0 <= m < length): Z_m in double, and the radius and beta of the table's
// level-1 step from m, or 0 and 0 where there is none (m odd or 0, m + 2 past
// the orbit's last point, or no table).  Made per grid from the orbit.
struct alignas(32) LaneOrbitPoint {
    double re, im;
    double radius, beta;
};
void make_lane_orbit_points(const ReferenceOrbit& orbit, LaneOrbitPoint* points);

// The pixels at risk of a grid's rows in double, gathered from the rows (on
// any of the pool's threads) for their second counts, which the second
// count's lanes (imaging/deep/wide_lanes.h) take together: a row's own are
// too few (some 2 % of its pixels along the boundary) to keep the lanes
// busy.  A row that brings the gathered pixels to `batch` or more counts
// them all; what is left at the grid's end is counted in pieces of `piece`
// (count_waiting_piece), each on any thread.  Each pixel's count is the one
// perturbed_count_wide gives it, whichever thread counts it with whichever
// others.
struct WaitingPixels {
    static constexpr int batch = 32;
    static constexpr int piece = 8;
    static constexpr int capacity = 128;
    const ReferenceOrbit* orbit = nullptr;
    int full_escape_test = 0;
    std::mutex lock;
    int count = 0;
    double dc_re[capacity], dc_im[capacity];
    int32_t* place[capacity];  // where each pixel's count goes
};
// Piece p of the pixels left (0 <= p < (count + piece - 1) / piece).
void count_waiting_piece(const WaitingPixels& waiting, int p);

// counts[i] = perturbed_count(orbit, dc_re_i, dc_im, full_escape_test) for
// 0 <= i < pixels, dc_re_i = first_re + i * step_re rounded as
// deep_pixel_offset (imaging/deep/deep_counts.h) rounds it, the floatexp
// form when in_floatexp, else the double one (dc_re_i and dc_im rounded to
// double).
// `points` is the orbit's, from make_lane_orbit_points.  With `waiting`
// (for the orbit and test), the row's pixels at risk in double join it and
// may still wait there when this returns; without, they are counted here.
void perturbed_counts_of_row(const ReferenceOrbit& orbit, const LaneOrbitPoint* points, floatexp first_re,
                             floatexp step_re, int pixels, floatexp dc_im, bool in_floatexp, int full_escape_test,
                             int32_t* counts, WaitingPixels* waiting = nullptr);
