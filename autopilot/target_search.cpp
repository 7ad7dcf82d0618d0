// The float numbers of the target decision (autopilot/decision.h): the home
// test, arrival, the hit points and the tenth of the view around a hit; the
// interesting-pixel test; update_target and the numbers' source.
//
// PINNED: the roundings of the hit points, of the tenth of the view around a
// hit, of the 35-step arrival tolerance and of the pixel steps are the
// program's behaviour; every flight's targets follow them bit for bit (the
// scale 1/32767 of the random numbers is pinned in autopilot/decision.h).  Guarded by
// tests/autopilot/target_search_test.cpp:
//   TargetSearch.HitAtHomeGivesATenthOfTheViewOneStepAboveThePixel
//   TargetSearch.NewTargetAndPushedAlternativeAroundTheHitsOfAnUnevenView
//   TargetSearch.WithoutAHitThePixelStepsComeFromTheRoundedSpans
//   the Edges/Arrival and Numbers/BackOutThreshold cases
#include <cmath>

#include "autopilot/autopilot.h"
#include "autopilot/decision.h"
#include "autopilot/float_autopilot.h"

namespace {

TargetDecision last_decision = TargetDecision::keep;
int (*number_source)() = draw_random;

bool edge_arrived(float current, float target, float tolerance) {
    return std::fabs(double(float(double(current) - double(target)))) < double(tolerance);
}

}  // namespace

ViewSpans FloatAutopilot::begin_step() {
    const ViewRect& cv = view.current_view;
    const ViewSpans spans = {float(double(cv.x_max) - double(cv.x_min)), float(double(cv.y_max) - double(cv.y_min))};
    view.pixel_dx = double(spans.span_x) / view.image_width;
    view.pixel_dy = double(spans.span_y) / view.image_height;
    return spans;
}

bool FloatAutopilot::goes_home() {
    const ViewRect& p = view.previous_view;
    const ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    return double(view.previous_pixel_dx) == view.pixel_dx || double(view.previous_pixel_dy) == view.pixel_dy ||
           t.x_max == t.x_min || t.y_max == t.y_min || p.x_min == c.x_min || p.x_max == c.x_max ||
           p.y_min == c.y_min || p.y_max == c.y_max;
}

void FloatAutopilot::send_home() {
    view.target_stack_depth = 0;
    view.target_view = home_view;
}

bool FloatAutopilot::arrived() {
    const float tol_x = float(std::fabs(view.pixel_dx) * 35.0);
    const float tol_y = float(std::fabs(view.pixel_dy) * 35.0);
    const ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    return edge_arrived(c.x_max, t.x_max, tol_x) && edge_arrived(c.x_min, t.x_min, tol_x) &&
           edge_arrived(c.y_max, t.y_max, tol_y) && edge_arrived(c.y_min, t.y_min, tol_y);
}

FloatAutopilot::Hit FloatAutopilot::hit_at(int index) {
    const ViewRect& cv = view.current_view;
    view.pixel_dx = (double(cv.x_max) - double(cv.x_min)) / view.image_width;
    view.pixel_dy = (double(cv.y_max) - double(cv.y_min)) / view.image_height;
    const int column = index % view.image_width;
    const int row = index / view.image_width;
    Hit h;
    h.x = float(column * view.pixel_dx + double(cv.x_min));
    h.y = float((view.image_height - row) * view.pixel_dy + double(cv.y_min));
    return h;
}

ViewRect FloatAutopilot::around(const Hit& h, const ViewSpans& spans) {
    const double half_x = double(spans.span_x) * 0.05;
    const double half_y = double(spans.span_y) * 0.05;
    return {float(double(h.x) + half_x), float(double(h.x) - half_x), float(double(h.y) + half_y),
            float(double(h.y) - half_y)};
}

void FloatAutopilot::record(TargetDecision d) { last_decision = d; }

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
    FloatAutopilot n;
    return autopilot_decision::begin_and_decide(n);
}

TargetDecision last_target_decision() { return last_decision; }

void draw_target_numbers_from_for_testing(int (*source)()) { number_source = source ? source : draw_random; }

int draw_target_number() { return number_source(); }
