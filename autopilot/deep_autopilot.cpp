// The deep autopilot: home test, arrival, search, dive rule, glide, orbits.
#include "autopilot/deep_autopilot.h"

#include <cmath>
#include <cstdio>

#include "autopilot/autopilot.h"
#include "imaging/deep/deep_view.h"

namespace {

constexpr double random_scale = 1.0 / 32767;
constexpr int stall_report_after = 200;

bool is_zero(floatexp x) { return x.mantissa == 0.0; }

// The decade of a width: -log10(width), at least 0.
size_t decade_of(floatexp width) {
    const double d = -(double(width.exponent) + std::log2(std::fabs(width.mantissa))) * 0.30102999566398120;
    return d > 0 ? size_t(d) : 0;
}

void count_search(DeepView& d, bool failed) {
    const size_t band = decade_of(d.current.width);
    if (d.searches.size() <= band) {
        d.searches.resize(band + 1, 0);
        d.failed_searches.resize(band + 1, 0);
    }
    d.searches[band] += 1;
    if (failed) d.failed_searches[band] += 1;
}

void push_alternative(DeepView& d, const DeepRect& alternative) {
    if (view.target_stack_depth >= target_stack_size) {
        for (int i = 1; i < target_stack_size; ++i) d.stack[i - 1] = d.stack[i];
        view.target_stack_depth = target_stack_size - 1;
    }
    d.stack[view.target_stack_depth] = alternative;
    view.target_stack_depth += 1;
}

// The hit of buffer pixel `index`: one pixel step above the point the frame
// sampled for it, as the float autopilot takes it.
void hit_point(const DeepView& d, int index, DeepReal& x, DeepReal& y) {
    const int column = index % view.image_width;
    const int row = index / view.image_width;
    x = deep_point(d.x_min, d.step_x, column);
    y = deep_point(d.y_min, d.step_y, view.image_height - row);
}

const char* search(DeepView& d) {
    bool first_found = false, second_found = false;
    DeepReal x1, y1, x2, y2;
    int tries = 0;
    const double pixels_wide = view.image_width;
    const double pixels_high = view.image_height;
    while (!second_found && tries < search_try_limit) {
        const int r = draw_target_number();
        ++tries;
        const int index = int(std::fabs(r * random_scale * pixels_wide * pixels_high));
        if (!is_interesting_pixel(index)) continue;
        DeepReal x, y;
        hit_point(d, index, x, y);
        // A hit whose y is exactly 0 counts as no hit, as in the float search
        // (where y = 0.0 marks an empty hit).
        if (deep_is_zero(y)) continue;
        if (!first_found) {
            x1 = x;
            y1 = y;
            first_found = true;
        } else {
            x2 = x;
            y2 = y;
            second_found = true;
        }
    }
    const bool failed = tries >= search_try_limit;
    count_search(d, failed);
    if (failed) {
        // The dive rule: a failed search backs out; at the top, home.
        if (view.target_stack_depth <= 0) {
            deep_target_home();
            view.glide_ticks = 0;
            return "search_failed";
        }
        view.target_stack_depth -= 1;
        d.target = d.stack[view.target_stack_depth];
        view.glide_ticks = 0;
        start_target_orbit(deep_pass_limit_for(d.least_count));
        return "search_failed";
    }
    const floatexp tenth = to_floatexp(0.1);
    const floatexp width = d.current.width * tenth, height = d.current.height * tenth;
    d.target = deep_rect_around(x1, y1, width, height);
    push_alternative(d, deep_rect_around(x2, y2, width, height));
    view.glide_ticks = 0;
    start_target_orbit(deep_pass_limit_for(d.least_count));
    return "new_target";
}

const char* decide(DeepView& d) {
    if (magnitude_less(d.current.width, d.limit) || d.moved_by_keys != 0 || is_zero(d.target.width) ||
        is_zero(d.target.height)) {
        deep_target_home();
        view.glide_ticks = 0;
        return "return_home";
    }
    if (!deep_arrived(d.current, d.target)) return "keep";
    return search(d);
}

// An orbit that could not be had: one line, and the autopilot goes home,
// whose orbit is small; when even that fails the old orbit stays.
void take_up_waiting_orbit(DeepView& d) {
    if (step_toward_orbit_switch() >= 0) return;
    std::fprintf(stderr, "quillmere: no memory for the reference orbit of the target; going home\n");
    std::fflush(stderr);
    view.target_stack_depth = 0;
    d.target = deep_rect_of(home_view);
    view.glide_ticks = 0;
    take_target_orbit_now(deep_pass_limit_for(0));
}

void report_stall(const DeepView& d, floatexp width, floatexp height) {
    std::printf("stuck!?\n");
    std::printf("width: %.11e, height: %.11e\n", to_double(width), to_double(height));
    std::printf("pix[%.11e,%.11e,%.11e,%.11e]\n", double(view.previous_pixel_dx), view.pixel_dx,
                double(view.previous_pixel_dy), view.pixel_dy);
    const ViewRect c = float_rect_of(d.current);
    std::printf("now[%.11e,%.11e,%.11e,%.11e]\n\n", double(c.x_min), double(c.x_max), double(c.y_min),
                double(c.y_max));
}

}  // namespace

void deep_autopilot_step() {
    DeepView& d = *deep_view();
    if (view.autopilot_toggle_request != 0) {
        view.autopilot_on = view.autopilot_on == 0 ? 1 : 0;
        view.autopilot_toggle_request = 0;
    }
    take_up_waiting_orbit(d);
    const floatexp width = d.current.width, height = d.current.height;
    mirror_deep_view();
    d.last_decision = decide(d);
    if (view.autopilot_on == 0) {
        mirror_deep_view();
        return;
    }
    view.previous_view = view.current_view;
    deep_glide(d.current, d.target);
    d.moved_by_keys = 0;
    view.previous_pixel_dx = float(view.pixel_dx);
    view.previous_pixel_dy = float(view.pixel_dy);
    view.glide_ticks += 1;
    mirror_deep_view();
    if (view.glide_ticks > stall_report_after) report_stall(d, width, height);
}
