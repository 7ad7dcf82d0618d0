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
// virtual time, a tick as soon as the loop asks for one.  A run may start on
// virtual time and go live later (platform_web_go_live): a flight link is
// flown to its end as fast as the page can, and the user flies on from there.
//
// [SECTION] state: the picture's size, the backend's record, the page's functions (EM_JS)
// [SECTION] page calls: the functions page.js calls: keys, mouse, wheel, fingers, the box, close
// [SECTION] page hooks: the page's own settings, hooks and posts (platform_web_*)
// [SECTION] window and loop: the seam's window, messages, timer, message box and sleep
// [SECTION] display: the seam's display steps
#include "platform/web.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gestures.h"
#include "platform/message_loop.h"
#include "platform/platform.h"

namespace {

// --- [SECTION] state -----------------------------------------------------------

constexpr int picture_width = 320;
constexpr int picture_height = 240;
constexpr int32_t picture_pitch = picture_width * 4;
// How long virtual time runs between two looks at the browser, so that a
// long flight keeps the page alive and its progress moves: the look comes
// between two messages, also between the inputs of one tick, so that a frame
// (some 15 ms) past this still keeps the page within 100 ms.
constexpr double ms_between_yields = 60;

struct Web {
    WebConfig config;
    MessageLoop loop;
    bool timer_armed = false;
    double timer_deadline = 0;
    uint32_t timer_period = 0;
    bool stopped = false;
    bool box_open = false;
    bool surface = false;
    bool locked = false;
    std::vector<uint8_t> pixels;
    Gestures gestures;  // the wheel, the middle button's drag, the fingers
    const uint32_t* detail_pixels = nullptr;  // the detail picture, shown in place of the memory
    int detail_width = 0;
    int detail_height = 0;
    bool show_pending = false;  // a show held back on virtual time
    DisplayUpdate pending_what = DisplayUpdate::frame;
    double last_yield = 0;
    YieldHook yield_hook = nullptr;
    void* yield_context = nullptr;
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

// A gesture's message; drags that pile up while a frame is being built go
// as one (merge_drag).
void post_gesture(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::deque<Message>& queue = web().loop.queue;
    if (message == WM_DRAG && !queue.empty() && merge_drag(queue.back(), wparam, lparam)) return;
    loop_post(web().loop, message, wparam, lparam);
}

bool taking_input() { return web().loop.window && !web().box_open; }

// One look at the browser: its handlers run, the page repaints.
void yield_to_page(double ms) { emscripten_sleep(unsigned(ms < 0 ? 0 : ms)); }

// What display_show puts on the canvas.
void show_now(Web& s, DisplayUpdate what) {
    if (what == DisplayUpdate::frame && s.detail_pixels) {
        page_show_detail(s.detail_pixels, s.detail_width, s.detail_height);
    } else if (!s.pixels.empty()) {
        page_show_pixels(s.pixels.data(), picture_pitch);
    }
}

// Drops the queued keys, clicks, wheel notches, drags and pinches.
void drop_queued_inputs(Web& s) {
    for (auto it = s.loop.queue.begin(); it != s.loop.queue.end();) {
        const uint32_t m = it->message;
        const bool input = m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN ||
                           m == WM_MOUSEWHEEL || m == WM_DRAG || m == WM_PINCH;
        it = input ? s.loop.queue.erase(it) : it + 1;
    }
}

void show_pending(Web& s) {
    if (!s.show_pending) return;
    s.show_pending = false;
    show_now(s, s.pending_what);
}

}  // namespace

// --- the page's calls -----------------------------------------------------------

// --- [SECTION] page calls ------------------------------------------------------

extern "C" {

// A key press: its virtual-key code, and whether Alt was held.
EMSCRIPTEN_KEEPALIVE void web_key_down(int code, int alt) {
    Web& s = web();
    if (!s.loop.window || s.box_open || code <= 0 || code > 255) return;
    loop_post(s.loop, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, uintptr_t(code), 0);
}

// A button press at picture pixel (x, y): button 0 is the left, 2 the right.
EMSCRIPTEN_KEEPALIVE void web_mouse_down(int x, int y, int button) {
    Web& s = web();
    if (!s.loop.window || s.box_open) return;
    if (x < 0 || y < 0 || x >= picture_width || y >= picture_height) return;
    const intptr_t where = make_point_lparam(uint32_t(x), uint32_t(y));
    if (button == 0) loop_post(s.loop, WM_LBUTTONDOWN, 0, where);
    if (button == 2) loop_post(s.loop, WM_RBUTTONDOWN, 0, where);
}

// The wheel over the canvas, in notches: positive away from the user.
EMSCRIPTEN_KEEPALIVE void web_wheel(double notches) {
    if (taking_input()) gesture_wheel(web().gestures, notches, post_gesture);
}

// The middle button pressed (down 1) or released (0) at picture point (x, y),
// fractions allowed, and the pointer's moves meanwhile, also off the canvas.
EMSCRIPTEN_KEEPALIVE void web_middle_button(int down, double x, double y) {
    Web& s = web();
    if (!down) {
        gesture_middle_up(s.gestures);
    } else if (taking_input()) {
        gesture_middle_down(s.gestures, x, y);
    }
}

EMSCRIPTEN_KEEPALIVE void web_pointer_move(double x, double y) {
    if (taking_input()) gesture_pointer_move(web().gestures, x, y, post_gesture);
}

// A finger on the canvas at picture point (x, y): what 0 down, 1 moved,
// 2 up, 3 the browser took the touches away.  The page passes every finger
// of one touch event, then calls web_fingers_moved.
EMSCRIPTEN_KEEPALIVE void web_finger(int what, double id, double x, double y) {
    Web& s = web();
    if (what == 3 || !taking_input()) {
        gesture_fingers_cancelled(s.gestures);
        return;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !(std::fabs(id) < 9e15)) return;
    const int64_t finger = int64_t(id);
    if (what == 0) gesture_finger_down(s.gestures, finger, x, y);
    if (what == 1) gesture_finger_move(s.gestures, finger, x, y);
    if (what == 2) gesture_finger_up(s.gestures, finger, x, y, post_gesture);
}

EMSCRIPTEN_KEEPALIVE void web_fingers_moved() {
    if (taking_input()) gesture_fingers_moved(web().gestures, post_gesture);
}

// The page's dialog was closed with its OK.
EMSCRIPTEN_KEEPALIVE void web_box_closed() { web().box_open = false; }

// The page is going away (or the user closed the explorer): a destroy
// message, as a closed window sends.
EMSCRIPTEN_KEEPALIVE void web_close() {
    Web& s = web();
    if (s.loop.window) loop_post(s.loop, WM_DESTROY, 0, 0);
}

}  // extern "C"

// --- the controls -----------------------------------------------------------------

// --- [SECTION] page hooks ------------------------------------------------------

void platform_web_configure(const WebConfig& config) { web().config = config; }

void platform_web_set_tick_hook(TickHook hook, void* context) {
    web().loop.tick_hook = hook;
    web().loop.tick_context = context;
}

void platform_web_set_show_hook(ShowHook hook, void* context) {
    web().loop.show_hook = hook;
    web().loop.show_context = context;
}

void platform_web_set_yield_hook(YieldHook hook, void* context) {
    web().yield_hook = hook;
    web().yield_context = context;
}

void platform_web_go_live() {
    Web& s = web();
    s.config.virtual_time = false;
    show_pending(s);
    if (s.timer_armed) s.timer_deadline = page_now_ms() + s.timer_period;
    if (s.loop.window) page_set_input_enabled(1);
}

void platform_web_post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    loop_post(web().loop, message, wparam, lparam);
}

void platform_web_drop_queued_inputs() { drop_queued_inputs(web()); }

size_t platform_web_queued() { return web().loop.queue.size(); }

void platform_web_stop() {
    Web& s = web();
    s.stopped = true;
    show_pending(s);
    page_set_input_enabled(0);
    loop_post_quit(s.loop, 0);
}

uint64_t platform_web_ticks() { return web().loop.ticks; }
bool platform_web_stopped() { return web().stopped; }
const uint8_t* platform_web_pixels() { return web().pixels.empty() ? nullptr : web().pixels.data(); }
int32_t platform_web_pitch() { return picture_pitch; }

// --- the seam -----------------------------------------------------------------------

// --- [SECTION] window and loop -------------------------------------------------

WindowHandle platform_create_window(const char*, WindowProcedure procedure) {
    return loop_create_window(web().loop, procedure, web().error);
}

const char* platform_error() { return web().error.c_str(); }

void platform_show_window(WindowHandle) { page_set_input_enabled(web().config.virtual_time ? 0 : 1); }

void platform_close_window(WindowHandle) { page_set_input_enabled(0); }

bool platform_get_message(Message& out) {
    Web& s = web();
    for (;;) {
        // On virtual time the page gets a look now and then, between any two
        // messages; its yield hook may end virtual time there (go live).
        if (s.config.virtual_time && page_now_ms() - s.last_yield >= ms_between_yields) {
            if (s.yield_hook) s.yield_hook(s.loop.ticks, s.yield_context);
            show_pending(s);
            yield_to_page(0);
            s.last_yield = page_now_ms();
        }
        switch (loop_next(s.loop, out)) {
            case LoopNext::message: return true;
            case LoopNext::quit: return false;
            case LoopNext::tick_due: break;
        }
        if (s.config.virtual_time) {
            if (!s.timer_armed) {
                out = {s.loop.window, WM_QUIT, 3, 0};  // nothing could ever arrive
                return false;
            }
            out = loop_tick(s.loop);
            return true;
        }
        const double now = page_now_ms();
        if (s.timer_armed && now >= s.timer_deadline) {
            s.timer_deadline = now + s.timer_period;
            out = loop_tick(s.loop);
            return true;
        }
        // Wake at the deadline, or now and then to look at the page's inputs.
        double wait = 20;
        if (s.timer_armed && s.timer_deadline - now < wait) wait = s.timer_deadline - now;
        yield_to_page(wait);
    }
}

intptr_t platform_dispatch_message(const Message& message) { return loop_dispatch(web().loop, message); }

intptr_t platform_default_procedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void platform_post_quit(int exit_code) { loop_post_quit(web().loop, exit_code); }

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
    drop_queued_inputs(s);
}

void platform_sleep(uint32_t ms) {
    if (web().config.virtual_time) return;
    const double until = page_now_ms() + ms;
    for (double now = page_now_ms(); now < until; now = page_now_ms()) yield_to_page(until - now);
}

// --- [SECTION] display ---------------------------------------------------------

int display_create() { return web().loop.window ? 0 : 1; }
int display_set_cooperative_level(WindowHandle window, uint32_t) { return window == web().loop.window ? 0 : 1; }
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
    if (s.config.virtual_time && s.config.frames_now_and_then) {
        s.show_pending = true;
        s.pending_what = what;
    } else {
        show_now(s, what);
    }
    loop_shown(s.loop, what);
}
