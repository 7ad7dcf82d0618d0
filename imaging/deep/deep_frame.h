// The deep frame: the images of a frame sequence in deep mode.
//
// The Mandelbrot image.  Pixel (i, j), column i from the left and plane row j
// from the bottom, is the point (x_min + i * step_x, y_min + j * step_y),
// exactly, where
//   step_x = width / 320 and step_y = height / 240 of the current view, each
//            rounded to 32 bits of mantissa (deep_step);
//   x_min  = C + first_re, with C the centre of the frame's reference orbit
//            and first_re = (centre - width / 2) - C rounded to a whole
//            multiple of step_x's last place (2^-32 of its leading bit);
//   y_min  likewise.
// So every product i * step and every sum first + i * step of
// build_deep_counts (deep_counts.h) is exact, and the trace's decimal
// x_min, y_min and steps give every pixel's point with no rounding.  Its raw
// count is perturbed_count's, under the frame's escape test and the orbit's
// pass limit N (deep_pass_limit_for).
//
// Folding: the explorer's colours and its interesting-pixel test read counts
// 1 .. 256.  A raw count k of a frame whose least raw count is L becomes
// 256 when k = N (the limit: inside), else 1 + (k - L) mod 255.  So the
// least count is 1 at every depth, and the bands of the boundary cycle
// through the schemes' range however large the counts grow.
//
// The detail picture (--detail, --scale K): the same grid at K samples per
// step (step / K rounded likewise; exactly step / K for K a power of two, so
// sample (iK, jK) is pixel (i, j)), folded with the frame's L and N.
//
// The Julia image: the Julia set of the view's centre rounded to double,
// over the home view (its own view is the whole set), iterated in double:
// counts 8 .. 2048 as in the float Julia image.
#pragma once

#include <cstdint>
#include <string>

// Request step, counts, folding, colours, marker, the detail picture and in
// Julia mode (when julia_allowed) the Julia image.  Called by the frame
// sequence (through the deep mode seam) once per frame, after the autopilot
// step; at start-up with julia_allowed false.
void build_deep_frames(bool julia_allowed);

// The last Mandelbrot frame's raw counts (int32, before folding), plane row 0
// at the bottom: counts[j * width + i]; width x height, the detail size when
// the detail picture was built (detail_size true), else 320 x 240.  Null
// before the first frame.  For writers of a frame's counts.
const int32_t* deep_frame_raw_counts(bool detail_size, int& width, int& height);

// The folded count of raw count k in the last frame: 256 at the pass limit
// and above, else 1 + (k - L) mod 255 with L the frame's least count and the
// remainder in 0..254 for every k, also below L (the detail picture's samples
// past the frame's last pixel, its K - 1 last columns and top rows, can count
// lower).  Always 1 to 256, so the schemes' 256 mod
// 2k never divides by zero.
int deep_folded_count(int32_t k);

// The trace's deep object: "deep":{...} (recorder.md), without a comma.
std::string deep_trace_fields();
