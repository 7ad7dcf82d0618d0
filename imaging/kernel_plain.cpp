// The fast pixel loops of a build without the fast kernels: no vectors, no
// threads, the scalar evaluators pixel by pixel on the builder's thread.
#include <cstddef>

#include "imaging/escape.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"

int frame_worker_count() { return 1; }
void expect_frame_pause(int) {}
SimdPath widest_simd_path() { return SimdPath::none; }
SimdPath simd_path_in_use() { return SimdPath::none; }
bool use_simd_path(SimdPath path) { return path == SimdPath::none; }

void fill_pixels_fast(const PixelLoopInputs& in) {
    if (in.width <= 0) return;  // every row is empty
    for (int buffer_row = 0; buffer_row < in.height; ++buffer_row) {
        const int j = in.height - 1 - buffer_row;
        const float py = plane_coordinate(j, in.pixel_dy, in.y_min);
        int16_t* count = in.counts + std::size_t(buffer_row) * in.width;
        int16_t* rgb = in.rgb + std::size_t(buffer_row) * in.width * 3;
        for (int i = 0; i < in.width; ++i) {
            const float px = plane_coordinate(i, in.pixel_dx, in.x_min);
            int k = 0;
            switch (in.mode) {
                case PixelLoopMode::mandelbrot_full: k = mandelbrot_escape(px, py, 1); break;
                case PixelLoopMode::mandelbrot_alternative: k = mandelbrot_escape(px, py, 0); break;
                case PixelLoopMode::julia: k = 8 * julia_escape(px, py, in.c_re, in.c_im); break;
            }
            count[i] = int16_t(k);
            colour_of_count(k, in.colour_scheme, rgb + 3 * i);
        }
    }
}

void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second) {
    fill_pixels_fast(first);
    fill_pixels_fast(second);
}
