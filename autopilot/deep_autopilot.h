// The autopilot over the deep view (--deep): the float autopilot's decision
// skeleton (autopilot/decision.h) over the deep view's numbers, with these
// departures, each a policy of its numbers (autopilot/deep_autopilot.cpp):
// - home test: the view narrower than --deep-limit (in place of the floats'
//   precision test), a key pan or zoom since the last glide, or a target of
//   no width or height;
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

// One deep autopilot tick, in place of autopilot_step: it moves the deep
// view alone; the view state's floats are made from it after the tick, by
// the deep number type (interaction/deep_numbers.h).  Called by the frame
// sequence through the number type, once per frame, before the build.
void deep_autopilot_step();
