// What must hold after every message the window procedure handles, whatever
// came before: flags are 0 or 1, the stack and the scheme stay in range, the
// counts stay in their ranges, and nothing outside the 320 x 240 picture of
// the screen memory is ever written.  Shared by the fuzz target, the soak and
// the hostile-view tests; each returns the first broken rule, or "".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/view_state.h"
#include "platform/offscreen.h"

namespace reliability {

constexpr int picture_width = 320;
constexpr int picture_height = 240;
constexpr int picture_pixels = picture_width * picture_height;

inline bool is_flag(int32_t v) { return v == 0 || v == 1; }

inline std::string state_fault() {
    char why[160];
    if (view.target_stack_depth < 0 || view.target_stack_depth > target_stack_size) {
        std::snprintf(why, sizeof why, "target_stack_depth %d", int(view.target_stack_depth));
        return why;
    }
    if (view.colour_scheme < 0 || view.colour_scheme > 5) {
        std::snprintf(why, sizeof why, "colour_scheme %d", int(view.colour_scheme));
        return why;
    }
    const struct {
        const char* name;
        int32_t value;
    } flags[] = {
        {"autopilot_on", view.autopilot_on},
        {"full_escape_test", view.full_escape_test},
        {"show_target_marker", view.show_target_marker},
        {"julia_mode", view.julia_mode},
        {"autopilot_toggle_request", view.autopilot_toggle_request},
        {"escape_test_toggle_request", view.escape_test_toggle_request},
        {"marker_toggle_request", view.marker_toggle_request},
        {"next_scheme_request", view.next_scheme_request},
    };
    for (const auto& f : flags) {
        if (!is_flag(f.value)) {
            std::snprintf(why, sizeof why, "%s %d", f.name, int(f.value));
            return why;
        }
    }
    if (view.colour_scheme_count != 6) return "colour_scheme_count changed";
    if (view.image_width != picture_width || view.image_height != picture_height) return "image size changed";
    return "";
}

// Whether every value of p[0 .. n-1] lies in lo..hi and is a multiple of
// step (a power of two): one pass without an early way out, which the
// compiler turns into vector code.
inline bool all_counts_within(const int16_t* p, int n, int lo, int hi, int step) {
    bool out = false;
    for (int i = 0; i < n; ++i) out |= (p[i] < lo) | (p[i] > hi) | ((p[i] & (step - 1)) != 0);
    return !out;
}

// Mandelbrot counts 1..256 after the first frame; Julia counts 8..2048 in
// steps of 8 whenever Julia mode is on (F runs a frame at once, so the Julia
// buffer then always holds a frame of its own).
inline std::string count_fault() {
    char why[160];
    if (!all_counts_within(view.frame_counts, picture_pixels, 1, 256, 1)) {
        for (int i = 0; i < picture_pixels; ++i) {
            const int k = view.frame_counts[i];
            if (k < 1 || k > 256) {
                std::snprintf(why, sizeof why, "Mandelbrot count %d at pixel %d", k, i);
                return why;
            }
        }
    }
    if (!view.julia_mode || all_counts_within(view.julia_counts, picture_pixels, 8, 2048, 8)) return "";
    for (int i = 0; i < picture_pixels; ++i) {
        const int k = view.julia_counts[i];
        if (k < 8 || k > 2048 || k % 8 != 0) {
            std::snprintf(why, sizeof why, "Julia count %d at pixel %d", k, i);
            return why;
        }
    }
    return "";
}

// Whether bytes 3, 7, 11, ... of p[0 .. 4 * pixels - 1] all equal fill, and
// whether p[0 .. n-1] all do: single passes, as above.
inline bool fourth_bytes_are(const uint8_t* p, size_t pixels, uint8_t fill) {
    bool out = false;
    for (size_t x = 0; x < pixels; ++x) out |= p[4 * x + 3] != fill;
    return !out;
}
inline bool bytes_are(const uint8_t* p, size_t n, uint8_t fill) {
    bool out = false;
    for (size_t i = 0; i < n; ++i) out |= p[i] != fill;
    return !out;
}

// Bytes past the 320th pixel of each row and byte 3 of every pixel keep the
// value the memory held before the lock.
inline std::string screen_fault(uint8_t fill) {
    const std::vector<uint8_t>& memory = offscreen_pixel_memory();
    if (memory.empty()) return "";
    const size_t pitch = size_t(offscreen_pitch());
    if (memory.size() != pitch * picture_height) return "pixel memory changed size";
    char why[160];
    const size_t picture_bytes = size_t(picture_width) * 4;
    for (size_t y = 0; y < size_t(picture_height); ++y) {
        const uint8_t* row = memory.data() + y * pitch;
        if (fourth_bytes_are(row, size_t(picture_width), fill) &&
            bytes_are(row + picture_bytes, pitch - picture_bytes, fill))
            continue;
        for (size_t x = 0; x < size_t(picture_width); ++x) {
            if (row[4 * x + 3] != fill) {
                std::snprintf(why, sizeof why, "byte 3 of pixel (%zu, %zu) written", x, y);
                return why;
            }
        }
        for (size_t b = picture_bytes; b < pitch; ++b) {
            if (row[b] != fill) {
                std::snprintf(why, sizeof why, "byte %zu of row %zu, past the picture, written", b, y);
                return why;
            }
        }
    }
    return "";
}

inline std::string frame_fault(uint8_t fill) {
    std::string why = state_fault();
    if (why.empty()) why = count_fault();
    if (why.empty()) why = screen_fault(fill);
    return why;
}

// The coordinates text is whole: five lines in the report's layout, fourteen
// numbers, and the eight edges read back as the views hold them (six
// decimals, so within half a millionth; an infinity or NaN as printf writes it).
inline bool same_printed_value(double printed, double held) {
    if (held != held) return printed != printed;
    if (held == printed) return true;
    const double gap = printed > held ? printed - held : held - printed;
    // Half a millionth, and the reading back's own rounding on large values.
    const double magnitude = held < 0 ? -held : held;
    return gap <= 5.0001e-7 + magnitude * 1e-15;
}

inline std::string coordinates_fault(const std::string& text, const ViewRect& current, const ViewRect& target) {
    if (text.size() > 745) return "coordinates text longer than 745 characters";
    size_t lines = 1;
    for (char c : text) {
        if (c == '\0') return "NUL inside the coordinates text";
        if (c == '\n') ++lines;
    }
    if (lines != 5) return "coordinates text has " + std::to_string(lines) + " lines";
    double v[14];
    int end = -1;
    const int got = std::sscanf(text.c_str(),
                                "x (%lf to %lf); y (%lf to %lf)\ncenter: (%lf,%lf); width: %lf\n\n"
                                "target x: (%lf to %lf) y: (%lf to%lf)\ncenter: (%lf,%lf); width: %lf%n",
                                &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                                &v[11], &v[12], &v[13], &end);
    if (got != 14 || end != int(text.size())) return "coordinates text not in the report's layout: " + text;
    const double held[8] = {current.x_min, current.x_max, current.y_min, current.y_max,
                            target.x_min,  target.x_max,  target.y_min,  target.y_max};
    const int at[8] = {0, 1, 2, 3, 7, 8, 9, 10};
    for (int i = 0; i < 8; ++i)
        if (!same_printed_value(v[at[i]], held[i])) {
            char why[120];
            std::snprintf(why, sizeof why, "coordinates text gives %.9g for an edge that holds %.9g: ", v[at[i]],
                          held[i]);
            return why + text;
        }
    return "";
}

// Resident memory of this process in bytes, from /proc/self/statm.
inline long long resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * (long long)sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace reliability
