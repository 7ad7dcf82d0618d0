// The deep frame: grid, counts, folding, colours, marker, detail, Julia.
//
// [SECTION] grid: the frame's exact grid and the places of the deep targets on it
// [SECTION] pictures: folded counts and the Julia image through the colouring step, the detail picture, deep_pictures
// [SECTION] frame: the folding, the frame's build, its raw counts and the trace's deep object
#include "imaging/deep/deep_frame.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/deep_view.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/target_marker.h"

namespace {

// --- [SECTION] grid ----------------------------------------------------------

constexpr int frame_width = image_columns;
constexpr int frame_height = image_rows;

bool detail_built = false;
int detail_width = 0, detail_height = 0;

// first = (centre - span / 2) - C, rounded to a whole multiple of the
// step's last place: the frame's offset of pixel 0 from the orbit's centre.
floatexp grid_offset(const DeepReal& centre, floatexp span, const DeepReal& orbit_centre, floatexp step) {
    const floatexp gap = deep_difference(centre, orbit_centre) - span * to_floatexp(0.5);
    if (gap.mantissa == 0.0) return gap;
    const int64_t last_place = step.exponent - 32;
    // gap / 2^last_place rounded to a whole number, times 2^last_place.
    // From 2^60 up the gap is a whole multiple already (and may lie beyond
    // the doubles: a view 1e-300 wide and an orbit a unit away).
    const floatexp scaled = times_power_of_two(gap, -last_place);
    if (scaled.exponent > 60) return gap;
    return times_power_of_two(to_floatexp(std::nearbyint(to_double(scaled))), last_place);
}

int threads_for_deep_counts() {
    return selected_frame_kernel() == FrameKernel::fast ? frame_worker_count() : 1;
}

DeepPixelGrid frame_grid(const DeepView& d, floatexp step_x, floatexp step_y, int width, int height) {
    DeepPixelGrid g;
    g.orbit = &d.orbit->orbit;
    g.first_re = grid_offset(d.current.centre_re, d.current.width, d.orbit->centre_re, step_x);
    g.first_im = grid_offset(d.current.centre_im, d.current.height, d.orbit->centre_im, step_y);
    g.step_re = step_x;
    g.step_im = step_y;
    g.width = width;
    g.height = height;
    g.full_escape_test = view.full_escape_test;
    return g;
}

// The marker's place of a deep target: column (centre - x_min) / step_x and
// buffer row (y_max - centre) / step_y, each a deep difference in steps,
// with y_max the top edge of the frame's grid, y_min + 240 step_y.
MarkerPlace deep_target_place(int target, const void*) {
    const DeepView& d = *deep_view();
    const DeepRect& r = target == 0 ? d.target : d.stack[target - 1];
    const DeepReal y_max = deep_point(d.y_min, d.step_y, frame_height);
    return {deep_steps_between(r.centre_re, d.x_min, d.step_x), deep_steps_between(y_max, r.centre_im, d.step_y)};
}

// --- [SECTION] pictures ------------------------------------------------------

// The raw counts (plane row 0 at the bottom) folded, into a picture from
// its top row down, through the builders' colouring step.
void put_folded_counts(const int32_t* raw, int width, int height, PixelWriter out) {
    for (int j = height - 1; j >= 0; --j) {
        const int32_t* row = raw + int64_t(j) * width;
        for (int i = 0; i < width; ++i) out.put(deep_folded_count(row[i]));
    }
}

// The Julia count of z under z^2 + c in double: the passes while |z|^2 < 4,
// at most 256.
int julia_passes(double x, double y, double c_re, double c_im) {
    double xx = 0.0, yy = 0.0;
    int n = 0;
    while (n < 256 && xx + yy < 4.0) {
        xx = x * x;
        yy = y * y;
        const double next_x = (xx - yy) + c_re;
        ++n;
        y = (2.0 * x) * y + c_im;
        x = next_x;
    }
    return n;
}

// The samples of a picture at `scale` samples per pixel step: width x
// height of them, from column `left` and plane row `bottom` of the whole
// picture at that step (0 and 0 but in a window).
struct SampleWindow {
    int scale, width, height, left, bottom;
};

// The Julia image of the centre rounded to double, over the home view, at
// the window's samples.
void fill_deep_julia(const DeepView& d, SampleWindow w, PixelWriter out) {
    const double c_re = mpfr_get_d(d.current.centre_re.v, MPFR_RNDN);
    const double c_im = mpfr_get_d(d.current.centre_im.v, MPFR_RNDN);
    const double dx = 10.0 / frame_width / w.scale, dy = 8.0 / frame_height / w.scale;
    for (int j = w.bottom + w.height - 1; j >= w.bottom; --j) {
        for (int i = w.left; i < w.left + w.width; ++i) out.put(8 * julia_passes(i * dx + -5.0, j * dy + -4.0, c_re, c_im));
    }
}

// The frame's grid at K samples per step: the same first offsets (whole
// multiples of the frame step's last place, so of the finer step's too).
// A window's grid starts at its first sample, first + left * step: exact,
// as every sum of the whole grid is, so its samples are the whole grid's.
void build_detail(DeepView& d, const DeepPixelGrid& frame, bool julia) {
    const int k = detail.scale;
    const SampleWindow w{k, detail.width, detail.height, detail.left, detail_first_plane_row()};
    if (julia) {
        fill_deep_julia(d, w, detail_picture_writer());
        return;
    }
    const int width = w.width, height = w.height;
    d.detail_raw_counts.resize(size_t(width) * size_t(height));
    DeepPixelGrid g = frame;
    g.step_re = deep_step(d.current.width, frame_width * k);
    g.step_im = deep_step(d.current.height, frame_height * k);
    g.first_re = deep_pixel_offset(frame.first_re, g.step_re, w.left);
    g.first_im = deep_pixel_offset(frame.first_im, g.step_im, w.bottom);
    g.width = width;
    g.height = height;
    build_deep_counts(g, d.detail_raw_counts.data(), threads_for_deep_counts());
    put_folded_counts(d.detail_raw_counts.data(), width, height, detail_picture_writer());
    detail_built = true;
    detail_width = width;
    detail_height = height;
}

// The deep views' pictures of a frame, after the request step.  A view far
// from its orbit's centre (after manual moves) gets its own; when that is
// refused, the old one stays and the counts are not to be trusted, but
// every number of the grid stays finite.
void deep_pictures(bool julia, bool with_detail) {
    DeepView& d = *deep_view();
    if (!orbit_serves(*d.orbit, d.current)) take_view_orbit_now();
    d.step_x = deep_step(d.current.width, frame_width);
    d.step_y = deep_step(d.current.height, frame_height);
    const DeepPixelGrid g = frame_grid(d, d.step_x, d.step_y, frame_width, frame_height);
    // x_min = C + first exactly: the sum's bits are those of both.
    d.x_min = deep_point(d.orbit->centre_re, g.first_re, 1);
    d.y_min = deep_point(d.orbit->centre_im, g.first_im, 1);
    d.pass_limit = d.orbit->orbit.pass_limit;
    d.precision = d.orbit->orbit.precision;
    build_deep_counts(g, d.raw_counts.data(), threads_for_deep_counts());
    d.least_count = *std::min_element(d.raw_counts.begin(), d.raw_counts.end());
    put_folded_counts(d.raw_counts.data(), frame_width, frame_height, mandelbrot_image_writer());
    detail_built = false;
    if (with_detail) build_detail(d, g, julia);
    if (julia) fill_deep_julia(d, {1, frame_width, frame_height, 0, 0}, julia_image_writer());
}

// The detail picture from K = 2: at K = 1 it would be the frame itself.
const FrameNumbers deep_numbers{deep_pictures, deep_target_place, nullptr, 2};

}  // namespace

// --- [SECTION] frame ---------------------------------------------------------

int deep_folded_count(int32_t k) {
    const DeepView& d = *deep_view();
    if (k >= d.pass_limit) return 256;
    // The remainder is taken toward minus infinity, so that a count below
    // the frame's least (a detail sample the frame has no pixel for: the
    // K - 1 columns and rows past its last pixel reach beyond it) folds
    // into 1 to 255 too, on the same bands: L - 1 gives 255.
    int64_t cycle = (int64_t(k) - d.least_count) % 255;
    if (cycle < 0) cycle += 255;
    return 1 + int(cycle);
}

void build_deep_frames(bool julia_allowed) {
    build_frame_of(deep_numbers, julia_allowed && view.julia_mode != 0, true);
}

const int32_t* deep_frame_raw_counts(bool detail_size, int& width, int& height) {
    const DeepView* d = deep_view();
    if (!d) return nullptr;
    if (detail_size && detail_built) {
        width = detail_width;
        height = detail_height;
        return d->detail_raw_counts.data();
    }
    width = frame_width;
    height = frame_height;
    return d->raw_counts.data();
}

std::string deep_trace_fields() {
    const DeepView& d = *deep_view();
    char numbers[200];
    std::snprintf(numbers, sizeof numbers,
                  "\"pass_limit\":%d,\"precision_bits\":%" PRId64
                  ",\"escape_test\":\"%s\",\"least_count\":%d,\"decision\":\"%s\"}",
                  int(d.pass_limit), int64_t(d.precision), view.full_escape_test ? "modulus" : "real_part",
                  int(d.least_count), d.last_decision);
    return "\"deep\":{\"x_min\":\"" + exact_decimal(d.x_min) + "\",\"y_min\":\"" + exact_decimal(d.y_min) +
           "\",\"pixel_dx\":\"" + exact_decimal(d.step_x) + "\",\"pixel_dy\":\"" + exact_decimal(d.step_y) + "\"," +
           numbers;
}
