// The one process-wide record of the explorer: which rectangle of the complex
// plane is shown, where the autopilot is heading, the pixel buffers, the mode
// flags and the requests that wait for the next frame.
//
// Every subsystem includes this header and reads and writes the fields of
// `view` directly; each field's comment says who writes it.  Everything is
// used from the one thread that runs the window's event loop.
#pragma once

#include <cstdint>

// A rectangle of the complex plane.  Copied and passed by value.
struct ViewRect {
    float x_max;  // right edge, on the real axis
    float x_min;  // left edge
    float y_max;  // top edge, on the imaginary axis
    float y_min;  // bottom edge
};

// Real axis from -5 to 5, imaginary axis from -4 to 4.
constexpr ViewRect home_view = {5.0f, -5.0f, 4.0f, -4.0f};

// The size of the explorer's images, the one every reset gives: 320 x 240
// pixels.  The detail picture is K times it each way.
constexpr int image_columns = 320;
constexpr int image_rows = 240;

constexpr int target_stack_size = 20;

struct ViewState {
    // Image size: 0 x 0 until the first reset, 320 x 240 from then on.
    int32_t image_width;   // written by reset_view
    int32_t image_height;  // written by reset_view

    ViewRect current_view;   // shown now; reset, glide, pan_zoom, click_recentre
    ViewRect target_view;    // where the autopilot glides; reset, update_target, go_home
    ViewRect previous_view;  // current_view before the last glide step, or equal to it
                             // right after a key pan or zoom; reset, glide, pan_zoom

    // Plane distance between neighbouring columns and rows.  Not kept in step
    // with current_view: reset_view, the target marker and update_target each
    // recompute them at their own moment, and readers take what is stored.
    double pixel_dx;
    double pixel_dy;

    // Alternative targets to back out to; entries 0 .. depth-1 are valid and
    // depth-1 is the top.  update_target pushes and pops, go_home and reset empty it.
    ViewRect target_stack[target_stack_size];
    int32_t target_stack_depth;

    // Pixel buffers, provided by the first reset and reused by every later one.
    // Buffer row 0 is the top of the picture.  Colour buffers hold channels 0, 1, 2
    // per pixel (shown as blue, green, red), not limited to 0..255.
    int16_t* frame_rgb;     // Mandelbrot colours; written by the builder and the marker
    int16_t* julia_rgb;     // Julia colours; written by the Julia builder
    int16_t* frame_counts;  // Mandelbrot counts 1..256; read by the autopilot next frame
    int16_t* julia_counts;  // Julia counts 8..2048 in steps of 8

    // Mode flags: 0 off, anything else on; every flip stores exactly 0 or 1.
    int32_t autopilot_on;        // reset to 1; flipped by autopilot_step on request
    int32_t full_escape_test;    // reset to 1; flipped by the Mandelbrot builder on request
    int32_t show_target_marker;  // reset to 0; flipped by the Mandelbrot builder on request
    int32_t julia_mode;          // kept by resets; flipped in place by the F key

    int32_t colour_scheme;        // 0..5, kept by resets; advanced by the request step
    int32_t colour_scheme_count;  // number_of_colour_schemes (6), never written

    // One-shot requests recorded by the keys, carried out and cleared by the
    // next frame sequence; kept by resets.
    int32_t autopilot_toggle_request;    // flipped by Space, A, right button
    int32_t escape_test_toggle_request;  // flipped by S
    int32_t marker_toggle_request;       // flipped by T
    int32_t next_scheme_request;         // set by C

    // Autopilot bookkeeping, kept by resets.
    float previous_pixel_dx;  // pixel_dx at the end of the last glide, as a float
    float previous_pixel_dy;  // pixel_dy likewise
    int32_t glide_ticks;      // glide steps since the last new target
};

// The single instance, defined in view_state.cpp.
extern ViewState view;

// (Re)initialises the record: seeds the generator, home view, 320 x 240,
// buffers, pixel steps, target, previous view and flags.  Keeps julia_mode,
// colour_scheme, the requests, the stack entries and the bookkeeping.
// Called by the host at start-up and by go_home in manual mode.
void reset_view();

// After a reset: `start` becomes the current view, with the pixel steps, the
// target and the previous view derived from it as the reset derives them
// from the home view, and the autopilot off.  The rest of the reset stands.
// Called by the host's start-up when a program starts at a view of its own.
void start_at_view(ViewRect start);

// True once the pixel buffers exist.  The first reset is the only one that
// allocates; when memory cannot be had it leaves this false and the host stops.
bool view_buffers_ready();

ViewRect copy_current_view(ViewRect& out);  // called by the coordinates report
ViewRect copy_target_view(ViewRect& out);

// The pseudo-random generator of the target search: a 32-bit linear
// congruential state, state = state * 1103515245 + 12345, giving bits 16..30.
void seed_random(uint32_t seed);  // the generator's srand
int draw_random();                // the generator's rand: 0 .. 32767
uint32_t random_state();          // for tests and tools

// Every later reset seeds with `seed` instead of the clock's seconds.
void use_fixed_seed(uint32_t seed);
void use_clock_seed();

// Test hook: while on, providing the buffers fails (and frees any made before).
void fail_buffer_allocations_for_testing(bool fail);
// Restores the start values of every field (the buffers stay allocated).
void restore_start_values_for_testing();
