// The browser backend's own controls, for the page's entry (programs/web/main.cpp):
// real time or virtual time, the inputs of a flight link, and the page's
// view of the frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/message_loop.h"
#include "platform/platform.h"

struct WebConfig {
    // Virtual time: a timer fires as soon as the loop asks for the next
    // message, as in quillmere-record; the page's keys and clicks are not
    // taken meanwhile.
    bool virtual_time = false;
    // On virtual time: a frame reaches the canvas only when the loop looks
    // at the browser (a few times a second) and when the run goes live or
    // stops, not every frame.
    bool frames_now_and_then = false;
};

void platform_web_configure(const WebConfig& config);

// The hooks of the message loop (platform/message_loop.h): before each tick,
// and after every display_show.
void platform_web_set_tick_hook(TickHook hook, void* context);
void platform_web_set_show_hook(ShowHook hook, void* context);

// Called on virtual time each time the loop looks at the browser (between
// two messages), with the ticks delivered so far: for the page's progress,
// and where the page may end virtual time (platform_web_go_live).
using YieldHook = void (*)(uint64_t ticks, void* context);
void platform_web_set_yield_hook(YieldHook hook, void* context);

// Virtual time ends here: the last frame goes to the canvas, the timer's next
// tick is due one period from now on the page's clock, and the page's keys and
// clicks are taken from now on.  Called between two messages.
void platform_web_go_live();

// Queues a message for the window, delivered before the next timer tick.
void platform_web_post(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

// Drops the keys, clicks and gestures queued and not yet delivered (a flight
// link's inputs, when the page stops flying it), and the count of messages queued.
void platform_web_drop_queued_inputs();
size_t platform_web_queued();

// Ends a flight that has been flown, without the shut-down, so that its last
// frame stays on the canvas (shown now if it was not yet): the loop returns
// its quit message next, and the page takes no more keys or clicks.
void platform_web_stop();

// Timer ticks delivered so far.
uint64_t platform_web_ticks();
// True once platform_web_stop has ended the run.
bool platform_web_stopped();

// The pixel memory (240 rows of 1,280 bytes, byte 0 blue, 1 green, 2 red),
// or null before the lock.
const uint8_t* platform_web_pixels();
int32_t platform_web_pitch();
