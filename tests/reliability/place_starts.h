// A start at a place and a route to one, as the recorder makes them from
// --at and --to: for the fuzz target and the soak, which drive the host, not
// the command line.  Header-only; the caller has entered deep mode (with
// default_deep_limit_for the place) where location_needs_deep says so.
#pragma once

#include <string>

#include "autopilot/autopilot.h"
#include "autopilot/deep_autopilot.h"
#include "autopilot/route.h"
#include "flight/location.h"
#include "host/deep_mode.h"
#include "host/frame_cycle.h"

namespace reliability {

enum class PlaceStart {
    none,
    at,           // --at PLACE
    at_out_home,  // --at PLACE --to home
    to,           // --to PLACE, from home
};

// Every later start-up as the recorder's with those options: at the place's
// float view (the autopilot off) and, in deep mode, at its deep rectangle
// and orbit (start_deep_at, settle_at_deep_start); the route set afresh.
// False with `why` where the recorder refuses the run.
inline bool start_at_place(const Location& place, PlaceStart kind, bool deep, std::string& why) {
    flight_route() = FlightRoute();
    const bool at = kind == PlaceStart::at || kind == PlaceStart::at_out_home;
    if (at) {
        start_up_at(location_float_view(place));
    } else {
        start_up_at_home();
    }
    start_up_settles_with(nullptr);
    if (at && deep) {
        if (!start_deep_at(place, why)) return false;
        start_up_settles_with(settle_at_deep_start);
    }
    if (kind == PlaceStart::at_out_home || kind == PlaceStart::to) {
        const bool out = kind == PlaceStart::at_out_home;
        const bool set = deep ? deep_route_to(place.re, place.im, place.width, place.height, place.pass_limit, out, why)
                              : float_route_to(place.re, place.im, place.width, place.height, out);
        if (!set) {
            if (why.empty()) why = "the place's width and height must be above 0";
            return false;
        }
    }
    return true;
}

// Back to the start-ups of a program without a place.
inline void forget_place() {
    flight_route() = FlightRoute();
    start_up_at_home();
    start_up_settles_with(nullptr);
}

}  // namespace reliability
