// The floatexp part of the deep pixel loop over several pixels at once: for
// the grids in floatexp (views below the doubles), the loop of
// perturbed_count_in_floatexp (imaging/deep/perturbation.h) from a new
// pixel up to its count or to where its differences go on in double, bit
// for bit the scalar loop's, which stays the definition.
//
// Each lane holds one pixel: its differences, its estimate and dc as
// mantissa doubles beside 64-bit exponents in vector registers (four lanes
// on AVX2, eight on AVX-512).  A round gives every lane one turn of the
// loop: the test of its iterate, the estimate, the rebase, the search for
// the longest linear step that fits (level by level, the lanes that still
// climb together) and then the step or one pass.  Every floatexp operation
// is the scalar one's (floatexp.h) on each lane: the same double
// operation on the mantissas, in the same order, the result normalised by
// the bits of its exponent field; no fused multiply-add (the build has
// -ffp-contract=off).  A lane whose iterate fails a test goes back to the
// scalar loop from the turn's start, which counts it again there (the
// escaped tail, the estimate and the second count of a pixel at risk are
// the scalar loop's); a lane whose differences reach 2^-400 hands its state
// out as the scalar loop would.  Either way the lane takes the batch's next
// pixel.  Without AVX2 (the build, the CPU or the fast loops told to use a
// narrower path) each pixel runs perturbed_count_in_floatexp.
#pragma once

#include <cstdint>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"

// The most pixels one call takes.
constexpr int floatexp_batch_capacity = 64;

// For 0 <= i < pixels (at most floatexp_batch_capacity): counts[i] and at[i]
// as perturbed_count_in_floatexp(orbit, dc_re[i], dc_im, full_escape_test,
// at[i]) gives them from a new pixel (at[i] zeros and 0, 0): the pixel's
// final count, or -1 with at[i] where its differences go on in double.
// Allocates nothing.
void floatexp_parts_of_pixels(const ReferenceOrbit& orbit, const floatexp* dc_re, floatexp dc_im, int pixels,
                              int full_escape_test, DeepPixelState* at, int32_t* counts);

// What the vector rounds (floatexp_lanes_avx2.cpp, floatexp_lanes_avx512.cpp)
// work on: a plain struct, so that the vector files can include it.
struct FloatexpBatch {
    const ReferenceOrbit* orbit;
    int full_escape_test;
    int pixels;
    int64_t step_entries;  // the orbit's table of linear steps, all levels (linear_step_count)
    floatexp dc_im;
    floatexp dc_re[floatexp_batch_capacity];
    floatexp dc_size[floatexp_batch_capacity];  // |Re dc| + |Im dc|, as the scalar loop forms it
    DeepPixelState* at;
    int32_t* counts;
};

// The scalar loop of pixel i from `at` (its state before the test that its
// lane found failing), for the vector rounds: counts[i] and at[i] as above.
// Built for the base instruction set.
void floatexp_lane_counted(const FloatexpBatch& batch, int i, DeepPixelState at);
