// The SDL2 backend: one window, full screen on the desktop's own mode (or a
// resizable window), showing the 320 x 240 picture scaled by a whole factor,
// nearest-neighbour, centred and letterboxed; in detail mode a larger picture
// from a texture of its own, in the same way.  Timer ticks come from the
// event loop on the main thread, which waits for events until shortly before
// the timer's deadline and sleeps the rest; there is no second thread.
//
// Without a graphics card (an X server such as Xvfb, where OpenGL is a
// software rasterizer), SDL's own software renderer drawing straight into the
// window's shared-memory image puts a frame on the screen in about a third of
// the time of the OpenGL renderer, so the backend picks it there.
//
// Under X11 the backend also notices its window being destroyed by another
// client (XDestroyWindow, as xdotool windowclose does): that is a close,
// WM_DESTROY, and the X errors about the vanished window are not fatal.
//
// [SECTION] state: the picture's size, the timer's last stretch, the backend's record
// [SECTION] drawing: where the picture lies, the detail texture, the letterbox, put_on_screen
// [SECTION] keys: the keypad's and every key's Win32 code
// [SECTION] events: the message queue, a window destroyed by X11, clicks, drags, fingers, translate
// [SECTION] window and loop: the seam's window, messages, timer, message box and sleep
// [SECTION] display: the seam's display steps: the renderer, the surface, lock, show
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/gestures.h"
#include "platform/platform.h"
#include "platform/sdl.h"

struct PlatformWindow {
    SDL_Window* sdl_window;
    WindowProcedure procedure;
};

namespace {

// --- [SECTION] state -----------------------------------------------------------

constexpr int picture_width = 320;
constexpr int picture_height = 240;
constexpr int32_t picture_pitch = picture_width * 4;

using Clock = std::chrono::steady_clock;
// The timer's last stretch is slept rather than waited for events: SDL's
// wait counts whole milliseconds and may wake one late.
constexpr auto timer_final_sleep = std::chrono::milliseconds(2);

struct SdlState {
    SdlOptions options;
    PlatformWindow window{};
    bool window_made = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> pixels;  // the screen memory, XRGB8888: byte 0 blue, 1 green, 2 red
    std::vector<uint8_t> on_screen;  // the pixels of the last present
    bool locked = false;
    DisplayUpdate shown = DisplayUpdate::frame;  // what the last display_show put up
    // Detail mode: the picture that frames show, and its texture.
    const uint32_t* detail_pixels = nullptr;
    int detail_width = 0;
    int detail_height = 0;
    SDL_Texture* detail_texture = nullptr;
    int detail_texture_width = 0;
    int detail_texture_height = 0;
    bool timer_armed = false;
    Clock::time_point timer_deadline{};
    uint32_t timer_period = 0;
    bool quit_posted = false;
    int exit_code = 0;
    bool destroy_sent = false;
    bool full_screen_after_show = false;
    bool window_gone = false;          // destroyed from outside: draw nothing more into it
    unsigned long native_window = 0;  // its X11 id, 0 elsewhere
    std::deque<Message> queue;
    Gestures gestures;  // the wheel, the middle button's drag, the fingers
    std::string error;
    bool box_failure_told = false;  // why message boxes fall back to standard error
};

SdlState& sdl() {
    static SdlState state;
    return state;
}

// --- [SECTION] drawing ---------------------------------------------------------

// Where a picture of source_width x source_height lies in a window of width
// x height: scaled by the largest whole factor that fits, centred.
SDL_Rect scaled_rect(int source_width, int source_height, int width, int height) {
    int scale = std::min(width / source_width, height / source_height);
    if (scale < 1) scale = 1;
    SDL_Rect r;
    r.w = source_width * scale;
    r.h = source_height * scale;
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

SDL_Rect picture_rect(int width, int height) { return scaled_rect(picture_width, picture_height, width, height); }

// The detail picture fits the window at K times or more, since K is chosen
// for it before each build; a window made smaller since then shrinks the
// picture to the 320 x 240 picture's own place until the next frame.
SDL_Rect detail_rect(int width, int height) {
    const SdlState& s = sdl();
    if (s.detail_width <= width && s.detail_height <= height)
        return scaled_rect(s.detail_width, s.detail_height, width, height);
    return picture_rect(width, height);
}

bool showing_detail() { return sdl().shown == DisplayUpdate::frame && sdl().detail_pixels; }

// The rectangle that shows the picture now, in output pixels.
SDL_Rect shown_rect(int width, int height) {
    return showing_detail() ? detail_rect(width, height) : picture_rect(width, height);
}

// The detail texture, made again when the picture's size changes.  A size the
// renderer cannot make falls back to the 320 x 240 picture, with a line on
// standard error.
SDL_Texture* detail_texture() {
    SdlState& s = sdl();
    if (s.detail_texture && s.detail_texture_width == s.detail_width && s.detail_texture_height == s.detail_height)
        return s.detail_texture;
    if (s.detail_texture) SDL_DestroyTexture(s.detail_texture);
    s.detail_texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         s.detail_width, s.detail_height);
    if (!s.detail_texture) {
        std::fprintf(stderr, "quillmere: cannot show a %d x %d picture (%s); showing 320 x 240\n", s.detail_width,
                     s.detail_height, SDL_GetError());
        s.detail_pixels = nullptr;
        return nullptr;
    }
    s.detail_texture_width = s.detail_width;
    s.detail_texture_height = s.detail_height;
    return s.detail_texture;
}

// Black around the picture: only the bars are drawn, the picture covers the rest.
void fill_letterbox(const SDL_Rect& picture, int width, int height) {
    SdlState& s = sdl();
    const SDL_Rect bars[4] = {
        {0, 0, width, picture.y},
        {0, picture.y + picture.h, width, height - picture.y - picture.h},
        {0, picture.y, picture.x, picture.h},
        {picture.x + picture.w, picture.y, width - picture.x - picture.w, picture.h},
    };
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(s.renderer, &bar);
}

void put_on_screen() {
    SdlState& s = sdl();
    if (s.window_gone || !s.renderer || !s.texture || s.pixels.empty()) return;
    SDL_Texture* texture = s.texture;
    if (showing_detail() && (texture = detail_texture()) != nullptr) {
        SDL_UpdateTexture(texture, nullptr, s.detail_pixels, s.detail_width * 4);
    } else {
        texture = s.texture;
        SDL_UpdateTexture(texture, nullptr, s.pixels.data(), picture_pitch);
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(s.renderer, &w, &h);
    const SDL_Rect dest = shown_rect(w, h);
    // Shrunk, a picture is smoothed; scaled up, its pixels stay sharp blocks.
    SDL_SetTextureScaleMode(texture, dest.w < s.detail_width && texture == s.detail_texture ? SDL_ScaleModeLinear
                                                                                              : SDL_ScaleModeNearest);
    if (dest.x < 0 || dest.y < 0) {
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
    } else {
        fill_letterbox(dest, w, h);
    }
    SDL_RenderCopy(s.renderer, texture, nullptr, &dest);
    SDL_RenderPresent(s.renderer);
    s.on_screen = s.pixels;
}

// --- [SECTION] keys ------------------------------------------------------------

// The keypad's digit and decimal keys as Win32 sends them: with NumLock on
// the numpad codes (96 to 105, decimal 110), with it off the codes of the
// navigation keys printed on them (4 8 6 2 are the arrows, 5 is VK_CLEAR).
// They are told apart by the physical key, which names them whatever the
// lock state and the layout.  0 for every other key.
uint32_t keypad_key(SDL_Scancode scancode, bool num_lock) {
    struct KeypadKey {
        SDL_Scancode scancode;
        uint32_t num_lock_on, num_lock_off;
    };
    static constexpr KeypadKey keypad[] = {
        {SDL_SCANCODE_KP_0, 96, 45},           // Insert
        {SDL_SCANCODE_KP_1, 97, 35},           // End
        {SDL_SCANCODE_KP_2, 98, VK_DOWN},
        {SDL_SCANCODE_KP_3, 99, 34},           // Page Down
        {SDL_SCANCODE_KP_4, 100, VK_LEFT},
        {SDL_SCANCODE_KP_5, 101, 12},          // Clear
        {SDL_SCANCODE_KP_6, 102, VK_RIGHT},
        {SDL_SCANCODE_KP_7, 103, 36},          // Home
        {SDL_SCANCODE_KP_8, 104, VK_UP},
        {SDL_SCANCODE_KP_9, 105, 33},          // Page Up
        {SDL_SCANCODE_KP_PERIOD, 110, 46},     // Delete
    };
    for (const KeypadKey& k : keypad) {
        if (k.scancode == scancode) return num_lock ? k.num_lock_on : k.num_lock_off;
    }
    return 0;
}

// The Win32 virtual-key code of an SDL key; 0 for keys without one.
uint32_t virtual_key(const SDL_Keysym& keysym) {
    if (const uint32_t code = keypad_key(keysym.scancode, (keysym.mod & KMOD_NUM) != 0)) return code;
    const SDL_Keycode key = keysym.sym;
    if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + uint32_t(key - SDLK_F1);
    switch (key) {
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL: case SDLK_RCTRL: return 17;
        case SDLK_LALT: case SDLK_RALT: return 18;
        case SDLK_PAUSE: return 19;
        case SDLK_CAPSLOCK: return 20;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_PAGEUP: return 33;
        case SDLK_PAGEDOWN: return 34;
        case SDLK_END: return 35;
        case SDLK_HOME: return 36;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_PRINTSCREEN: return 44;
        case SDLK_INSERT: return 45;
        case SDLK_DELETE: return 46;
        case SDLK_LGUI: return 91;
        case SDLK_RGUI: return 92;
        case SDLK_APPLICATION: return 93;
        case SDLK_KP_MULTIPLY: return 106;
        case SDLK_KP_PLUS: return 107;
        case SDLK_KP_MINUS: return 109;
        case SDLK_KP_DIVIDE: return 111;
        case SDLK_NUMLOCKCLEAR: return 144;
        case SDLK_SCROLLLOCK: return 145;
        case SDLK_SEMICOLON: return 186;
        case SDLK_EQUALS: return 187;
        case SDLK_COMMA: return 188;
        case SDLK_MINUS: return 189;
        case SDLK_PERIOD: return 190;
        case SDLK_SLASH: return 191;
        case SDLK_BACKQUOTE: return 192;
        case SDLK_LEFTBRACKET: return 219;
        case SDLK_BACKSLASH: return 220;
        case SDLK_RIGHTBRACKET: return 221;
        case SDLK_QUOTE: return 222;
        default: return 0;
    }
}

// --- [SECTION] events ----------------------------------------------------------

// Drags that pile up while a frame is being built go as one (merge_drag).
void queue_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::deque<Message>& queue = sdl().queue;
    if (message == WM_DRAG && !queue.empty() && merge_drag(queue.back(), wparam, lparam)) return;
    queue.push_back({&sdl().window, message, wparam, lparam});
}

// Every way of closing the window ends in one WM_DESTROY.
void queue_destroy() {
    if (!sdl().destroy_sent) queue_message(WM_DESTROY, 0, 0);
    sdl().destroy_sent = true;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's handler ends the process on any error.  Once another client has
// destroyed our window, requests about it (ours, and SDL's own while it
// handles the window's last events) fail with BadWindow or BadDrawable
// until the event loop sees the DestroyNotify; those are not fatal, nor are
// the same errors for requests still on their way when the display is
// closed after the window is gone.  Every other error goes on to Xlib's
// handler.
XErrorHandler xlib_error_handler = nullptr;
bool x_error_handler_installed = false;

int on_x_error(Display* display, XErrorEvent* error) {
    SdlState& s = sdl();
    if (s.native_window != 0 && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        if (error->resourceid == s.native_window) s.window_gone = true;
        return 0;
    }
    return xlib_error_handler ? xlib_error_handler(display, error) : 0;
}

// The window's X11 id.  Creating a renderer of another kind may make SDL
// replace the native window, so it is read again after that.
unsigned long native_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

// Installed before SDL opens the display.  SDL's X11 driver puts its own
// handler in front and, when SDL_Quit closes the display, puts back the one
// it found: this one, so an error that arrives while the display closes
// meets it too, and not Xlib's.
void install_x_error_handler() {
    if (x_error_handler_installed) return;
    // SDL brings libX11 in; its handler setter is looked up rather than linked.
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    if (!set_handler) return;
    xlib_error_handler = set_handler(on_x_error);
    x_error_handler_installed = true;
}

void watch_native_window(SDL_Window* window) {
    const unsigned long id = native_window_of(window);
    if (id == 0) return;
    install_x_error_handler();
    if (!x_error_handler_installed) return;
    sdl().native_window = id;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool destroyed_from_outside(const SDL_Event& e) {
    const SDL_SysWMmsg* msg = e.syswm.msg;
    return msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
           msg->msg.x11.event.xdestroywindow.window == sdl().native_window;
}
#else
void install_x_error_handler() {}
void watch_native_window(SDL_Window*) {}
bool destroyed_from_outside(const SDL_Event&) { return false; }
#endif

// A click's picture pixel; false outside the picture.
bool picture_pixel(int window_x, int window_y, uint32_t& x, uint32_t& y) {
    SdlState& s = sdl();
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(s.window.sdl_window, &ww, &wh);
    SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
    if (ww <= 0 || wh <= 0 || ow <= 0 || oh <= 0) return false;
    // Window points to output pixels, where the picture rectangle lives.
    const int64_t px = int64_t(window_x) * ow / ww;
    const int64_t py = int64_t(window_y) * oh / wh;
    const SDL_Rect r = shown_rect(ow, oh);
    if (px < r.x || py < r.y || px >= r.x + r.w || py >= r.y + r.h) return false;
    x = uint32_t((px - r.x) * picture_width / r.w);
    y = uint32_t((py - r.y) * picture_height / r.h);
    return true;
}

// A place in the window (in window points, fractions allowed) in picture
// pixels, also outside the picture: where a drag or a finger is.
bool picture_point(double window_x, double window_y, double& x, double& y) {
    SdlState& s = sdl();
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(s.window.sdl_window, &ww, &wh);
    if (!s.renderer) return false;
    SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
    if (ww <= 0 || wh <= 0 || ow <= 0 || oh <= 0) return false;
    const SDL_Rect r = shown_rect(ow, oh);
    if (r.w <= 0 || r.h <= 0) return false;
    x = (window_x * ow / ww - r.x) * picture_width / r.w;
    y = (window_y * oh / wh - r.y) * picture_height / r.h;
    return true;
}

// A finger, in picture pixels: SDL gives it as a fraction of the window.
void finger_event(const SDL_TouchFingerEvent& f) {
    SdlState& s = sdl();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(s.window.sdl_window, &ww, &wh);
    double x = 0, y = 0;
    if (!picture_point(double(f.x) * ww, double(f.y) * wh, x, y)) return;
    const int64_t id = int64_t(f.fingerId);
    if (f.type == SDL_FINGERDOWN) gesture_finger_down(s.gestures, id, x, y);
    if (f.type == SDL_FINGERMOTION) gesture_finger_move(s.gestures, id, x, y);  // read after the drain
    if (f.type == SDL_FINGERUP) gesture_finger_up(s.gestures, id, x, y, queue_message);
}

void translate(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            queue_destroy();
            break;
        case SDL_SYSWMEVENT:
            if (destroyed_from_outside(e)) sdl().window_gone = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                queue_destroy();
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                put_on_screen();
            }
            break;
        case SDL_KEYDOWN: {
            const uint32_t code = virtual_key(e.key.keysym);
            if (code == 0) break;
            // Keys held with Alt are system keys, not commands.
            queue_message((e.key.keysym.mod & KMOD_ALT) ? WM_SYSKEYDOWN : WM_KEYDOWN, code, 0);
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            // A touch's own mouse events are left to the fingers: a tap is
            // already a click there.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            double dx = 0, dy = 0;
            if (e.button.button == SDL_BUTTON_MIDDLE && picture_point(e.button.x, e.button.y, dx, dy)) {
                SDL_CaptureMouse(SDL_TRUE);  // the drag goes on past the window's edge
                gesture_middle_down(sdl().gestures, dx, dy);
            }
            uint32_t x = 0, y = 0;
            if (!sdl().renderer || !picture_pixel(e.button.x, e.button.y, x, y)) break;
            if (e.button.button == SDL_BUTTON_LEFT) queue_message(WM_LBUTTONDOWN, 0, make_point_lparam(x, y));
            if (e.button.button == SDL_BUTTON_RIGHT) queue_message(WM_RBUTTONDOWN, 0, make_point_lparam(x, y));
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_MIDDLE) break;
            gesture_middle_up(sdl().gestures);
            SDL_CaptureMouse(SDL_FALSE);
            break;
        case SDL_MOUSEMOTION: {
            double x = 0, y = 0;
            if (e.motion.which == SDL_TOUCH_MOUSEID || !sdl().gestures.middle_down) break;
            // A release that a message box swallowed ends the drag here.
            if (!(e.motion.state & SDL_BUTTON_MMASK)) {
                gesture_middle_up(sdl().gestures);
                break;
            }
            if (picture_point(e.motion.x, e.motion.y, x, y)) gesture_pointer_move(sdl().gestures, x, y, queue_message);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            gesture_wheel(sdl().gestures, double(sign * e.wheel.y), queue_message);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            finger_event(e.tfinger);
            break;
        default:
            break;
    }
}

// When no display answers, SDL falls back to a driver that shows nothing; a
// window nobody can see is no window.  Only SDL_VIDEODRIVER naming such a
// driver picks it on purpose.
const char* invisible_video_driver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return "none";
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy" && name != "evdev") return nullptr;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked && name == asked ? nullptr : driver;
}

// Every event that has come, then the fingers' moves among them read as one.
void drain_sdl_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
    gesture_fingers_moved(sdl().gestures, queue_message);
    if (sdl().window_gone) queue_destroy();
}

}  // namespace

// --- [SECTION] window and loop -------------------------------------------------

void platform_sdl_configure(const SdlOptions& options) { sdl().options = options; }

WindowHandle platform_create_window(const char* title, WindowProcedure procedure) {
    SdlState& s = sdl();
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    install_x_error_handler();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        s.error = std::string("no display available (") + SDL_GetError() + ")";
        return nullptr;
    }
    if (const char* driver = invisible_video_driver()) {
        s.error = std::string("no display available (SDL found none and fell back to '") + driver + "')";
        SDL_Quit();
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // Detail mode counts the screen's real pixels, which a high-DPI desktop
    // gives only to a window that asks for them.
    if (s.options.detail) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = 960, height = 720;
    SDL_Rect desktop;
    if (s.options.windowed) {
        flags |= SDL_WINDOW_RESIZABLE;
    } else if (SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        // Made as large as the desktop from the start: without a window
        // manager to carry out the full-screen request the window would stay
        // at its first size while SDL draws for the whole screen.  The
        // request itself follows once the window shows its first frame (SDL
        // waits for a window manager's answer to it).
        flags |= SDL_WINDOW_BORDERLESS;
        s.full_screen_after_show = true;
        x = desktop.x;
        y = desktop.y;
        width = desktop.w;
        height = desktop.h;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        width = picture_width;
        height = picture_height;
    }
    SDL_Window* w = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!w) {
        s.error = std::string("cannot open a window (") + SDL_GetError() + ")";
        SDL_Quit();
        return nullptr;
    }
    s.window.sdl_window = w;
    s.window.procedure = procedure;
    s.window_made = true;
    if (procedure(&s.window, WM_CREATE, 0, 0) == create_refused) {
        s.error = "the window refused its creation";
        platform_close_window(&s.window);
        return nullptr;
    }
    return &s.window;
}

const char* platform_error() { return sdl().error.c_str(); }

// The frames built so far are put on the screen at once, before anything
// that may wait.
void platform_show_window(WindowHandle window) {
    SDL_ShowWindow(window->sdl_window);
    put_on_screen();
    if (sdl().full_screen_after_show) {
        SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        put_on_screen();
    }
    SDL_RaiseWindow(window->sdl_window);
}

void platform_close_window(WindowHandle window) {
    SdlState& s = sdl();
    // A window destroyed from outside cannot be taken down again; the
    // process ends right after this.
    if (s.window_gone) return;
    if (s.detail_texture) SDL_DestroyTexture(s.detail_texture);
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    s.detail_texture = nullptr;
    if (window && window->sdl_window) SDL_DestroyWindow(window->sdl_window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window.sdl_window = nullptr;
    SDL_Quit();
}

bool platform_get_message(Message& out) {
    SdlState& s = sdl();
    for (;;) {
        if (s.quit_posted) {
            out = {&s.window, WM_QUIT, uintptr_t(s.exit_code), 0};
            return false;
        }
        drain_sdl_events();
        if (!s.queue.empty()) {
            out = s.queue.front();
            s.queue.pop_front();
            return true;
        }
        // Inputs come before the timer; the tick fires once its deadline
        // passes.  Events are waited for until the last stretch before it,
        // which is slept, so that the tick comes on time to a fraction of a
        // millisecond; inputs of that stretch come right before the tick.
        int wait_ms = -1;
        if (s.timer_armed) {
            const Clock::time_point now = Clock::now();
            if (now >= s.timer_deadline) {
                s.timer_deadline = now + std::chrono::milliseconds(s.timer_period);
                out = {&s.window, WM_TIMER, frame_timer_id, 0};
                return true;
            }
            const auto left = s.timer_deadline - now;
            if (left <= timer_final_sleep + std::chrono::milliseconds(1)) {
                std::this_thread::sleep_until(s.timer_deadline);
                continue;
            }
            wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(left - timer_final_sleep).count());
        }
        SDL_Event e;
        const int got = wait_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait_ms);
        if (got) translate(e);
        drain_sdl_events();
    }
}

intptr_t platform_dispatch_message(const Message& message) {
    return message.window->procedure(message.window, message.message, message.wparam, message.lparam);
}

intptr_t platform_default_procedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void platform_post_quit(int exit_code) {
    sdl().quit_posted = true;
    sdl().exit_code = exit_code;
}

void platform_set_timer(WindowHandle, uint32_t, uint32_t ms) {
    SdlState& s = sdl();
    s.timer_armed = true;
    s.timer_period = ms;
    s.timer_deadline = Clock::now() + std::chrono::milliseconds(ms);
}

void platform_kill_timer(WindowHandle, uint32_t) { sdl().timer_armed = false; }

void platform_message_box(WindowHandle window, const char* text, const char* caption, uint32_t style) {
    const Uint32 kind = (style & MB_ICONWARNING) ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_Window* owner = window && !sdl().window_gone ? window->sdl_window : nullptr;
    if (SDL_ShowSimpleMessageBox(kind, caption, text, owner) != 0) {
        // The box's text goes to standard error instead, with the reason the
        // first time.  SDL's boxes under X11 draw with the X core fonts, which
        // minimal installs and Wayland-only desktops may lack.
        if (!sdl().box_failure_told) {
            const char* driver = SDL_GetCurrentVideoDriver();
            const bool x11 = driver && std::string(driver) == "x11";
            std::fprintf(stderr, "quillmere: cannot show a message box (SDL: %s)%s; its text follows\n", SDL_GetError(),
                         x11 ? "; under X11 SDL's boxes need the X core fonts (Debian: xfonts-base)" : "");
            sdl().box_failure_told = true;
        }
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        std::fflush(stderr);
    }
    // The box is modal: keys and clicks that reached the window meanwhile are
    // dropped.  A close request is kept.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
    SDL_FlushEvents(SDL_FINGERDOWN, SDL_MULTIGESTURE);
    // A drag or a touch that the box cut off starts afresh.
    gesture_middle_up(sdl().gestures);
    SDL_CaptureMouse(SDL_FALSE);
    gesture_fingers_cancelled(sdl().gestures);
    put_on_screen();
}

void platform_sleep(uint32_t ms) { SDL_Delay(ms); }

// --- [SECTION] display ---------------------------------------------------------

// Whether a renderer draws through OpenGL on a software rasterizer (no
// graphics card: Mesa's llvmpipe, softpipe or swrast).
bool renders_in_software_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int gl_renderer = 0x1F01;
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// SDL's software renderer, drawing into the window's own image (not into a
// texture of an OpenGL one).
SDL_Renderer* software_renderer(SDL_Window* window) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

int display_create() {
    SdlState& s = sdl();
    if (!s.window_made) return 1;
    s.renderer = SDL_CreateRenderer(s.window.sdl_window, -1, 0);
    // A renderer named in SDL_RENDER_DRIVER is kept as it is.
    if (s.renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && renders_in_software_gl(s.renderer)) {
        SDL_DestroyRenderer(s.renderer);
        s.renderer = software_renderer(s.window.sdl_window);
    }
    if (!s.renderer) s.renderer = software_renderer(s.window.sdl_window);
    watch_native_window(s.window.sdl_window);
    return s.renderer ? 0 : 1;
}

int display_set_cooperative_level(WindowHandle window, uint32_t) { return window == &sdl().window ? 0 : 1; }

int display_set_mode(int width, int height, int bits_per_pixel) {
    // Today's displays mostly refuse a real 320 x 240 mode; the picture is
    // scaled onto the desktop's own mode instead.
    return width == picture_width && height == picture_height && bits_per_pixel == 32 && sdl().renderer ? 0 : 1;
}

int display_create_primary_surface() {
    SdlState& s = sdl();
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, picture_width,
                                  picture_height);
    return s.texture ? 0 : 1;
}

int display_lock(uint8_t** pixels, int32_t* pitch) {
    SdlState& s = sdl();
    if (!s.texture) return 1;
    s.pixels.assign(size_t(picture_pitch) * picture_height, 0);
    s.locked = true;
    *pixels = s.pixels.data();
    *pitch = picture_pitch;
    return 0;
}

int display_unlock(uint8_t* pixels) {
    SdlState& s = sdl();
    if (!s.locked || pixels != s.pixels.data()) return 1;
    s.locked = false;
    return 0;
}

// A frame that the screen already shows is not sent again: a picture that
// stands still then costs neither the renderer nor the display server
// anything.  Whatever may have spoilt the window (exposure, a new size, a
// box over it) puts the picture on the screen in any case.  A detail picture
// is sent every frame: the screen memory alone cannot tell whether it changed.
void display_show(DisplayUpdate what) {
    SdlState& s = sdl();
    const bool same = what == s.shown && !showing_detail() && s.pixels == s.on_screen;
    s.shown = what;
    if (!same) put_on_screen();
}

void display_output_size(int* width, int* height) {
    SdlState& s = sdl();
    *width = *height = 0;
    if (s.renderer && SDL_GetRendererOutputSize(s.renderer, width, height) == 0) return;
    if (!s.window.sdl_window) return;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    SDL_GetWindowSizeInPixels(s.window.sdl_window, width, height);
#else
    SDL_GetWindowSize(s.window.sdl_window, width, height);
#endif
}

void display_show_detail(const uint32_t* pixels, int width, int height) {
    SdlState& s = sdl();
    s.detail_pixels = pixels && width > 0 && height > 0 ? pixels : nullptr;
    s.detail_width = s.detail_pixels ? width : 0;
    s.detail_height = s.detail_pixels ? height : 0;
}
