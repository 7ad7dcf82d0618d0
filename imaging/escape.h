// Escape-time evaluation: how many passes of z <- z^2 + c a pixel survives,
// with a limit of 256.  These scalar functions are the definition of every
// count the explorer shows; the fast kernels are checked against them bit for
// bit.  Arithmetic is in double; a value is rounded to a 32-bit float exactly
// where the comments say, and nowhere else.
#pragma once

#include "imaging/view_state.h"

constexpr int pass_limit = 256;

// The plane coordinate of a column or plane row: index * step + origin in
// double, rounded to float.
inline float plane_coordinate(int index, double step, float origin) {
    return float(double(index) * step + double(origin));
}

// Mandelbrot count of the point c = (cx, cy) with z starting at 0.
// Full test (|z|^2 below 4): 2..256.  Alternative test (Re z below 2): 1..256.
int mandelbrot_escape(float cx, float cy, int full_escape_test);

// Julia pass count (1..256) of the point z0 = (zx, zy) for the parameter c.
int julia_escape(float zx, float zy, float c_re, float c_im);

// The count of column `column` and plane row `row` (row 0 at y_min) of the
// current view, under the escape test the view state selects.
// Called by the Mandelbrot builder, once per pixel.
int mandelbrot_count(int column, int row);

// 8 x the Julia pass count of the pixel, for the parameter (c_re, c_im): 8..2048.
// Called by the Julia builder, once per pixel.
int julia_count(int column, int row, float c_re, float c_im);
