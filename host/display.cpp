// The display surface over the platform seam.
#include "host/display.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// One row of screen memory: 4 bytes a pixel.
constexpr int screen_row_bytes = 4 * screen_width;

// Each row is read into a copy, changed there, and written back whole: screen
// memory sees two copies a row, not four bytes a pixel, and keeps byte 3 of
// every pixel as it was.
template <typename ChangeRow>
void for_each_screen_row(ChangeRow change) {
    for (int y = 0; y < screen_height; ++y) {
        uint8_t* row = display.pixels + intptr_t(y) * display.pitch;
        uint8_t copy[screen_row_bytes];
        std::memcpy(copy, row, sizeof copy);
        change(copy, y);
        std::memcpy(row, copy, sizeof copy);
    }
}

// Bytes 0, 1, 2 of each pixel of a row: the low bytes of its three channel
// values.  A pixel is read as one word of its three values and written as
// one word with the byte 3 it had (the byte order of x86-64 and WebAssembly).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "screen rows are put together little-endian");
void screen_row_of_colours(uint8_t* row, const int16_t* rgb) {
    for (int x = 0; x < screen_width; ++x) {
        uint64_t channels = 0;
        std::memcpy(&channels, rgb + 3 * x, 6);
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        pixel = (pixel & 0xff000000u) | uint32_t(channels & 0xffu) | uint32_t((channels >> 8) & 0xff00u) |
                uint32_t((channels >> 16) & 0xff0000u);
        std::memcpy(row + 4 * x, &pixel, 4);
    }
}

void screen_row_of_black(uint8_t* row) {
    for (int x = 0; x < screen_width; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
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
    for_each_screen_row([buffer](uint8_t* row, int y) {
        screen_row_of_colours(row, buffer + std::ptrdiff_t(3) * screen_width * y);
    });
    display_show(DisplayUpdate::frame);
}

void clear_display() {
    if (!display.locked) return;
    for_each_screen_row([](uint8_t* row, int) { screen_row_of_black(row); });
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
