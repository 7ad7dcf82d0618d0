// The recorder's trace lines.  Nothing here allocates: the recorder writes a
// line for every frame.
#include "flight/trace.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "imaging/view_state.h"
#include "platform/platform.h"

namespace {

// Appends with snprintf, keeping track of the room left.
struct LineWriter {
    char* out;
    size_t capacity;
    size_t length;

    template <typename... Values>
    void put(const char* format, Values... values) {
        if (length >= capacity) return;
        int n = 0;
        if constexpr (sizeof...(Values) == 0) {
            n = std::snprintf(out + length, capacity - length, "%s", format);  // a literal piece
        } else {
            n = std::snprintf(out + length, capacity - length, format, values...);
        }
        if (n > 0) length += size_t(n);
        if (length >= capacity) length = capacity - 1;
    }

    // Infinities and NaN are not JSON numbers: they go as strings.
    bool non_finite(double v) {
        if (std::isnan(v)) put("\"nan\"");
        else if (std::isinf(v)) put(v > 0 ? "\"inf\"" : "\"-inf\"");
        else return false;
        return true;
    }
    void edge(float v) {
        if (!non_finite(v)) put("%.9g", double(v));
    }
    void step(double v) {
        if (!non_finite(v)) put("%.17g", v);
    }
    void rect(const char* key, const ViewRect& r) {
        put(",\"%s\":[", key);
        edge(r.x_max);
        put(",");
        edge(r.x_min);
        put(",");
        edge(r.y_max);
        put(",");
        edge(r.y_min);
        put("]");
    }
};

}  // namespace

uint64_t counts_hash(const int16_t* counts, size_t count) {
    uint64_t hash = fnv_offset_basis;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(counts[i]);
        const uint8_t bytes[2] = {uint8_t(v & 0xff), uint8_t(v >> 8)};
        hash = fnv1a(hash, bytes, 2);
    }
    return hash;
}

uint64_t screen_hash(const uint8_t* pixels, int32_t pitch, int width, int height) {
    uint64_t hash = fnv_offset_basis;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + intptr_t(y) * pitch;
        for (int x = 0; x < width; ++x) hash = fnv1a(hash, row + 4 * x, 3);
    }
    return hash;
}

size_t format_trace_line(char* out, size_t capacity, uint64_t seq, const char* cause, const uint8_t* screen,
                         int32_t pitch) {
    const size_t pixels = size_t(view.image_width) * size_t(view.image_height);
    const uint64_t counts = view.frame_counts ? counts_hash(view.frame_counts, pixels) : fnv_offset_basis;
    const uint64_t shown = screen ? screen_hash(screen, pitch, 320, 240) : fnv_offset_basis;
    LineWriter w{out, capacity, 0};
    w.put("{\"seq\":%" PRIu64 ",\"cause\":\"%s\"", seq, cause);
    w.rect("current", view.current_view);
    w.rect("target", view.target_view);
    w.rect("previous", view.previous_view);
    w.put(",\"pixel_dx\":");
    w.step(view.pixel_dx);
    w.put(",\"pixel_dy\":");
    w.step(view.pixel_dy);
    w.put(",\"depth\":%d,\"glide_ticks\":%d,\"autopilot_on\":%d,\"julia_mode\":%d,\"colour_scheme\":%d",
          int(view.target_stack_depth), int(view.glide_ticks), int(view.autopilot_on), int(view.julia_mode),
          int(view.colour_scheme));
    w.put(",\"full_escape_test\":%d,\"show_target_marker\":%d", int(view.full_escape_test),
          int(view.show_target_marker));
    w.put(",\"counts\":\"%016" PRIx64 "\",\"screen\":\"%016" PRIx64 "\"}", counts, shown);
    return w.length;
}

const char* trace_cause(uint32_t message, uintptr_t wparam) {
    switch (message) {
        case WM_CREATE: return "create";
        case WM_TIMER: return "tick";
        case WM_LBUTTONDOWN: return "click";
        case WM_MOUSEWHEEL: return "wheel";
        case WM_DRAG: return "drag";
        case WM_PINCH: return step_of(wparam) > 0 ? "spread" : "pinch";
        default: return "key";
    }
}
