// The fast pixel loops.  For now a row-wise loop over the scalar evaluators;
// the SIMD and threaded kernels replace it.
#include <cstddef>

#include "imaging/frame_builder.h"
#include "imaging/escape.h"
#include "imaging/frame_kernels.h"

namespace {
FrameKernel kernel_in_use = FrameKernel::fast;
int threads_in_use = 0;
}  // namespace

void select_frame_kernel(FrameKernel kernel, int threads) {
    kernel_in_use = kernel;
    threads_in_use = threads;
}

FrameKernel selected_frame_kernel() { return kernel_in_use; }
int selected_thread_count() { return threads_in_use; }

void fill_pixels_fast(const PixelLoopInputs& in) {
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
