// The float autopilot's numbers: the view state's 32-bit edges, for the
// decision skeleton (autopilot/decision.h).  The decision's parts are in
// autopilot/target_search.cpp, the glide in autopilot/glide.cpp; both are
// pinned there.
#pragma once

#include "autopilot/autopilot.h"
#include "autopilot/decision.h"
#include "imaging/view_state.h"

struct FloatAutopilot {
    using Spans = ViewSpans;
    using Rect = ViewRect;
    struct Hit {
        float x = 0.0f;
        float y = 0.0f;  // a hit counts as empty while y is exactly 0.0
    };

    // After arrival, the autopilot backs out with probability 0.6 while the
    // stack is not empty.
    static constexpr bool random_back_out = true;
    static constexpr double back_out_threshold = 0.4;
    static constexpr autopilot_decision::SearchFailure on_failed_search = autopilot_decision::SearchFailure::home;
    // A key move makes home the next target: goes_home sees the edges the
    // last glide did not move.
    static constexpr autopilot_decision::AfterKeyMoves after_key_moves = autopilot_decision::AfterKeyMoves::home;
    // A flight to a place (autopilot/float_route.cpp).
    static constexpr bool flies_routes = true;
    Rect route_target(int index);
    void land();

    // The spans of the current edges, rounded to float, and the pixel steps
    // of the spans.
    Spans begin_step();
    // Precision exhausted: a pixel step equal to its float copy from the
    // last glide, a target of no width or height, or an edge the last glide
    // did not move.
    bool goes_home();
    void send_home();
    // Every edge's difference, rounded to float, less than 35 pixel steps.
    bool arrived();
    // The pixel steps of the unrounded edge differences, and the hit one
    // step above the pixel's sampled point, rounded to float.
    Hit hit_at(int index);
    static bool is_empty(const Hit& h) { return h.y == 0.0f; }
    Rect around(const Hit& h, const Spans& spans);
    Rect* stack() { return view.target_stack; }
    Rect& target() { return view.target_view; }
    void target_chosen() {}
    void count_search(bool) {}
    // glide_edge on each edge (autopilot/glide.cpp).
    void glide();
    static double width_of(const Spans& s) { return double(s.span_x); }
    static double height_of(const Spans& s) { return double(s.span_y); }
    ViewRect float_edges() { return view.current_view; }
    void record(TargetDecision d);
};
