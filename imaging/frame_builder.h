// Frame builders: the current view into count and colour buffers (coloured
// by imaging/colour_schemes.h), for the Mandelbrot image and for the Julia
// image of the view's centre.
#pragma once

#include <cstdint>

#include "imaging/view_state.h"

// Carries out the pending next-scheme, escape-test and marker requests, fills
// frame_counts and frame_rgb, then draws the target marker when it is on.
// Called by the frame sequence, once per frame, after the autopilot step.
void build_mandelbrot_frame();

// Fills julia_counts and julia_rgb with the Julia image whose parameter is the
// centre of current_view.  Called by the frame sequence in Julia mode, after
// build_mandelbrot_frame.
void build_julia_frame();

// The images of one frame sequence: build_mandelbrot_frame, then in Julia
// mode (as it stands after the requests) build_julia_frame; the buffers are
// those two would leave.  With the fast kernel, both images' rows are handed
// out to the workers together.
void build_frames();

// As build_frames, and then the detail picture (imaging/detail_picture.h) of
// the image the frame shows: the Julia image in Julia mode, else the
// Mandelbrot image with the target marker's blocks.  With the fast kernel,
// the rows of every picture go out in one hand-out.  Without a detail
// picture (detail.scale 0), or while it is on hold, it is build_frames.  Called by the frame sequence
// instead of build_frames while the detail picture is shown.
void build_frames_with_detail();

// As build_mandelbrot_frame, and then the detail picture of the Mandelbrot
// image.  Called by the start-up for its first frame while the detail
// picture is shown.
void build_mandelbrot_frame_with_detail();

// The request step of build_mandelbrot_frame: next scheme, escape test, marker.
void apply_frame_requests();

// The Julia parameter: the centre of the view, each part rounded to float.
float julia_parameter_re(const ViewRect& v);
float julia_parameter_im(const ViewRect& v);
