// The deep autopilot's numbers: the deep view's rectangles for the decision
// skeleton (autopilot/decision.h), which is the float autopilot's.  What
// differs is said here, each as a policy of DeepAutopilot: the home test, no
// random back-out and a failed search that backs out one level (the dive
// rule), diving on from the view the keys left, the orbit started for every new target, the searches counted by
// decade, and the deep glide.
#include "autopilot/deep_autopilot.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/decision.h"
#include "autopilot/route.h"
#include "imaging/deep/deep_view.h"

namespace {

bool is_zero(floatexp x) { return x.mantissa == 0.0; }

// The decade of a width: -log10(width), at least 0.
size_t decade_of(floatexp width) {
    const double d = -(double(width.exponent) + std::log2(std::fabs(width.mantissa))) * 0.30102999566398120;
    return d > 0 ? size_t(d) : 0;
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

// The route: the centre its targets share, the widths of those before the
// last, and the last (the place, or home on the way out).
DeepRect route_centre;
DeepRect route_end;
std::vector<floatexp> route_widths;
uint32_t route_passes = 0;

DeepRect route_target_of(int index) {
    if (size_t(index) >= route_widths.size()) return route_end;
    const floatexp w = route_widths[size_t(index)];
    return deep_rect_around(route_centre.centre_re, route_centre.centre_im, w, w * to_floatexp(0.75));
}

struct DeepAutopilot {
    DeepView& d;

    struct Spans {
        floatexp width, height;
    };
    using Rect = DeepRect;
    struct Hit {
        DeepReal x, y;
    };

    // The dive rule: an arrival never backs out at random; a search that
    // fails backs out one level, and goes home from the top of the stack, so
    // the autopilot dives until its limit.
    static constexpr bool random_back_out = false;
    static constexpr autopilot_decision::SearchFailure on_failed_search =
        autopilot_decision::SearchFailure::back_out_one_level;
    // Taking over does not end the dive: switched on again after key moves,
    // the autopilot searches the view they left and dives on from there.
    static constexpr autopilot_decision::AfterKeyMoves after_key_moves =
        autopilot_decision::AfterKeyMoves::dive_on;
    bool moved_by_keys() { return d.moved_by_keys != 0; }
    // A flight to a place: its targets, and the landing on the last.
    static constexpr bool flies_routes = true;
    Rect route_target(int index) { return route_target_of(index); }
    // The floats follow at the step's end, as after every step.
    void land() { d.current = d.target; }

    // A waiting orbit is taken up first.  The view state's floats (the
    // current view, the pixel steps) mirror d.current from the end of the
    // type's last operation, and d.current has not moved since.
    Spans begin_step() {
        take_up_waiting_orbit(d);
        return {d.current.width, d.current.height};
    }
    // Narrower than the deep limit (in place of the floats' precision test),
    // or a target of no width or height.
    bool goes_home() {
        return magnitude_less(d.current.width, d.limit) || is_zero(d.target.width) || is_zero(d.target.height);
    }
    void send_home() { deep_target_home(); }
    bool arrived() { return deep_arrived(d.current, d.target); }
    // On the last frame's exact grid.
    Hit hit_at(int index) {
        const int column = index % view.image_width;
        const int row = index / view.image_width;
        return {deep_point(d.x_min, d.step_x, column), deep_point(d.y_min, d.step_y, view.image_height - row)};
    }
    static bool is_empty(const Hit& h) { return deep_is_zero(h.y); }
    Rect around(const Hit& h, const Spans&) {
        const floatexp tenth = to_floatexp(0.1);
        return deep_rect_around(h.x, h.y, d.current.width * tenth, d.current.height * tenth);
    }
    Rect* stack() { return d.stack; }
    Rect& target() { return d.target; }
    // Every new target's reference orbit is started on its thread at once and
    // taken up orbit_switch_frames steps later.
    // The place's own orbit takes its passes when they are given.
    void target_chosen() {
        const FlightRoute& r = flight_route();
        const bool at_place = r.active && r.next == r.legs && route_passes > 0;
        start_target_orbit(at_place ? int(route_passes) : deep_pass_limit_for(d.least_count));
    }
    void count_search(bool failed) {
        const size_t band = decade_of(d.current.width);
        if (d.searches.size() <= band) {
            d.searches.resize(band + 1, 0);
            d.failed_searches.resize(band + 1, 0);
        }
        d.searches[band] += 1;
        if (failed) d.failed_searches[band] += 1;
    }
    // The centre rounded to the view's precision; a glide ends the keys' move.
    void glide() {
        deep_glide(d.current, d.target);
        d.moved_by_keys = 0;
    }
    static double width_of(const Spans& s) { return to_double(s.width); }
    static double height_of(const Spans& s) { return to_double(s.height); }
    ViewRect float_edges() { return float_rect_of(d.current); }
    void record(TargetDecision decision) { d.last_decision = autopilot_decision::decision_name(decision); }
};

}  // namespace

void deep_autopilot_step() {
    DeepAutopilot n{*deep_view()};
    autopilot_decision::tick(n);
}

bool deep_route_to(const std::string& re, const std::string& im, const std::string& width,
                   const std::string& height, uint32_t pass_limit, bool out, std::string& why) {
    DeepRect place;
    if (!deep_rect_of_decimals(re, im, width, height, 0, place)) {
        why = "the place " + re + "," + im + "," + width + " is not a rectangle of numbers";
        return false;
    }
    route_centre = place;
    route_end = out ? deep_rect_of(home_view) : place;
    route_passes = out ? 0 : pass_limit;
    route_widths.clear();
    // Each width read from its power of ten's text, so that it is the
    // nearest to it: in, 1, 0.1, 0.01, ... while wider than twice the place;
    // out, 10, 100, ... times the place while narrower than half of home.
    const floatexp twice = place.width * to_floatexp(2.0), half_home = to_floatexp(5.0);
    for (long decade = out ? 1 : 0;; ++decade) {
        floatexp w;
        parse_deep_number((out ? "1e" : "1e-") + std::to_string(decade), w);
        if (out) w = w * place.width;
        if (out ? !magnitude_less(w, half_home) : !magnitude_less(twice, w)) break;
        route_widths.push_back(w);
    }
    FlightRoute& r = flight_route();
    r = FlightRoute();
    r.active = true;
    r.legs = int(route_widths.size()) + 1;
    return true;
}
