// The deep type.
#include "interaction/deep_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "autopilot/deep_autopilot.h"
#include "imaging/deep/deep_frame.h"
#include "imaging/deep/deep_view.h"
#include "imaging/view_state.h"

namespace {

// Decimals that resolve a step: -log10(step) + 3, at least 6.
int decimals_for(floatexp step) {
    const double d = -(double(step.exponent) + std::log2(std::fabs(step.mantissa))) * 0.30102999566398120;
    return std::max(6, int(std::ceil(d)) + 3);
}

ViewTexts texts_of(const DeepRect& r, int decimals) {
    const floatexp half_w = r.width * to_floatexp(0.5), half_h = r.height * to_floatexp(0.5);
    return {fixed_decimal(deep_point(r.centre_re, half_w, -1), decimals),
            fixed_decimal(deep_point(r.centre_re, half_w, 1), decimals),
            fixed_decimal(deep_point(r.centre_im, half_h, -1), decimals),
            fixed_decimal(deep_point(r.centre_im, half_h, 1), decimals),
            fixed_decimal(r.centre_re, decimals),
            fixed_decimal(r.centre_im, decimals),
            floatexp_text(r.width, 7)};
}

}  // namespace

void DeepNumbers::autopilot_step() { deep_autopilot_step(); }

void DeepNumbers::build_frames() { build_deep_frames(true); }

void DeepNumbers::build_first_frame() { build_deep_frames(false); }

void DeepNumbers::settle_after_reset() {
    DeepView& d = *deep_view();
    d.current = deep_rect_of(view.current_view);
    d.target = d.current;
    d.moved_by_keys = 0;
    if (!take_target_orbit_now(deep_pass_limit_for(0)))
        std::fprintf(stderr, "quillmere: no memory for the reference orbit of the view; the old one stays\n");
    mirror_deep_view();
}

void DeepNumbers::send_target_home() {
    deep_target_home();
    mirror_deep_view();
}

void DeepNumbers::pan_zoom_view(int vertical, int horizontal, int zoom) {
    DeepView& d = *deep_view();
    const floatexp tenth = to_floatexp(0.1);
    deep_move_centre(d.current, to_floatexp(double(horizontal)) * d.current.width * tenth,
                     to_floatexp(double(vertical)) * d.current.height * tenth);
    // Every edge out (+1) or in (-1) by a tenth of the span: the span grows by two tenths.
    const floatexp grow = to_floatexp(1.0 + 0.2 * zoom);
    d.current.width = d.current.width * grow;
    d.current.height = d.current.height * grow;
    mirror_deep_view();
}

void DeepNumbers::drag_view(int columns, int rows) {
    DeepView& d = *deep_view();
    // Rows count downward and the plane upward: a drag down moves the view up.
    deep_move_centre(d.current, to_floatexp(-double(columns) / view.image_width) * d.current.width,
                     to_floatexp(double(rows) / view.image_height) * d.current.height);
    mirror_deep_view();
}

void DeepNumbers::recentre_view(double px, double py) {
    DeepView& d = *deep_view();
    const double fx = px / view.image_width - 0.5, fy = py / view.image_height - 0.5;
    deep_move_centre(d.current, d.current.width * to_floatexp(fx), d.current.height * to_floatexp(fy));
    mirror_deep_view();
}

void DeepNumbers::note_key_move() { deep_view()->moved_by_keys = 1; }

void DeepNumbers::coordinate_texts(ViewTexts& current, ViewTexts& target) const {
    const DeepView& d = *deep_view();
    // The finer of the two steps: after a key the target is home, and the
    // view may be far narrower.
    const floatexp view_step = deep_step(d.current.width, view.image_width);
    const floatexp target_step = deep_step(d.target.width, view.image_width);
    const int decimals = std::max(decimals_for(view_step), decimals_for(target_step));
    current = texts_of(d.current, decimals);
    target = texts_of(d.target, decimals);
    current.location = current.centre_x + "," + current.centre_y + "," + current.width;
}

NumberType& deep_numbers() {
    static DeepNumbers numbers;
    return numbers;
}
