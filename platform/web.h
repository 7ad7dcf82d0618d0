// The browser backend's own controls, for the page's entry (programs/web/main.cpp):
// real time or virtual time, the inputs of a flight link, and the page's
// view of the frames.
#pragma once

#include <cstdint>

#include "platform/message_loop.h"
#include "platform/platform.h"

struct WebConfig {
    // Virtual time: a timer fires as soon as the loop asks for the next
    // message, as in quillmere-record.
    bool virtual_time = false;
};

void platform_web_configure(const WebConfig& config);

// The hooks of the message loop (platform/message_loop.h): before each tick,
// and after every display_show.
void platform_web_set_tick_hook(TickHook hook, void* context);
void platform_web_set_show_hook(ShowHook hook, void* context);

// Queues a message for the window, delivered before the next timer tick.
void platform_web_post(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

// Ends a flight that has been flown, without the shut-down, so that its last
// frame stays on the canvas: the loop returns its quit message next.
void platform_web_stop();

// Timer ticks delivered so far.
uint64_t platform_web_ticks();
// True once platform_web_stop has ended the run.
bool platform_web_stopped();

// The pixel memory (240 rows of 1,280 bytes, byte 0 blue, 1 green, 2 red),
// or null before the lock.
const uint8_t* platform_web_pixels();
int32_t platform_web_pitch();
