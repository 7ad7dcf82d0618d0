// The autopilot: each frame it decides where the view is to go (home, keep,
// back out, or a new target from a random search of the last frame's counts)
// and, while it is on, glides every edge a twentieth of the way to the target.
#pragma once

#include <string>

#include "imaging/view_state.h"

// The view's width and height at the start of a step, as 32-bit floats.
struct ViewSpans {
    float span_x;
    float span_y;
};

// What update_target decided, for tests and tools.
enum class TargetDecision { return_home, keep, back_out, new_target, search_failed };

constexpr int search_try_limit = 2000000;

// The target decision.  Called by autopilot_step, once per step, after the
// toggle request and before the glide.  Never moves current_view or previous_view.
ViewSpans update_target();

// What the last update_target decided.
TargetDecision last_target_decision();

// Test hook: the decision draws its numbers (back out and search) from
// `source` instead of draw_random; nullptr gives draw_random back.  A whole
// search of 2,000,000 tries cannot be steered through the generator's seed
// alone, since every number turns up about 61 times in so many draws.
void draw_target_numbers_from_for_testing(int (*source)());

// The next number of the decision's draws: draw_random, or the test hook's
// source.  The deep autopilot's search draws from it too.
int draw_target_number();

// 1 when the pixel at `index` of frame_counts lies on the boundary in the
// autopilot's sense: not on the image border, a count from 49 to 95 that
// differs from all eight neighbours, and three neighbour pairs that differ.
int is_interesting_pixel(int index);

// One autopilot tick: consume the toggle request, decide, glide while on,
// report a stalled glide on standard output.  Called by the frame sequence,
// once per frame, before build_mandelbrot_frame.
void autopilot_step();

// Sets the float autopilot on a flight from where the view is to the place
// RE + IM i, WIDTH wide (HEIGHT high, or 3/4 of WIDTH when empty), decimal
// texts read as doubles (autopilot/route.h: tenfold targets centred on it,
// then the place itself, each edge rounded to float); with `out`, from the
// place to home, as deep_route_to.  False when a span is not above 0.
bool float_route_to(const std::string& re, const std::string& im, const std::string& width,
                    const std::string& height, bool out);
