// The message loop of the two backends that have no window system beneath
// them, the offscreen one and the web page's: one window, a queue of posted
// messages, the count of timer ticks, and the hooks through which a flight
// player feeds inputs before a tick and sees every frame shown.  Each backend
// keeps one MessageLoop in its file-level record and decides itself when the
// next tick is due: at once on virtual time, at the deadline on the page's
// clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/platform.h"

// Called when the loop is about to deliver timer tick `tick` (1 for the first
// after start-up), once per tick, so that inputs can be queued before it.
using TickHook = void (*)(uint64_t tick, void* context);

// Called after every display_show, with the message being dispatched then
// and its wparam (a pinch's direction: spread or pinch).
using ShowHook = void (*)(DisplayUpdate what, uint32_t message, uintptr_t wparam, void* context);

struct PlatformWindow {
    WindowProcedure procedure;
};

struct MessageLoop {
    PlatformWindow window_record{};
    WindowHandle window = nullptr;  // set by loop_create_window
    std::deque<Message> queue;      // posted, delivered before the next tick
    uint64_t ticks = 0;             // timer ticks delivered
    uint64_t hook_ran_for_tick = 0;
    bool quit_posted = false;
    int exit_code = 0;
    uint32_t dispatching = 0;  // the message being dispatched, for the show hook
    uintptr_t dispatching_wparam = 0;  // and its wparam
    TickHook tick_hook = nullptr;
    void* tick_context = nullptr;
    ShowHook show_hook = nullptr;
    void* show_context = nullptr;
};

// Makes the window and dispatches its WM_CREATE; null, with `error` set, when
// the window procedure refuses it.  Called by platform_create_window.
WindowHandle loop_create_window(MessageLoop& loop, WindowProcedure procedure, std::string& error);

void loop_post(MessageLoop& loop, uint32_t message, uintptr_t wparam, intptr_t lparam);

// What platform_get_message returns short of a tick: the quit message, or
// the next queued one; before it says that only a tick can come next, it runs
// the tick hook for that tick (once), which may queue inputs or quit.
enum class LoopNext { message, quit, tick_due };
LoopNext loop_next(MessageLoop& loop, Message& out);

// The next timer tick, counted: what platform_get_message returns once the
// backend finds it due.
Message loop_tick(MessageLoop& loop);

// Called by platform_dispatch_message and platform_post_quit.
intptr_t loop_dispatch(MessageLoop& loop, const Message& message);
void loop_post_quit(MessageLoop& loop, int exit_code);

// Called by display_show: the show hook, if any.
void loop_shown(MessageLoop& loop, DisplayUpdate what);
