// The offscreen backend: the platform seam in memory, with virtual time.
// A timer fires as soon as the loop asks for the next message, sleeps only
// advance the clock, message boxes are recorded and answered at once, and any
// display step can be told to fail.
#include <cstdio>

#include "platform/message_loop.h"
#include "platform/offscreen.h"
#include "platform/platform.h"

namespace {

struct Offscreen {
    OffscreenConfig config;
    MessageLoop loop;
    uint64_t clock_ms = 0;
    bool timer_armed = false;
    uint64_t timer_deadline = 0;
    uint32_t timer_period = 0;
    std::vector<OffscreenEvent> events;
    std::vector<uint8_t> pixels;
    bool locked = false;
    const uint32_t* detail_pixels = nullptr;
    int detail_width = 0;
    int detail_height = 0;
    std::string error;
};

Offscreen& os() {
    static Offscreen state;
    return state;
}

void record(OffscreenEventKind kind, uint32_t value, uint32_t style = 0, const char* text = "",
            const char* caption = "") {
    if (!os().config.keep_record) return;
    os().events.push_back({kind, os().clock_ms, value, style, text ? text : "", caption ? caption : ""});
}

int display_step(int step) {
    record(OffscreenEventKind::display_step, uint32_t(step));
    return os().config.failing_display_step == step ? 1 : 0;
}

}  // namespace

// --- the offscreen controls ---

void offscreen_reset(const OffscreenConfig& config) {
    os() = Offscreen();
    os().config = config;
}

void offscreen_post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    loop_post(os().loop, message, wparam, lparam);
}

void offscreen_set_tick_hook(TickHook hook, void* context) {
    os().loop.tick_hook = hook;
    os().loop.tick_context = context;
}

void offscreen_set_show_hook(ShowHook hook, void* context) {
    os().loop.show_hook = hook;
    os().loop.show_context = context;
}

int offscreen_run_loop() {
    Message m{};
    while (platform_get_message(m)) platform_dispatch_message(m);
    return int(m.wparam);
}

WindowHandle offscreen_window() { return os().loop.window; }
uint64_t offscreen_clock_ms() { return os().clock_ms; }
uint64_t offscreen_ticks_delivered() { return os().loop.ticks; }
bool offscreen_timer_armed() { return os().timer_armed; }
const std::vector<OffscreenEvent>& offscreen_events() { return os().events; }

std::vector<OffscreenEvent> offscreen_events_of(OffscreenEventKind kind) {
    std::vector<OffscreenEvent> out;
    for (const OffscreenEvent& e : os().events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

const std::vector<uint8_t>& offscreen_pixel_memory() { return os().pixels; }
int32_t offscreen_pitch() { return os().config.pitch; }

uint8_t offscreen_screen_byte(int x, int y, int channel) {
    return os().pixels.at(size_t(y) * size_t(os().config.pitch) + size_t(4 * x + channel));
}

// --- the seam ---

WindowHandle platform_create_window(const char*, WindowProcedure procedure) {
    if (os().config.window_fails) {
        os().error = "no display available";
        return nullptr;
    }
    return loop_create_window(os().loop, procedure, os().error);
}

const char* platform_error() { return os().error.c_str(); }

void platform_show_window(WindowHandle) {}
void platform_close_window(WindowHandle) {}

bool platform_get_message(Message& out) {
    Offscreen& s = os();
    switch (loop_next(s.loop, out)) {
        case LoopNext::message: return true;
        case LoopNext::quit: return false;
        case LoopNext::tick_due: break;
    }
    if (!s.timer_armed) {
        out = {s.loop.window, WM_QUIT, 3, 0};  // nothing could ever arrive
        return false;
    }
    if (s.clock_ms < s.timer_deadline) s.clock_ms = s.timer_deadline;
    s.timer_deadline = s.clock_ms + s.timer_period;
    out = loop_tick(s.loop);
    return true;
}

intptr_t platform_dispatch_message(const Message& message) { return loop_dispatch(os().loop, message); }

intptr_t platform_default_procedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void platform_post_quit(int exit_code) {
    record(OffscreenEventKind::quit, uint32_t(exit_code));
    loop_post_quit(os().loop, exit_code);
}

void platform_set_timer(WindowHandle, uint32_t id, uint32_t ms) {
    record(OffscreenEventKind::set_timer, id, ms);
    os().timer_armed = true;
    os().timer_period = ms;
    os().timer_deadline = os().clock_ms + ms;
}

void platform_kill_timer(WindowHandle, uint32_t id) {
    record(OffscreenEventKind::kill_timer, id);
    os().timer_armed = false;
}

void platform_message_box(WindowHandle, const char* text, const char* caption, uint32_t style) {
    record(OffscreenEventKind::message_box, 0, style, text, caption);
    if (os().config.echo_message_boxes) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        std::fflush(stderr);
    }
}

void platform_sleep(uint32_t ms) {
    record(OffscreenEventKind::sleep, ms);
    os().clock_ms += ms;
}

int display_create() { return display_step(1); }
int display_set_cooperative_level(WindowHandle, uint32_t) { return display_step(2); }
int display_set_mode(int width, int height, int bits) {
    const int failed = display_step(3);
    return failed || width != 320 || height != 240 || bits != 32;
}
int display_create_primary_surface() { return display_step(4); }

int display_lock(uint8_t** pixels, int32_t* pitch) {
    if (display_step(5)) return 1;
    os().pixels.assign(size_t(os().config.pitch) * 240, os().config.fill);
    os().locked = true;
    *pixels = os().pixels.data();
    *pitch = os().config.pitch;
    return 0;
}

int display_unlock(uint8_t* pixels) {
    if (display_step(6)) return 1;
    if (!os().locked || pixels != os().pixels.data()) return 1;
    os().locked = false;
    return 0;
}

void display_output_size(int* width, int* height) {
    *width = os().config.output_width;
    *height = os().config.output_height;
}

void display_show_detail(const uint32_t* pixels, int width, int height) {
    os().detail_pixels = pixels;
    os().detail_width = pixels ? width : 0;
    os().detail_height = pixels ? height : 0;
}

void offscreen_set_output_size(int width, int height) {
    os().config.output_width = width;
    os().config.output_height = height;
}

const uint32_t* offscreen_detail_pixels() { return os().detail_pixels; }
int offscreen_detail_width() { return os().detail_width; }
int offscreen_detail_height() { return os().detail_height; }

void display_show(DisplayUpdate what) {
    record(OffscreenEventKind::show, what == DisplayUpdate::frame ? 0 : 1);
    loop_shown(os().loop, what);
}
