// The fast pixel loops of the frame builders (SIMD over pixels, threads over
// rows) and the switch between them and the plain scalar loops.  Both give
// the same buffers, bit for bit; the scalar loops are the definition.
#pragma once

#include <cstdint>

enum class FrameKernel { scalar, fast };

// Chosen once at start-up by the explorer and the tools; tests switch freely.
// threads <= 0 means every core.  The default is the fast kernel on every core.
void select_frame_kernel(FrameKernel kernel, int threads);
FrameKernel selected_frame_kernel();
int selected_thread_count();

enum class PixelLoopMode { mandelbrot_full, mandelbrot_alternative, julia };

// Everything one frame's pixel loop reads, copied out of the view state by
// the builder so that workers never touch the record.
struct PixelLoopInputs {
    int32_t width;
    int32_t height;
    float x_min;
    float y_min;
    double pixel_dx;
    double pixel_dy;
    PixelLoopMode mode;
    float c_re;  // Julia only
    float c_im;
    int32_t colour_scheme;
    int16_t* counts;  // width * height values, buffer row 0 at the top
    int16_t* rgb;     // width * height * 3 values
};

// Fills counts and rgb exactly as the scalar builder loops do.
// Called by the builders when the fast kernel is selected.
void fill_pixels_fast(const PixelLoopInputs& in);
