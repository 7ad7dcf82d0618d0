// The autopilot's decision skeleton, written once over its numbers: the
// toggle request, the home test, arrival, the random back-out, the search
// of the last frame's counts with its two hits, the tenth of the view around
// the first and the second pushed, the push onto a full stack, the failure
// policy, the glide's bookkeeping and the stall report.
//
// A "numbers" type N says what differs between the float view and the deep
// one; everything else is here.  N is an object (the deep one holds its
// DeepView) with:
//
//   using Spans;                  the view's width and height at a step's start
//   using Hit;                    a hit point of the search
//   using Rect;                   a target rectangle
//   Spans begin_step();           whatever comes before the decision; the
//                                 view's pixel steps are in view.pixel_dx/dy
//                                 from then until the step ends
//   bool goes_home();             the home test
//   void send_home();             the target home and the stack empty
//   bool arrived();               every edge near enough its target's
//   Hit hit_at(int index);        the hit of buffer pixel `index`
//   static bool is_empty(const Hit&);  a hit that counts as none
//   Rect around(const Hit&, const Spans&);  a tenth of the view around a hit
//   Rect* stack();                the alternatives; view.target_stack_depth counts them
//   Rect& target();
//   void target_chosen();         after a new target or a back-out
//   void count_search(bool failed);
//   void glide();                 every edge a twentieth of the way
//   static double width_of(const Spans&), height_of(const Spans&);
//   ViewRect float_edges();       the edges the stall report's "now" line shows
//   void record(TargetDecision);  what the decision was, for the trace and tests
//   static constexpr bool random_back_out;      back out at random after arrival
//   static constexpr double back_out_threshold; ... when r / 32767 exceeds it
//   static constexpr SearchFailure on_failed_search;
//   static constexpr AfterKeyMoves after_key_moves;
//   bool moved_by_keys();         a key pan, zoom or drag since the last glide
//                                 (needed only where after_key_moves is dive_on)
//   static constexpr bool flies_routes;  follows flight_route() when it is active,
//   Rect route_target(int index);  with the route's targets,
//   void land();                  and puts the view on the target exactly
//
// Every function here reads and writes the view state's own fields
// (target_stack_depth, glide_ticks, previous_view, the pixel steps' float
// copies, the toggle) for both kinds of numbers.  The deep numbers' views
// are in the view state's floats when the step begins and are written there
// again only after it ends (the deep number type's views_moved), so during
// a step current_view and the pixel steps are those of the view before the
// glide.
//
// PINNED: the scale 1/32767 of the random numbers and the pixel a number
// picks (r * scale * width * height in double, its magnitude truncated), the
// order of the draws (one for the back-out, then the search's), the float
// copies of the pixel steps after a glide, and the stall report's text are
// the program's behaviour; every flight's targets follow them.  Guarded by
// tests/autopilot/target_search_test.cpp (the Numbers/BackOutThreshold and
// Tries/TryLimit cases,
// TargetSearch.HitAtHomeGivesATenthOfTheViewOneStepAboveThePixel),
// tests/autopilot/glide_test.cpp (the Ticks/StallReport cases,
// Glide.GlideKeepsThePreviousViewAndTheFloatCopiesOfThePixelSteps), and
// tests/deep/autopilot_rules_test.cpp for both kinds of numbers.
//
// [SECTION] names: the random numbers' scale, the stall limit, the failure policies, the decisions' names
// [SECTION] stack: home, a back-out by one level, a push onto the stack
// [SECTION] search: the random search of the last frame's counts
// [SECTION] decision: the decision and the step's start
// [SECTION] tick: the stall report and one tick
#pragma once

#include <cmath>
#include <cstdio>

#include "autopilot/autopilot.h"
#include "autopilot/route.h"
#include "imaging/view_state.h"

namespace autopilot_decision {

// --- [SECTION] names ---------------------------------------------------------

// The double nearest 1/32767; random numbers are scaled by it, not by a
// library's RAND_MAX.
constexpr double random_scale = 1.0 / 32767;
// The glide counts as stalled, and says so on standard output, after this
// many glide steps without a new target.
constexpr int stall_report_after = 200;

// What a search that found no second hit within search_try_limit tries does:
// send the target home, or back out one level (home at the top of the stack).
enum class SearchFailure { home, back_out_one_level };

// What the autopilot does after a key pan, zoom or drag.  home: the target
// goes home at the next step, so switching the autopilot back on glides home
// first (the float numbers' home test sees the move, which leaves
// previous_view equal to the view).  dive_on: while the autopilot is off the
// target stays; the step that finds it on again empties the stack and
// searches the last frame, the view the keys left, so the dive goes on from
// there at that view's depth.
enum class AfterKeyMoves { home, dive_on };

// The trace's name of a decision.
inline const char* decision_name(TargetDecision d) {
    switch (d) {
        case TargetDecision::return_home: return "return_home";
        case TargetDecision::keep: return "keep";
        case TargetDecision::back_out: return "back_out";
        case TargetDecision::new_target: return "new_target";
        case TargetDecision::search_failed: return "search_failed";
    }
    return "keep";
}

// --- [SECTION] stack ---------------------------------------------------------

template <class N>
void return_home(N& n) {
    n.send_home();
    view.glide_ticks = 0;
}

// The top of the stack becomes the target.
template <class N>
void back_out_one_level(N& n) {
    view.target_stack_depth -= 1;
    n.target() = n.stack()[view.target_stack_depth];
    view.glide_ticks = 0;
    n.target_chosen();
}

// What a push onto a full stack does: the oldest entry is dropped, so the
// autopilot can still back out of the newest twenty levels.
template <class Rect>
void push_alternative(Rect* stack, const Rect& alternative) {
    if (view.target_stack_depth >= target_stack_size) {
        for (int i = 1; i < target_stack_size; ++i) stack[i - 1] = stack[i];
        view.target_stack_depth = target_stack_size - 1;
    }
    stack[view.target_stack_depth] = alternative;
    view.target_stack_depth += 1;
}

// --- [SECTION] search --------------------------------------------------------

// Random pixels of the last frame's counts until two interesting ones give
// hits that are not empty; the first becomes the target, the second is pushed.
template <class N>
TargetDecision search(N& n, const typename N::Spans& spans) {
    typename N::Hit first, second;
    bool have_first = false, have_second = false;
    int tries = 0;
    const double pixels_wide = view.image_width;
    const double pixels_high = view.image_height;
    while (!have_second && tries < search_try_limit) {
        const int r = draw_target_number();
        ++tries;
        const int index = int(std::fabs(r * random_scale * pixels_wide * pixels_high));
        if (!is_interesting_pixel(index)) continue;
        // One pixel step above the point the frame sampled for this pixel.
        typename N::Hit h = n.hit_at(index);
        if (N::is_empty(h)) continue;
        if (!have_first) {
            first = h;
            have_first = true;
        } else {
            second = h;
            have_second = true;
        }
    }
    const bool failed = tries >= search_try_limit;
    n.count_search(failed);
    if (failed) {
        if (N::on_failed_search == SearchFailure::back_out_one_level && view.target_stack_depth > 0) {
            back_out_one_level(n);
        } else {
            return_home(n);
        }
        return TargetDecision::search_failed;
    }
    n.target() = n.around(first, spans);
    push_alternative(n.stack(), n.around(second, spans));
    view.glide_ticks = 0;
    n.target_chosen();
    return TargetDecision::new_target;
}

// --- [SECTION] decision ------------------------------------------------------

// A route's decision: at each arrival its next target, the stack empty (the
// first switches the autopilot on); at the last, the landing; then keep,
// counting the frames at the place.
template <class N>
TargetDecision follow_route(N& n) {
    FlightRoute& r = flight_route();
    if (r.frames_at_place >= 0) {
        r.frames_at_place += 1;
        return TargetDecision::keep;
    }
    if (!n.arrived()) return TargetDecision::keep;
    if (r.next < r.legs) {
        // A flight out starts at its place with the autopilot off.
        if (r.next == 0) view.autopilot_on = 1;
        n.target() = n.route_target(r.next);
        r.next += 1;
        view.target_stack_depth = 0;
        view.glide_ticks = 0;
        n.target_chosen();
        return TargetDecision::new_target;
    }
    n.land();
    r.frames_at_place = 0;
    return TargetDecision::keep;
}

// The decision: home, keep, back out, or search (or a route's target).
// Moves no view but for a route's landing.
template <class N>
TargetDecision decide(N& n, const typename N::Spans& spans) {
    if constexpr (N::flies_routes) {
        if (flight_route().active) return follow_route(n);
    }
    if (n.goes_home()) {
        return_home(n);
        return TargetDecision::return_home;
    }
    if constexpr (N::after_key_moves == AfterKeyMoves::dive_on) {
        if (n.moved_by_keys()) {
            if (view.autopilot_on == 0) return TargetDecision::keep;
            view.target_stack_depth = 0;
            return search(n, spans);
        }
    }
    if (!n.arrived()) return TargetDecision::keep;
    if constexpr (N::random_back_out) {
        if (view.target_stack_depth > 0) {
            const int r = draw_target_number();
            if (r * random_scale > N::back_out_threshold) {
                back_out_one_level(n);
                return TargetDecision::back_out;
            }
        }
    }
    return search(n, spans);
}

// The step's start and its decision; returns the spans it began with.
template <class N>
typename N::Spans begin_and_decide(N& n) {
    const typename N::Spans spans = n.begin_step();
    n.record(decide(n, spans));
    return spans;
}

// --- [SECTION] tick ----------------------------------------------------------

// The pixel steps still belong to the view before this glide; the "now" line
// shows the edges after it.
template <class N>
void report_stall(N& n, const typename N::Spans& spans) {
    std::printf("stuck!?\n");
    std::printf("width: %.11e, height: %.11e\n", N::width_of(spans), N::height_of(spans));
    std::printf("pix[%.11e,%.11e,%.11e,%.11e]\n", double(view.previous_pixel_dx), view.pixel_dx,
                double(view.previous_pixel_dy), view.pixel_dy);
    const ViewRect now = n.float_edges();
    std::printf("now[%.11e,%.11e,%.11e,%.11e]\n\n", double(now.x_min), double(now.x_max), double(now.y_min),
                double(now.y_max));
}

// One autopilot tick: the toggle request, the decision, and while on the
// glide with its bookkeeping and the stall report.
template <class N>
void tick(N& n) {
    if (view.autopilot_toggle_request != 0) {
        view.autopilot_on = view.autopilot_on == 0 ? 1 : 0;
        view.autopilot_toggle_request = 0;
    }
    const typename N::Spans spans = begin_and_decide(n);
    if (view.autopilot_on == 0) return;
    view.previous_view = view.current_view;
    n.glide();
    view.previous_pixel_dx = float(view.pixel_dx);
    view.previous_pixel_dy = float(view.pixel_dy);
    view.glide_ticks += 1;
    // The pixel steps are still the unglided view's: the report shows each
    // float copy beside the double it was made from.
    if (view.glide_ticks > stall_report_after) report_stall(n, spans);
}

}  // namespace autopilot_decision
