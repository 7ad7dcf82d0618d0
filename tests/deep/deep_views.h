// The deep test views: what the fixture file deep_views.txt holds, how it is
// read and written, and the exact point of a pixel.  Shared by the test and
// by make_deep_views, the generator that writes the fixture.
//
// A view is a centre (exact binary numbers, written as C99 hex floats with
// the bits they need), a pixel step step_mantissa * 2^step_exponent with an
// integer mantissa below 2^40, and a pass limit.  Pixel (i, j) of the
// 320 x 240 grid is the point
//     centre + (i - 160) * step + i (j - 120) * step,
// which the short mantissa makes exact as a double or floatexp offset too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mpfr.h>

#include "imaging/deep/floatexp.h"

namespace deep_views {

// An mpfr pair that clears itself: a point or a centre, at `bits` of
// precision, set from two doubles exactly.
struct Point {
    mpfr_t re, im;
    explicit Point(mpfr_prec_t bits = 64) { mpfr_inits2(bits, re, im, static_cast<mpfr_ptr>(nullptr)); }
    Point(double x, double y, mpfr_prec_t bits = 64) : Point(bits) {
        mpfr_set_d(re, x, MPFR_RNDN);
        mpfr_set_d(im, y, MPFR_RNDN);
    }
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;
    ~Point() { mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr)); }
};

constexpr int grid_width = 320;
constexpr int grid_height = 240;

struct Sample {
    int i, j;
    int full;         // directly computed count, full test
    int alternative;  // directly computed count, alternative test
};

struct View {
    std::string name;
    std::string centre_re, centre_im;  // hex floats, exact at centre_bits
    long centre_bits = 0;
    int64_t step_mantissa = 0;  // below 2^40
    int64_t step_exponent = 0;
    int pass_limit = 0;
    std::vector<Sample> samples;
};

inline floatexp step_of(const View& v) { return floatexp_of(double(v.step_mantissa), v.step_exponent); }

// The pixel's offset from the centre along one axis: (index - half) * step.
inline floatexp offset_of(const View& v, int index, int half) {
    return to_floatexp(double(index - half)) * step_of(v);
}

// Sets re, im (already initialised) to the exact point of pixel (i, j); they
// get the precision it needs.
void pixel_point(const View& v, int i, int j, mpfr_t re, mpfr_t im);

// Sets re, im (already initialised) to the centre, exactly.
void centre_of(const View& v, mpfr_t re, mpfr_t im);

// Reads the fixture; false with a message on a malformed file.
bool read_views(const std::string& path, std::vector<View>& views, std::string& error);
bool write_views(const std::string& path, const std::vector<View>& views, const std::string& header);

}  // namespace deep_views
