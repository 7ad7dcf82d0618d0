// The browser backend: the platform seam over a web page, built with
// Emscripten.  The page (programs/web/page.js) owns the canvas, turns key presses and
// clicks into our virtual-key codes and picture pixels, and shows the
// message box as a modal dialog; this file keeps the queue, the timer and
// the pixel memory.
//
// The event loop blocks as on the desktop: waiting for the next message
// sleeps through Asyncify, which hands the thread back to the browser, so the
// page's handlers run meanwhile and queue their inputs here.  The frame timer
// is a deadline on the page's monotonic clock (performance.now), or, in
// virtual time, a tick as soon as the loop asks for one.
#include "platform/web.h"

#include <emscripten.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatformWindow {
    WindowProcedure procedure;
};

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 240;
constexpr int32_t picture_pitch = picture_width * 4;
// How many virtual-time frames run between two looks at the browser, so that
// a long flight keeps the page alive.
constexpr uint64_t frames_between_yields = 16;

struct Web {
    WebConfig config;
    PlatformWindow window_record{};
    WindowHandle window = nullptr;
    std::deque<Message> queue;
    bool timer_armed = false;
    double timer_deadline = 0;
    uint32_t timer_period = 0;
    uint64_t ticks = 0;
    uint64_t hook_ran_for_tick = 0;
    bool quit_posted = false;
    int exit_code = 0;
    bool stopped = false;
    bool box_open = false;
    bool surface = false;
    bool locked = false;
    std::vector<uint8_t> pixels;
    WebTickHook tick_hook = nullptr;
    void* tick_context = nullptr;
    const uint32_t* detail_pixels = nullptr;  // the detail picture, shown in place of the memory
    int detail_width = 0;
    int detail_height = 0;
    WebShowHook show_hook = nullptr;
    void* show_context = nullptr;
    uint32_t dispatching = 0;
    std::string error;
};

Web& web() {
    static Web state;
    return state;
}

// clang-format off
EM_JS(double, page_now_ms, (), { return performance.now(); });
EM_JS(void, page_show_pixels, (const uint8_t* pixels, int pitch), {
    quillmerePage.showPixels(HEAPU8, pixels, pitch);
});
EM_JS(void, page_show_detail, (const uint32_t* pixels, int width, int height), {
    quillmerePage.showDetail(HEAPU8, pixels, width, height);
});
EM_JS(int, page_output_width, (), { return quillmerePage.outputSize()[0]; });
EM_JS(int, page_output_height, (), { return quillmerePage.outputSize()[1]; });
EM_JS(void, page_open_box, (const char* text, const char* caption, int warning), {
    quillmerePage.openBox(UTF8ToString(text), UTF8ToString(caption), warning != 0);
});
EM_JS(void, page_set_input_enabled, (int enabled), { quillmerePage.setInputEnabled(enabled != 0); });
// clang-format on

// One look at the browser: its handlers run, the page repaints.
void yield_to_page(double ms) { emscripten_sleep(unsigned(ms < 0 ? 0 : ms)); }

}  // namespace

// --- the page's calls -----------------------------------------------------------

extern "C" {

// A key press: its virtual-key code, and whether Alt was held.
EMSCRIPTEN_KEEPALIVE void web_key_down(int code, int alt) {
    Web& s = web();
    if (!s.window || s.box_open || code <= 0 || code > 255) return;
    s.queue.push_back({s.window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, uintptr_t(code), 0});
}

// A button press at picture pixel (x, y): button 0 is the left, 2 the right.
EMSCRIPTEN_KEEPALIVE void web_mouse_down(int x, int y, int button) {
    Web& s = web();
    if (!s.window || s.box_open) return;
    if (x < 0 || y < 0 || x >= picture_width || y >= picture_height) return;
    const intptr_t where = make_point_lparam(uint32_t(x), uint32_t(y));
    if (button == 0) s.queue.push_back({s.window, WM_LBUTTONDOWN, 0, where});
    if (button == 2) s.queue.push_back({s.window, WM_RBUTTONDOWN, 0, where});
}

// The page's dialog was closed with its OK.
EMSCRIPTEN_KEEPALIVE void web_box_closed() { web().box_open = false; }

// The page is going away (or the user closed the explorer): a destroy
// message, as a closed window sends.
EMSCRIPTEN_KEEPALIVE void web_close() {
    Web& s = web();
    if (s.window) s.queue.push_back({s.window, WM_DESTROY, 0, 0});
}

}  // extern "C"

// --- the controls -----------------------------------------------------------------

void platform_web_configure(const WebConfig& config) { web().config = config; }

void platform_web_set_tick_hook(WebTickHook hook, void* context) {
    web().tick_hook = hook;
    web().tick_context = context;
}

void platform_web_set_show_hook(WebShowHook hook, void* context) {
    web().show_hook = hook;
    web().show_context = context;
}

void platform_web_post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    web().queue.push_back({web().window, message, wparam, lparam});
}

uint64_t platform_web_ticks() { return web().ticks; }
bool platform_web_stopped() { return web().stopped; }
const uint8_t* platform_web_pixels() { return web().pixels.empty() ? nullptr : web().pixels.data(); }
int32_t platform_web_pitch() { return picture_pitch; }

// --- the seam -----------------------------------------------------------------------

WindowHandle platform_create_window(const char*, WindowProcedure procedure) {
    Web& s = web();
    s.window_record.procedure = procedure;
    s.window = &s.window_record;
    const uint32_t outer = s.dispatching;
    s.dispatching = WM_CREATE;
    const intptr_t answer = procedure(s.window, WM_CREATE, 0, 0);
    s.dispatching = outer;
    if (answer == create_refused) {
        s.error = "the window refused its creation";
        s.window = nullptr;
        return nullptr;
    }
    return s.window;
}

const char* platform_error() { return web().error.c_str(); }

void platform_show_window(WindowHandle) { page_set_input_enabled(1); }

void platform_close_window(WindowHandle) { page_set_input_enabled(0); }

bool platform_get_message(Message& out) {
    Web& s = web();
    for (;;) {
        if (s.quit_posted) {
            out = {s.window, WM_QUIT, uintptr_t(s.exit_code), 0};
            return false;
        }
        if (!s.queue.empty()) {
            out = s.queue.front();
            s.queue.pop_front();
            return true;
        }
        const uint64_t next_tick = s.ticks + 1;
        if (s.config.virtual_time && s.config.stop_after_tick > 0 && next_tick > s.config.stop_after_tick) {
            // The flight has been flown: its last frame stays on the canvas.
            s.stopped = true;
            out = {s.window, WM_QUIT, 0, 0};
            return false;
        }
        if (s.tick_hook && s.hook_ran_for_tick < next_tick) {
            s.hook_ran_for_tick = next_tick;
            s.tick_hook(next_tick, s.tick_context);
            continue;  // the hook may have queued inputs
        }
        if (s.config.virtual_time) {
            if (!s.timer_armed) {
                out = {s.window, WM_QUIT, 3, 0};  // nothing could ever arrive
                return false;
            }
            if (next_tick % frames_between_yields == 0) yield_to_page(0);
            s.ticks = next_tick;
            out = {s.window, WM_TIMER, frame_timer_id, 0};
            return true;
        }
        const double now = page_now_ms();
        if (s.timer_armed && now >= s.timer_deadline) {
            s.timer_deadline = now + s.timer_period;
            s.ticks = next_tick;
            out = {s.window, WM_TIMER, frame_timer_id, 0};
            return true;
        }
        // Wake at the deadline, or now and then to look at the page's inputs.
        double wait = 20;
        if (s.timer_armed && s.timer_deadline - now < wait) wait = s.timer_deadline - now;
        yield_to_page(wait);
    }
}

intptr_t platform_dispatch_message(const Message& message) {
    if (!message.window) return 0;
    Web& s = web();
    const uint32_t outer = s.dispatching;
    s.dispatching = message.message;
    const intptr_t answer = message.window->procedure(message.window, message.message, message.wparam, message.lparam);
    s.dispatching = outer;
    return answer;
}

intptr_t platform_default_procedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void platform_post_quit(int exit_code) {
    web().quit_posted = true;
    web().exit_code = exit_code;
}

void platform_set_timer(WindowHandle, uint32_t, uint32_t ms) {
    Web& s = web();
    s.timer_armed = true;
    s.timer_period = ms;
    s.timer_deadline = (s.config.virtual_time ? 0 : page_now_ms()) + ms;
}

void platform_kill_timer(WindowHandle, uint32_t) { web().timer_armed = false; }

// The dialog is modal: the page drops keys and clicks while it is open, and
// so does the queue; the call returns once its OK has been pressed.  In
// virtual time nobody waits: the box goes to the console, as quillmere-record
// writes it to standard error, and the flight goes on.
void platform_message_box(WindowHandle, const char* text, const char* caption, uint32_t style) {
    Web& s = web();
    if (s.config.virtual_time) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return;
    }
    s.box_open = true;
    page_open_box(text, caption, (style & MB_ICONWARNING) != 0);
    while (s.box_open) yield_to_page(20);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
        const uint32_t m = it->message;
        const bool input = m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN;
        it = input ? s.queue.erase(it) : it + 1;
    }
}

void platform_sleep(uint32_t ms) {
    if (web().config.virtual_time) return;
    const double until = page_now_ms() + ms;
    for (double now = page_now_ms(); now < until; now = page_now_ms()) yield_to_page(until - now);
}

int display_create() { return web().window ? 0 : 1; }
int display_set_cooperative_level(WindowHandle window, uint32_t) { return window == web().window ? 0 : 1; }
int display_set_mode(int width, int height, int bits_per_pixel) {
    return width == picture_width && height == picture_height && bits_per_pixel == 32 ? 0 : 1;
}
int display_create_primary_surface() {
    web().surface = true;
    return 0;
}

int display_lock(uint8_t** pixels, int32_t* pitch) {
    Web& s = web();
    if (!s.surface) return 1;
    s.pixels.assign(size_t(picture_pitch) * picture_height, 0);
    s.locked = true;
    *pixels = s.pixels.data();
    *pitch = picture_pitch;
    return 0;
}

int display_unlock(uint8_t* pixels) {
    Web& s = web();
    if (!s.locked || pixels != s.pixels.data()) return 1;
    s.locked = false;
    return 0;
}

void display_output_size(int* width, int* height) {
    *width = page_output_width();
    *height = page_output_height();
}

void display_show_detail(const uint32_t* pixels, int width, int height) {
    Web& s = web();
    s.detail_pixels = pixels;
    s.detail_width = width;
    s.detail_height = height;
}

void display_show(DisplayUpdate what) {
    Web& s = web();
    if (what == DisplayUpdate::frame && s.detail_pixels) {
        page_show_detail(s.detail_pixels, s.detail_width, s.detail_height);
    } else if (!s.pixels.empty()) {
        page_show_pixels(s.pixels.data(), picture_pitch);
    }
    if (s.show_hook) s.show_hook(what, s.dispatching, s.show_context);
}
