// Frame builders: the current view into count and colour buffers (coloured
// by imaging/colour_schemes.h), for the Mandelbrot image and for the Julia
// image of the view's centre; and what the float views and the deep views
// (imaging/deep/deep_frame.h) share: the frame's flow (build_frame_of) and
// the colouring step (PixelWriter).
#pragma once

#include <cstdint>

#include "imaging/colour_schemes.h"
#include "imaging/frame_kernels.h"
#include "imaging/target_marker.h"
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

// What one number type gives the frame's flow (build_frame_of): its
// pictures and the places of the marker's targets on its view.  The float
// views' is in frame_builder.cpp, the deep views' in
// imaging/deep/deep_frame.cpp.
struct FrameNumbers {
    // Fills the Mandelbrot image (frame_counts, frame_rgb), in Julia mode
    // the Julia image (julia_counts, julia_rgb), and with_detail the detail
    // picture of the image the frame shows, every colour by colour_of_count
    // (imaging/colour_schemes.h); the Julia image with the pixel steps the
    // marker, which follows, leaves.  Called after the request step.
    void (*pictures)(bool julia, bool with_detail);
    // The marker's targets on the view the pictures were made of.
    PlaceOfTarget place_of_target;
    const void* place_context;
    // The least K (detail.scale) at which this type makes a detail picture.
    int least_detail_scale;
};

// The frame's flow, for either number type: the request step; the detail
// picture when asked for (with_detail), at K >= least_detail_scale, not on
// hold and fitting the image (fit_detail_picture); the pictures; then, when
// it is on, the target marker into frame_rgb and, with the detail picture
// of the Mandelbrot image, into its blocks; detail.julia says which image
// the detail picture shows.
void build_frame_of(const FrameNumbers& numbers, bool julia, bool with_detail);

// The one colouring step of every picture but the fast loops' (which look
// the same colours up in tables made by colour_of_count): the scalar loops,
// the float builders' and the deep frame's, put each pixel through it, in
// buffer order.  A pixel is its count as 16 bits and the colour of that
// count in `scheme`: a screen pixel when `screen` is set (the detail
// picture), else three channel values at `rgb` (the 320 x 240 images).
struct PixelWriter {
    int16_t* counts;
    int16_t* rgb;
    uint32_t* screen;
    int32_t scheme;

    // Count k into the next pixel; every pointer moves on by one pixel.
    void put(int k) {
        *counts++ = int16_t(k);
        int16_t colour[3];
        colour_of_count(k, scheme, colour);
        if (screen) {
            *screen++ = screen_pixel_of(colour);
        } else {
            rgb[0] = colour[0];
            rgb[1] = colour[1];
            rgb[2] = colour[2];
            rgb += 3;
        }
    }
};

// The writers of the three pictures a frame makes, from their first pixel,
// in the view state's colour scheme: the Mandelbrot image (frame_counts,
// frame_rgb), the Julia image (julia_counts, julia_rgb) and the detail
// picture (detail.counts and its screen pixels).  Both number types'
// pictures are written through them.
PixelWriter mandelbrot_image_writer();
PixelWriter julia_image_writer();
PixelWriter detail_picture_writer();

// The Julia parameter: the centre of the view, each part rounded to float.
float julia_parameter_re(const ViewRect& v);
float julia_parameter_im(const ViewRect& v);
