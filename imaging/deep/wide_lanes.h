// The second count of the pixels at risk in double views (perturbation.h:
// perturbed_count_wide_estimated, pass by pass in sums of two doubles) over
// several pixels at once, bit for bit the scalar one's counts, estimates and
// at-risk flags.
//
// Its passes are plain IEEE adds and multiplies (two-sums and Dekker's split
// products, no fused multiply-add: the build has -ffp-contract=off), so
// lanes of doubles give each pixel the scalar results: four lanes on AVX2
// (wide_lanes_avx2.cpp), eight on AVX-512 (wide_lanes_avx512.cpp), as the
// table of vector paths (imaging/fast/simd_paths.cpp) chooses the deep
// lanes; without them the pixels go one at a time.  Each lane starts its
// pixel from the start table's jump (perturbed_count_wide_start), runs the
// passes in the vectors, and leaves them for the scalar settling of its
// count (perturbed_count_wide_end, the escaped tail under the alternative
// test) at the first iterate that fails a test or meets the pass limit; the
// lane then takes the next pixel, until none is left.  Allocates nothing.
#pragma once

#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"

// out[i] = perturbed_count_wide_estimated(orbit, dc_re[i], dc_im[i],
// full_escape_test) for 0 <= i < pixels.
void perturbed_counts_wide_estimated(const ReferenceOrbit& orbit, const double* dc_re, const double* dc_im,
                                     int pixels, int full_escape_test, EstimatedCount* out);
