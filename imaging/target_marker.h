// The target marker: 3 x 3 blocks at the centres of the autopilot's target and
// of every stacked target, drawn into frame_rgb over the finished image.
//
// The drawing is one for both number types; only the place of a target on
// the image is the number type's own: a float view's from its float edges
// and the marker's pixel steps (float_marker_place), a deep view's from its
// deep rectangles (imaging/deep/deep_frame.cpp).
#pragma once

#include "imaging/detail_picture.h"
#include "imaging/view_state.h"

// The pixel steps mark_view_centre stores: the current view's width and
// height (differences of the edges in double) over the image size.
struct PixelSteps {
    double dx;
    double dy;
};
PixelSteps marker_pixel_steps();

// Where a target's centre lies on the image, in pixels, before truncation:
// its column from the left edge and its buffer row from the top edge.
struct MarkerPlace {
    double column;
    double row;
};

// The place of target `target` of a number type: 0 for the autopilot's
// target, 1 .. target_stack_depth for target_stack[target - 1] (or the deep
// view's stack entry of that index).
using PlaceOfTarget = MarkerPlace (*)(int target, const void* context);

// The marker's drawing: for the target and each stacked target, its place
// truncated toward zero (a column or row that is NaN or that an int32 cannot
// hold: no block), and channel 0 of the (up to) nine pixels of frame_rgb
// around it, those inside the image_width x image_height image, set to 255;
// with `picture`, byte 0 of each marked pixel's K x K block of samples too
// (the part of it inside the picture's window, with one).
void draw_marker_at(PlaceOfTarget place, const void* context, DetailPicture* picture);

// The place of rect's centre on a float view: ((x_max + x_min) * 0.5 -
// x_min) / pixel_dx and (y_max - (y_max + y_min) * 0.5) / pixel_dy, in
// double, over current_view and the stored pixel steps.
MarkerPlace float_marker_place(ViewRect rect);

// The float views' PlaceOfTarget: the marker's pixel steps stored
// (marker_pixel_steps), then float_marker_place of the target's rectangle.
MarkerPlace float_target_place(int target, const void* context);

// Recomputes pixel_dx and pixel_dy from current_view, then sets channel 0 of
// the (up to) nine pixels around the centre of rect to 255.
void mark_view_centre(ViewRect rect);

// Marks target_view and target_stack[0 .. depth-1].
// Called by build_mandelbrot_frame after the last pixel, when the marker is on.
void draw_target_marker();

// As draw_target_marker, and each marked pixel also covers its K x K block of
// the detail picture: byte 0 of those samples (channel 0) becomes 255.
// Called by the builds that make the detail picture of the Mandelbrot image.
void draw_target_marker_into(DetailPicture& picture);
