// The autopilot over the deep view (--deep): the float autopilot's decision
// skeleton (autopilot/decision.h) over the deep view's numbers, with these
// departures, each a policy of its numbers (autopilot/deep_autopilot.cpp):
// - home test: the view narrower than --deep-limit (in place of the floats'
//   precision test), or a target of no width or height;
// - after a key pan, zoom or drag the target stays while the autopilot is
//   off, and switched on it searches the view the keys left and dives on
//   from there (the stack emptied), where the float autopilot goes home;
// - arrival: every edge within 35 pixel steps of the target's, as on floats;
// - no random back-out: a search that fails backs out one level (home from
//   the top of the stack), so the autopilot dives until its limit;
// - hits on the last frame's exact grid, one step above the sampled point;
//   a hit whose y is exactly 0 counts as none, as on floats;
// - the glide of every edge by a twentieth, the centre rounded to the
//   view's precision;
// - every new target's reference orbit is started on its thread when the
//   target is chosen and taken up orbit_switch_frames steps later;
// - the searches are counted by decade of the view's width.
#pragma once

#include <cstdint>
#include <string>

// One deep autopilot tick, in place of autopilot_step: it moves the deep
// view alone; the view state's floats are made from it after the tick, by
// the deep number type (interaction/deep_numbers.h).  Called by the frame
// sequence through the number type, once per frame, before the build.
void deep_autopilot_step();

// Sets the deep autopilot on a flight from where the view is to the place
// RE + IM i, WIDTH wide (HEIGHT high, or 3/4 of WIDTH when empty), decimal
// texts of any length (autopilot/route.h: tenfold targets centred on it,
// then the place itself); PASSES (0: not given) is the place's own pass
// limit.  With `out`, the flight starts at that place and flies home:
// targets 10, 100, ... times as wide centred on it (while narrower than half
// of home), then home.  False with `why` when the texts are not numbers.
bool deep_route_to(const std::string& re, const std::string& im, const std::string& width,
                   const std::string& height, uint32_t pass_limit, bool out, std::string& why);
