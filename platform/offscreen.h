// The offscreen backend's own controls, for the recorder and the tests: a
// display in memory, virtual time, inputs queued by the caller, and a record
// of every timer call, message box, sleep and display step the logic made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/platform.h"

struct OffscreenConfig {
    bool window_fails = false;  // platform_create_window finds no display
    int failing_display_step = 0;  // 1..5: that set-up step fails; 6: the unlock fails
    int32_t pitch = 1344;          // bytes per row of pixel memory, above 1,280 on purpose
    uint8_t fill = 0xa5;           // what pixel memory holds before anything writes it
    bool echo_message_boxes = false;  // also write "[CAPTION] TEXT" lines to stderr
    bool keep_record = true;  // off for long runs: the record grows with every frame
    int output_width = 320;   // the display's size in real pixels, for detail mode
    int output_height = 240;
};

enum class OffscreenEventKind { set_timer, kill_timer, message_box, sleep, display_step, show, quit };

struct OffscreenEvent {
    OffscreenEventKind kind;
    uint64_t time_ms;   // the virtual clock when it happened
    uint32_t value;     // timer id, sleep ms, display step 1..6, exit code
    uint32_t style;     // message box style; timer ms
    std::string text;   // message box text
    std::string caption;
};

// Starts afresh: no window, no timer, clock at 0, empty queue and record.
void offscreen_reset(const OffscreenConfig& config = OffscreenConfig());

// Queues a message for the window, delivered before the next timer tick.
void offscreen_post(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

// The hooks of the message loop (platform/message_loop.h): before each tick,
// and after every display_show.
void offscreen_set_tick_hook(TickHook hook, void* context);
void offscreen_set_show_hook(ShowHook hook, void* context);

// Runs the loop until the quit message; returns its exit code.  The window
// must have been made with platform_create_window.  A loop with no timer and
// no input left would wait forever: it ends with exit code 3.
int offscreen_run_loop();

WindowHandle offscreen_window();
uint64_t offscreen_clock_ms();
uint64_t offscreen_ticks_delivered();
bool offscreen_timer_armed();
const std::vector<OffscreenEvent>& offscreen_events();
std::vector<OffscreenEvent> offscreen_events_of(OffscreenEventKind kind);

// The pixel memory: 240 rows of `pitch` bytes (empty until the lock).
const std::vector<uint8_t>& offscreen_pixel_memory();
int32_t offscreen_pitch();
// Byte `channel` (0 blue, 1 green, 2 red, 3 unused) of screen pixel (x, y).
uint8_t offscreen_screen_byte(int x, int y, int channel);

// The display's size in real pixels from now on (detail mode fits it).
void offscreen_set_output_size(int width, int height);
// The detail picture that frames show, as display_show_detail gave it (null
// while they show the 320 x 240 memory).
const uint32_t* offscreen_detail_pixels();
int offscreen_detail_width();
int offscreen_detail_height();
