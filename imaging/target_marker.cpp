// The target marker.
#include "imaging/target_marker.h"

#include <cstdint>

namespace {

// Truncates a column or buffer row toward zero.  A value that is NaN or that
// an int32 cannot hold is not converted at all: it lies outside the image.
bool truncate_to_int32(double value, int64_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    out = int64_t(int32_t(value));
    return true;
}

void mark_pixel(int64_t x, int64_t y) {
    if (x < 0 || x >= view.image_width || y < 0 || y >= view.image_height) return;
    view.frame_rgb[(y * view.image_width + x) * 3] = 255;
}

}  // namespace

PixelSteps marker_pixel_steps() {
    const ViewRect& cv = view.current_view;
    return {(double(cv.x_max) - double(cv.x_min)) / view.image_width,
            (double(cv.y_max) - double(cv.y_min)) / view.image_height};
}

void mark_view_centre(ViewRect rect) {
    const ViewRect& cv = view.current_view;
    const PixelSteps steps = marker_pixel_steps();
    view.pixel_dx = steps.dx;
    view.pixel_dy = steps.dy;
    const double half = 0.5f;
    const double mx = (double(rect.x_max) + double(rect.x_min)) * half;
    const double my = (double(rect.y_max) + double(rect.y_min)) * half;
    int64_t c = 0, r = 0;
    const bool column_ok = truncate_to_int32((mx - double(cv.x_min)) / view.pixel_dx, c);
    const bool row_ok = truncate_to_int32((double(cv.y_max) - my) / view.pixel_dy, r);
    if (!column_ok || !row_ok) return;
    const int64_t rows[3] = {r, r + 1, r - 1};
    for (int64_t y : rows) {
        mark_pixel(c, y);
        mark_pixel(c + 1, y);
        mark_pixel(c - 1, y);
    }
}

void draw_target_marker() {
    mark_view_centre(view.target_view);
    for (int i = 0; i < view.target_stack_depth; ++i) mark_view_centre(view.target_stack[i]);
}
