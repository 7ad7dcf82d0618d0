// The view state record, its reset and the target search's random generator.
#include "imaging/view_state.h"

#include <cstdlib>
#include <ctime>

#include "imaging/colour_schemes.h"

namespace {

ViewState start_values() {
    ViewState s{};  // every view, step, size, flag and request 0; no buffers
    s.autopilot_on = 1;
    s.full_escape_test = 1;
    s.colour_scheme_count = number_of_colour_schemes;
    return s;
}

constexpr int buffer_width = image_columns;
constexpr int buffer_height = image_rows;
constexpr size_t pixel_count = size_t(buffer_width) * buffer_height;

// The buffers are made by the first reset and handed out again by every later
// one; they live until the process ends.  64-byte alignment lets the fast
// kernels store whole vectors.
int16_t* owned_frame_rgb = nullptr;
int16_t* owned_julia_rgb = nullptr;
int16_t* owned_frame_counts = nullptr;
int16_t* owned_julia_counts = nullptr;
bool fail_allocation = false;

int16_t* allocate_buffer(size_t values) {
    if (fail_allocation) return nullptr;
    size_t bytes = (values * sizeof(int16_t) + 63) / 64 * 64;
    return static_cast<int16_t*>(std::aligned_alloc(64, bytes));
}

void provide_buffers() {
    if (view_buffers_ready()) return;
    std::free(owned_frame_rgb);
    std::free(owned_julia_rgb);
    std::free(owned_frame_counts);
    std::free(owned_julia_counts);
    owned_frame_rgb = allocate_buffer(pixel_count * 3);
    owned_julia_rgb = allocate_buffer(pixel_count * 3);
    owned_frame_counts = allocate_buffer(pixel_count);
    owned_julia_counts = allocate_buffer(pixel_count);
    if (!view_buffers_ready()) return;
    // Zeros until the first frame: the target search finds nothing in them.
    for (size_t i = 0; i < pixel_count; ++i) owned_frame_counts[i] = owned_julia_counts[i] = 0;
    for (size_t i = 0; i < pixel_count * 3; ++i) owned_frame_rgb[i] = owned_julia_rgb[i] = 0;
}

uint32_t generator_state = 1;
bool seed_fixed = false;
uint32_t fixed_seed = 0;

// What a reset derives from the view it puts in place: the pixel steps, the
// target and the previous view.
void settle_on_current_view() {
    // The edge difference is taken in double, not rounded to float first.
    view.pixel_dx = (double(view.current_view.x_max) - double(view.current_view.x_min)) / view.image_width;
    view.pixel_dy = (double(view.current_view.y_max) - double(view.current_view.y_min)) / view.image_height;
    view.target_view = view.current_view;
    // Twice every edge, so that no edge of previous_view equals current_view's
    // and the first autopilot step does not take the view for exhausted.
    const float twice = 2.0f;
    view.previous_view = {view.current_view.x_max * twice, view.current_view.x_min * twice,
                          view.current_view.y_max * twice, view.current_view.y_min * twice};
}

}  // namespace

ViewState view = start_values();

bool view_buffers_ready() {
    return owned_frame_rgb && owned_julia_rgb && owned_frame_counts && owned_julia_counts;
}

void reset_view() {
    seed_random(seed_fixed ? fixed_seed : static_cast<uint32_t>(std::time(nullptr)));
    view.current_view = home_view;
    view.image_width = buffer_width;
    view.image_height = buffer_height;
    provide_buffers();
    view.frame_rgb = owned_frame_rgb;
    view.julia_rgb = owned_julia_rgb;
    view.frame_counts = owned_frame_counts;
    view.julia_counts = owned_julia_counts;
    settle_on_current_view();
    view.full_escape_test = 1;
    view.autopilot_on = 1;
    view.target_stack_depth = 0;
    view.show_target_marker = 0;
}

void start_at_view(ViewRect start) {
    view.current_view = start;
    settle_on_current_view();
    view.autopilot_on = 0;
}

ViewRect copy_current_view(ViewRect& out) {
    out.x_max = view.current_view.x_max;
    out.x_min = view.current_view.x_min;
    out.y_max = view.current_view.y_max;
    out.y_min = view.current_view.y_min;
    return out;
}

ViewRect copy_target_view(ViewRect& out) {
    out.x_max = view.target_view.x_max;
    out.x_min = view.target_view.x_min;
    out.y_max = view.target_view.y_max;
    out.y_min = view.target_view.y_min;
    return out;
}

void seed_random(uint32_t seed) { generator_state = seed; }

int draw_random() {
    generator_state = generator_state * 1103515245u + 12345u;
    return int((generator_state >> 16) & 0x7fffu);
}

uint32_t random_state() { return generator_state; }

void use_fixed_seed(uint32_t seed) {
    seed_fixed = true;
    fixed_seed = seed;
}

void use_clock_seed() { seed_fixed = false; }

void fail_buffer_allocations_for_testing(bool fail) {
    fail_allocation = fail;
    if (fail) {
        std::free(owned_frame_rgb);
        std::free(owned_julia_rgb);
        std::free(owned_frame_counts);
        std::free(owned_julia_counts);
        owned_frame_rgb = owned_julia_rgb = owned_frame_counts = owned_julia_counts = nullptr;
    }
}

void restore_start_values_for_testing() { view = start_values(); }
