// The target marker.
#include "imaging/target_marker.h"

#include <algorithm>
#include <cstdint>

namespace {

// Truncates a column or buffer row toward zero.  A value that is NaN or that
// an int32 cannot hold is not converted at all: it lies outside the image.
bool truncate_to_int32(double value, int64_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    out = int64_t(int32_t(value));
    return true;
}

// The pixel's block of the detail picture: columns xK .. xK + K - 1 of
// buffer rows yK .. yK + K - 1, those of them inside its window.
void mark_detail_block(DetailPicture& picture, int64_t x, int64_t y) {
    const int64_t k = picture.scale;
    const int64_t left = std::max<int64_t>(x * k - picture.left, 0);
    const int64_t right = std::min<int64_t>((x + 1) * k - picture.left, picture.width);
    const int64_t top = std::max<int64_t>(y * k - picture.top, 0);
    const int64_t bottom = std::min<int64_t>((y + 1) * k - picture.top, picture.height);
    for (int64_t row = top; row < bottom; ++row) {
        uint32_t* sample = picture.pixels + row * picture.width;
        for (int64_t i = left; i < right; ++i) sample[i] = (sample[i] & ~uint32_t(0xff)) | 0xffu;
    }
}

void mark_pixel(int64_t x, int64_t y, DetailPicture* picture) {
    if (x < 0 || x >= view.image_width || y < 0 || y >= view.image_height) return;
    view.frame_rgb[(y * view.image_width + x) * 3] = 255;
    if (picture) mark_detail_block(*picture, x, y);
}

void mark_place(MarkerPlace place, DetailPicture* picture) {
    int64_t c = 0, r = 0;
    const bool column_ok = truncate_to_int32(place.column, c);
    const bool row_ok = truncate_to_int32(place.row, r);
    if (!column_ok || !row_ok) return;
    const int64_t rows[3] = {r, r + 1, r - 1};
    for (int64_t y : rows) {
        mark_pixel(c, y, picture);
        mark_pixel(c + 1, y, picture);
        mark_pixel(c - 1, y, picture);
    }
}

// A float view's target: the pixel steps stored first, as the marker does
// for every target it places.
MarkerPlace place_float_target(ViewRect rect) {
    const PixelSteps steps = marker_pixel_steps();
    view.pixel_dx = steps.dx;
    view.pixel_dy = steps.dy;
    return float_marker_place(rect);
}

}  // namespace

MarkerPlace float_target_place(int target, const void*) {
    return place_float_target(target == 0 ? view.target_view : view.target_stack[target - 1]);
}

PixelSteps marker_pixel_steps() {
    const ViewRect& cv = view.current_view;
    return {(double(cv.x_max) - double(cv.x_min)) / view.image_width,
            (double(cv.y_max) - double(cv.y_min)) / view.image_height};
}

MarkerPlace float_marker_place(ViewRect rect) {
    const ViewRect& cv = view.current_view;
    const double half = 0.5f;
    const double mx = (double(rect.x_max) + double(rect.x_min)) * half;
    const double my = (double(rect.y_max) + double(rect.y_min)) * half;
    return {(mx - double(cv.x_min)) / view.pixel_dx, (double(cv.y_max) - my) / view.pixel_dy};
}

void draw_marker_at(PlaceOfTarget place, const void* context, DetailPicture* picture) {
    for (int target = 0; target <= view.target_stack_depth; ++target) mark_place(place(target, context), picture);
}

void mark_view_centre(ViewRect rect) { mark_place(place_float_target(rect), nullptr); }

void draw_target_marker() { draw_marker_at(float_target_place, nullptr, nullptr); }

void draw_target_marker_into(DetailPicture& picture) { draw_marker_at(float_target_place, nullptr, &picture); }
