// The display surface over the platform seam.
#include "host/display.h"

namespace {

const char* const error_caption = "DirectDraw Error";

// The display objects: set by init_display, used by the other three.
struct DisplayState {
    bool created;
    bool surface_created;
    bool locked;
    uint8_t* pixels;  // the top-left pixel, from the lock
    int32_t pitch;    // bytes from one row to the next
};

DisplayState display = {};

bool step_failed(WindowHandle window, int result, const char* text) {
    if (result == 0) return false;
    platform_message_box(window, text, error_caption, MB_OK | MB_ICONWARNING);
    return true;
}

template <typename WritePixel>
void for_each_screen_pixel(WritePixel write) {
    for (int y = 0; y < screen_height; ++y) {
        uint8_t* row = display.pixels + intptr_t(y) * display.pitch;
        for (int x = 0; x < screen_width; ++x) write(row + 4 * x, screen_width * y + x);
    }
}

}  // namespace

void init_display(WindowHandle window) {
    display = DisplayState{};
    if (step_failed(window, display_create(), "Could not initialize DirectDraw")) return;
    display.created = true;
    if (step_failed(window, display_set_cooperative_level(window, cooperative_flags),
                    "Could not set DirectDraw cooperative level"))
        return;
    if (step_failed(window, display_set_mode(screen_width, screen_height, 32),
                    "Could not set DirectDraw video display mode"))
        return;
    if (step_failed(window, display_create_primary_surface(), "Could not create DirectDraw primary surface"))
        return;
    display.surface_created = true;
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (step_failed(window, display_lock(&pixels, &pitch), "Could not lock DirectDraw primary surface")) return;
    display.pixels = pixels;
    display.pitch = pitch;
    display.locked = pixels != nullptr;
}

bool display_held() { return display.locked; }

void present_frame(const int16_t* buffer) {
    if (!display.locked) return;  // nothing is written to a display that is not held
    for_each_screen_pixel([buffer](uint8_t* p, int i) {
        p[0] = uint8_t(buffer[3 * i]);
        p[1] = uint8_t(buffer[3 * i + 1]);
        p[2] = uint8_t(buffer[3 * i + 2]);
    });
    display_show(DisplayUpdate::frame);
}

void clear_display() {
    if (!display.locked) return;
    for_each_screen_pixel([](uint8_t* p, int) { p[0] = p[1] = p[2] = 0; });
    display_show(DisplayUpdate::cleared);
}

void release_display(WindowHandle window) {
    // With no surface there is nothing to unlock.  A surface is released once.
    if (!display.surface_created) return;
    uint8_t* pixels = display.pixels;
    display.surface_created = false;
    display.locked = false;
    display.pixels = nullptr;
    if (display_unlock(pixels) != 0)
        platform_message_box(window, "Could not unlock DirectDraw primary surface", error_caption,
                             MB_OK | MB_ICONWARNING);
}
