// The scalar escape-time evaluators: the reference for every count.
//
// PINNED: every rounding here (the float casts of x, of the squares and of
// the constants, the order of the sums) is the program's behaviour; every
// count, picture and trace follows it bit for bit, and the fast loops copy
// it.  Guarded by tests/imaging/escape_test.cpp:
//   EscapeTest.EscapeOfFloatPointsMatchesTheDescription
//   EscapeTest.DeepViewsAgreeWithTheDescribedRoundingsAndNoOther
#include "imaging/escape.h"

int mandelbrot_escape(float cx, float cy, int full_escape_test) {
    const double px = cx;
    const double py = cy;
    const double bound = 4.0f;
    const double real_bound = 2.0f;
    const double two = 2.0f;
    double x = 0.0, y = 0.0;
    int n = 0;
    if (full_escape_test) {
        // The test reads the squares of the latest pass, taken before that
        // pass moved z; a NaN sum is not below 4 and ends the loop.
        double xx = 0.0, yy = 0.0;
        while (n < pass_limit && xx + yy < bound) {
            const double xr = float(x);
            xx = x * x;
            yy = y * y;
            const double next_x = (double(float(xx)) - double(float(yy))) + px;
            ++n;
            y = (two * xr) * y + py;
            x = next_x;
        }
    } else {
        // Only the real part is tested, and only from above; the x that
        // doubles into the imaginary part is not rounded here.
        while (n < pass_limit && x < real_bound) {
            const double next_x = (double(float(x * x)) - double(float(y * y))) + px;
            ++n;
            y = (two * x) * y + py;
            x = next_x;
        }
    }
    return n;
}

int julia_escape(float zx, float zy, float c_re, float c_im) {
    const double cr = c_re;
    const double ci = c_im;
    const double bound = 4.0f;
    const double two = 2.0f;
    double x = zx, y = zy;
    double xx = 0.0, yy = 0.0;
    int n = 0;
    while (n < pass_limit && xx + yy < bound) {
        const double xr = float(x);
        xx = x * x;
        yy = y * y;
        const double next_x = (double(float(xx)) - double(float(yy))) + cr;
        ++n;
        y = (two * xr) * y + ci;
        x = next_x;
    }
    return n;
}

int mandelbrot_count(int column, int row) {
    const float px = plane_coordinate(column, view.pixel_dx, view.current_view.x_min);
    const float py = plane_coordinate(row, view.pixel_dy, view.current_view.y_min);
    return mandelbrot_escape(px, py, view.full_escape_test);
}

int julia_count(int column, int row, float c_re, float c_im) {
    const float px = plane_coordinate(column, view.pixel_dx, view.current_view.x_min);
    const float py = plane_coordinate(row, view.pixel_dy, view.current_view.y_min);
    return 8 * julia_escape(px, py, c_re, c_im);
}
