// The autopilot step: toggle, decision, glide and stall report.
//
// PINNED: an edge's glide (its distance times 0.05 in double, rounded to
// float, added in double and rounded again) and the float copies of the
// pixel steps are the program's behaviour; every flight's views follow them
// bit for bit.  Guarded by tests/autopilot/glide_test.cpp:
//   Cases/GlideEdge.EdgeMovesATwentiethOfTheWayRoundedTwice
//   Glide.GlideKeepsThePreviousViewAndTheFloatCopiesOfThePixelSteps
#include <cstdio>

#include "autopilot/autopilot.h"

namespace {

constexpr double glide_factor = 0.05;  // each step covers a twentieth of the way
constexpr int stall_report_after = 200;

float glide_edge(float current, float target) {
    const float d = float((double(target) - double(current)) * glide_factor);
    return float(double(current) + double(d));
}

void glide() {
    view.previous_view = view.current_view;
    ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    c.x_max = glide_edge(c.x_max, t.x_max);
    c.x_min = glide_edge(c.x_min, t.x_min);
    c.y_max = glide_edge(c.y_max, t.y_max);
    c.y_min = glide_edge(c.y_min, t.y_min);
    view.previous_pixel_dx = float(view.pixel_dx);
    view.previous_pixel_dy = float(view.pixel_dy);
    view.glide_ticks += 1;
}

// The pixel steps still belong to the view before this glide; the "now" line
// shows the edges after it.
void report_stall(const ViewSpans& spans) {
    std::printf("stuck!?\n");
    std::printf("width: %.11e, height: %.11e\n", double(spans.span_x), double(spans.span_y));
    std::printf("pix[%.11e,%.11e,%.11e,%.11e]\n", double(view.previous_pixel_dx), view.pixel_dx,
                double(view.previous_pixel_dy), view.pixel_dy);
    std::printf("now[%.11e,%.11e,%.11e,%.11e]\n\n", double(view.current_view.x_min),
                double(view.current_view.x_max), double(view.current_view.y_min),
                double(view.current_view.y_max));
}

}  // namespace

void autopilot_step() {
    if (view.autopilot_toggle_request != 0) {
        view.autopilot_on = view.autopilot_on == 0 ? 1 : 0;
        view.autopilot_toggle_request = 0;
    }
    const ViewSpans spans = update_target();
    if (view.autopilot_on == 0) return;
    glide();
    if (view.glide_ticks > stall_report_after) report_stall(spans);
}
