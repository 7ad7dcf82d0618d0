// The target decision: home test, arrival test, back out, random search.
//
// PINNED: the roundings of the hit points, of the tenth of the view around a
// hit, of the 35-step arrival tolerance and of the pixel steps, and the scale
// 1/32767 of the random numbers, are the program's behaviour; every flight's
// targets follow them bit for bit.  Guarded by
// tests/autopilot/target_search_test.cpp:
//   TargetSearch.HitAtHomeGivesATenthOfTheViewOneStepAboveThePixel
//   TargetSearch.NewTargetAndPushedAlternativeAroundTheHitsOfAnUnevenView
//   TargetSearch.WithoutAHitThePixelStepsComeFromTheRoundedSpans
//   the Edges/Arrival and Numbers/BackOutThreshold cases
#include <cmath>

#include "autopilot/autopilot.h"

namespace {

// The double nearest 1/32767; random numbers are scaled by it, not by a
// library's RAND_MAX.
constexpr double random_scale = 1.0 / 32767;
// The autopilot backs out when r * random_scale exceeds this.
constexpr double back_out_threshold = 0.4;

TargetDecision last_decision = TargetDecision::keep;
int (*number_source)() = draw_random;

struct Hit {
    float x = 0.0f;
    float y = 0.0f;  // a hit counts as empty while y is exactly 0.0
};

void return_home() {
    view.target_stack_depth = 0;
    view.target_view = home_view;
    view.glide_ticks = 0;
}

bool precision_exhausted() {
    const ViewRect& p = view.previous_view;
    const ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    return double(view.previous_pixel_dx) == view.pixel_dx || double(view.previous_pixel_dy) == view.pixel_dy ||
           t.x_max == t.x_min || t.y_max == t.y_min || p.x_min == c.x_min || p.x_max == c.x_max ||
           p.y_min == c.y_min || p.y_max == c.y_max;
}

bool edge_arrived(float current, float target, float tolerance) {
    return std::fabs(double(float(double(current) - double(target)))) < double(tolerance);
}

bool arrived(float tol_x, float tol_y) {
    const ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    return edge_arrived(c.x_max, t.x_max, tol_x) && edge_arrived(c.x_min, t.x_min, tol_x) &&
           edge_arrived(c.y_max, t.y_max, tol_y) && edge_arrived(c.y_min, t.y_min, tol_y);
}

ViewRect tenth_around(const Hit& h, double half_x, double half_y) {
    return {float(double(h.x) + half_x), float(double(h.x) - half_x), float(double(h.y) + half_y),
            float(double(h.y) - half_y)};
}

// What a push onto a full stack does: the oldest entry is dropped, so the
// autopilot can still back out of the newest twenty levels.
void push_alternative(const ViewRect& alternative) {
    if (view.target_stack_depth >= target_stack_size) {
        for (int i = 1; i < target_stack_size; ++i) view.target_stack[i - 1] = view.target_stack[i];
        view.target_stack_depth = target_stack_size - 1;
    }
    view.target_stack[view.target_stack_depth] = alternative;
    view.target_stack_depth += 1;
}

TargetDecision search(const ViewSpans& spans) {
    Hit first, second;
    int tries = 0;
    const double pixels_wide = view.image_width;
    const double pixels_high = view.image_height;
    while (second.y == 0.0f && tries < search_try_limit) {
        const int r = number_source();
        ++tries;
        const int index = int(std::fabs(r * random_scale * pixels_wide * pixels_high));
        if (!is_interesting_pixel(index)) continue;
        const ViewRect& cv = view.current_view;
        view.pixel_dx = (double(cv.x_max) - double(cv.x_min)) / view.image_width;
        view.pixel_dy = (double(cv.y_max) - double(cv.y_min)) / view.image_height;
        const int column = index % view.image_width;
        const int row = index / view.image_width;
        // One pixel step above the point the builder sampled for this pixel.
        Hit h;
        h.x = float(column * view.pixel_dx + double(cv.x_min));
        h.y = float((view.image_height - row) * view.pixel_dy + double(cv.y_min));
        if (first.y == 0.0f) {
            first = h;
        } else {
            second = h;
        }
    }
    if (tries >= search_try_limit) {
        return_home();
        return TargetDecision::search_failed;
    }
    const double half_x = double(spans.span_x) * 0.05;
    const double half_y = double(spans.span_y) * 0.05;
    view.target_view = tenth_around(first, half_x, half_y);
    push_alternative(tenth_around(second, half_x, half_y));
    view.glide_ticks = 0;
    return TargetDecision::new_target;
}

TargetDecision decide(const ViewSpans& spans) {
    view.pixel_dx = double(spans.span_x) / view.image_width;
    view.pixel_dy = double(spans.span_y) / view.image_height;
    const float tol_x = float(std::fabs(view.pixel_dx) * 35.0);
    const float tol_y = float(std::fabs(view.pixel_dy) * 35.0);

    if (precision_exhausted()) {
        return_home();
        return TargetDecision::return_home;
    }
    if (!arrived(tol_x, tol_y)) return TargetDecision::keep;
    if (view.target_stack_depth > 0) {
        const int r = number_source();
        if (r * random_scale > back_out_threshold) {
            view.target_stack_depth -= 1;
            view.target_view = view.target_stack[view.target_stack_depth];
            view.glide_ticks = 0;
            return TargetDecision::back_out;
        }
    }
    return search(spans);
}

}  // namespace

int is_interesting_pixel(int index) {
    const int width = view.image_width;
    const int column = index % width;
    const int row = index / width;
    if (column == 0 || column == width - 1 || row == 0 || row == view.image_height - 1) return 0;
    const int16_t* counts = view.frame_counts;
    auto at = [&](int r, int c) { return counts[r * width + c]; };
    const int n = at(row, column);
    if (!(48 < n && n < 96)) return 0;
    const int up = at(row - 1, column);
    const int down = at(row + 1, column);
    const int left = at(row, column - 1);
    const int right = at(row, column + 1);
    const int up_left = at(row - 1, column - 1);
    const int up_right = at(row - 1, column + 1);
    const int down_left = at(row + 1, column - 1);
    const int down_right = at(row + 1, column + 1);
    const bool differs_from_all = n != up && n != down && n != left && n != right && n != up_left &&
                                  n != up_right && n != down_left && n != down_right;
    // Up-left and up-right are not compared with each other.
    const bool pairs_differ = down_left != down_right && down_left != up_left && down_right != up_right;
    return differs_from_all && pairs_differ ? 1 : 0;
}

ViewSpans update_target() {
    const ViewRect& cv = view.current_view;
    const ViewSpans spans = {float(double(cv.x_max) - double(cv.x_min)), float(double(cv.y_max) - double(cv.y_min))};
    last_decision = decide(spans);
    return spans;
}

TargetDecision last_target_decision() { return last_decision; }

void draw_target_numbers_from_for_testing(int (*source)()) { number_source = source ? source : draw_random; }

int draw_target_number() { return number_source(); }
