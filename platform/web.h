// The browser backend's own controls, for the page's entry (programs/web/main.cpp):
// real time or virtual time, the inputs of a flight link, and the page's
// view of the frames.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct WebConfig {
    // Virtual time: a timer fires as soon as the loop asks for the next
    // message, as in quillmere-record, and the run stops (without the
    // shut-down, so the last frame stays on the canvas) once tick
    // `stop_after_tick` has been delivered and its frame shown.
    bool virtual_time = false;
    uint64_t stop_after_tick = 0;
};

void platform_web_configure(const WebConfig& config);

// Called when the loop is about to deliver timer tick `tick` (1 for the first
// after start-up), once per tick, so that a flight's inputs can be queued.
using WebTickHook = void (*)(uint64_t tick, void* context);
void platform_web_set_tick_hook(WebTickHook hook, void* context);

// Called after every display_show, with the message being dispatched then.
using WebShowHook = void (*)(DisplayUpdate what, uint32_t message, void* context);
void platform_web_set_show_hook(WebShowHook hook, void* context);

// Queues a message for the window, delivered before the next timer tick.
void platform_web_post(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

// Timer ticks delivered so far.
uint64_t platform_web_ticks();
// True once a virtual-time run has reached its last tick.
bool platform_web_stopped();

// The pixel memory (240 rows of 1,280 bytes, byte 0 blue, 1 green, 2 red),
// or null before the lock.
const uint8_t* platform_web_pixels();
int32_t platform_web_pitch();
