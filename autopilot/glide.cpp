// The float autopilot's glide, and its step: toggle, decision, glide and
// stall report, as autopilot/decision.h writes them for both kinds of numbers.
//
// PINNED: an edge's glide (its distance times 0.05 in double, rounded to
// float, added in double and rounded again) is the program's behaviour;
// every flight's views follow it bit for bit (the float copies of the pixel
// steps are pinned in autopilot/decision.h).  Guarded by
// tests/autopilot/glide_test.cpp:
//   Cases/GlideEdge.EdgeMovesATwentiethOfTheWayRoundedTwice
//   Glide.EachEdgeGlidesTowardItsOwnTargetEdge
#include "autopilot/autopilot.h"
#include "autopilot/decision.h"
#include "autopilot/float_autopilot.h"

namespace {

constexpr double glide_factor = 0.05;  // each step covers a twentieth of the way

float glide_edge(float current, float target) {
    const float d = float((double(target) - double(current)) * glide_factor);
    return float(double(current) + double(d));
}

}  // namespace

void FloatAutopilot::glide() {
    ViewRect& c = view.current_view;
    const ViewRect& t = view.target_view;
    c.x_max = glide_edge(c.x_max, t.x_max);
    c.x_min = glide_edge(c.x_min, t.x_min);
    c.y_max = glide_edge(c.y_max, t.y_max);
    c.y_min = glide_edge(c.y_min, t.y_min);
}

void autopilot_step() {
    FloatAutopilot n;
    autopilot_decision::tick(n);
}
