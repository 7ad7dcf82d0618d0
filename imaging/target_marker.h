// The target marker: 3 x 3 blocks at the centres of the autopilot's target and
// of every stacked target, drawn into frame_rgb over the finished image.
#pragma once

#include "imaging/view_state.h"

// The pixel steps mark_view_centre stores: the current view's width and
// height (differences of the edges in double) over the image size.
struct PixelSteps {
    double dx;
    double dy;
};
PixelSteps marker_pixel_steps();

// Recomputes pixel_dx and pixel_dy from current_view, then sets channel 0 of
// the (up to) nine pixels around the centre of rect to 255.
void mark_view_centre(ViewRect rect);

// Marks target_view and target_stack[0 .. depth-1].
// Called by build_mandelbrot_frame after the last pixel, when the marker is on.
void draw_target_marker();
