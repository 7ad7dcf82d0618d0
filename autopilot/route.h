// A flight to a place (the recorder's --to, a script's "to" line): in place
// of the search, each arrival takes the route's next target, rectangles a
// tenth as wide as the one before centred on the place (1, 0.1, 0.01, ...
// wide, while wider than twice the place), the last the place itself.  On
// arriving there (every edge within 35 pixel steps, as any arrival) the view
// lands on the place exactly, and route_end_frames frames later the route
// is finished: the recorder ends the flight after that frame.  A flight out
// (--at PLACE --to home) starts at the place, its targets 10, 100, ... times
// as wide centred on it while narrower than half of home, the last home; its
// first target switches the autopilot on.
#pragma once

struct FlightRoute {
    bool active = false;
    int legs = 0;              // targets in all; the last is the place
    int next = 0;              // the next target's index
    int frames_at_place = -1;  // autopilot steps since landing; -1 before
};

// The frames shown after the landing frame before the flight ends.
constexpr int route_end_frames = 4;

// The process-wide route (inactive unless a flight sets one).
inline FlightRoute& flight_route() {
    static FlightRoute route;
    return route;
}

// Landed, and route_end_frames frames shown since.
inline bool route_finished() {
    const FlightRoute& r = flight_route();
    return r.active && r.frames_at_place >= route_end_frames;
}
