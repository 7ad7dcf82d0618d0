// The explorer's skeleton: the window procedure, the start-up, the frame
// sequence and the shut-down.  The same code runs under every backend.
#pragma once

#include <cstdint>

#include "imaging/view_state.h"
#include "platform/platform.h"

// The window's title, as every program makes its window and as the window
// tests find it.
constexpr const char* window_title = "DirectXquillmere";

// Turns each message into the explorer's work: start-up on WM_CREATE,
// shut-down on WM_DESTROY, a frame on every WM_TIMER (whatever its id), the
// command table for keys and buttons; everything else goes to the default.
intptr_t window_procedure(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Stop the timer; autopilot step; Mandelbrot frame; Julia frame in Julia
// mode; present; arm the timer again.  So the period is the sequence's own
// length plus 120 ms, and ticks never queue up.
void run_frame(WindowHandle window);

// Blank the screen, release the display, stop the timer, post the quit.
// Called on WM_DESTROY and by the Q key.
void shut_down(WindowHandle window);

// The colour buffer the last frame sequence presented.
const int16_t* shown_buffer();

// Where the next start-ups begin.  By default at home, as reset_view puts
// it; start_up_at(view) makes every later start-up put `view` in place
// right after its reset (start_at_view: the autopilot off), before the first
// frame is built, so that both start-up frames show it.  Esc still goes home.
void start_up_at(ViewRect start);
void start_up_at_home();

// What every later start-up does after its reset and start view in place of
// the number type's settle_after_reset (deep mode's start at a location,
// host/deep_mode.h); null: the number type's.
void start_up_settles_with(void (*settle)());

// The reason the start-up refused the window, or null.
const char* start_up_error();
