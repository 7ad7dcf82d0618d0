// The counts of a whole grid of pixels of a deep view against one reference
// orbit: the frame's work in deep mode.
//
// Pixel (i, j) (column i, row j, 0 <= i < width, 0 <= j < height) is the
// point C + dc of the plane, C the orbit's centre, with
//   dc_re = first_re + i * step_re,   dc_im = first_im + j * step_im,
// each product and each sum rounded once as floatexp rounds (where doubles
// hold the values, the same values doubles give).  The count is
// perturbed_count's (imaging/deep/perturbation.h) of that dc, in double when
// the steps allow it (step_needs_floatexp false for both), else in floatexp:
// the loop that takes the orbit's linear steps (imaging/deep/bla_table.h)
// wherever their condition holds, with, on the floatexp path, differences
// in floatexp while they are tiny and in double while they are not.  Those
// counts depend on the orbit and the pixel's dc alone.  Every faster form of
// this function must give exactly those counts, at every thread count.
//
// Under the fast kernel (imaging/frame_kernels.h, the default) the rows go
// through the pixel lanes (imaging/deep/pixel_lanes.h), the double part of
// several pixels at once, with the same counts; a grid in double gathers its
// pixels at risk from the rows for the second count's lanes, and counts
// those left when the rows are done in pieces on the same pool.  Under the
// scalar kernel each pixel is its own perturbed_count.
#pragma once

#include <cstdint>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"

struct DeepPixelGrid {
    const ReferenceOrbit* orbit = nullptr;
    floatexp first_re{0.0, 0};  // dc of pixel (0, 0)
    floatexp first_im{0.0, 0};
    floatexp step_re{0.0, 0};   // between neighbouring columns
    floatexp step_im{0.0, 0};   // between neighbouring rows
    int width = 0;
    int height = 0;
    int full_escape_test = 1;   // non-zero: |z|^2 < 4; zero: Re z < 2
};

// The offset of pixel i along one axis: first + i * step, rounded as above.
inline floatexp deep_pixel_offset(floatexp first, floatexp step, int i) {
    return first + to_floatexp(double(i)) * step;
}

// Fills counts[j * width + i] for every pixel of the grid, each row a task
// of the fast pixel loops' pool of threads (imaging/fast/pool.h), taken by
// the calling thread and up to threads - 1 workers (1 or less: the calling
// thread alone), then the gathered pixels at risk likewise.  A build without the fast kernels has no pool: every row on
// the calling thread.  Called from one thread only, as the pool asks.
void build_deep_counts(const DeepPixelGrid& grid, int32_t* counts, int threads);

// The threads build_deep_counts can use: the cores this process may run on,
// or 1 without the pool.
int deep_count_threads();
