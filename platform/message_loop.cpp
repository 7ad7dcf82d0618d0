// The message loop shared by the offscreen and the web backends.
#include "platform/message_loop.h"

WindowHandle loop_create_window(MessageLoop& loop, WindowProcedure procedure, std::string& error) {
    loop.window_record.procedure = procedure;
    loop.window = &loop.window_record;
    const uint32_t outer = loop.dispatching;
    const uintptr_t outer_wparam = loop.dispatching_wparam;
    loop.dispatching = WM_CREATE;
    loop.dispatching_wparam = 0;
    const intptr_t answer = procedure(loop.window, WM_CREATE, 0, 0);
    loop.dispatching = outer;
    loop.dispatching_wparam = outer_wparam;
    if (answer == create_refused) {
        error = "the window refused its creation";
        loop.window = nullptr;
        return nullptr;
    }
    return loop.window;
}

void loop_post(MessageLoop& loop, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    loop.queue.push_back({loop.window, message, wparam, lparam});
}

LoopNext loop_next(MessageLoop& loop, Message& out) {
    for (;;) {
        if (loop.quit_posted) {
            out = {loop.window, WM_QUIT, uintptr_t(loop.exit_code), 0};
            return LoopNext::quit;
        }
        if (!loop.queue.empty()) {
            out = loop.queue.front();
            loop.queue.pop_front();
            return LoopNext::message;
        }
        const uint64_t next_tick = loop.ticks + 1;
        if (!loop.tick_hook || loop.hook_ran_for_tick >= next_tick) return LoopNext::tick_due;
        loop.hook_ran_for_tick = next_tick;
        loop.tick_hook(next_tick, loop.tick_context);  // it may have queued inputs, or quit
    }
}

Message loop_tick(MessageLoop& loop) {
    ++loop.ticks;
    return {loop.window, WM_TIMER, frame_timer_id, 0};
}

intptr_t loop_dispatch(MessageLoop& loop, const Message& message) {
    if (!message.window) return 0;
    const uint32_t outer = loop.dispatching;
    const uintptr_t outer_wparam = loop.dispatching_wparam;
    loop.dispatching = message.message;
    loop.dispatching_wparam = message.wparam;
    const intptr_t answer =
        message.window->procedure(message.window, message.message, message.wparam, message.lparam);
    loop.dispatching = outer;
    loop.dispatching_wparam = outer_wparam;
    return answer;
}

void loop_post_quit(MessageLoop& loop, int exit_code) {
    loop.quit_posted = true;
    loop.exit_code = exit_code;
}

void loop_shown(MessageLoop& loop, DisplayUpdate what) {
    if (loop.show_hook) loop.show_hook(what, loop.dispatching, loop.dispatching_wparam, loop.show_context);
}
