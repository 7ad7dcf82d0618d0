// The detail picture's record and its memory.  The builds are in
// frame_builder.cpp, beside the 320 x 240 ones.
#include "imaging/detail_picture.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "imaging/view_state.h"

namespace {

constexpr int base_width = image_columns;
constexpr int base_height = image_rows;

std::size_t memory_limit = SIZE_MAX;  // for the tests
std::size_t capacity = 0;  // samples the memory holds
int window_width = 0, window_height = 0;  // 0: no window, the whole picture
int window_plane_row = 0;  // the whole picture's plane row of the window's row 0

// The window centred in the K-fold picture of an image_width x image_height image.
void place_window(int image_width, int image_height) {
    detail.width = window_width;
    detail.height = window_height;
    detail.left = (image_width * detail.scale - window_width) / 2;
    detail.top = (image_height * detail.scale - window_height) / 2;
    window_plane_row = image_height * detail.scale - detail.top - window_height;
}

void* allocate(std::size_t bytes) {
    if (bytes > memory_limit) return nullptr;
    return std::aligned_alloc(64, (bytes + 63) / 64 * 64);
}

void give_back() {
    std::free(detail.pixels);
    std::free(detail.counts);
    detail = DetailPicture{};
    capacity = 0;
    window_width = window_height = window_plane_row = 0;
}

// Memory for `samples` samples at K; false, with nothing held, when it
// cannot be had.
bool make(int scale, std::size_t samples) {
    detail.pixels = static_cast<uint32_t*>(allocate(samples * sizeof(uint32_t)));
    detail.counts = static_cast<int16_t*>(allocate(samples * sizeof(int16_t)));
    if (!detail.pixels || !detail.counts) {
        give_back();
        return false;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        detail.pixels[i] = 0;
        detail.counts[i] = 0;
    }
    detail.scale = scale;
    detail.width = base_width * scale;
    detail.height = base_height * scale;
    capacity = samples;
    return true;
}

std::size_t whole_samples(int scale) { return std::size_t(base_width) * scale * std::size_t(base_height) * scale; }

}  // namespace

DetailPicture detail = {};

int set_detail_scale(int scale) {
    if (scale < 0) scale = 0;
    if (scale > detail_scale_max) scale = detail_scale_max;
    if (scale == detail.scale && window_width == 0) return detail.scale;
    give_back();
    if (scale == 0 || make(scale, whole_samples(scale))) return detail.scale;
    std::fprintf(stderr, "not enough memory for the %d x %d detail picture: the picture stays at %d x %d\n",
                 base_width * scale, base_height * scale, base_width, base_height);
    if (scale > 1) make(1, whole_samples(1));
    return detail.scale;
}

bool set_detail_window(int scale, int width, int height) {
    give_back();
    if (scale < 2 || scale > detail_window_scale_max || width <= 0 || height <= 0 ||
        width > base_width * scale || height > base_height * scale)
        return false;
    if (!make(scale, std::size_t(width) * std::size_t(height))) return false;
    window_width = width;
    window_height = height;
    place_window(base_width, base_height);
    return true;
}

int32_t detail_first_plane_row() { return window_plane_row; }

bool fit_detail_picture(int image_width, int image_height) {
    if (detail.scale <= 0 || image_width <= 0 || image_height <= 0) return false;
    if (window_width > 0) {
        // The window in the image's own K-fold picture (the 320 x 240 one
        // in the explorer, where set_detail_window placed it).
        if (window_width > image_width * detail.scale || window_height > image_height * detail.scale) return false;
        place_window(image_width, image_height);
        return true;
    }
    const std::size_t samples =
        std::size_t(image_width) * detail.scale * std::size_t(image_height) * detail.scale;
    if (samples > capacity) return false;
    detail.width = image_width * detail.scale;
    detail.height = image_height * detail.scale;
    return true;
}

void limit_detail_memory_for_testing(std::size_t bytes) { memory_limit = bytes; }
